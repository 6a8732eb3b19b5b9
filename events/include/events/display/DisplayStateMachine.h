#pragma once

// The controller display's transient messages: a message shown lasts 2000 ms from its stamp,
// then the display returns to its resting text; the copy and erase selections gathered while
// copy or erase mode is on. The kernel steps it once per block on the audio thread.

#include "engine/product/KernelSeams.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class DisplayStateMachine : public KernelDisplayState
{
public:
    static constexpr int kSelectionCount = 8;
    static constexpr std::int64_t kMessageMilliseconds = 2000;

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

    explicit DisplayStateMachine(AudioProcessorInterface* processor);

    AudioProcessorInterface* GetProcessor() const { return m_processor; }

    // Any thread: a message was shown now.
    void Touch();
    // A pad, pattern, bank or automation lane picked in copy or erase mode; the same
    // selection twice is kept once, and a full list takes no more.
    void AddCopyEraseSelection(std::int32_t kind, std::int32_t index);
    const std::array<CopyEraseSelection, kSelectionCount>& GetSelections() const { return m_selections; }
    void ClearSelections();
    // Whether a message is within its 2000 ms.
    bool IsMessageShown() const { return m_messageStamp.load(std::memory_order_relaxed) >= 0; }

    // Once per kernel block: expires the message whose time is up.
    void Step();
    void BlockStep() override { Step(); }

    // Milliseconds of the clock the stamps use; tests replace it.
    using Clock = std::int64_t (*)();
    void SetClock(Clock clock) { m_clock = clock; }

private:
    AudioProcessorInterface* m_processor;
    std::array<CopyEraseSelection, kSelectionCount> m_selections {};
    std::atomic<std::int64_t> m_messageStamp { -1 };
    Clock m_clock;
};

} // namespace Morvane::Kelto
