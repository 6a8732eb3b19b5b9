// The processor's control events: every pad hit, button press and step button as a
// note-shaped event aimed at a parameter id. Audio thread only (the kernel's block, the MIDI
// handling, the controller queue's drain): no allocation, no lock.

#include "plugin/ControlEventOutlets.h"
#include "plugin/ZRKAudioProcessor.h"

#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/display/DisplayStateMachine.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "SaturatingInt.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

constexpr int kKeyboardMode = 4;
constexpr int kSongSelectMode = 3;
constexpr int kFunctionMode = 1;
constexpr int kPadCount = 16;
constexpr int kEffectButtons = 6;
constexpr int kFirstLampLow = 53;  // pads 0-7
constexpr int kFirstLampHigh = 45; // pads 8-15 (elements 53-60 too)

// Names recordMotion where the sets below name mayRecordMotion, and does not name trackUndo.
constexpr ParameterChangeFlags kTune{.notifyEditor = true, .applyToKernel = true, .updateController = true,
                                     .notifyHost = true, .recordMotion = true, .showOnDisplay = true};
constexpr ParameterChangeFlags kBypass{.notifyEditor = true, .applyToKernel = true, .notifyHost = true,
                                       .selectInCopyMode = true, .mayRecordMotion = true, .trackUndo = true,
                                       .showOnDisplay = true};
constexpr ParameterChangeFlags kControllerOnly{.updateController = true, .selectInCopyMode = true,
                                               .mayRecordMotion = true, .trackUndo = true, .showOnDisplay = true};
constexpr ParameterChangeFlags kEditorAndController{.notifyEditor = true, .updateController = true,
                                                    .selectInCopyMode = true, .mayRecordMotion = true,
                                                    .trackUndo = true, .showOnDisplay = true};

// Looks at the upper nibble alone, so the channel does not matter (0x95 counts like 0x90) and a
// note-on with velocity 0 is still a press.
bool IsPress(std::uint8_t status)
{
    return (status & 0xF0) == 0x90;
}

// A note-on with velocity 0 passes neither this test nor IsStrictRelease, so a control that asks
// only these two ignores it.
bool IsStrictPress(std::uint8_t status, std::uint8_t velocity)
{
    return IsPress(status) && velocity > 0;
}

bool IsStrictRelease(std::uint8_t status)
{
    return (status & 0xF0) == 0x80;
}

// Meant for switches that hold 0 or 1; another value does not come back into that pair, as 3 would
// give -2.
float Toggled(float v)
{
    return static_cast<float>(1 - ToInt(v));
}

} // namespace

// Sorts an event by its id: the ranges and the two button groups are tested first, and whatever
// remains goes to HandleSingleControl, whose result is not used here. The velocity byte is a
// strength for pads, but for the step and effect buttons it carries the button's number.
void ZRKAudioProcessor::HandleControlEvent(Kelto::ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                           int position, int blockStart, int source)
{
    if (id >= ParamId::MixerInstTrack1Mute && id <= ParamId::MixerInstTrack16Solo)
    {
        if (IsStrictPress(status, velocity))
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kStandardChangeWithHost);
    }
    else if (id >= ParamId::PadTrigger1 && id < ParamId::PadTrigger1 + kPendingNoteCount)
    {
        HandlePad(id - ParamId::PadTrigger1, status, velocity, position, blockStart, source);
    }
    else if ((id >= ParamId::PatternButton1 && id < ParamId::PatternButton1 + 16) || (id >= ParamId::BankButton1 && id < ParamId::BankButton1 + 4))
    {
        HandlePatternOrBank(id, status, velocity, source);
    }
    else if (id == ParamId::StepButtons)
    {
        // Button 0 arrives with velocity 0, so the handler behind this call must judge presses by
        // the status alone; IsStrictPress would lose that button.
        HandleStepButton(status, velocity);
    }
    else if (id == ParamId::PerformanceMode)
    {
        HandleEffectButton(status, velocity);
    }
    else
    {
        HandleSingleControl(id, status, note, velocity);
    }
}

// --- pads -----------------------------------------------------------------------------------

int ZRKAudioProcessor::ApplyPadTunePath(int p, int copyMode, int source)
{
    // The result is the pad to play. It stays p unless copy mode is off, the source is 2 or
    // higher, step mode is 4, the tune path switch is on and pad mode is not 1; then p becomes a
    // tune for the selected instrument, and that instrument's own pad is returned instead.
    if (copyMode != 0 || source < 2 || GetParameter(ParamId::StepMode) != 4.0f || GetParameter(ParamId::TunePathSwitch) == 0.0f ||
        GetParameter(ParamId::PadMode) == 1.0f)
        return p;
    // Only the 16 instruments have a tune; a selection outside them leaves the pad as it is.
    const int s = ToInt(GetParameter(ParamId::SelectedInstrument) * 15.0f + 0.5f);
    if (s < 0 || s >= kPadCount)
        return p;
    const int mode = ToInt(GetParameter(ParamId::TuneMode1 + s));
    if (mode != 1 && mode != 2)
        return p;
    // With an offset of 0, pad 0 gives 16/48 (about 0.33) and pad 15 gives 31/48 (about 0.65). The
    // clamp catches offsets that would leave 0 to 1.
    const float value = std::clamp((GetParameter(ParamId::TuneOffset) + static_cast<float>(p) + 16.0f) / 48.0f, 0.0f, 1.0f);
    SetParameter(ParamId::Instrument1Param1 + s, value, kTune);
    return s;
}

// In solo view (pad mode 3) and mute view (pad mode 2) the lamp of a soloed or muted pad is
// inverted, so such a pad is lit at rest and goes dark when hit.
void ZRKAudioProcessor::LightPadLamp(int p, bool lit, int copyMode)
{
    const int mode = ToInt(GetParameter(ParamId::PadMode));
    if ((mode == 3 && GetParameter(ParamId::MixerInstTrack1Solo + p) != 0.0f) || (mode == 2 && GetParameter(ParamId::MixerInstTrack1Mute + p) != 0.0f))
        lit = !lit;
    if (copyMode != 0 || m_outlets == nullptr)
        return;
    const bool high = GetParameter(ParamId::ShowInstruments) != 0.0f;
    // Eight lamp elements serve sixteen pads, so only the half that ShowInstruments selects is
    // posted. Pad 3 uses element 53 + 3 = 56, and pad 11 uses 45 + 11 = 56 as well.
    if (high != (p >= 8))
        return;
    m_outlets->PostControllerValue((high ? kFirstLampHigh : kFirstLampLow) + p, lit ? 1 : 0);
}

// --- patterns and banks ---------------------------------------------------------------------

void ZRKAudioProcessor::HandlePatternOrBank(ParamId id, std::uint8_t status, std::uint8_t velocity, int source)
{
    // The dispatcher lets in just the two id ranges, and this single comparison tells them apart
    // only as long as the pattern ids lie above the bank ids.
    const bool isPattern = id >= ParamId::PatternButton1;
    const int index = id - (isPattern ? ParamId::PatternButton1 : ParamId::BankButton1);
    const bool strictPress = IsStrictPress(status, velocity);
    // Any value but zero is copy mode, as the kernel reads it: the kernel answers a queued
    // pattern in copy mode by pressing the pattern's pad, so if the two disagreed (0.4 is "off"
    // rounded, "on" to the kernel) each would hand the press back to the other for ever.
    if (strictPress && GetParameter(ParamId::CopyMode) != 0.0f)
    {
        if (m_displayMachine != nullptr)
            m_displayMachine->AddCopyEraseSelection(
                isPattern ? DisplayStateMachine::kPatternSelection : DisplayStateMachine::kBankSelection, index);
        // The press has chosen a slot for the copy, not queued one, so the queued parameter goes
        // to -1 and the method returns before anything is recorded or posted.
        SetParameter(isPattern ? ParamId::QueuedPattern : ParamId::QueuedBank, -1.0f, ParameterChanges::kModelOnly);
        return;
    }
    // Stands before the strict-press return so that releases are recorded along with presses. Both
    // are stored with the fixed velocity 64, because the event's own velocity is not passed on.
    if (GetParameter(ParamId::RecordInput) != 0.0f && GetParameter(ParamId::RecordSequencer) == 0.0f &&
        (source == 2 || source == 4))
        m_recordManager.RecordMidiEvent(status, static_cast<std::uint8_t>(GetMidiManager().GetNoteOf(id)), 64);
    if (!strictPress)
        return;
    std::uint32_t word = 0;
    if (isPattern)
    {
        // No bank may be queued, since copy mode sets QueuedBank to -1. The mask turns -1 into
        // 255, which fits the event's byte.
        const auto bank = static_cast<std::uint32_t>(ToInt(GetParameter(ParamId::QueuedBank))) & 0xFFu;
        word = ShortEventWord(KernelShortEvent::PatternSelected, static_cast<std::uint8_t>(index),
                              static_cast<std::uint8_t>(bank));
    }
    else
    {
        word = ShortEventWord(KernelShortEvent::BankSelected, static_cast<std::uint8_t>(index));
    }
    if (auto* kernel = GetKernel())
        kernel->Proxy().PostToGui(word, 0, nullptr);
    SetParameter(isPattern ? ParamId::QueuedPattern : ParamId::QueuedBank, static_cast<float>(index),
                 ParameterChanges::kStandardChange);
}

// --- single buttons -------------------------------------------------------------------------

bool ZRKAudioProcessor::HandleSingleControl(ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity)
{
    const bool strictPress = IsStrictPress(status, velocity);
    // True means that the id has a case here, even if the event changed nothing; false is left to
    // ids without one.
    switch (id.value)
    {
    case ParamId::ReleaseVelocity.value:
        if (IsStrictRelease(status))
            SetParameter(id, static_cast<float>(velocity), ParameterChanges::kStandardChange);
        return true;
    // Follows the button down and up: anything that is not a strict press sets it back to 0.
    case ParamId::Momentary.value:
        SetParameter(id, strictPress ? 1.0f : 0.0f, ParameterChanges::kMomentaryChange);
        return true;
    case ParamId::TapTempo.value:
        SetParameter(id, 1.0f, ParameterChanges::kMomentaryChange);
        return true;
    case ParamId::PageDown.value:
    case ParamId::PageUp.value:
        SetParameter(id, strictPress ? 1.0f : 0.0f, ParameterChanges::kStandardChange);
        return true;
    case ParamId::LengthEdit.value:
    case ParamId::SongOnOff.value:
    case ParamId::AccentMode.value:
    case ParamId::ShowInstruments.value:
    case ParamId::RecordOn.value:
        if (strictPress)
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kStandardChange);
        return true;
    case ParamId::LoopMode.value:
    case ParamId::LoopMoveMode.value:
        if (strictPress)
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kStandardChangeWithHost);
        return true;
    case ParamId::EditorToggle.value:
        if (strictPress)
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kEditorOnly);
        return true;
    case ParamId::SequencerPlay.value:
    case ParamId::SequencerStop.value:
        if (strictPress)
            SetParameter(id, 1.0f, ParameterChanges::kKernelOnly);
        return true;
    // The note byte names the instrument, which is stored as a fraction of 15: note 5 becomes
    // 5/15. Readers in these files get it back with value * 15 + 0.5, where the half keeps
    // rounding error from dropping it to 4.
    case ParamId::SelectedInstrument.value:
        // Only the 16 instruments can be selected.
        if (strictPress && note < kPadCount)
            SetParameter(id, static_cast<float>(note) * (1.0f / 15.0f), ParameterChanges::kStandardChange);
        return true;
    case ParamId::PadMode.value:
        if (strictPress)
        {
            // The velocity byte says which mode button was pressed: 38 gives mode 1, 39 gives 3,
            // 40 gives 2, and any other number gives 0. Pressing the button of the mode that is
            // already on returns to 0.
            const int selector = velocity == 38 ? 1 : velocity == 39 ? 3 : velocity == 40 ? 2 : 0;
            const int current = ToInt(GetParameter(id));
            SetParameter(id, current == selector ? 0.0f : static_cast<float>(selector), ParameterChanges::kStandardChange);
        }
        else if (ToInt(GetParameter(id)) == 1)
        {
            // Mode 1 lasts only while its button is held, so an event that is not a strict press
            // ends it. Modes 2 and 3 stay on after the release.
            SetParameter(id, 0.0f, ParameterChanges::kStandardChange);
        }
        return true;
    case ParamId::StepMode.value:
        if (strictPress)
        {
            // Here too the velocity byte selects: 16 gives mode 1, 17 gives 2, 19 gives 4, and the
            // rest give 0. Unlike PadMode, pressing the same button twice leaves the mode on.
            const int mode = velocity == 16 ? 1 : velocity == 17 ? 2 : velocity == 19 ? 4 : 0;
            SetParameter(id, static_cast<float>(mode), ParameterChanges::kStandardChange);
        }
        return true;
    case ParamId::CopyMode.value:
        if (strictPress)
        {
            // The velocity byte is itself the copy mode to enter, and the same number again leaves
            // copy mode. A strict press has a velocity above 0, so entering can't be confused with
            // leaving.
            const bool same = ToInt(GetParameter(id)) == velocity;
            SetParameter(id, same ? 0.0f : static_cast<float>(velocity), ParameterChanges::kStandardChange);
        }
        return true;
    default:
        return false;
    }
}

// --- step buttons ---------------------------------------------------------------------------

void ZRKAudioProcessor::HandleStepButton(std::uint8_t status, int button)
{
    // Sixteen buttons: larger numbers come from no controller and are ignored.
    if (button < 0 || button > 15)
        return;
    // Tested before the step mode, so while pad mode 1 is on the step buttons run functions
    // whatever step mode is set.
    if (GetParameter(ParamId::PadMode) == static_cast<float>(kFunctionMode))
    {
        // Acts on the press alone; otherwise the release would run the function a second time and
        // undo the toggles.
        if (!IsStrictRelease(status))
            RunFunctionButton(button);
        return;
    }
    const float stepMode = GetParameter(ParamId::StepMode);
    if (stepMode == static_cast<float>(kKeyboardMode))
    {
        // Both press and release are passed on, because the pad being played needs its note-off.
        PlayKeyboardStep(status, button);
    }
    else if (stepMode == static_cast<float>(kSongSelectMode))
    {
        if (m_chunkManager == nullptr)
            return;
        // Song select: a group the song holds, with at least one pattern in it.
        const SongImage* song = m_chunkManager->GetPatternInfoReader().GetSongImage();
        // The group count comes from the song's data, so it is capped to the array's size before
        // the button is used as an index.
        if (song == nullptr || button >= std::min(song->groupCount, SongImage::kMaxGroups))
            return;
        const SongImage::Group& group = song->groups[button];
        const int entries = std::clamp(group.entryCount, 0, SongImage::kMaxEntries);
        // A code of -1 marks an empty entry. With no entries at all none_of is also true, so an
        // empty group is refused by the same test.
        if (std::none_of(group.codes, group.codes + entries, [](std::int16_t code) { return code != -1; }))
            return;
        // Choosing a group also puts the entry back to 0, so that an index from the previous group
        // does not carry over into one with fewer entries.
        SetParameter(ParamId::SongGroup, static_cast<float>(button), kEditorAndController);
        SetParameter(ParamId::SongEntry, 0.0f, ParameterChanges::kEditorOnly);
    }
    else
    {
        HandleHeldStep(status, button);
    }
}

// Buttons 0 to 7 store their own number as the function. From 8 up each number has a fixed action,
// some of them tied to a controller model or to SaveAllowed, and a number without a case does
// nothing.
void ZRKAudioProcessor::RunFunctionButton(int b)
{
    auto* kernel = GetProductKernel();
    if (b <= 7)
    {
        SetParameter(ParamId::Function, static_cast<float>(b), ParameterChanges::kEditorOnly);
        return;
    }
    switch (b)
    {
    case 8:
        if (GetParameter(ParamId::SaveAllowed) != 1.0f)
            return;
        // Both the kernel and the message memory can be missing, so the event is encoded only once
        // the allocation has returned a pointer.
        if (kernel != nullptr)
            if (auto* event = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(kBareShortEventBytes)))
                EncodeBareShortEvent(KernelShortEvent::SaveProject, event);
        if (m_outlets != nullptr)
            m_outlets->ShowControllerText("Saving project...");
        return;
    case 9:
    case 10:
        if (kernel != nullptr)
            if (auto* event = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(ControllerUndoEvent::kBytes)))
                Encode(ControllerUndoEvent { b == 10 }, event);
        return;
    case 11:
        SetParameter(ParamId::AccentMode, Toggled(GetParameter(ParamId::AccentMode)), kEditorAndController);
        return;
    case 12:
        // Limited to controller model 1. It switches keyboard mode (4) on and off, and leaving it
        // always goes to 0, not to the mode that was set before.
        if (GetParameter(ParamId::ControllerModel) == 1.0f)
            SetParameter(ParamId::StepMode, GetParameter(ParamId::StepMode) == 4.0f ? 0.0f : 4.0f, kEditorAndController);
        return;
    case 13:
        if (GetParameter(ParamId::ControllerModel) == 3.0f)
            SetParameter(ParamId::ClickOn, Toggled(GetParameter(ParamId::ClickOn)), kEditorAndController);
        return;
    case 15:
        SetParameter(ParamId::FullVelocity, Toggled(GetParameter(ParamId::FullVelocity)), kEditorAndController);
        return;
    default:
        return;
    }
}

// Plays a step button as a note. With the tune path switch off, the selected instrument is tuned
// here and its pad is played; with the switch on, the button number itself is the pad. Either way
// the note goes back through HandleControlEvent as a pad event, so pads and step buttons share one
// path.
void ZRKAudioProcessor::PlayKeyboardStep(std::uint8_t status, int b)
{
    int pad = b;
    if (GetParameter(ParamId::TunePathSwitch) == 0.0f)
    {
        const int s = ToInt(GetParameter(ParamId::SelectedInstrument) * 15.0f + 0.5f);
        if (s < 0 || s >= kPadCount)
            return;
        const int mode = ToInt(GetParameter(ParamId::TuneMode1 + s));
        // Tune modes 1 and 2 use the same formula as ApplyPadTunePath. Otherwise button 8 is the
        // centre at 0.5, each button is 1/16 away from the next, button 0 gives 0 and button 15
        // gives 0.9375.
        float value = mode == 1 || mode == 2 ? (GetParameter(ParamId::TuneOffset) + static_cast<float>(b) + 16.0f) / 48.0f
                                             : static_cast<float>(b - 8) / 16.0f + 0.5f;
        value = std::clamp(value, 0.0f, 1.0f);
        SetParameter(ParamId::Instrument1Param1 + s, value, kTune);
        pad = s;
    }
    // Scales to 0 to 126 and then adds 1, so the result lies in 1 to 127 and a press never has
    // velocity 0, which IsStrictPress would reject. A PadVelocity of 0.5 gives 63 + 1 = 64.
    const int velocity = GetParameter(ParamId::FullVelocity) != 0.0f
                             ? 127
                             : std::clamp(ToInt(GetParameter(ParamId::PadVelocity) * 126.0f), 0, 126) + 1;
    // Source 4 is high enough for ApplyPadTunePath to accept the pad, and that path wants the
    // switch on, so a note already tuned above is not tuned twice.
    HandleControlEvent(ParamId::PadTrigger1 + pad, IsPress(status) ? 0x90 : 0x80, 0, static_cast<std::uint8_t>(velocity), 0, 0, 4);
}

// Keeps the held step buttons as one bit each in StepButtons: with buttons 0 and 3 down the value
// is 9, and letting go of 3 leaves 1. Sixteen bits fit a float exactly.
void ZRKAudioProcessor::HandleHeldStep(std::uint8_t status, int b)
{
    const int held = ToInt(GetParameter(ParamId::StepButtons));
    bool found = false;
    if (IsPress(status))
    {
        const bool lengthEdit = GetParameter(ParamId::LengthEdit) != 0.0f;
        ParameterChangeFlags flags = ParameterChanges::kModelOnly;
        // The mask stays in the model unless length edit is on; then the kernel and the controller
        // are told of the press too.
        flags.applyToKernel = lengthEdit;
        flags.updateController = lengthEdit;
        SetParameter(ParamId::StepButtons, static_cast<float>(held | 1 << b), flags);
    }
    else
    {
        const int m = held & ~(1 << b);
        SetParameter(ParamId::StepButtons, static_cast<float>(m), ParameterChanges::kModelOnly);
        for (int t = 0; t < kPadCount; ++t)
        {
            // A negative MotionEdit means that the track has no edit running. The first track with
            // one ends the search, and found then reaches ToggleStepFromPad as setOnly, so outside
            // accent mode a step that is already set keeps its value.
            if (GetParameter(ParamId::MotionEdit1 + t) < 0.0f)
                continue;
            found = true;
            // The last step button released ends the motion edit.
            if (m == 0)
                SetParameter(ParamId::MotionEdit1 + t, -1.0f, ParameterChanges::kKernelOnly);
            break;
        }
    }
    ToggleStepFromPad(b, found);
}

// --- effect-mode buttons --------------------------------------------------------------------

void ZRKAudioProcessor::HandleEffectButton(std::uint8_t status, int k)
{
    // Six buttons: larger numbers come from no controller and are ignored.
    if (k < 0 || k >= kEffectButtons)
        return;
    // Any note-on is a press, velocity 0 included; only a note-off releases.
    if (IsPress(status))
    {
        // Each press starts with ModifierUsed at 0. If it is no longer 0 at the release, the
        // button served as a modifier while held, and outside function mode ReleaseEffectButton
        // then changes no effect.
        SetParameter(ParamId::HeldEffectButton, static_cast<float>(k), ParameterChanges::kEditorOnly);
        SetParameter(ParamId::ModifierUsed, 0.0f, ParameterChanges::kEditorOnly);
    }
    else if (IsStrictRelease(status))
    {
        ReleaseEffectButton(k);
    }
}

// The button acts on release, since only then is it known whether it was used as a modifier.
// Buttons 0 to 2 stand for the filter, the slicer and the roller, each with a bypass; 3 to 5
// exclude one another. PerformanceValue1 + k tells whether button k is latched, and
// PerformanceMode holds the current button.
void ZRKAudioProcessor::ReleaseEffectButton(int k)
{
    SetParameter(ParamId::HeldEffectButton, -1.0f, ParameterChanges::kEditorOnly);
    const bool used = GetParameter(ParamId::ModifierUsed) != 0.0f;
    const int m = ToInt(GetParameter(ParamId::PadMode));
    if (used && m != kFunctionMode)
        return;
    const bool on = GetParameter(ParamId::PerformanceValue1 + k) != 0.0f;
    // Function mode latches a button that is not latched yet. One that is already latched falls
    // through to the code below, which is where it can be unlatched.
    if (!on && m == kFunctionMode)
    {
        if (k < 3)
        {
            // The first three latch independently of one another, and PerformanceMode stays as it
            // was.
            SetParameter(ParamId::PerformanceValue1 + k, 1.0f, ParameterChanges::kStandardChange);
            return;
        }
        // Of buttons 3 to 5 a single one may be latched: with k = 4, 3 and 5 are cleared while 4
        // is set.
        for (int j = 3; j < kEffectButtons; ++j)
            SetParameter(ParamId::PerformanceValue1 + j, j == k ? 1.0f : 0.0f, ParameterChanges::kStandardChange);
        SetParameter(ParamId::PerformanceMode, static_cast<float>(k), ParameterChanges::kStandardChange);
        return;
    }
    // Indexed by button number, so the order here must match that of the three values from
    // PerformanceValue1 on.
    constexpr ParamId kBypassOf[3] = {ParamId::MasterFilterBypass, ParamId::SlicerBypass, ParamId::RollerBypass};
    // Changing to a button from 3 up bypasses the three effects except those that are latched.
    if (k >= 3)
        for (int e = 0; e < 3; ++e)
            if (GetParameter(ParamId::PerformanceValue1 + e) == 0.0f)
                SetParameter(kBypassOf[e], 1.0f, kBypass);
    const int cur = ToInt(GetParameter(ParamId::PerformanceMode));
    // Releasing the button that is already current either unlatches it or, for the three effects,
    // moves the effect on to its next setting.
    if (cur == k)
    {
        if (on)
        {
            // An effect loses its latch and is bypassed together, as the latch is what spares it
            // from being bypassed by the other buttons.
            SetParameter(ParamId::PerformanceValue1 + k, 0.0f, ParameterChanges::kStandardChange);
            if (k < 3)
                SetParameter(kBypassOf[k], 1.0f, kBypass);
            return;
        }
        if (k == 0)
        {
            // The eight types are stored as sevenths. From 3/7 the rounding gives 3 and the next
            // is 4/7; after 7 it starts again at 0.
            int t = ToInt(GetParameter(ParamId::MasterFilterType) * 7.0f + 0.5f) + 1;
            if (t > 7)
                t = 0;
            SetParameter(ParamId::MasterFilterType, static_cast<float>(t) / 7.0f, ParameterChanges::kStandardChangeWithHost);
        }
        else if (k == 1)
        {
            // The setting runs through 0, 1, 2, 4, 8, 16 and 32, stored in thirty-seconds: 0.25
            // reads as 8 and becomes 16/32, while 32 would double to 64 and so returns to 0.
            // Thirty-seconds are exact in a float, so no half is added for rounding.
            const int c = std::clamp(ToInt(GetParameter(ParamId::SlicerEffect) * 32.0f), 0, 32);
            int e = c == 0 ? 1 : 2 * c;
            if (e > 32)
                e = 0;
            SetParameter(ParamId::SlicerEffect, static_cast<float>(e) / 32.0f, ParameterChanges::kStandardChangeWithHost);
        }
        else if (k == 2)
        {
            // LED mode 1 leaves one setting, written as 0. Otherwise there are four, stored in
            // thirds: 2/3 reads as 2 and becomes 3/3, and from there the next is 0.
            const int n = GetControllerLedMode() == 1 ? 1 : 3;
            int t = ToInt(GetParameter(ParamId::RollerEffect) * static_cast<float>(n) + 0.5f) + 1;
            if (t > n)
                t = 0;
            SetParameter(ParamId::RollerEffect, n == 1 ? 0.0f : static_cast<float>(t) / static_cast<float>(n),
                         ParameterChanges::kStandardChangeWithHost);
        }
    }
    else if (k == 0)
    {
        // Changing to the filter bypasses the roller whether or not it is latched, but leaves a
        // latched slicer running.
        SetParameter(ParamId::RollerBypass, 1.0f, kBypass);
        if (GetParameter(ParamId::PerformanceValue1 + 1) == 0.0f)
            SetParameter(ParamId::SlicerBypass, 1.0f, kBypass);
        // Writes the value it already has: the call is made for its flags, which name
        // updateController and showOnDisplay but neither notifyEditor nor applyToKernel.
        SetParameter(ParamId::MasterFilterType, GetParameter(ParamId::MasterFilterType), kControllerOnly);
        // The effect is switched in only if StripGate is already on; otherwise its bypass is left
        // as it is.
        if (GetParameter(ParamId::StripGate) != 0.0f)
            SetParameter(ParamId::MasterFilterBypass, 0.0f, kBypass);
    }
    else if (k == 1)
    {
        SetParameter(ParamId::RollerBypass, 1.0f, kBypass);
        if (GetParameter(ParamId::PerformanceValue1) == 0.0f)
            SetParameter(ParamId::MasterFilterBypass, 1.0f, kBypass);
        SetParameter(ParamId::SlicerEffect, GetParameter(ParamId::SlicerEffect), kControllerOnly);
        if (GetParameter(ParamId::StripGate) != 0.0f)
            SetParameter(ParamId::SlicerBypass, 0.0f, kBypass);
    }
    else if (k == 2)
    {
        if (GetParameter(ParamId::PerformanceValue1) == 0.0f)
            SetParameter(ParamId::MasterFilterBypass, 1.0f, kBypass);
        if (GetParameter(ParamId::PerformanceValue1 + 1) == 0.0f)
            SetParameter(ParamId::SlicerBypass, 1.0f, kBypass);
        SetParameter(ParamId::Roller, GetParameter(ParamId::Roller), kControllerOnly);
        // Unlike the filter and the slicer, the roller is switched in without regard to StripGate.
        SetParameter(ParamId::RollerBypass, 0.0f, kBypass);
    }
    // Clears the latches of the other buttons from 3 up, so that at most k remains; the latches of
    // the three effects are not touched.
    for (int j = 3; j < kEffectButtons; ++j)
        if (j != k && GetParameter(ParamId::PerformanceValue1 + j) != 0.0f)
            SetParameter(ParamId::PerformanceValue1 + j, 0.0f, ParameterChanges::kStandardChange);
    ParameterChangeFlags flags = ParameterChanges::kStandardChange;
    // If k was current already, the mode is written again without passing it to the kernel.
    flags.applyToKernel = cur != k;
    SetParameter(ParamId::PerformanceMode, static_cast<float>(k), flags);
}

} // namespace Morvane::Kelto
