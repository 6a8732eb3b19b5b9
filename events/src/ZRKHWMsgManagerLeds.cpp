// The controller's lamp state: the snapshot of the parameters the lamps show, the reaction of
// the lamps to each parameter change (one row per id or id range in kLedRows), the full and
// partial refreshes and the blink step.

#include "events/ZRKHWMsgManager.h"

#include "events/ControllerSurfaceServices.h"
#include "events/ZRKHWMapper.h"
#include "interface/AudioProcessorInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "interface/ParameterIds.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

namespace E = ControllerElement;

constexpr int kPadCount = 8;
constexpr int kInstrumentCount = 16;
constexpr int kStepLamps = 16;
constexpr int kStepModeCount = 5;
constexpr int kAskKnobsSpeed = 26;
constexpr int kSetKnobsSpeed = 27;
constexpr int kPadModeSelect = 1;
constexpr int kPadModeMute = 2;
constexpr int kPadModeSolo = 3;
constexpr int kStepModeSong = 3;
constexpr int kStepModeKeyboard = 4;
constexpr int kLEEdition = 3;

// The step-mode indicators (69, 70, 71, 91) of step modes 0-4.
constexpr std::array<std::array<bool, 4>, kStepModeCount> kStepModeLamps { {
    { false, false, true, false },
    { true, false, false, false },
    { false, true, false, false },
    { true, true, true, true },
    { false, false, false, true },
} };

// The integer a plain-number value stands for when it lies in [low, high].
bool IndexIn(float value, int low, int high, int& index)
{
    if (!std::isfinite(value) || value < static_cast<float>(low) || value >= static_cast<float>(high) + 1.0f)
        return false;
    index = static_cast<int>(std::floor(value));
    return true;
}

// The instrument a normalised selected-instrument value stands for, -1 for none.
int InstrumentOf(float value)
{
    int instrument = -1;
    return IndexIn(value * 15.0f + 0.5f, 0, kInstrumentCount - 1, instrument) ? instrument : -1;
}

} // namespace

// id first, id last, lamps set to "on" straight, pad refresh countdown, the rest.
const ZRKHWMsgManager::LedRow ZRKHWMsgManager::kLedRows[] = {
    { ParamId::MixerInstTrack1Mute, ParamId::MixerInstTrack1Mute + 15, { -1, -1 }, 0, &ZRKHWMsgManager::MuteOrSoloChanged },
    { ParamId::MixerInstTrack1Solo, ParamId::MixerInstTrack1Solo + 15, { -1, -1 }, 0, &ZRKHWMsgManager::MuteOrSoloChanged },
    { ParamId::LoopMode, ParamId::LoopMode, { E::kLoopMode, -1 }, 1, nullptr },
    { ParamId::FollowMode, ParamId::FollowMode, { E::kFollowPairFirst, E::kFollowPairSecond }, 0, nullptr },
    { ParamId::ReleaseVelocity, ParamId::ReleaseVelocity, { -1, -1 }, 0, &ZRKHWMsgManager::ReleaseVelocityChanged },
    { ParamId::SelectedInstrument, ParamId::SelectedInstrument, { -1, -1 }, 0, &ZRKHWMsgManager::InstrumentChanged },
    { ParamId::ShowInstruments, ParamId::ShowInstruments, { E::kShowInstruments, -1 }, 0,
      &ZRKHWMsgManager::ShowInstrumentsChanged },
    { ParamId::PadMode, ParamId::PadMode, { -1, -1 }, 0, &ZRKHWMsgManager::PadModeChanged },
    { ParamId::Bank, ParamId::Bank, { -1, -1 }, 0, &ZRKHWMsgManager::BankChanged },
    { ParamId::Pattern, ParamId::Pattern, { -1, -1 }, 0, &ZRKHWMsgManager::PatternChanged },
    { ParamId::QueuedBank, ParamId::QueuedBank, { -1, -1 }, 0, &ZRKHWMsgManager::QueuedBankChanged },
    { ParamId::QueuedPattern, ParamId::QueuedPattern, { -1, -1 }, 0, &ZRKHWMsgManager::QueuedPatternChanged },
    { ParamId::Step, ParamId::Step, { -1, -1 }, 0, &ZRKHWMsgManager::PlayPositionChanged },
    { ParamId::AccentMode, ParamId::AccentMode, { E::kAccentMode, -1 }, 1, nullptr },
    { ParamId::CurrentSteps, ParamId::CurrentSteps, { -1, -1 }, 0, &ZRKHWMsgManager::StepPageChanged },
    { ParamId::LengthEdit, ParamId::LengthEdit, { -1, -1 }, 0, &ZRKHWMsgManager::LengthViewChanged },
    { ParamId::SongOnOff, ParamId::SongOnOff, { E::kSongMode, -1 }, 1, &ZRKHWMsgManager::SongModeChanged },
    { ParamId::SongGroup, ParamId::SongGroup, { -1, -1 }, 0, &ZRKHWMsgManager::SongPositionChanged },
    { ParamId::RecordOn, ParamId::RecordOn, { E::kRecord, -1 }, 0, nullptr },
    { ParamId::PlayState, ParamId::PlayState + 2, { -1, -1 }, 0, &ZRKHWMsgManager::FullRefreshChanged },
    { ParamId::ClickOn, ParamId::ClickOn, { -1, -1 }, 0, &ZRKHWMsgManager::MetronomeChanged },
    { ParamId::StepButtons, ParamId::StepButtons, { -1, -1 }, kHeldStepsRefreshTicks, nullptr },
    { ParamId::CopyMode, ParamId::CopyMode, { -1, -1 }, 0, &ZRKHWMsgManager::FullRefreshChanged },
    { ParamId::ControllerModel, ParamId::ControllerModel, { -1, -1 }, 0, &ZRKHWMsgManager::EditionChanged },
    { ParamId::PageDown, ParamId::PageDown + 1, { -1, -1 }, 0, &ZRKHWMsgManager::FollowPressChanged },
    { ParamId::KnobsSpeed, ParamId::KnobsSpeed, { -1, -1 }, 0, &ZRKHWMsgManager::KnobsSpeedChanged },
    { ParamId::FullVelocity, ParamId::FullVelocity, { -1, -1 }, 0, &ZRKHWMsgManager::FullVelocityChanged },
    { ParamId::StepMode, ParamId::StepMode, { -1, -1 }, 0, &ZRKHWMsgManager::FullRefreshChanged },
    { ParamId::PerformanceValue1, ParamId::PerformanceValue1 + 5, { -1, -1 }, 0,
      &ZRKHWMsgManager::PerformanceValueChanged },
    { ParamId::PerformanceMode, ParamId::PerformanceMode, { -1, -1 }, 0, &ZRKHWMsgManager::PerformanceModeChanged },
    { ParamId::TrackVelocity1, ParamId::TrackVelocity16, { -1, -1 }, 1, nullptr },
};

const ZRKHWMsgManager::LedRow* ZRKHWMsgManager::FindLedRow(ParamId id)
{
    for (const LedRow& row : kLedRows)
        if (id >= row.first && id <= row.last)
            return &row;
    return nullptr;
}

void ZRKHWMsgManager::OnParameterChanged(ParamId id, float value)
{
    const LedRow* row = FindLedRow(id);
    // A value that is no number lights nothing.
    if (row == nullptr || std::isnan(value))
        return;
    const bool on = value != 0.0f;
    for (const std::int8_t element : row->onElements)
        if (element >= 0)
            Led(element, on);
    if (row->padCountdown != 0)
        m_padRefreshCountdown.store(row->padCountdown, std::memory_order_relaxed);
    if (row->react == nullptr || (this->*row->react)(id, value))
        Wake();
}

// --- lamp requests ------------------------------------------------------------------------

void ZRKHWMsgManager::Mirrored(int element, bool on, bool wake)
{
    if (auto* services = m_services.load(std::memory_order_acquire))
        services->SendControllerValue(element, on ? 1 : 0, true, wake && !OnAudioThread());
    else
        Led(element, on);
}

void ZRKHWMsgManager::ViaProcessor(int element, bool on)
{
    if (auto* services = m_services.load(std::memory_order_acquire))
        services->SendControllerValue(element, on ? 1 : 0, false, false);
    else
        Led(element, on);
}

bool ZRKHWMsgManager::IsPadVisible(int instrument)
{
    return instrument >= 0 && instrument < kInstrumentCount && IsOn(ParamId::ShowInstruments) == (instrument >= kPadCount);
}

bool ZRKHWMsgManager::AnyGroupMember(ParamId first)
{
    for (int i = 0; i < kInstrumentCount; ++i)
        if (Parameter(first + i) == 1.0f)
            return true;
    return false;
}

// --- reactions ------------------------------------------------------------------------------

bool ZRKHWMsgManager::ReleaseVelocityChanged(ParamId, float value)
{
    int a = -1;
    if (!IndexIn(value, 0, 2, a))
        a = -1;
    ViaProcessor(E::kReleaseVelocity2, a == 2);
    ViaProcessor(E::kReleaseVelocity1, a == 1);
    ViaProcessor(E::kReleaseVelocity0, a == 0);
    return true;
}

bool ZRKHWMsgManager::InstrumentChanged(ParamId, float value)
{
    const int instrument = InstrumentOf(value);
    if (instrument < 0)
        return false;
    const bool selecting = IntParameter(ParamId::PadMode) == kPadModeSelect;
    const int old = m_currentInstrument.load(std::memory_order_relaxed);
    if (IsPadVisible(old))
    {
        Led(E::kFirstPadSelect + old % kPadCount, false);
        if (selecting)
            Led(E::kFirstPadState + old % kPadCount, false);
    }
    m_currentInstrument.store(instrument, std::memory_order_relaxed);
    if (IsPadVisible(instrument))
    {
        Led(E::kFirstPadSelect + instrument % kPadCount, true);
        if (selecting)
            Led(E::kFirstPadState + instrument % kPadCount, true);
    }
    m_padRefreshCountdown.store(1, std::memory_order_relaxed);
    return true;
}

bool ZRKHWMsgManager::ShowInstrumentsChanged(ParamId, float value)
{
    const bool high = value != 0.0f;
    const int current = m_currentInstrument.load(std::memory_order_relaxed);
    const bool visible = current >= 0 && current < kInstrumentCount && high == (current >= kPadCount);
    const int select = current >= 0 ? E::kFirstPadSelect + current % kPadCount : -1;
    const int mode = IntParameter(ParamId::PadMode);
    if (mode == 0 || mode == kPadModeSelect)
        for (int k = 0; k < kPadCount; ++k)
            Led(E::kFirstPadState + k, false);
    if (mode == kPadModeSelect && select >= 0)
        Led(E::kFirstPadState + current % kPadCount, visible);
    if (mode >= 0 && mode <= kPadModeSolo && select >= 0)
        Led(select, visible);
    if (mode == kPadModeMute || mode == kPadModeSolo)
    {
        const ParamId first =
            (mode == kPadModeMute ? ParamId::MixerInstTrack1Mute : ParamId::MixerInstTrack1Solo) + (high ? kPadCount : 0);
        for (int k = 0; k < kPadCount; ++k)
            Led(E::kFirstPadState + k, IsOn(first + k));
    }
    return true;
}

bool ZRKHWMsgManager::PadModeChanged(ParamId, float value)
{
    int mode = 0;
    if (!IndexIn(value, 0, kPadModeSolo, mode))
        return false;
    const int offset = IsOn(ParamId::ShowInstruments) ? kPadCount : 0;
    const int current = m_currentInstrument.load(std::memory_order_relaxed);
    Led(E::kInstrumentSelectMode, mode == kPadModeSelect);
    Led(E::kSoloMode, mode == kPadModeSolo);
    Led(E::kMuteMode, mode == kPadModeMute);
    for (int k = 0; k < kPadCount; ++k)
    {
        bool lit = false;
        if (mode == kPadModeSelect)
            lit = k + offset == current;
        else if (mode == kPadModeMute)
            lit = IsOn(ParamId::MixerInstTrack1Mute + offset + k);
        else if (mode == kPadModeSolo)
            lit = IsOn(ParamId::MixerInstTrack1Solo + offset + k);
        Led(E::kFirstPadState + k, lit);
    }
    if (mode == kPadModeSelect)
    {
        m_someMuted.store(AnyGroupMember(ParamId::MixerInstTrack1Mute), std::memory_order_relaxed);
        m_someSoloed.store(AnyGroupMember(ParamId::MixerInstTrack1Solo), std::memory_order_relaxed);
    }
    else if (mode == kPadModeMute)
    {
        m_someMuted.store(false, std::memory_order_relaxed);
    }
    else if (mode == kPadModeSolo)
    {
        m_someSoloed.store(false, std::memory_order_relaxed);
    }
    if (mode == 0 || mode == kPadModeSelect)
        m_padRefreshCountdown.store(1, std::memory_order_relaxed);
    return true;
}

bool ZRKHWMsgManager::BankChanged(ParamId, float value)
{
    int bank = 0;
    if (!IndexIn(value, 0, 3, bank))
        return false;
    m_queuedBank.store(-1, std::memory_order_relaxed);
    return true;
}

bool ZRKHWMsgManager::PatternChanged(ParamId, float value)
{
    int pattern = 0;
    if (!IndexIn(value, 0, 15, pattern))
        return false;
    m_queuedPattern.store(-1, std::memory_order_relaxed);
    m_padRefreshCountdown.store(1, std::memory_order_relaxed);
    m_bankPatternRefresh.store(true, std::memory_order_release);
    const int next = m_nextSongPosition.load(std::memory_order_relaxed);
    if (Parameter(ParamId::SongEntry) == 0.0f && next >= 0)
    {
        m_songPosition.store(next, std::memory_order_relaxed);
        m_nextSongPosition.store(-1, std::memory_order_relaxed);
    }
    return true;
}

bool ZRKHWMsgManager::QueuedBankChanged(ParamId, float value)
{
    int bank = 0;
    if (!IndexIn(value, -1, 3, bank))
        return false;
    if (IntParameter(ParamId::CopyMode) != 0)
        return true;
    // The lamp of the bank queued before goes dark whenever another is queued (bank A too:
    // it would stay lit at its last blink).
    const int old = m_queuedBank.load(std::memory_order_relaxed);
    if (old >= 0 && old != bank)
        Led(E::kFirstBank + old, false);
    m_queuedBank.store(bank == m_currentBank.load(std::memory_order_relaxed) ? -1 : bank, std::memory_order_relaxed);
    return true;
}

bool ZRKHWMsgManager::QueuedPatternChanged(ParamId, float value)
{
    int pattern = 0;
    if (!IndexIn(value, -1, 15, pattern))
        return false;
    if (IntParameter(ParamId::CopyMode) != 0)
        return true;
    const int old = m_queuedPattern.load(std::memory_order_relaxed);
    if (old >= 0 && old != pattern)
        Led(E::kFirstPattern + old, false);
    const bool current = pattern == m_currentPattern.load(std::memory_order_relaxed) ||
                         m_queuedBank.load(std::memory_order_relaxed) == m_currentBank.load(std::memory_order_relaxed);
    m_queuedPattern.store(current ? -1 : pattern, std::memory_order_relaxed);
    // The kernel ends a queue once its pattern became current. A pattern chosen while stopped
    // becomes current without the lamps hearing of it, so they catch up here.
    int now = 0;
    if (pattern < 0 && IndexIn(Parameter(ParamId::Pattern), 0, 15, now) &&
        (now != m_currentPattern.load(std::memory_order_relaxed) ||
         IntParameter(ParamId::Bank) != m_currentBank.load(std::memory_order_relaxed)))
        PatternChanged(ParamId::Pattern, static_cast<float>(now));
    return true;
}

bool ZRKHWMsgManager::PlayPositionChanged(ParamId, float value)
{
    if (IntParameter(ParamId::StepMode) == kStepModeKeyboard && IntParameter(ParamId::ControllerModel) == kLEEdition)
        return false;
    int step = 0;
    if (!IndexIn(value, 0, 63, step))
        return false;
    UpdateStepLed(step);
    return true;
}

bool ZRKHWMsgManager::StepPageChanged(ParamId, float value)
{
    int page = 0;
    if (!IndexIn(value, 0, 3, page))
        return false;
    m_padRefreshCountdown.store(1, std::memory_order_relaxed);
    m_stepPage.store(page, std::memory_order_relaxed);
    for (int i = 0; i < 4; ++i)
        ViaProcessor(E::kFirstStepPage + i, page == i);
    return true;
}

bool ZRKHWMsgManager::LengthViewChanged(ParamId, float value)
{
    const bool on = value != 0.0f;
    Mirrored(E::kFollowPairFirst, on, true);
    Mirrored(E::kFollowPairSecond, on, true);
    m_padRefreshCountdown.store(1, std::memory_order_relaxed);
    m_lengthView.store(on, std::memory_order_relaxed);
    return true;
}

bool ZRKHWMsgManager::SongModeChanged(ParamId, float value)
{
    m_songMode.store(value != 0.0f, std::memory_order_relaxed);
    return true;
}

bool ZRKHWMsgManager::SongPositionChanged(ParamId, float value)
{
    int position = 0;
    if (!IndexIn(value, -1, 1023, position))
        return false;
    if (IntParameter(ParamId::PlayState) == 0)
    {
        m_padRefreshCountdown.store(1, std::memory_order_relaxed);
        m_songPosition.store(position, std::memory_order_relaxed);
        m_nextSongPosition.store(-1, std::memory_order_relaxed);
        return false;
    }
    const int next = m_nextSongPosition.load(std::memory_order_relaxed);
    if (next > 0)
        m_songPosition.store(next, std::memory_order_relaxed);
    m_nextSongPosition.store(position, std::memory_order_relaxed);
    return false;
}

bool ZRKHWMsgManager::FullRefreshChanged(ParamId, float)
{
    m_fullRefresh.store(true, std::memory_order_release);
    return true;
}

bool ZRKHWMsgManager::MetronomeChanged(ParamId, float value)
{
    const int edition = IntParameter(ParamId::ControllerModel);
    if (IntParameter(ParamId::PadMode) == kPadModeSelect &&
        (edition == kLEEdition || (edition == 0 && Parameter(ParamId::ControllerGui) == 1.0f)))
        Mirrored(13, value != 0.0f, true);
    return true;
}

bool ZRKHWMsgManager::EditionChanged(ParamId, float value)
{
    if (value == 1.0f || value == 3.0f)
        PostCommand(kAskKnobsSpeed, nullptr, 0);
    return true;
}

bool ZRKHWMsgManager::FollowPressChanged(ParamId id, float value)
{
    const int element = id == ParamId::PageDown ? E::kFollowPairSecond : E::kFollowPairFirst;
    Led(element, (value != 0.0f) != IsOn(ParamId::FollowMode));
    return true;
}

bool ZRKHWMsgManager::KnobsSpeedChanged(ParamId, float value)
{
    int speed = 0;
    if (!IndexIn(value, 0, 127, speed))
        return false;
    const std::uint8_t byte = static_cast<std::uint8_t>(speed);
    PostCommand(kSetKnobsSpeed, &byte, 1);
    return true;
}

bool ZRKHWMsgManager::FullVelocityChanged(ParamId, float value)
{
    if (IntParameter(ParamId::PadMode) == kPadModeSelect)
        Mirrored(15, value != 0.0f, true);
    return true;
}

bool ZRKHWMsgManager::PerformanceValueChanged(ParamId id, float value)
{
    const int mode = id - ParamId::PerformanceValue1;
    m_performanceValues[static_cast<std::size_t>(mode)].store(value, std::memory_order_relaxed);
    if (value == 0.0f)
        ViaProcessor(E::kPerformanceModes[static_cast<std::size_t>(mode)], IntParameter(ParamId::PerformanceMode) == mode);
    return true;
}

bool ZRKHWMsgManager::PerformanceModeChanged(ParamId, float)
{
    RefreshPerformanceModeLeds();
    return true;
}

bool ZRKHWMsgManager::MuteOrSoloChanged(ParamId id, float value)
{
    const bool mute = id < ParamId::MixerInstTrack1Solo;
    const ParamId first = mute ? ParamId::MixerInstTrack1Mute : ParamId::MixerInstTrack1Solo;
    const int groupMode = mute ? kPadModeMute : kPadModeSolo;
    std::atomic<bool>& some = mute ? m_someMuted : m_someSoloed;
    const int mode = IntParameter(ParamId::PadMode);
    if (mode == groupMode)
    {
        some.store(false, std::memory_order_relaxed);
    }
    else if (value == 0.0f)
    {
        const bool any = AnyGroupMember(first);
        some.store(any, std::memory_order_relaxed);
        if (!any)
            ViaProcessor(mute ? E::kMuteMode : E::kSoloMode, false);
    }
    else
    {
        some.store(true, std::memory_order_relaxed);
    }
    const int instrument = id - first;
    if (IsPadVisible(instrument))
        ViaProcessor(E::kFirstPadState + instrument % kPadCount, mode == groupMode && value != 0.0f);
    return true;
}

// --- refreshes ------------------------------------------------------------------------------

void ZRKHWMsgManager::RefreshStateFromParameters()
{
    m_someSoloed.store(false, std::memory_order_relaxed);
    m_someMuted.store(false, std::memory_order_relaxed);
    int index = 0;
    m_queuedPattern.store(IndexIn(Parameter(ParamId::QueuedPattern), 0, 15, index) ? index : -1, std::memory_order_relaxed);
    m_queuedBank.store(IndexIn(Parameter(ParamId::QueuedBank), 0, 3, index) ? index : -1, std::memory_order_relaxed);
    m_currentInstrument.store(InstrumentOf(Parameter(ParamId::SelectedInstrument)), std::memory_order_relaxed);
    // The step lamps below show the current pattern, before its own lamps are refreshed.
    m_currentBank.store(IndexIn(Parameter(ParamId::Bank), 0, 3, index) ? index : -1, std::memory_order_relaxed);
    m_currentPattern.store(IndexIn(Parameter(ParamId::Pattern), 0, 15, index) ? index : -1, std::memory_order_relaxed);
    m_songMode.store(IsOn(ParamId::SongOnOff), std::memory_order_relaxed);
    m_songPosition.store(IndexIn(Parameter(ParamId::SongGroup), 0, 1023, index) ? index : -1,
                         std::memory_order_relaxed);
    m_nextSongPosition.store(-1, std::memory_order_relaxed);
    m_stepPage.store(IndexIn(Parameter(ParamId::CurrentSteps), 0, 3, index) ? index : 0, std::memory_order_relaxed);
    m_lengthView.store(IsOn(ParamId::LengthEdit), std::memory_order_relaxed);
    const int subMode = IndexIn(Parameter(ParamId::CopyMode), 0, 2, index) ? index : 0;
    m_subMode.store(subMode, std::memory_order_relaxed);

    const int transport = IntParameter(ParamId::PlayState);
    if (transport == 0)
    {
        Led(E::kStop, true);
        Led(E::kPlay, false);
        m_playBlinks.store(false, std::memory_order_relaxed);
        m_stopped.store(true, std::memory_order_relaxed);
    }
    else if (transport == 1)
    {
        Led(E::kPlay, true);
        Led(E::kStop, false);
        m_playBlinks.store(false, std::memory_order_relaxed);
        m_stopped.store(false, std::memory_order_relaxed);
    }
    else if (transport == 2)
    {
        m_playBlinks.store(true, std::memory_order_relaxed);
        m_stopped.store(false, std::memory_order_relaxed);
    }
    for (std::size_t m = 0; m < m_performanceValues.size(); ++m)
        m_performanceValues[m].store(Parameter(ParamId::PerformanceValue1 + static_cast<int>(m)),
                                     std::memory_order_relaxed);

    if (!IsTarget())
        return;
    m_fullRefresh.store(false, std::memory_order_release);
    m_padRefreshCountdown.store(0, std::memory_order_relaxed);
    m_bankPatternRefresh.store(false, std::memory_order_relaxed);
    RefreshModeLeds();
    RefreshPadLeds();
    const bool high = IsOn(ParamId::ShowInstruments);
    if (subMode == 0)
    {
        Led(E::kSongMode, m_songMode.load(std::memory_order_relaxed));
        Led(E::kFollowPairFirst, IsOn(ParamId::FollowMode));
        Led(E::kFollowPairSecond, IsOn(ParamId::FollowMode));
        Led(E::kLoopMode, IsOn(ParamId::LoopMode));
        Led(E::kSubMode, false);
        Led(E::kSubMode2, false);
        Led(E::kSubMode1, false);
        Led(E::kAccentMode, IsOn(ParamId::AccentMode));
        Led(E::kRecord, IsOn(ParamId::RecordOn));
        RefreshPerformanceModeLeds();
        const int mode = IntParameter(ParamId::PadMode);
        Led(E::kSoloMode, mode == kPadModeSolo);
        Led(E::kMuteMode, mode == kPadModeMute);
        Led(E::kInstrumentSelectMode, mode == kPadModeSelect);
        Led(E::kShowInstruments, high);
        const int offset = high ? kPadCount : 0;
        const int current = m_currentInstrument.load(std::memory_order_relaxed);
        for (int k = 0; k < kPadCount; ++k)
        {
            Led(E::kFirstPadSelect + k, current >= 0 && current - offset == k);
            bool state = false;
            if (mode == kPadModeMute)
                state = IsOn(ParamId::MixerInstTrack1Mute + offset + k);
            else if (mode == kPadModeSolo)
                state = IsOn(ParamId::MixerInstTrack1Solo + offset + k);
            Led(E::kFirstPadState + k, state);
        }
        RefreshBankPatternLeds();
    }
    else
    {
        Led(E::kSubMode, true);
        Led(E::kSubMode2, subMode == 2);
        Led(E::kSubMode1, subMode == 1);
        Led(E::kSoloMode, false);
        Led(E::kMuteMode, false);
        Led(E::kShowInstruments, high);
        for (int k = 0; k < kPadCount; ++k)
            Led(E::kFirstPadSelect + k, false);
        for (int k = 0; k < kPadCount; ++k)
            Led(E::kFirstPadState + k, true);
        for (int i = 0; i < 16; ++i)
            Led(E::kFirstPattern + i, true);
        for (int i = 0; i < 4; ++i)
            Led(E::kFirstBank + i, true);
    }
}

void ZRKHWMsgManager::RefreshModeLeds()
{
    const int page = m_stepPage.load(std::memory_order_relaxed);
    for (int i = 0; i < 4; ++i)
        ViaProcessor(E::kFirstStepPage + i, page == i);
    const int release = IntParameter(ParamId::ReleaseVelocity);
    ViaProcessor(E::kReleaseVelocity0, release == 0);
    ViaProcessor(E::kReleaseVelocity1, release == 1);
    ViaProcessor(E::kReleaseVelocity2, release == 2);
    const int mode = IntParameter(ParamId::StepMode);
    if (mode < 0 || mode >= kStepModeCount)
        return;
    for (std::size_t i = 0; i < E::kStepModeIndicators.size(); ++i)
        Mirrored(E::kStepModeIndicators[i], kStepModeLamps[static_cast<std::size_t>(mode)][i]);
    if (mode == 1)
        for (int e = E::kFirstStepModeCleared; e <= E::kLastStepModeCleared; ++e)
            ViaProcessor(e, false);
    else if (mode == kStepModeKeyboard)
        for (int e = 0; e < kStepLamps; ++e)
            ViaProcessor(E::kFirstStep + e, false);
}

bool ZRKHWMsgManager::StepLampValue(int i)
{
    const int padMode = IntParameter(ParamId::PadMode);
    const int stepMode = IntParameter(ParamId::StepMode);
    if (padMode == kPadModeSelect)
    {
        const int edition = IntParameter(ParamId::ControllerModel);
        const float gui = Parameter(ParamId::ControllerGui);
        switch (i)
        {
        case 11: return IsOn(ParamId::AccentMode);
        case 12: return (edition == 1 || (edition == 0 && gui == 0.0f)) && stepMode == kStepModeKeyboard;
        case 13: return (edition == kLEEdition || (edition == 0 && gui == 1.0f)) && IsOn(ParamId::ClickOn);
        case 15: return IsOn(ParamId::FullVelocity);
        default: return false;
        }
    }
    if (stepMode == kStepModeKeyboard)
        return false;
    if (stepMode == kStepModeSong)
        return i == m_songPosition.load(std::memory_order_relaxed);
    auto* services = m_services.load(std::memory_order_acquire);
    ZRKPatternRecallInfoReader* store = services != nullptr ? services->GetPatternStore() : nullptr;
    if (store == nullptr)
        return false;
    const int bank = m_currentBank.load(std::memory_order_relaxed);
    const int pattern = m_currentPattern.load(std::memory_order_relaxed);
    const int step = m_stepPage.load(std::memory_order_relaxed) * kStepLamps + i;
    if (m_lengthView.load(std::memory_order_relaxed))
        return step < store->GetPatternLength(bank, pattern);
    const int instrument = m_currentInstrument.load(std::memory_order_relaxed);
    if (Parameter(ParamId::AccentMode) > 0.0f)
        return store->GetStepByte1(bank, pattern, step, instrument) != 0;
    return store->GetStepByte0(bank, pattern, step, instrument) != 0;
}

void ZRKHWMsgManager::RefreshPadLeds()
{
    for (int i = 0; i < kStepLamps; ++i)
        Mirrored(E::kFirstStep + i, StepLampValue(i));
}

void ZRKHWMsgManager::RefreshBankPatternLeds()
{
    int bank = -1;
    int pattern = -1;
    if (!IndexIn(Parameter(ParamId::Bank), 0, 3, bank))
        bank = -1;
    if (!IndexIn(Parameter(ParamId::Pattern), 0, 15, pattern))
        pattern = -1;
    m_currentBank.store(bank, std::memory_order_relaxed);
    m_currentPattern.store(pattern, std::memory_order_relaxed);
    for (int i = 0; i < 16; ++i)
        Mirrored(E::kFirstPattern + i, i == pattern);
    for (int i = 0; i < 4; ++i)
        Mirrored(E::kFirstBank + i, i == bank);
}

void ZRKHWMsgManager::RefreshPerformanceModeLeds()
{
    const int mode = IntParameter(ParamId::PerformanceMode);
    for (std::size_t m = 0; m < E::kPerformanceModes.size(); ++m)
        Led(E::kPerformanceModes[m], mode == static_cast<int>(m));
}

void ZRKHWMsgManager::UpdateStepLed(int step)
{
    if (m_songMode.load(std::memory_order_relaxed))
    {
        m_shownStep.store(step, std::memory_order_relaxed);
        return;
    }
    const int base = m_stepPage.load(std::memory_order_relaxed) * kStepLamps;
    const auto inPage = [base](int s) { return s >= base && s < base + kStepLamps; };
    int shown = m_shownStep.load(std::memory_order_relaxed);
    if (step != shown)
    {
        if (inPage(shown))
            Led(E::kFirstStep + shown - base, StepLampValue(shown - base));
        shown = step;
        m_shownStep.store(step, std::memory_order_relaxed);
    }
    if (inPage(shown))
        Led(E::kFirstStep + shown - base, !StepLampValue(shown - base));
}

void ZRKHWMsgManager::BlinkStep(int phase)
{
    const bool on = phase != 0;
    int element = 0;
    if (m_subMode.load(std::memory_order_relaxed) != 0)
    {
        if (IndexIn(Parameter(ParamId::SubModeElement1), 1, E::kLast, element))
        {
            Mirrored(E::kSubMode, on);
            Mirrored(element, on);
        }
        for (int id = ParamId::SubModeElement1 + 1; id <= ParamId::SubModeElement8; ++id)
            if (IndexIn(Parameter(ParamId{id}), 1, E::kLast, element))
                Mirrored(element, on);
        return;
    }
    if (const int pattern = m_queuedPattern.load(std::memory_order_relaxed); pattern >= 0 && pattern < 16)
        Mirrored(E::kFirstPattern + pattern, on);
    if (const int bank = m_queuedBank.load(std::memory_order_relaxed); bank >= 0 && bank < 4)
        Mirrored(E::kFirstBank + bank, on);
    if (m_playBlinks.load(std::memory_order_relaxed))
        Mirrored(E::kPlay, on);
    if (m_songMode.load(std::memory_order_relaxed) && !m_stopped.load(std::memory_order_relaxed))
    {
        const int step = m_nextSongPosition.load(std::memory_order_relaxed) -
                         m_stepPage.load(std::memory_order_relaxed) * kStepLamps;
        if (m_nextSongPosition.load(std::memory_order_relaxed) >= 0 && step >= 0 && step < kStepLamps)
            Mirrored(E::kFirstStep + step, on);
        Mirrored(E::kSongMode, on);
    }
    if (m_someSoloed.load(std::memory_order_relaxed))
        Mirrored(E::kSoloMode, on);
    if (m_someMuted.load(std::memory_order_relaxed))
        Mirrored(E::kMuteMode, on);
    for (std::size_t m = 0; m < m_performanceValues.size(); ++m)
        if (m_performanceValues[m].load(std::memory_order_relaxed) != 0.0f)
            Mirrored(E::kPerformanceModes[m], on);
}

} // namespace Morvane::Kelto
