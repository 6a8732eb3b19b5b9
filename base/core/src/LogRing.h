#pragma once

// One thread's byte ring inside the log buffers: a single producer (the owner thread)
// and a single consumer (the writer). Private to the log implementation; the tests
// include it to drive the position arithmetic directly.

#include <atomic>
#include <cstring>

namespace Morvane::LogDetail {

class LogRing
{
public:
    static constexpr int kCapacity = 10000;

    void SetStorage(char* storage) { m_data = storage; }

    // Bytes stored and not yet taken.
    int Pending() const
    {
        return PendingBetween(m_read.load(std::memory_order_acquire), m_write.load(std::memory_order_acquire));
    }

    // Producer side. A line that does not fit is refused whole: overwriting unread
    // text would race with the writer copying it, so the caller drops and counts it.
    bool TryStore(const char* bytes, int count)
    {
        if (count <= 0)
            return true;
        const int r = m_read.load(std::memory_order_acquire);
        const int w = m_write.load(std::memory_order_relaxed);
        const int pending = PendingBetween(r, w);
        // Equal positions mean "empty", so the ring may only become completely full
        // in the one layout that does not alias that: read 0, write kCapacity.
        const bool fits = pending + count < kCapacity || (pending + count == kCapacity && r == 0);
        if (!fits)
            return false;
        if (w + count <= kCapacity)
        {
            std::memcpy(m_data + w, bytes, static_cast<size_t>(count));
            m_write.exchange(w + count, std::memory_order_release);
        }
        else
        {
            const int head = kCapacity - w;
            std::memcpy(m_data + w, bytes, static_cast<size_t>(head));
            std::memcpy(m_data, bytes + head, static_cast<size_t>(count - head));
            m_write.exchange(count - head, std::memory_order_release);
        }
        return true;
    }

    // Consumer side: copies all pending bytes, in order, into `out` (room for
    // kCapacity bytes), then releases them to the producer. Returns the byte count.
    int Take(char* out)
    {
        const int w = m_write.load(std::memory_order_acquire);
        const int r = m_read.load(std::memory_order_relaxed);
        if (w == r)
            return 0;
        int count = 0;
        if (w > r)
        {
            count = w - r;
            std::memcpy(out, m_data + r, static_cast<size_t>(count));
        }
        else
        {
            const int head = kCapacity - r;
            std::memcpy(out, m_data + r, static_cast<size_t>(head));
            std::memcpy(out + head, m_data, static_cast<size_t>(w));
            count = head + w;
        }
        m_read.exchange(w, std::memory_order_release);
        return count;
    }

    int ReadPosition() const { return m_read.load(std::memory_order_acquire); }
    int WritePosition() const { return m_write.load(std::memory_order_acquire); }

private:
    static int PendingBetween(int r, int w) { return w >= r ? w - r : kCapacity - r + w; }

    char* m_data = nullptr;
    std::atomic<int> m_read { 0 };
    std::atomic<int> m_write { 0 };
};

} // namespace Morvane::LogDetail
