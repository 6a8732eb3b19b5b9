#pragma once

// Runs the message loop until what was posted so far has been delivered: the asynchronous
// notices of views (labels, combo boxes, posted GUI messages) in tests that have no fixture.

#include <juce_events/juce_events.h>

#include <memory>

namespace Morvane::Testing {

inline void DeliverPendingMessages()
{
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

} // namespace Morvane::Testing
