// The processor's operations on instrument controls and steps: flags, refreshes, the
// controller's lamp mode, the step bits the controller shows and the step buttons' toggle.

#include "plugin/ZRKAudioProcessor.h"

#include "engine/product/PatternPlayer.h"
#include "engine/product/PatternRecord.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/display/ValueDisplayState.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "SaturatingInt.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {


// The flag of a control switched on or off: editor and kernel hear of it.
constexpr ParameterChangeFlags kControlFlagChange{.notifyEditor = true, .applyToKernel = true,
                                                  .selectInCopyMode = true, .mayRecordMotion = true,
                                                  .trackUndo = true, .showOnDisplay = true};
// A control's value sent again.
constexpr ParameterChangeFlags kControlRefresh{.notifyEditor = true, .applyToKernel = true, .showOnDisplay = true};

} // namespace

// Does nothing until both the kernel and the display state exist, so it has to be called once both
// are there. The kernel gets a plain pointer; ownership stays with m_displayState.
void ZRKAudioProcessor::ConnectTranslation()
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_displayState == nullptr)
        return;
    kernel->SetTranslationContext(m_displayState.get());
}

// The answer depends on the instrument selected at the moment of the call, so ids should be looked
// up anew for each use and not kept across a change of selection.
bool ZRKAudioProcessor::GetControlParameterIds(ParamId hostId, ControlParameterIds& ids)
{
    return Kelto::GetControlParameterIds(hostId, SelectedInstrumentFromValue(GetParameter(ParamId::SelectedInstrument)),
                                         ids);
}

// False means either that the flag is off or that the id has no control for the selected
// instrument.
bool ZRKAudioProcessor::IsControlOn(ParamId hostId)
{
    ControlParameterIds ids;
    return GetControlParameterIds(hostId, ids) && GetParameter(ids.flag) != 0.0f;
}

void ZRKAudioProcessor::SetControlState(ParamId hostId, bool on)
{
    ControlParameterIds ids;
    if (!GetControlParameterIds(hostId, ids))
        return;
    const float value = on ? 1.0f : 0.0f;
    // An unchanged flag is not written, so repeating the same state causes no extra undo step or
    // display message.
    if (GetParameter(ids.flag) != value)
        SetParameter(ids.flag, value, kControlFlagChange);
}

// The result tells whether the player took the reset, not whether the flag changed: on another
// thread the flag goes off and the result is still false.
bool ZRKAudioProcessor::ClearControl(ParamId hostId)
{
    ControlParameterIds ids;
    if (!GetControlParameterIds(hostId, ids) || GetParameter(ids.flag) == 0.0f)
        return false;
    bool queued = false;
    // The pattern player's list belongs to the rendering thread: from elsewhere the player
    // is not told (the flag still goes off).
    if (auto* kernel = GetProductKernel(); kernel != nullptr && OnRenderingThread())
        queued = kernel->Player().AddPendingReset(ids.flag);
    SetParameter(ids.flag, 0.0f, kControlFlagChange);
    return queued;
}

void ZRKAudioProcessor::RefreshControlParameter(int instrument, int kind)
{
    // A negative id means that this instrument has no such control.
    const ParamId hostId = GetParameterIdForControl(kind, instrument);
    if (hostId >= 0)
        SetParameter(hostId, GetParameter(hostId), kControlRefresh);
}

int ZRKAudioProcessor::GetControllerLedMode()
{
    // Model 3 gives 1 whatever the GUI setting is. With the GUI setting at 1, model 2 also gives
    // 1, but model 1 gives 3.
    const float model = GetParameter(ParamId::ControllerModel);
    if (model == 3.0f || (GetParameter(ParamId::ControllerGui) == 1.0f && model != 1.0f))
        return 1;
    return 3;
}

bool ZRKAudioProcessor::IsStepBitSet(int track, int bit)
{
    auto* kernel = GetProductKernel();
    if (kernel == nullptr || m_chunkManager == nullptr || track < 0 || track >= kPatternTracks || bit < 0 || bit > 63)
        return false;
    // The step is the one the player stands on, not one chosen through the parameters. Its indices
    // are checked before they go into the offset arithmetic.
    PatternPlayer& player = kernel->Player();
    const int bank = player.GetBank();
    const int pattern = player.GetPattern();
    const int step = player.GetCurrentPosition();
    if (bank < 0 || bank >= kPatternBanks || pattern < 0 || pattern >= kPatternsPerBank || step < 0 ||
        step >= kPatternSteps)
        return false;
    const std::uint8_t* base = m_chunkManager->GetPatternInfoReader().GetPatternBytes(bank, pattern);
    if (base == nullptr)
        return false;
    std::uint64_t mask = 0;
    // Both offsets count from the same origin, so their difference is the step's place within the
    // pattern that base points to. The copy avoids reading eight bytes through a possibly
    // misaligned pointer.
    std::memcpy(&mask,
                base + (PatternLayout::StepOffset(bank, pattern, track, step) - PatternLayout::PatternOffset(bank, pattern)) +
                    PatternLayout::kMaskByte,
                sizeof(mask));
    // The one is 64 bits wide because shifting an int would fail for the high bits. A mask of 10
    // (binary 1010) is true for bits 1 and 3 only.
    return mask != 0 && (mask & (std::uint64_t{1} << bit)) != 0;
}

// Goes by the Bank and Pattern parameters, whereas IsStepBitSet asks the player for its own.
// Without a chunk manager the length is 0.
int ZRKAudioProcessor::GetCurrentPatternLength()
{
    if (m_chunkManager == nullptr)
        return 0;
    return m_chunkManager->GetPatternInfoReader().GetPatternLength(ToInt(GetParameter(ParamId::Bank)),
                                                                   ToInt(GetParameter(ParamId::Pattern)), false);
}

} // namespace Morvane::Kelto
