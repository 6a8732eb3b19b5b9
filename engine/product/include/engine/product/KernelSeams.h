#pragma once

// What the product kernel calls in the objects above it while it renders: the project's
// pattern data (interface/PatternInfoReader.h), the pattern player, the processor shell and
// the display state (interface/KernelDisplayState.h). Every call comes from the audio
// thread: implementations take no lock, never allocate and never wait.

#include "interface/KernelDisplayState.h"
#include "interface/ParameterIds.h"
#include "interface/PatternInfoReader.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

// What the pattern player reports after a block.
struct PatternStepReport
{
    std::int32_t currentStep = 0;
    bool patternChanged = false;
    bool stepChanged = false;
};

struct PatternBeatReport
{
    bool beat = false;
    bool firstBeat = false;
};

class KernelPatternPlayer
{
public:
    virtual ~KernelPatternPlayer() = default;
    // One block on; the two MIDI-clock flag bytes and the processor's block counter.
    virtual void AdvanceBlock(std::uint8_t clockFlag0, std::uint8_t clockFlag1, std::int32_t hostBlockCounter) = 0;
    virtual PatternStepReport GetStepReport() = 0;
    virtual PatternBeatReport GetBeatReport() = 0;
    virtual void ClearPatternChanged() = 0;
    virtual void ClearStepChanged() = 0;
    virtual int GetBank() = 0;
    virtual int GetPattern() = 0;
    // 0 stopped, 1 playing, 2 paused.
    virtual int GetPlayState() = 0;
    // The player's position in steps.
    virtual int GetCurrentPosition() = 0;
    // The song position in beats the transport reports (the host's, or the MIDI clock's);
    // the player follows it where a clock flag says so.
    virtual void SetHostPosition(double /*beats*/) {}
    virtual void SetExportMode(bool on) = 0;
    // Note recording; 0 when the message was taken.
    virtual int RecordNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    // The answer for a live note.
    virtual int LiveNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    virtual bool IsMidiThru() = 0;
};

class KernelProcessorServices
{
public:
    virtual ~KernelProcessorServices() = default;
    // The controller's beat indicator.
    virtual void SetBeatFlag() = 0;
    // The processor's per-block controller work.
    virtual void RunControllerWork() = 0;
    // Save and reload the whole state at the new rate (the processor decides when).
    virtual void RequestReload(double sampleRate) = 0;
    // The MIDI note the processor assigns to a pad id.
    virtual int GetPadNote(ParamId padId) = 0;
    // The editor saw the parameter settle: its change may be reported again.
    virtual void ClearPendingChange(ParamId) {}

    // How a text for the controller's display travels (see SendDisplayText).
    struct DisplayTextOptions
    {
        bool postToEditor = false; // the editor's display shows it too
        bool touch = false;        // it counts as the newest message of the display state
        bool force = false;        // shown even while the controller's own display is off
        bool refresh = false;      // the controller rereads its shown parameters
        std::uint8_t fixed1 = 0;   // leading characters of line 1 that never scroll
        std::uint8_t fixed2 = 0;   // the same for line 2
    };
    // The controller's lamp `element` on (1) or off (0); post tells the editor, wake starts
    // the controller thread at once.
    virtual void SendControllerValue(int /*element*/, int /*value*/, bool /*post*/, bool /*wake*/) {}
    // `length` bytes of text for the controller's display (0: nothing is shown).
    virtual void SendDisplayText(const char* /*text*/, int /*length*/, const DisplayTextOptions& /*options*/) {}
    // "<kind> Loaded" for kinds 1-6 (project, kit, drum, sequence, pattern, bank).
    virtual void ShowLoadedMessage(int /*kind*/) {}
    // The editor asks the controller's display to be brought back in step.
    virtual void RefreshControllerDisplay() {}
    // Resends the value of track `track`'s control of type `type` to the controller.
    virtual void RefreshControlParameter(int /*track*/, int /*type*/) {}
};

} // namespace Morvane::Kelto
