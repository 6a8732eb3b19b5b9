#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace Morvane {

// The threads owners left to end by themselves (any type with `HasEnded`), freed once they
// have. Held in a static object, not a leaked one: the plug-in's library is unloaded with it;
// a thread that has ended is freed then too, one that still runs is never freed under itself.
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

} // namespace Morvane
