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

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

namespace Id {
constexpr int kMasterFilterType = 5;
constexpr int kMasterFilterBypass = 6;
constexpr int kFirstMute = 7;
constexpr int kFirstSolo = 23;
constexpr int kLastSolo = 38;
constexpr int kLoopMode = 105;
constexpr int kLoopMoveMode = 107;
constexpr int kSlicerBypass = 110;
constexpr int kSlicerEffect = 111;
constexpr int kFirstTune = 143;
constexpr int kPadVelocityLevel = 3030;
constexpr int kTunePathSwitch = 3035;
constexpr int kReleaseVelocity = 3042;
constexpr int kFirstBank = 3062;
constexpr int kFirstPattern = 3066;
constexpr int kShowInstruments = 3130;
constexpr int kPadMode = 3131;
constexpr int kQueuedBank = 3142;
constexpr int kQueuedPattern = 3143;
constexpr int kAccentMode = 3145;
constexpr int kLengthEdit = 3150;
constexpr int kSongMode = 3151;
constexpr int kSongEntry = 3152;
constexpr int kSongGroup = 3153;
constexpr int kRecord = 3154;
constexpr int kPlay = 3156;
constexpr int kStop = 3157;
constexpr int kRoller = 3158;
constexpr int kRollerBypass = 3160;
constexpr int kMetronome = 3161;
constexpr int kFirstTuneMode = 3179;
constexpr int kStepButtons = 3820;
constexpr int kControllerModel = 3849;
constexpr int kSaveAllowed = 3855;
constexpr int kSelectClearsBypass = 3856;
constexpr int kMomentary1 = 3847;
constexpr int kMomentary2 = 3848;
constexpr int kPress1 = 3858;
constexpr int kPress2 = 3859;
constexpr int kFunction = 3880;
constexpr int kEditorToggle = 3885;
constexpr int kFullVelocity = 3890;
constexpr int kTuneOffset = 3891;
constexpr int kRollerEffect = 3893;
constexpr int kHeldEffectButton = 3894;
constexpr int kModifierUsed = 3896;
constexpr int kStepMode = 3898;
constexpr int kFirstEffectMode = 3899;
constexpr int kEffectSelection = 3917;
constexpr int kFirstMotionEdit = 3925;
} // namespace Id

constexpr int kKeyboardMode = 4;
constexpr int kSongSelectMode = 3;
constexpr int kFunctionMode = 1;
constexpr int kPadCount = 16;
constexpr int kEffectButtons = 6;
constexpr int kFirstLampLow = 53;  // pads 0-7
constexpr int kFirstLampHigh = 45; // pads 8-15 (elements 53-60 too)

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

bool IsPress(std::uint8_t status)
{
    return (status & 0xF0) == 0x90;
}

bool IsStrictPress(std::uint8_t status, std::uint8_t velocity)
{
    return IsPress(status) && velocity > 0;
}

bool IsStrictRelease(std::uint8_t status)
{
    return (status & 0xF0) == 0x80;
}

float Toggled(float v)
{
    return static_cast<float>(1 - ToInt(v));
}

} // namespace

void ZRKAudioProcessor::HandleControlEvent(int id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                           int position, int blockStart, int source)
{
    if (id >= Id::kFirstMute && id <= Id::kLastSolo)
    {
        if (IsStrictPress(status, velocity))
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kStandardChangeWithHost);
    }
    else if (id >= kFirstPadId && id < kFirstPadId + kPendingNoteCount)
    {
        HandlePad(id - kFirstPadId, status, velocity, position, blockStart, source);
    }
    else if ((id >= Id::kFirstPattern && id < Id::kFirstPattern + 16) || (id >= Id::kFirstBank && id < Id::kFirstBank + 4))
    {
        HandlePatternOrBank(id, status, velocity, source);
    }
    else if (id == Id::kStepButtons)
    {
        HandleStepButton(status, velocity);
    }
    else if (id == Id::kEffectSelection)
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
    if (copyMode != 0 || source < 2 || GetParameter(Id::kStepMode) != 4.0f || GetParameter(Id::kTunePathSwitch) == 0.0f ||
        GetParameter(Id::kPadMode) == 1.0f)
        return p;
    // Only the 16 instruments have a tune; a selection outside them leaves the pad as it is.
    const int s = ToInt(GetParameter(kParamSelectedInstrument) * 15.0f + 0.5f);
    if (s < 0 || s >= kPadCount)
        return p;
    const int mode = ToInt(GetParameter(Id::kFirstTuneMode + s));
    if (mode != 1 && mode != 2)
        return p;
    const float value = std::clamp((GetParameter(Id::kTuneOffset) + static_cast<float>(p) + 16.0f) / 48.0f, 0.0f, 1.0f);
    SetParameter(Id::kFirstTune + s, value, kTune);
    return s;
}

void ZRKAudioProcessor::LightPadLamp(int p, bool lit, int copyMode)
{
    const int mode = ToInt(GetParameter(Id::kPadMode));
    if ((mode == 3 && GetParameter(Id::kFirstSolo + p) != 0.0f) || (mode == 2 && GetParameter(Id::kFirstMute + p) != 0.0f))
        lit = !lit;
    if (copyMode != 0 || m_outlets == nullptr)
        return;
    const bool high = GetParameter(Id::kShowInstruments) != 0.0f;
    if (high != (p >= 8))
        return;
    m_outlets->PostControllerValue((high ? kFirstLampHigh : kFirstLampLow) + p, lit ? 1 : 0);
}

// --- patterns and banks ---------------------------------------------------------------------

void ZRKAudioProcessor::HandlePatternOrBank(int id, std::uint8_t status, std::uint8_t velocity, int source)
{
    const bool isPattern = id >= Id::kFirstPattern;
    const int index = id - (isPattern ? Id::kFirstPattern : Id::kFirstBank);
    const bool strictPress = IsStrictPress(status, velocity);
    // Any value but zero is copy mode, as the kernel reads it: the kernel answers a queued
    // pattern in copy mode by pressing the pattern's pad, so if the two disagreed (0.4 is "off"
    // rounded, "on" to the kernel) each would hand the press back to the other for ever.
    if (strictPress && GetParameter(kParamCopyMode) != 0.0f)
    {
        if (m_displayMachine != nullptr)
            m_displayMachine->AddCopyEraseSelection(
                isPattern ? DisplayStateMachine::kPatternSelection : DisplayStateMachine::kBankSelection, index);
        SetParameter(isPattern ? Id::kQueuedPattern : Id::kQueuedBank, -1.0f, ParameterChanges::kModelOnly);
        return;
    }
    if (GetParameter(kParamRecordInput) != 0.0f && GetParameter(kParamRecordSequencer) == 0.0f &&
        (source == 2 || source == 4))
        m_recordManager.RecordMidiEvent(status, static_cast<std::uint8_t>(GetMidiManager().GetNoteOf(id)), 64);
    if (!strictPress)
        return;
    std::uint32_t word = 0;
    if (isPattern)
    {
        const auto bank = static_cast<std::uint32_t>(ToInt(GetParameter(Id::kQueuedBank))) & 0xFFu;
        word = ShortEventWord(KernelShortEvent::PatternSelected, static_cast<std::uint8_t>(index),
                              static_cast<std::uint8_t>(bank));
    }
    else
    {
        word = ShortEventWord(KernelShortEvent::BankSelected, static_cast<std::uint8_t>(index));
    }
    if (auto* kernel = GetKernel())
        kernel->Proxy().PostToGui(word, 0, nullptr);
    SetParameter(isPattern ? Id::kQueuedPattern : Id::kQueuedBank, static_cast<float>(index),
                 ParameterChanges::kStandardChange);
}

// --- single buttons -------------------------------------------------------------------------

bool ZRKAudioProcessor::HandleSingleControl(int id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity)
{
    const bool strictPress = IsStrictPress(status, velocity);
    switch (id)
    {
    case Id::kReleaseVelocity:
        if (IsStrictRelease(status))
            SetParameter(id, static_cast<float>(velocity), ParameterChanges::kStandardChange);
        return true;
    case Id::kMomentary1:
        SetParameter(id, strictPress ? 1.0f : 0.0f, ParameterChanges::kMomentaryChange);
        return true;
    case Id::kMomentary2:
        SetParameter(id, 1.0f, ParameterChanges::kMomentaryChange);
        return true;
    case Id::kPress1:
    case Id::kPress2:
        SetParameter(id, strictPress ? 1.0f : 0.0f, ParameterChanges::kStandardChange);
        return true;
    case Id::kLengthEdit:
    case Id::kSongMode:
    case Id::kAccentMode:
    case Id::kShowInstruments:
    case Id::kRecord:
        if (strictPress)
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kStandardChange);
        return true;
    case Id::kLoopMode:
    case Id::kLoopMoveMode:
        if (strictPress)
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kStandardChangeWithHost);
        return true;
    case Id::kEditorToggle:
        if (strictPress)
            SetParameter(id, Toggled(GetParameter(id)), ParameterChanges::kEditorOnly);
        return true;
    case Id::kPlay:
    case Id::kStop:
        if (strictPress)
            SetParameter(id, 1.0f, ParameterChanges::kKernelOnly);
        return true;
    case kParamSelectedInstrument:
        // Only the 16 instruments can be selected.
        if (strictPress && note < kPadCount)
            SetParameter(id, static_cast<float>(note) * (1.0f / 15.0f), ParameterChanges::kStandardChange);
        return true;
    case Id::kPadMode:
        if (strictPress)
        {
            const int selector = velocity == 38 ? 1 : velocity == 39 ? 3 : velocity == 40 ? 2 : 0;
            const int current = ToInt(GetParameter(id));
            SetParameter(id, current == selector ? 0.0f : static_cast<float>(selector), ParameterChanges::kStandardChange);
        }
        else if (ToInt(GetParameter(id)) == 1)
        {
            SetParameter(id, 0.0f, ParameterChanges::kStandardChange);
        }
        return true;
    case Id::kStepMode:
        if (strictPress)
        {
            const int mode = velocity == 16 ? 1 : velocity == 17 ? 2 : velocity == 19 ? 4 : 0;
            SetParameter(id, static_cast<float>(mode), ParameterChanges::kStandardChange);
        }
        return true;
    case kParamCopyMode:
        if (strictPress)
        {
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
    if (GetParameter(Id::kPadMode) == static_cast<float>(kFunctionMode))
    {
        if (!IsStrictRelease(status))
            RunFunctionButton(button);
        return;
    }
    const float stepMode = GetParameter(Id::kStepMode);
    if (stepMode == static_cast<float>(kKeyboardMode))
    {
        PlayKeyboardStep(status, button);
    }
    else if (stepMode == static_cast<float>(kSongSelectMode))
    {
        if (m_chunkManager == nullptr)
            return;
        // Song select: a group the song holds, with at least one pattern in it.
        const SongImage* song = m_chunkManager->GetPatternInfoReader().GetSongImage();
        if (song == nullptr || button >= std::min(song->groupCount, SongImage::kMaxGroups))
            return;
        const SongImage::Group& group = song->groups[button];
        const int entries = std::clamp(group.entryCount, 0, SongImage::kMaxEntries);
        if (std::none_of(group.codes, group.codes + entries, [](std::int16_t code) { return code != -1; }))
            return;
        SetParameter(Id::kSongGroup, static_cast<float>(button), kEditorAndController);
        SetParameter(Id::kSongEntry, 0.0f, ParameterChanges::kEditorOnly);
    }
    else
    {
        HandleHeldStep(status, button);
    }
}

void ZRKAudioProcessor::RunFunctionButton(int b)
{
    auto* kernel = GetProductKernel();
    if (b <= 7)
    {
        SetParameter(Id::kFunction, static_cast<float>(b), ParameterChanges::kEditorOnly);
        return;
    }
    switch (b)
    {
    case 8:
        if (GetParameter(Id::kSaveAllowed) != 1.0f)
            return;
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
        SetParameter(Id::kAccentMode, Toggled(GetParameter(Id::kAccentMode)), kEditorAndController);
        return;
    case 12:
        if (GetParameter(Id::kControllerModel) == 1.0f)
            SetParameter(Id::kStepMode, GetParameter(Id::kStepMode) == 4.0f ? 0.0f : 4.0f, kEditorAndController);
        return;
    case 13:
        if (GetParameter(Id::kControllerModel) == 3.0f)
            SetParameter(Id::kMetronome, Toggled(GetParameter(Id::kMetronome)), kEditorAndController);
        return;
    case 15:
        SetParameter(Id::kFullVelocity, Toggled(GetParameter(Id::kFullVelocity)), kEditorAndController);
        return;
    default:
        return;
    }
}

void ZRKAudioProcessor::PlayKeyboardStep(std::uint8_t status, int b)
{
    int pad = b;
    if (GetParameter(Id::kTunePathSwitch) == 0.0f)
    {
        const int s = ToInt(GetParameter(kParamSelectedInstrument) * 15.0f + 0.5f);
        if (s < 0 || s >= kPadCount)
            return;
        const int mode = ToInt(GetParameter(Id::kFirstTuneMode + s));
        float value = mode == 1 || mode == 2 ? (GetParameter(Id::kTuneOffset) + static_cast<float>(b) + 16.0f) / 48.0f
                                             : static_cast<float>(b - 8) / 16.0f + 0.5f;
        value = std::clamp(value, 0.0f, 1.0f);
        SetParameter(Id::kFirstTune + s, value, kTune);
        pad = s;
    }
    const int velocity = GetParameter(Id::kFullVelocity) != 0.0f
                             ? 127
                             : std::clamp(ToInt(GetParameter(Id::kPadVelocityLevel) * 126.0f), 0, 126) + 1;
    HandleControlEvent(kFirstPadId + pad, IsPress(status) ? 0x90 : 0x80, 0, static_cast<std::uint8_t>(velocity), 0, 0, 4);
}

void ZRKAudioProcessor::HandleHeldStep(std::uint8_t status, int b)
{
    const int held = ToInt(GetParameter(Id::kStepButtons));
    bool found = false;
    if (IsPress(status))
    {
        const bool lengthEdit = GetParameter(Id::kLengthEdit) != 0.0f;
        ParameterChangeFlags flags = ParameterChanges::kModelOnly;
        flags.applyToKernel = lengthEdit;
        flags.updateController = lengthEdit;
        SetParameter(Id::kStepButtons, static_cast<float>(held | 1 << b), flags);
    }
    else
    {
        const int m = held & ~(1 << b);
        SetParameter(Id::kStepButtons, static_cast<float>(m), ParameterChanges::kModelOnly);
        for (int t = 0; t < kPadCount; ++t)
        {
            if (GetParameter(Id::kFirstMotionEdit + t) < 0.0f)
                continue;
            found = true;
            // The last step button released ends the motion edit.
            if (m == 0)
                SetParameter(Id::kFirstMotionEdit + t, -1.0f, ParameterChanges::kKernelOnly);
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
        SetParameter(Id::kHeldEffectButton, static_cast<float>(k), ParameterChanges::kEditorOnly);
        SetParameter(Id::kModifierUsed, 0.0f, ParameterChanges::kEditorOnly);
    }
    else if (IsStrictRelease(status))
    {
        ReleaseEffectButton(k);
    }
}

void ZRKAudioProcessor::ReleaseEffectButton(int k)
{
    SetParameter(Id::kHeldEffectButton, -1.0f, ParameterChanges::kEditorOnly);
    const bool used = GetParameter(Id::kModifierUsed) != 0.0f;
    const int m = ToInt(GetParameter(Id::kPadMode));
    if (used && m != kFunctionMode)
        return;
    const bool on = GetParameter(Id::kFirstEffectMode + k) != 0.0f;
    if (!on && m == kFunctionMode)
    {
        if (k < 3)
        {
            SetParameter(Id::kFirstEffectMode + k, 1.0f, ParameterChanges::kStandardChange);
            return;
        }
        for (int j = 3; j < kEffectButtons; ++j)
            SetParameter(Id::kFirstEffectMode + j, j == k ? 1.0f : 0.0f, ParameterChanges::kStandardChange);
        SetParameter(Id::kEffectSelection, static_cast<float>(k), ParameterChanges::kStandardChange);
        return;
    }
    constexpr int kBypassOf[3] = {Id::kMasterFilterBypass, Id::kSlicerBypass, Id::kRollerBypass};
    if (k >= 3)
        for (int e = 0; e < 3; ++e)
            if (GetParameter(Id::kFirstEffectMode + e) == 0.0f)
                SetParameter(kBypassOf[e], 1.0f, kBypass);
    const int cur = ToInt(GetParameter(Id::kEffectSelection));
    if (cur == k)
    {
        if (on)
        {
            SetParameter(Id::kFirstEffectMode + k, 0.0f, ParameterChanges::kStandardChange);
            if (k < 3)
                SetParameter(kBypassOf[k], 1.0f, kBypass);
            return;
        }
        if (k == 0)
        {
            int t = ToInt(GetParameter(Id::kMasterFilterType) * 7.0f + 0.5f) + 1;
            if (t > 7)
                t = 0;
            SetParameter(Id::kMasterFilterType, static_cast<float>(t) / 7.0f, ParameterChanges::kStandardChangeWithHost);
        }
        else if (k == 1)
        {
            const int c = std::clamp(ToInt(GetParameter(Id::kSlicerEffect) * 32.0f), 0, 32);
            int e = c == 0 ? 1 : 2 * c;
            if (e > 32)
                e = 0;
            SetParameter(Id::kSlicerEffect, static_cast<float>(e) / 32.0f, ParameterChanges::kStandardChangeWithHost);
        }
        else if (k == 2)
        {
            const int n = GetControllerLedMode() == 1 ? 1 : 3;
            int t = ToInt(GetParameter(Id::kRollerEffect) * static_cast<float>(n) + 0.5f) + 1;
            if (t > n)
                t = 0;
            SetParameter(Id::kRollerEffect, n == 1 ? 0.0f : static_cast<float>(t) / static_cast<float>(n),
                         ParameterChanges::kStandardChangeWithHost);
        }
    }
    else if (k == 0)
    {
        SetParameter(Id::kRollerBypass, 1.0f, kBypass);
        if (GetParameter(Id::kFirstEffectMode + 1) == 0.0f)
            SetParameter(Id::kSlicerBypass, 1.0f, kBypass);
        SetParameter(Id::kMasterFilterType, GetParameter(Id::kMasterFilterType), kControllerOnly);
        if (GetParameter(Id::kSelectClearsBypass) != 0.0f)
            SetParameter(Id::kMasterFilterBypass, 0.0f, kBypass);
    }
    else if (k == 1)
    {
        SetParameter(Id::kRollerBypass, 1.0f, kBypass);
        if (GetParameter(Id::kFirstEffectMode) == 0.0f)
            SetParameter(Id::kMasterFilterBypass, 1.0f, kBypass);
        SetParameter(Id::kSlicerEffect, GetParameter(Id::kSlicerEffect), kControllerOnly);
        if (GetParameter(Id::kSelectClearsBypass) != 0.0f)
            SetParameter(Id::kSlicerBypass, 0.0f, kBypass);
    }
    else if (k == 2)
    {
        if (GetParameter(Id::kFirstEffectMode) == 0.0f)
            SetParameter(Id::kMasterFilterBypass, 1.0f, kBypass);
        if (GetParameter(Id::kFirstEffectMode + 1) == 0.0f)
            SetParameter(Id::kSlicerBypass, 1.0f, kBypass);
        SetParameter(Id::kRoller, GetParameter(Id::kRoller), kControllerOnly);
        SetParameter(Id::kRollerBypass, 0.0f, kBypass);
    }
    for (int j = 3; j < kEffectButtons; ++j)
        if (j != k && GetParameter(Id::kFirstEffectMode + j) != 0.0f)
            SetParameter(Id::kFirstEffectMode + j, 0.0f, ParameterChanges::kStandardChange);
    ParameterChangeFlags flags = ParameterChanges::kStandardChange;
    flags.applyToKernel = cur != k;
    SetParameter(Id::kEffectSelection, static_cast<float>(k), flags);
}

} // namespace Morvane::Kelto
