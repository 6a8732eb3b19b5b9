#pragma once

// What the product kernel calls in the objects above it while it renders: the project's
// pattern data, the pattern player, the processor shell and the display state. Every call
// comes from the audio thread: implementations take no lock, never allocate and never wait.

#include "interface/ParameterIds.h"
#include "interface/PatternRecord.h" // PatternLayout

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

// An immutable image of the song the audio thread may read: up to 16 groups of at most 8
// pattern codes (bank x 16 + pattern, negative = none) and the group that plays after each.
struct SongImage
{
    static constexpr int kMaxGroups = 16;
    static constexpr int kMaxEntries = 8;

    struct Group
    {
        std::int32_t entryCount = 0;
        std::int16_t codes[kMaxEntries] = {-1, -1, -1, -1, -1, -1, -1, -1};
        std::int32_t next = 0;
    };

    std::int32_t groupCount = 0;
    Group groups[kMaxGroups];
};

class PatternInfoReader
{
public:
    virtual ~PatternInfoReader() = default;
    // Steps of the pattern (bank, pattern); reset asks for the stored length, not the edit.
    virtual int GetPatternLength(int bank, int pattern, bool reset) = 0;
    // The song as last published; null when none. The image stays valid for at least the
    // block after the one in which a newer image was published.
    virtual const SongImage* GetSongImage() = 0;
    // The project's four pattern banks as one block (the snapshot copies it); null when
    // there is none.
    virtual const std::uint8_t* GetPatternBanks() { return nullptr; }
    // The same block for the audio thread to record steps and motion into while the transport
    // records; null when recording into it is not allowed.
    virtual std::uint8_t* GetRecordingBanks() { return nullptr; }
    // One pattern (PatternLayout::kPatternBytes) to read in place; null when there is none. A
    // store that keeps patterns never written as untouched pages answers them with a shared
    // default pattern, so a player reads patterns through this, not the block.
    virtual const std::uint8_t* GetPatternBytes(int bank, int pattern)
    {
        const std::uint8_t* banks = GetPatternBanks();
        return banks != nullptr ? banks + PatternLayout::PatternOffset(bank, pattern) : nullptr;
    }
    // The same pattern for the audio thread to record into, made writable first; null when
    // recording into it is not allowed or not possible just now. Never allocates.
    virtual std::uint8_t* GetRecordingPattern(int bank, int pattern)
    {
        std::uint8_t* banks = GetRecordingBanks();
        return banks != nullptr ? banks + PatternLayout::PatternOffset(bank, pattern) : nullptr;
    }
};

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

// The editor's value display state, stepped once per block.
class KernelDisplayState
{
public:
    virtual ~KernelDisplayState() = default;
    virtual void BlockStep() = 0;
    // Copy/erase mode (0 off) changed.
    virtual void CopyEraseModeChanged(int) {}
    // Pattern-length editing pressed (non-zero) or released; a new length in steps chosen.
    virtual void PatternLengthEditChanged(int) {}
    virtual void PatternLengthChosen(int) {}
};

} // namespace Morvane::Kelto
