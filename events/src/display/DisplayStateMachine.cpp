#include "events/display/DisplayStateMachine.h"

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

namespace {

std::int64_t WallClockMilliseconds()
{
    return juce::Time::currentTimeMillis();
}

} // namespace

DisplayStateMachine::DisplayStateMachine(AudioProcessorInterface* processor)
    : m_processor(processor)
    , m_clock(&WallClockMilliseconds)
{
}

void DisplayStateMachine::Touch()
{
    m_messageStamp.store(m_clock(), std::memory_order_relaxed);
}

void DisplayStateMachine::AddCopyEraseSelection(std::int32_t kind, std::int32_t index)
{
    if (kind < kPadSelection || kind > kAutomationSelection)
        return;
    const CopyEraseSelection selection { kind, index };
    for (auto& slot : m_selections)
    {
        if (slot == selection)
            return;
        if (slot.kind == kNoSelection)
        {
            slot = selection;
            return;
        }
    }
}

void DisplayStateMachine::ClearSelections()
{
    m_selections.fill(CopyEraseSelection {});
}

void DisplayStateMachine::Step()
{
    std::int64_t stamp = m_messageStamp.load(std::memory_order_relaxed);
    // A Touch between the load and the exchange keeps its new stamp.
    if (stamp >= 0 && m_clock() - stamp >= kMessageMilliseconds)
        m_messageStamp.compare_exchange_strong(stamp, -1, std::memory_order_relaxed);
}

} // namespace Morvane::Kelto
