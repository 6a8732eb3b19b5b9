#pragma once

// The controller display's transient messages: the copy and erase dialogue for pads,
// patterns, banks and automation lanes, pattern-length editing, the performance-mode text,
// and the return to the resting text 2000 ms after the last message. The kernel steps it
// once per block on the audio thread; the mode and pattern-length calls come from the
// kernel's parameter-change handler on the same thread, selections and Touch from the thread
// that calls the processor's parameter interface. No lock: every field is one atomic word,
// and a selection added between two steps is taken up by the next step. Nothing here
// allocates; the texts go out through the processor's services and the kernel-event queue.

#include "interface/KernelDisplayState.h"
#include "interface/ParameterIds.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class AudioKernelProxy;
class ControllerDisplayServices;
class ZRKPresetChunkManager;

class DisplayStateMachine : public KernelDisplayState
{
public:
    static constexpr int kSelectionCount = 8;
    static constexpr std::int64_t kMessageMilliseconds = 2000;
    static constexpr int kTextBytes = 128;

    enum SelectionKind : std::int32_t
    {
        kNoSelection = 0,
        kPadSelection = 1,
        kPatternSelection = 2,
        kBankSelection = 3,
        kAutomationSelection = 4,
    };

    struct CopyEraseSelection
    {
        std::int32_t kind = kNoSelection;
        std::int32_t index = -1;
        friend bool operator==(const CopyEraseSelection&, const CopyEraseSelection&) = default;
    };

    // The controller element a selection lights, or -1 (automation has none).
    static int ElementOf(const CopyEraseSelection& selection);

    explicit DisplayStateMachine(AudioProcessorInterface* processor);

    AudioProcessorInterface* GetProcessor() const { return m_processor; }
    // Where texts, lit elements and the resting text go; the queue the commits are posted
    // to; the model whose pattern store and parameter names it reads. None is owned; each
    // may stay unset (what needs it is then left out).
    void SetServices(ControllerDisplayServices* services) { m_services.store(services); }
    void SetKernelEvents(AudioKernelProxy* kernel) { m_kernel.store(kernel); }
    void SetModelLink(ZRKPresetChunkManager* model) { m_model.store(model); }

    // Any thread: a message was shown now.
    void Touch();
    // Parameter 3837 changed: 0 off, 1 erase, 2 copy.
    void SetCopyEraseMode(int mode);
    // A pad (1), pattern (2), bank (3) or automation lane (4, index = parameter id) picked
    // in copy or erase mode. Refused while a commit waits for the mode to end, for pads and
    // automation in copy mode, for other kinds and when the list is full.
    void AddCopyEraseSelection(std::int32_t kind, std::int32_t index);
    std::array<CopyEraseSelection, kSelectionCount> GetSelections() const;
    void ClearSelections();
    // Parameter 3150 changed: pressed shows the current pattern's length; released sets it.
    void ShowPatternLength(int pressed);
    // The pattern-length encoder turned.
    void ShowNewPatternLength(int steps);
    // Whether a message is within its 2000 ms.
    bool IsMessageShown() const { return m_messageStamp.load(std::memory_order_relaxed) >= 0; }
    int GetState() const { return m_currentState.load(std::memory_order_relaxed); }

    // Once per kernel block, before it renders.
    void Step();
    void BlockStep() override { Step(); }
    void CopyEraseModeChanged(int mode) override { SetCopyEraseMode(mode); }
    void PatternLengthEditChanged(int pressed) override { ShowPatternLength(pressed); }
    void PatternLengthChosen(int steps) override { ShowNewPatternLength(steps); }

    // Milliseconds of the clock the stamps use; tests replace it.
    using Clock = std::int64_t (*)();
    void SetClock(Clock clock) { m_clock = clock; }

private:
    struct Selection
    {
        std::atomic<std::int32_t> kind { kNoSelection };
        std::atomic<std::int32_t> index { -1 };
    };

    float Parameter(ParamId id) const;
    void SetParameter(ParamId id, float value);
    // Builds the text (cut at 127 characters), keeps it and sends it.
    void SendText(bool touch, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Append(int& length, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Send(int length, bool touch);
    void Highlight(int element);
    CopyEraseSelection SelectionAt(int i) const;

    void Expire();
    void ShowEraseList();
    void CommitErase();
    void ShowCopyList();
    void CommitCopy();
    void ShowPerformanceMode();
    void CommitPatternLength();

    AudioProcessorInterface* m_processor;
    std::atomic<ControllerDisplayServices*> m_services { nullptr };
    std::atomic<AudioKernelProxy*> m_kernel { nullptr };
    std::atomic<ZRKPresetChunkManager*> m_model { nullptr };
    std::atomic<std::int32_t> m_currentState { 0 };
    std::atomic<std::int32_t> m_nextState { 0 };
    char m_text[kTextBytes] = {}; // the audio thread's alone
    std::atomic<bool> m_pendingReset { false };
    std::array<Selection, kSelectionCount> m_selections;
    std::atomic<std::int32_t> m_patternLength { -1 };
    std::atomic<std::int64_t> m_messageStamp { -1 };
    std::atomic<std::int64_t> m_commitStamp { -1 };
    std::atomic<bool> m_modeTextShown { false };
    std::atomic<bool> m_copyMode { false };
    std::atomic<std::int32_t> m_highlightedElement { -1 };
    Clock m_clock;
};

} // namespace Morvane::Kelto
