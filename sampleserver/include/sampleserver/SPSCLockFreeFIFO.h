#pragma once

// A bounded single-producer single-consumer ring of fixed records. One slot always stays
// empty, so a ring of Capacity + 1 slots holds Capacity records. The producer fills a slot
// and then publishes the write index (release); the consumer reads the write index
// (acquire), copies the slot and then publishes the read index (release), which the
// producer reads (acquire) before it reuses the slot. No lock, no allocation, no system
// call unless a trace id is set.

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace Morvane::Kelto {

template <class T, std::uint32_t Capacity>
class SPSCLockFreeFIFO
{
public:
    static constexpr std::uint32_t kCapacity = Capacity;
    static constexpr std::uint32_t kSlots = Capacity + 1;

    explicit SPSCLockFreeFIFO(std::int32_t traceId = 0) : m_traceId(traceId) {}
    virtual ~SPSCLockFreeFIFO() = default;
    SPSCLockFreeFIFO(const SPSCLockFreeFIFO&) = delete;
    SPSCLockFreeFIFO& operator=(const SPSCLockFreeFIFO&) = delete;

    // Producer side. False (and nothing stored) when the ring is full.
    bool Push(const T& item)
    {
        const std::uint32_t write = m_write.load(std::memory_order_relaxed);
        const std::uint32_t read = m_read.load(std::memory_order_acquire);
        if (m_traceId != 0)
            std::printf("(%d)::push : head %u, tail %u\n", static_cast<int>(m_traceId), read, write);
        const std::uint32_t next = (write + 1) % kSlots;
        if (next == read)
            return false;
        m_slots[write] = item;
        m_write.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the ring is empty.
    bool Pop(T& item)
    {
        const std::uint32_t read = m_read.load(std::memory_order_relaxed);
        const std::uint32_t write = m_write.load(std::memory_order_acquire);
        if (read == write)
            return false;
        if (m_traceId != 0)
            std::printf("(%d)::pop : head %u, tail %u\n", static_cast<int>(m_traceId), read, write);
        item = m_slots[read];
        m_read.store((read + 1) % kSlots, std::memory_order_release);
        return true;
    }

    // Either side: a snapshot that may be stale by the time it is used.
    bool IsEmpty() const
    {
        return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire);
    }
    std::uint32_t Size() const
    {
        const std::uint32_t read = m_read.load(std::memory_order_acquire);
        const std::uint32_t write = m_write.load(std::memory_order_acquire);
        return (write + kSlots - read) % kSlots;
    }

    std::int32_t GetTraceId() const { return m_traceId; }

private:
    const std::int32_t m_traceId;
    std::atomic<std::uint32_t> m_read { 0 };
    std::atomic<std::uint32_t> m_write { 0 };
    T m_slots[kSlots] {};
};

} // namespace Morvane::Kelto
