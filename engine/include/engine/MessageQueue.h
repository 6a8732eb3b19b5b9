#pragma once

// A ring of fixed-size messages whose slots carry their own state: a slot whose words are
// all the empty marker is free, a slot with no marker word holds a message, anything in
// between is being written or emptied. No index is shared between the two sides.
//
// One consumer thread; producers may be on several threads and are serialised by a
// short spin lock taken only on the push side (the consumer never waits). Every slot
// word is an atomic 32-bit value written with release and read with acquire ordering.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Morvane::Kelto {

// Serialises the producers of one queue. Held only for the copy of one message, so a
// waiting producer spins briefly rather than sleeping on a system mutex.
class ProducerSpinLock
{
public:
    void lock() noexcept
    {
        for (int spins = 0; m_locked.exchange(true, std::memory_order_acquire); ++spins)
        {
            while (m_locked.load(std::memory_order_relaxed))
            {
#if defined(__x86_64__) || defined(__i386__)
                _mm_pause();
#endif
                if (++spins > 1000)
                {
                    std::this_thread::yield();
                    spins = 0;
                }
            }
        }
    }

    void unlock() noexcept { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};

template <int W, std::uint32_t EmptyBits>
class MessageQueueT
{
public:
    static constexpr int kWords = W;
    static constexpr std::int32_t kEmpty = static_cast<std::int32_t>(EmptyBits);

    explicit MessageQueueT(std::int32_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1),
          m_slots(new std::atomic<std::int32_t>[static_cast<std::size_t>(m_capacity) * W]())
    {
        const std::size_t total = static_cast<std::size_t>(m_capacity) * W;
        // The queue reaches other threads only through whatever publishes the owning
        // object (thread start, a lock), which orders these stores before any use.
        for (std::size_t i = 0; i < total; ++i)
            m_slots[i].store(kEmpty, std::memory_order_relaxed);
    }

    virtual ~MessageQueueT() = default;

    MessageQueueT(const MessageQueueT&) = delete;
    MessageQueueT& operator=(const MessageQueueT&) = delete;

    std::int32_t Capacity() const { return m_capacity; }

    // False when the message holds the marker anywhere or the write slot is not free.
    bool Push(const std::int32_t* message)
    {
        for (int i = 0; i < W; ++i)
            if (message[i] == kEmpty)
                return false;

        std::lock_guard<ProducerSpinLock> guard(m_producerLock);
        std::atomic<std::int32_t>* slot = SlotAt(m_writeIndex);
        for (int i = 0; i < W; ++i)
            if (slot[i].load(std::memory_order_acquire) != kEmpty)
                return false;
        for (int i = 0; i < W; ++i)
            slot[i].store(message[i], std::memory_order_release);
        m_writeIndex = (m_writeIndex + 1) % m_capacity;
        return true;
    }

    // False when the read slot is not ready (empty, or its producer is still writing);
    // out is left unchanged then.
    bool Pop(std::int32_t* out)
    {
        std::atomic<std::int32_t>* slot = SlotAt(m_readIndex);
        std::int32_t copy[W];
        for (int i = 0; i < W; ++i)
        {
            copy[i] = slot[i].load(std::memory_order_acquire);
            if (copy[i] == kEmpty)
                return false;
        }
        for (int i = 0; i < W; ++i)
            out[i] = copy[i];
        for (int i = 0; i < W; ++i)
            slot[i].store(kEmpty, std::memory_order_release);
        m_readIndex = (m_readIndex + 1) % m_capacity;
        return true;
    }

private:
    std::atomic<std::int32_t>* SlotAt(std::int32_t index) const
    {
        return m_slots.get() + static_cast<std::size_t>(index) * W;
    }

    std::int32_t m_capacity;
    std::unique_ptr<std::atomic<std::int32_t>[]> m_slots;
    std::int32_t m_readIndex = 0;  // consumer only
    std::int32_t m_writeIndex = 0; // producers, under m_producerLock
    ProducerSpinLock m_producerLock;
};

} // namespace Morvane::Kelto
