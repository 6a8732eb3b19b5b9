#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// The threads owners left to end by themselves, freed once they have. Held in a static object,
// not a leaked one: the plug-in's library is unloaded with it; a thread that has ended is freed
// then too, one that still runs is never freed under itself.
template <class Thread>
class ThreadsLeftRunning
{
public:
    ~ThreadsLeftRunning()
    {
        const std::scoped_lock lock(m_mutex);
        FreeEnded();
        for (auto& thread : m_threads)
            static_cast<void>(thread.release());
    }

    // Frees those that have ended, then keeps `thread` (when given) until it has.
    void Leave(std::unique_ptr<Thread> thread)
    {
        const std::scoped_lock lock(m_mutex);
        FreeEnded();
        if (thread != nullptr)
            m_threads.push_back(std::move(thread));
    }

    int Count()
    {
        const std::scoped_lock lock(m_mutex);
        FreeEnded();
        return static_cast<int>(m_threads.size());
    }

private:
    void FreeEnded()
    {
        std::erase_if(m_threads, [](const auto& thread) { return thread->HasEnded(); });
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Thread>> m_threads;
};

} // namespace Morvane::Kelto
