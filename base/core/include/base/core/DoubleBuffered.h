#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <thread>

namespace Morvane {

// A value double-buffered so that readers (the audio thread, and any other thread) never lock
// or wait while the one writer thread changes it.
//
// A reader announces itself on the copy it is about to read and then checks that this copy is
// still the current one; if the writer switched in between, it withdraws and tries again. The
// writer only ever changes the copy that is not current, and first waits until no reader is
// announced on it. Because the reader's check comes after its announcement, a reader that saw
// the old copy as current is always visible to the writer before the writer touches that copy
// again. All accesses to the index and the counters are sequentially consistent: the reader's
// announce-then-check and the writer's switch-then-look rely on one total order.
template <class Copy>
class DoubleBuffered
{
public:
    DoubleBuffered() = default;
    DoubleBuffered(const DoubleBuffered&) = delete;
    DoubleBuffered& operator=(const DoubleBuffered&) = delete;

    // Reader protocol: the copy stays valid and unchanged while the scope lives. Allocates
    // nothing and never waits on the writer.
    class ReadScope
    {
    public:
        explicit ReadScope(const DoubleBuffered& buffered) : m_buffered(buffered)
        {
            for (;;)
            {
                const int index = buffered.m_active.load();
                buffered.m_readers[index].fetch_add(1);
                if (buffered.m_active.load() == index)
                {
                    m_index = index;
                    break;
                }
                buffered.m_readers[index].fetch_sub(1);
            }
            m_copy = &buffered.m_copies[m_index];
        }
        ~ReadScope() { m_buffered.m_readers[m_index].fetch_sub(1); }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

        const Copy& operator*() const { return *m_copy; }
        const Copy* operator->() const { return m_copy; }

    private:
        const DoubleBuffered& m_buffered;
        int m_index = 0;
        const Copy* m_copy = nullptr;
    };

    // Writer protocol, one writer thread at a time: waits (sleeping 1 ms per look) until no
    // reader is on the inactive copy, copies the current copy into it and returns it for the
    // change; EndWrite makes it current.
    Copy& BeginWrite()
    {
        assert(!m_writing);
        m_writing = true;
        const int active = m_active.load();
        const int target = 1 - active;
        while (m_readers[target].load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_copies[target] = m_copies[active];
        return m_copies[target];
    }

    void EndWrite()
    {
        assert(m_writing);
        m_active.store(1 - m_active.load());
        m_writing = false;
    }

    // Applies one change through the writer protocol. A change that throws publishes nothing:
    // the half-changed copy is overwritten by the next write.
    template <class Change>
    void Write(Change&& change)
    {
        Copy& target = BeginWrite();
        try
        {
            change(target);
        }
        catch (...)
        {
            m_writing = false;
            throw;
        }
        EndWrite();
    }

private:
    Copy m_copies[2];
    std::atomic<int> m_active { 0 };
    mutable std::atomic<int> m_readers[2] { 0, 0 };
    bool m_writing = false;
};

} // namespace Morvane
