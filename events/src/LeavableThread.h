#pragma once

#include "base/core/ThreadsLeftRunning.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace Morvane::Kelto {

// A JUCE thread its owner may leave to end by itself after a bounded wait. JUCE hands a thread's
// end over inside its own library, which the race detector cannot see: the end of the work is
// also published through flags of our own. A subclass frees nothing `Work` uses before
// `WaitForRunToEnd` returned (its destructor calls it after `stopThread`).
class LeavableThread : public juce::Thread
{
public:
    using juce::Thread::Thread;

    bool HasEnded() const
    {
        return !isThreadRunning() &&
               (!m_runStarted.load(std::memory_order_acquire) || m_runFinished.load(std::memory_order_acquire));
    }

    void WaitForRunToEnd() const
    {
        if (m_runStarted.load(std::memory_order_acquire))
            while (!m_runFinished.load(std::memory_order_acquire))
                std::this_thread::yield();
    }

protected:
    virtual void Work() = 0;

private:
    void run() final
    {
        m_runStarted.store(true, std::memory_order_release);
        Work();
        m_runFinished.store(true, std::memory_order_release);
    }

    std::atomic<bool> m_runStarted { false };
    std::atomic<bool> m_runFinished { false };
};

} // namespace Morvane::Kelto
