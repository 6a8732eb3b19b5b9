// The kernel's handling of a parameter change: the module writes of its translation, then the
// sequencer logic some ids carry. Audio thread only: nothing here allocates, locks or waits;
// the parameters it sets come back through the processor into OnParameterChanged.

#include "engine/product/ControlParameterMap.h"
#include "engine/product/ParameterTranslation.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/PatternRecord.h"
#include "engine/product/SampleEditorListener.h"
#include "engine/product/ZRKSoftwareKernel.h"

#include "engine/graph/KernelPartProgram.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "engine/plumbing/KernelProtocol.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kRecordHeaderBytes = 24;
constexpr int kSettingsTempoByte = 24; // GlobalKernelSettings word 6
constexpr int kTempoParameter = 4;
constexpr int kTempoSettingParameter = 8;
constexpr int kKeyboardMode = 4;
constexpr int kSongSelectMode = 3;
constexpr int kRepeatMode = 1;
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kKernelSource = 2;
constexpr int kStepButtonNote = 17;
constexpr int kPadEventVelocity = 64;
constexpr float kTapWindowSeconds = 6.0f;
constexpr float kTempoScale = 0.0034482758f; // 1 / 290
constexpr int kLaneTrigType = 38;
// The effects-off switch the mixer shows (the catalogue's name for the id is the song mode's).
constexpr ParamId kEffectsOffSwitch = ParamId::SongMode;

// The refresh of a control's host value: editor and kernel hear of it, shown on the display.
constexpr ParameterChangeFlags kRefreshFlags{.notifyEditor = true, .applyToKernel = true, .showOnDisplay = true};
// A motion step edit sets every held lane from the step; the edited lane is the one shown.
constexpr ParameterChangeFlags kMotionEditShown = ParameterChanges::kKernelChange;
constexpr ParameterChangeFlags kMotionEditQuiet = [] {
    ParameterChangeFlags f = ParameterChanges::kKernelChange;
    f.showOnDisplay = false;
    return f;
}();

// A step press is consumed once handled: the clear reaches everyone but the kernel, which would
// take its 0 as a press of step button 1.
constexpr ParameterChangeFlags kStepPressConsumed = [] {
    ParameterChangeFlags f = ParameterChanges::kKernelChange;
    f.applyToKernel = false;
    return f;
}();

// Float to integer, truncating; NaN gives 0 and anything beyond int's range saturates.
int ToInt(float v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f));
}

int Rounded(float v, float scale)
{
    return ToInt(v * scale + 0.5f);
}

double DefaultTapClock()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

// A value above 15 names the step buttons it holds: its lowest button counts.
int StepButtonOf(int v)
{
    if (v <= 15)
        return std::max(v, 0);
    return std::countr_zero(static_cast<unsigned>(v));
}

} // namespace

void ZRKSoftwareKernel::OnParameterChanged(ParamId id, float value, bool motion)
{
    if (std::isnan(value))
        return;
    ApplyModuleWrites(id, value, kTranslationAllEffects);
    HandleSpecialParameter(id, value, motion);
}

void ZRKSoftwareKernel::ApplyStoredParameters()
{
    // The store is read now, not when the request was queued: a value set meanwhile (a
    // host's, right after a restore) is the one that plays. The knobs that queue a pattern
    // are left alone; the rest only write modules. The model holds the project just
    // transferred: the stored values edit none of its records (the current layer's play range
    // would take the layer-range parameters' values). The typed fields (a layer's direction
    // and gain, a zone's mode) came with the records just loaded, which are their truth: a
    // kit's stored values for them may be anything (defaults never applied to its records),
    // while an edit in the editor reaches record and value alike.
    for (ParamId id{0}; id.value < kStoredParameterCount; id = id + 1)
        if (id != ParamId::NextPattern && id != ParamId::NextBank)
            ApplyModuleWrites(id, Param(id), kTranslationStoresDisplay, TypedFieldWrites::kRecordsKeepTypedFields);
    // The tempo is stored past that range; the project's plays unless the host supplies one.
    ApplyModuleWrites(ParamId::MasterTempo, Param(ParamId::MasterTempo), kTranslationStoresDisplay,
                      TypedFieldWrites::kRecordsKeepTypedFields);
    HandleSpecialParameter(ParamId::MasterFilterType, Param(ParamId::MasterFilterType), false);
    // A project load or a new project may change the switch in the store alone.
    HandleSpecialParameter(kEffectsOffSwitch, Param(kEffectsOffSwitch), false);
}

void ZRKSoftwareKernel::RecordParameterMotion(ParamId id, float value)
{
    // Another pattern player records by itself.
    if (Param(ParamId::RecordOn) == 0.0f || std::isnan(value) || m_player != m_ownPlayer.get())
        return;
    m_ownPlayer->RecordMotion(id, value);
}

// --- module writes --------------------------------------------------------------------------

void ZRKSoftwareKernel::ApplyModuleWrites(ParamId id, float value, unsigned effects, TypedFieldWrites typed)
{
    if (m_translator == nullptr && m_translation == nullptr)
        return;
    ModuleParamWrites writes;
    ResetModuleParamWrites(writes);
    int entry = -1;
    float display = value;
    int unit = 13;
    if (m_translator != nullptr)
        m_translator->Translate(id, value, writes, entry, display, unit);
    else if (id.value >= 0 && id.value < kTranslatedParameterCount)
        MapParameterToModuleWrites(*m_translation, ParameterChange{id, value}, writes,
                                   entry, display, unit, effects);
    for (int i = 0; i < kMaxModuleParamWrites; ++i)
    {
        const ModuleParamWrite& write = writes[static_cast<std::size_t>(i)];
        if (!write.IsValid())
            break;
        float shown = display;
        std::int32_t shownUnit = unit;
        bool fromSetter = false;
        switch (write.kind)
        {
        case kWriteParameterWord:
            fromSetter = ApplyParameterWord(write, shown, shownUnit);
            break;
        case kWriteTypedField:
            if (typed == TypedFieldWrites::kApply)
            {
                ApplyTypedField(write);
                // The model's record plays the same field: a change from the host, a mapped
                // controller or the kernel itself is saved with the project as an editor edit
                // is (which wrote the record before it got here, so this write is the same).
                if ((effects & kTranslationPostsModelEdits) != 0 && m_translation != nullptr)
                    if (SampleEditorListener* sink = m_translation->GetModelEditSink())
                        sink->SetTypedFieldFromParameter(write.program, write.slot, write.parameter,
                                                         write.fieldValue);
            }
            break;
        case kWriteConnectionAmount:
            ApplyConnectionAmount(write);
            break;
        default:
            break;
        }
        if (i != entry || !fromSetter)
            continue;
        if (m_translator != nullptr)
            m_translator->StoreDisplay(id, shown, shownUnit);
        else
            m_translation->StoreValue(id, shown, shownUnit);
    }
}

bool ZRKSoftwareKernel::ApplyParameterWord(const ModuleParamWrite& write, float& display, std::int32_t& unit)
{
    if (write.program > kPartCount)
        return false;
    if (write.program > 0)
    {
        // A part program whose voices do not reach the buses takes no live writes.
        const KernelPartProgram* program = GetPartProgram(write.program - 1);
        if (program == nullptr || (program->modeWord & PartModeBits::kOutput) == 0)
            return false;
    }
    int length = 0;
    std::uint8_t* record = GetModuleRecord(write.program, write.slot, &length);
    const int kind = GetModuleSlotKind(write.slot);
    const int size = GetModuleRecordSize(kind);
    if (record == nullptr || size <= 0 || size > length)
        return false;
    GetModuleSetter(kind)(write.value, write.parameter, &display, &unit, nullptr, nullptr, record, Globals());
    if (write.program == 0 && write.slot == kSettingsSlot)
    {
        float tempo = 0.0f;
        std::memcpy(&tempo, record + kSettingsTempoByte, sizeof(tempo));
        // A record no setter filled holds no tempo.
        if (!(tempo >= 10.0f && tempo <= 1000.0f))
            return true;
        if (write.parameter == kTempoParameter)
        {
            m_storedTempo = tempo;
            // A host that supplies the tempo keeps it; with none supplied (no play head) the
            // project's plays.
            if (Param(ParamId::BpmSync) == 0.0f || !m_hostTempoSupplied.load(std::memory_order_relaxed))
                SetTempo(tempo);
        }
        else if (write.parameter == kTempoSettingParameter && write.value != 1)
        {
            SetTempo(m_storedTempo);
        }
    }
    return true;
}

void ZRKSoftwareKernel::ApplyTypedField(const ModuleParamWrite& write)
{
    if (write.program > kPartCount)
        return;
    int length = 0;
    std::uint8_t* record = GetModuleRecord(write.program, write.slot, &length);
    const ModuleParamDescriptor* d = GetModuleParamDescriptor(GetModuleSlotKind(write.slot), write.parameter);
    if (record == nullptr || d == nullptr || kRecordHeaderBytes + d->offset + d->length > length)
        return;
    write.fieldValue.CopyTo(record + kRecordHeaderBytes + d->offset, d->length);
}

void ZRKSoftwareKernel::ApplyConnectionAmount(const ModuleParamWrite& write)
{
    if (write.program < 1 || write.program > kPartCount)
        return;
    const std::uint32_t key = static_cast<std::uint32_t>(write.parameter & 0x0F) |
                              static_cast<std::uint32_t>(write.slot & 0x0FFF) << 4 |
                              static_cast<std::uint32_t>(write.destinationInput & 0x0F) << 16 |
                              static_cast<std::uint32_t>(write.destinationSlot & 0x0FFF) << 20;
    m_programs[write.program - 1].SetConnectionAmountByKey(key, write.value);
}

// --- sequencer logic ------------------------------------------------------------------------

void ZRKSoftwareKernel::HandleSpecialParameter(ParamId id, float v, bool)
{
    const int bank = std::clamp(ToInt(Param(ParamId::Bank)), 0, kPatternBanks - 1);
    const int pattern = std::clamp(ToInt(Param(ParamId::Pattern)), 0, kPatternsPerBank - 1);
    const int iv = ToInt(v);
    switch (id.value)
    {
    case ParamId::MasterFilterType.value:
        m_masterSelect = Rounded(v, 7.0f) >= 3 ? 1 : 0;
        return;
    case ParamId::LoopMode.value:
        if (v == 0.0f)
            return;
        UpdatePlayPosition(bank, pattern, true);
        SetKernelParameter(ParamId::AccentMode, 0.0f);
        SetKernelParameter(ParamId::CopyMode, 0.0f);
        return;
    case ParamId::LoopDivide.value:
        UpdatePlayPosition(bank, pattern, true);
        return;
    case ParamId::NextPattern.value:
    {
        const int c = Rounded(v, 15.0f);
        if (ToInt(Param(ParamId::QueuedPattern)) != c && c != pattern)
            SetKernelParameter(ParamId::QueuedPattern, static_cast<float>(c));
        return;
    }
    case ParamId::NextBank.value:
    {
        const int u = Rounded(v, 3.0f);
        if (ToInt(Param(ParamId::QueuedBank)) != u && u != bank)
            SetKernelParameter(ParamId::QueuedBank, static_cast<float>(u));
        return;
    }
    case ParamId::SelectedInstrument.value:
        if (m_translator != nullptr)
            m_translator->SetCurrentInstrument(SelectedInstrumentFromValue(v));
        else if (m_translation != nullptr)
            m_translation->SetCurrentInstrument(SelectedInstrumentFromValue(v));
        return;
    case ParamId::PadMode.value:
        ChangePadMode(iv);
        return;
    case ParamId::Bank.value:
        SetKernelParameter(ParamId::QueuedBank, -1.0f);
        return;
    case ParamId::Pattern.value:
        if (iv >= 0 && iv < kPatternsPerBank)
        {
            RefreshShownLanes(m_shownBank, m_shownPattern, bank, iv);
            m_shownBank = static_cast<std::uint8_t>(bank);
            m_shownPattern = static_cast<std::uint8_t>(iv);
        }
        SetKernelParameter(ParamId::QueuedPattern, -1.0f);
        return;
    case ParamId::QueuedBank.value:
        // The song's next entry is queued in copy mode too: it is no pick of the user's.
        if (Param(ParamId::CopyMode) != 0.0f && !m_sequencer.IsQueueingSongEntry())
        {
            // The kernel itself clears the queue (-1): only real banks are picked.
            if (iv >= 0 && iv < kPatternBanks)
                HandleControlEventWithinBlock(ParamId::BankButton1 + iv, kNoteOn, static_cast<std::uint8_t>(iv),
                                              kPadEventVelocity, kKernelSource);
            return;
        }
        if (iv >= 0 && iv < kPatternBanks)
        {
            if (iv != Rounded(Param(ParamId::NextBank), 3.0f))
                SetKernelParameter(ParamId::NextBank, static_cast<float>(iv) / 3.0f);
            if (Param(ParamId::RequeueOff) == 0.0f)
            {
                const float queued = Param(ParamId::QueuedPattern);
                SetKernelParameter(ParamId::QueuedPattern, queued >= 0.0f ? queued : static_cast<float>(pattern));
            }
        }
        return;
    case ParamId::QueuedPattern.value:
    {
        if (Param(ParamId::CopyMode) != 0.0f && !m_sequencer.IsQueueingSongEntry())
        {
            if (iv >= 0 && iv < kPatternsPerBank)
                HandleControlEventWithinBlock(ParamId::PatternButton1 + iv, kNoteOn, static_cast<std::uint8_t>(iv),
                                              kPadEventVelocity, kKernelSource);
            return;
        }
        const int b = ToInt(Param(ParamId::QueuedBank));
        // Only a queued bank moves the bank knob; none (-1) keeps the current bank.
        if (b >= 0 && b < kPatternBanks && b != Rounded(Param(ParamId::NextBank), 3.0f))
            SetKernelParameter(ParamId::NextBank, static_cast<float>(b) / 3.0f);
        if (iv >= 0 && iv < kPatternsPerBank)
        {
            if (iv != Rounded(Param(ParamId::NextPattern), 15.0f))
                SetKernelParameter(ParamId::NextPattern, static_cast<float>(iv) / 15.0f);
            if (m_player == m_ownPlayer.get())
            {
                const int queuedBank = b >= 0 && b < kPatternBanks ? b : 128;
                if (m_sequencer.IsQueueingSongEntry())
                    m_ownPlayer->QueuePattern(iv, queuedBank);
                else
                    m_ownPlayer->SelectPattern(iv, queuedBank, false);
            }
        }
        return;
    }
    case ParamId::Step.value:
        if (iv >= 0 && iv < kPatternSteps && Param(ParamId::StepButtons) == 0.0f && Param(ParamId::FollowMode) != 0.0f &&
            ToInt(Param(ParamId::CurrentSteps)) != iv / 16)
            SetKernelParameter(ParamId::CurrentSteps, static_cast<float>(iv / 16));
        return;
    case ParamId::AccentMode.value:
        if (v != 0.0f)
        {
            SetKernelParameter(ParamId::CopyMode, 0.0f);
            SetKernelParameter(ParamId::LoopMode, 0.0f);
        }
        return;
    case ParamId::PatternResolution.value:
    case ParamId::PatternLength.value:
        UpdatePatternLoop(bank, pattern, false);
        return;
    case ParamId::LengthEdit.value:
        if (m_display != nullptr)
            m_display->PatternLengthEditChanged(iv);
        if (v != 0.0f)
        {
            m_lengthEdit = static_cast<std::uint8_t>(
                m_patterns != nullptr ? std::clamp(m_patterns->GetPatternLength(m_shownBank, m_shownPattern, false), 1,
                                                   kPatternSteps)
                                      : kDefaultPatternLength);
            return;
        }
        UpdatePatternLoop(bank, pattern, false);
        return;
    case ParamId::SongOnOff.value:
        if (v != 0.0f)
        {
            SetKernelParameter(ParamId::StepMode, static_cast<float>(kSongSelectMode));
            StartSongAtPosition();
        }
        return;
    case ParamId::SongEntry.value:
        if (Param(ParamId::SongOnOff) != 0.0f)
            StartSongAtPosition();
        return;
    case ParamId::RecordOn.value:
        if (v != 0.0f && ToInt(Param(ParamId::PlayState)) == 1)
            StartRecording();
        return;
    case ParamId::PlayState.value:
        ChangePlayState(iv);
        return;
    case ParamId::SequencerPlay.value:
        SetKernelParameter(ParamId::PlayState, Param(ParamId::PlayState) == 1.0f ? 2.0f : 1.0f);
        return;
    case ParamId::SequencerStop.value:
        SetKernelParameter(ParamId::PlayState, 0.0f);
        return;
    case ParamId::StepButtons.value:
        // 0 is step button 1, a press like any other: the reset below does not come back here.
        if (Param(ParamId::LengthEdit) != 0.0f)
        {
            const int s = m_lengthEdit;
            const int onPage = s % 16 == 0 ? 16 : s % 16;
            // The last step lies on the button; the length stays a pattern's.
            const int steps = std::clamp(s - onPage + StepButtonOf(iv) + 1, 1, kPatternSteps);
            m_lengthEdit = static_cast<std::uint8_t>(steps);
            if (m_display != nullptr)
                m_display->PatternLengthChosen(steps);
            SetKernelParameter(ParamId::LengthEdit, 0.0f);
        }
        else
        {
            HandleControlEventWithinBlock(ParamId::StepButtons,
                                          ToInt(Param(ParamId::StepMode)) == kKeyboardMode ? kNoteOn : kNoteOff,
                                          kStepButtonNote, static_cast<std::uint8_t>(iv), kKernelSource);
        }
        SetParameterWithinBlock(ParamId::StepButtons, 0.0f, kStepPressConsumed);
        return;
    case ParamId::CopyMode.value:
        if (iv == 1)
        {
            m_savedPadMode = Param(ParamId::PadMode);
            SetKernelParameter(ParamId::PadMode, 0.0f);
        }
        else if (iv == 0 && m_savedPadMode >= 0.0f)
        {
            const float saved = m_savedPadMode;
            m_savedPadMode = -1.0f;
            SetKernelParameter(ParamId::PadMode, saved);
        }
        if (m_display != nullptr)
            m_display->CopyEraseModeChanged(iv);
        return;
    case ParamId::TapTempo.value:
        TapTempo();
        return;
    case kEffectsOffSwitch.value:
        // Every effect passes its input on while it is set, as the mixer shows it; each
        // keeps its own bypass for when it is cleared.
        zrkGlobals.effectsOff = v != 0.0f ? 1 : 0;
        return;
    case ParamId::PageDown.value:
    case ParamId::PageUp.value:
        if (v == 0.0f)
            StepPageOrLength(id == ParamId::PageDown ? -1 : 1);
        return;
    case ParamId::StepMode.value:
        if (iv != 3)
            SetKernelParameter(ParamId::SongOnOff, 0.0f);
        return;
    default:
        break;
    }
    if (id >= ParamId::MotionEdit1 && id <= ParamId::MotionEdit16)
    {
        EditMotionStep(id - ParamId::MotionEdit1, v);
        return;
    }
    // A control's flag switched on: the controller shows the control's value again.
    if (id >= ControlMap::kFirstFlag && id <= ControlMap::kLastFlag && v != 0.0f && m_processor != nullptr)
    {
        const int offset = id - ControlMap::kFirstFlag;
        const ParamId hostId = GetParameterIdForControl(offset % ControlMap::kFlagsPerInstrument,
                                                    offset / ControlMap::kFlagsPerInstrument);
        if (hostId.value >= 0)
            SetParameterWithinBlock(hostId, Param(hostId), kRefreshFlags);
    }
}

void ZRKSoftwareKernel::ChangePlayState(int state)
{
    const bool recording = Param(ParamId::RecordOn) != 0.0f;
    if (state == 0)
    {
        if (recording)
            SetKernelParameter(ParamId::RecordOn, 0.0f);
        if (m_player == m_ownPlayer.get())
            m_ownPlayer->Stop();
        RefreshShownLanes(m_shownBank, m_shownPattern, -1, -1);
    }
    else if (state == 1)
    {
        if (recording)
            StartRecording();
        m_recordStart = -1;
    }
    else if (state == 2)
    {
        if (recording)
            SetKernelParameter(ParamId::RecordOn, 0.0f);
    }
    const int previous = m_previousPlayState;
    m_previousPlayState = state;
    if (Param(ParamId::SongOnOff) != 0.0f)
    {
        if (state == 0)
            SetKernelParameter(ParamId::SongEntry, 0.0f);
        else if (state == 1 && previous == 0)
            AdvanceSong();
    }
}

void ZRKSoftwareKernel::StartRecording()
{
    // The editor side opens its recording pass; a full outbox loses only the notice.
    if (auto* event = static_cast<std::int32_t*>(AllocateOutgoingMessage(kBareShortEventBytes)))
        EncodeBareShortEvent(KernelShortEvent::RecordingStarted, event);
    // The patterns as they were before the recording, for undo.
    RequestPatternSnapshot();
}

// A mode switch saves, clears or restores mutes and solos. A change of one of them still
// open (an edit that has not settled yet) ends here, at the value the edit left: the switch's
// write starts a change of its own, so the edit keeps its undo entry even when the switch
// puts back the value the edit began at.
void ZRKSoftwareKernel::SetModeValue(ParamId id, float value)
{
    const float current = Param(id);
    if (current != value && m_services != nullptr)
    {
        const SettleAnswer ended { id, current, true };
        if (auto* event = static_cast<std::int32_t*>(AllocateOutgoingMessage(ended.Bytes())))
        {
            Encode(ended, event);
            m_services->ClearPendingChange(id);
        }
    }
    SetKernelParameter(id, value);
}

void ZRKSoftwareKernel::ChangePadMode(int m)
{
    const int h = m_padMode;
    const auto save = [this](float (&saved)[16], ParamId first, bool clear) {
        for (int j = 0; j < 16; ++j)
        {
            saved[j] = Param(first + j);
            if (clear)
                SetModeValue(first + j, 0.0f);
        }
    };
    // Mode 2 (mute) and 3 (solo) mirror each other: `own` is the mode's ids and saved values,
    // `other` those of the other mode.
    const auto enter = [this, h](int ownMode, ParamId ownFirst, float (&own)[16], bool& ownSaved, ParamId otherFirst,
                                 float (&other)[16], bool& otherSaved) {
        bool savedAny = false;
        for (int j = 0; j < 16; ++j)
        {
            if (!otherSaved && h != ownMode)
            {
                other[j] = Param(otherFirst + j);
                savedAny = true;
            }
            SetModeValue(otherFirst + j, 0.0f);
            if (h == 1)
            {
                if (own[j] == 1.0f)
                {
                    SetModeValue(ownFirst + j, 0.0f);
                    own[j] = 0.0f;
                }
            }
            else
            {
                SetModeValue(ownFirst + j, own[j]);
            }
        }
        if (savedAny)
            otherSaved = true;
        ownSaved = false;
    };
    switch (m)
    {
    case 0:
        if (h == 3)
        {
            save(m_savedSolos, ParamId::MixerInstTrack1Solo, true);
            m_solosSaved = true;
        }
        else if (h == 2)
        {
            save(m_savedMutes, ParamId::MixerInstTrack1Mute, true);
            m_mutesSaved = true;
        }
        break;
    case 1:
    {
        if (h == 3)
            save(m_savedSolos, ParamId::MixerInstTrack1Solo, false);
        else if (h == 2)
            save(m_savedMutes, ParamId::MixerInstTrack1Mute, false);
        const int bank = std::clamp(ToInt(Param(ParamId::Bank)), 0, kPatternBanks - 1);
        const int pattern = std::clamp(ToInt(Param(ParamId::Pattern)), 0, kPatternsPerBank - 1);
        const int unit = PatternStepUnit(bank, pattern);
        const int length = m_patterns != nullptr ? m_patterns->GetPatternLength(bank, pattern, false) : 0;
        const int count = unit > 0 ? length / unit : 0;
        m_repeatCount = static_cast<std::uint8_t>(std::clamp(count, 1, 255));
        break;
    }
    case 2:
        enter(2, ParamId::MixerInstTrack1Mute, m_savedMutes, m_mutesSaved, ParamId::MixerInstTrack1Solo, m_savedSolos, m_solosSaved);
        break;
    case 3:
        enter(3, ParamId::MixerInstTrack1Solo, m_savedSolos, m_solosSaved, ParamId::MixerInstTrack1Mute, m_savedMutes, m_mutesSaved);
        break;
    default:
        break;
    }
    m_padMode = m;
}

void ZRKSoftwareKernel::TapTempo()
{
    const double now = m_tapClock != nullptr ? m_tapClock() : DefaultTapClock();
    const double gap = now - m_tapTime;
    if (gap > 0.0 && gap < kTapWindowSeconds && (Param(ParamId::HostKind) == 1.0f || Param(ParamId::BpmSync) == 0.0f))
    {
        const float bpm = std::clamp(static_cast<float>(60.0 / gap), 10.0f, 300.0f);
        m_tapAverage = m_tapAverage <= 0.0f ? bpm : m_tapAverage * (2.0f / 3.0f) + bpm / 3.0f;
        SetKernelParameter(ParamId::MasterTempo, (m_tapAverage - 10.0f) * kTempoScale);
    }
    else
    {
        m_tapAverage = -1.0f;
        SetKernelParameter(ParamId::TapResetTempo, GetTempo());
    }
    m_tapTime = now;
}

int ZRKSoftwareKernel::PatternStepUnit(int bank, int pattern) const
{
    if (m_patterns == nullptr)
        return 0;
    const std::uint8_t* header = m_patterns->GetPatternBytes(bank, pattern);
    if (header == nullptr)
        return 0;
    const int resolution = header[offsetof(PatternRecord, resolution)];
    const int beats = header[offsetof(PatternRecord, numerator)];
    const int beatValue = header[offsetof(PatternRecord, denominator)];
    // A beat value of 0 from damaged data has no bar.
    if (beatValue == 0 || beats == 0)
        return 0;
    const double unit = 4.0 / beatValue * beats * GetStepsPerQuarter(resolution);
    return unit >= 1.0 && unit <= kPatternSteps ? static_cast<int>(unit) : 0;
}

void ZRKSoftwareKernel::StepPageOrLength(int step)
{
    if (ToInt(Param(ParamId::StepMode)) == kKeyboardMode)
    {
        SetKernelParameter(ParamId::TuneOffset, static_cast<float>(std::clamp(ToInt(Param(ParamId::TuneOffset)) + step, -16, 17)));
        return;
    }
    if (m_patterns == nullptr)
        return;
    const int bank = std::clamp(ToInt(Param(ParamId::Bank)), 0, kPatternBanks - 1);
    const int pattern = std::clamp(ToInt(Param(ParamId::Pattern)), 0, kPatternsPerBank - 1);
    int length = std::clamp(m_patterns->GetPatternLength(bank, pattern, false), 1, kPatternSteps);
    bool changed = false;
    if (ToInt(Param(ParamId::PadMode)) == kRepeatMode)
    {
        const int unit = PatternStepUnit(bank, pattern);
        const int bars = unit > 0 ? length / unit + step : 0;
        const int newLength = bars * unit;
        // Lengths outside 1..64 are refused.
        std::uint8_t* base = bars != 0 && newLength >= 1 && newLength <= kPatternSteps
                                 ? m_patterns->GetRecordingPattern(bank, pattern)
                                 : nullptr;
        if (base != nullptr)
        {
            if (newLength > length)
            {
                // The new bars repeat the existing ones.
                for (int t = 0; t < kPatternTracks; ++t)
                {
                    std::uint8_t* track = base + PatternLayout::kHeaderBytes + t * PatternLayout::kTrackBytes;
                    for (int s = length; s < newLength; ++s)
                        std::memcpy(track + s * PatternLayout::kStepBytes, track + (s % length) * PatternLayout::kStepBytes,
                                    PatternLayout::kStepBytes);
                }
            }
            base[PatternLayout::kLengthByte] = static_cast<std::uint8_t>(newLength);
            SetKernelParameter(ParamId::PatternLength, static_cast<float>(newLength));
            length = newLength;
            changed = true;
        }
    }
    const int pages = (length + 15) / 16;
    int page = ToInt(Param(ParamId::CurrentSteps)) + step;
    if (page < 0)
        page = pages - 1;
    else if (page >= pages)
        page = 0;
    if (changed)
        page = pages - 1;
    if (page <= 3)
        SetKernelParameter(ParamId::CurrentSteps, static_cast<float>(page));
}

void ZRKSoftwareKernel::EditMotionStep(int track, float v)
{
    if (track < 0 || track >= kMotionTracks)
        return;
    float* hold = m_motionHold[track];
    if (v < 0.0f)
    {
        for (int lane = 0; lane < kMotionLanes; ++lane)
        {
            if (hold[lane] == -1.0f)
                continue;
            const float value = hold[lane];
            hold[lane] = -1.0f;
            SetKernelParameter(GetLaneParameterId(lane, track), value);
        }
        return;
    }
    for (int lane = 0; lane < kMotionLanes && hold[lane] == -1.0f; ++lane)
        hold[lane] = Param(GetLaneParameterId(lane, track));
    if (m_patterns == nullptr)
        return;
    const int bank = std::clamp(ToInt(Param(ParamId::Bank)), 0, kPatternBanks - 1);
    const int pattern = std::clamp(ToInt(Param(ParamId::Pattern)), 0, kPatternsPerBank - 1);
    const std::uint8_t* base = m_patterns->GetPatternBytes(bank, pattern);
    if (base == nullptr)
        return;
    const int mask = ToInt(Param(ParamId::StepButtons));
    const int offset = 16 * std::clamp(ToInt(Param(ParamId::CurrentSteps)), 0, 3);
    const int shownLane = ToInt(v);
    const bool playing = ToInt(Param(ParamId::PlayState)) == 1;
    for (int k = 0; k < 16; ++k)
    {
        if ((mask & (1 << k)) == 0)
            continue;
        PatternStep step;
        std::memcpy(&step, base + PatternLayout::kHeaderBytes + track * PatternLayout::kTrackBytes + (offset + k) * PatternLayout::kStepBytes,
                    sizeof(step));
        for (int lane = 0; lane < kMotionLanes; ++lane)
        {
            if (playing && lane != shownLane)
                continue;
            const float value = GetStepValue(step, lane, 0);
            // Only the lane being edited shows on the controller's display.
            if (value != kEmptyLaneValue && m_processor != nullptr)
                SetParameterWithinBlock(GetLaneParameterId(lane, track), value,
                                        lane == shownLane ? kMotionEditShown : kMotionEditQuiet);
        }
        if (shownLane == kLaneTrigType)
            SetKernelParameter(ParamId::TrackVelocity1 + track, static_cast<float>(step.trig) / 127.0f);
    }
}

void ZRKSoftwareKernel::RefreshShownLanes(int bank, int pattern, int newBank, int newPattern)
{
    if (m_patterns == nullptr || m_processor == nullptr)
        return;
    if (m_patterns->GetPatternBytes(bank, pattern) == nullptr)
        return;
    PatternInfoReader* reader = m_patterns;
    const auto usedLanes = [reader](int b, int p, int track) {
        std::uint64_t used = 0;
        const std::uint8_t* base = reader->GetPatternBytes(b, p);
        if (base == nullptr)
            return used;
        for (int s = 0; s < kPatternSteps; ++s)
        {
            std::uint64_t mask = 0;
            std::memcpy(&mask,
                        base + PatternLayout::kHeaderBytes + track * PatternLayout::kTrackBytes +
                            s * PatternLayout::kStepBytes + PatternLayout::kMaskByte,
                        sizeof(mask));
            used |= mask;
        }
        return used;
    };
    for (int track = 0; track < kMotionTracks; ++track)
    {
        std::uint64_t lanes = usedLanes(bank, pattern, track);
        if (newBank >= 0 && newPattern >= 0)
            lanes &= ~usedLanes(newBank, newPattern, track);
        for (int lane = 0; lane < kMotionLanes; ++lane)
        {
            if ((lanes & (std::uint64_t{1} << lane)) == 0)
                continue;
            const ParamId hostId = GetLaneParameterId(lane, track);
            SetParameterWithinBlock(hostId, Param(hostId), kRefreshFlags);
        }
    }
}

} // namespace Morvane::Kelto
