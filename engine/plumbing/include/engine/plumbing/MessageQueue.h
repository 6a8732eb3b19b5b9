#pragma once

// Rings of fixed-size messages whose slots carry their own state: a slot whose words are
// all the empty marker is free, a slot with no marker word holds a message, anything in
// between is being written or emptied. No index is shared between the two sides, and
// every slot word is written with release and read with acquire ordering as one atomic
// 32-bit value, so neither side ever sees a torn message.
//
// MessageRingT has one producer and one consumer. MessageQueueT has one consumer and
// producers on any thread: the real-time thread (the one rendering, marked by a
// RealTimeProducerScope) pushes into a ring of its own and never waits; the other
// producers share a second ring, taking turns under a mutex (they may wait for each other,
// never for the real-time thread and never the other way round).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace Morvane::Kelto {

template <int W, std::uint32_t EmptyBits>
class MessageRingT
{
public:
    static constexpr int kWords = W;
    static constexpr std::int32_t kEmpty = static_cast<std::int32_t>(EmptyBits);

    explicit MessageRingT(std::int32_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1),
          m_slots(std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(m_capacity) * W))
    {
        // Every slot free. The words are plain until the ring reaches other threads, which
        // happens only through whatever publishes the owning object (thread start, a lock);
        // from then on they are only touched atomically (Word).
        const std::size_t total = static_cast<std::size_t>(m_capacity) * W;
        if constexpr (EmptyBits == (EmptyBits & 0xFFu) * 0x01010101u)
            std::memset(m_slots.get(), static_cast<int>(EmptyBits & 0xFFu), total * sizeof(std::int32_t));
        else
            std::fill_n(m_slots.get(), total, kEmpty);
    }

    MessageRingT(const MessageRingT&) = delete;
    MessageRingT& operator=(const MessageRingT&) = delete;

    std::int32_t Capacity() const { return m_capacity; }

    // False when the message holds the marker anywhere or the write slot is not free.
    // Only one thread may push at a time.
    bool Push(const std::int32_t* message)
    {
        for (int i = 0; i < W; ++i)
            if (message[i] == kEmpty)
                return false;
        std::int32_t* slot = SlotAt(m_writeIndex);
        for (int i = 0; i < W; ++i)
            if (Word(slot[i]).load(std::memory_order_acquire) != kEmpty)
                return false;
        for (int i = 0; i < W; ++i)
            Word(slot[i]).store(message[i], std::memory_order_release);
        m_writeIndex = (m_writeIndex + 1) % m_capacity;
        return true;
    }

    // False when the read slot is not ready (empty, or its producer is still writing);
    // out is left unchanged then.
    bool Pop(std::int32_t* out)
    {
        std::int32_t* slot = SlotAt(m_readIndex);
        std::int32_t copy[W];
        for (int i = 0; i < W; ++i)
        {
            copy[i] = Word(slot[i]).load(std::memory_order_acquire);
            if (copy[i] == kEmpty)
                return false;
        }
        for (int i = 0; i < W; ++i)
            out[i] = copy[i];
        for (int i = 0; i < W; ++i)
            Word(slot[i]).store(kEmpty, std::memory_order_release);
        m_readIndex = (m_readIndex + 1) % m_capacity;
        return true;
    }

private:
    static std::atomic_ref<std::int32_t> Word(std::int32_t& word) { return std::atomic_ref<std::int32_t>(word); }

    std::int32_t* SlotAt(std::int32_t index) const { return m_slots.get() + static_cast<std::size_t>(index) * W; }

    static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);
    static_assert(std::atomic_ref<std::int32_t>::required_alignment <= alignof(std::int32_t));

    std::int32_t m_capacity;
    std::unique_ptr<std::int32_t[]> m_slots;
    std::int32_t m_readIndex = 0;  // consumer only
    std::int32_t m_writeIndex = 0; // the producer only
};

template <int W, std::uint32_t EmptyBits>
class MessageQueueT
{
public:
    using Ring = MessageRingT<W, EmptyBits>;
    static constexpr int kWords = W;
    static constexpr std::int32_t kEmpty = Ring::kEmpty;

    // Each of the two rings holds `capacity` messages.
    explicit MessageQueueT(std::int32_t capacity) : m_realTime(capacity), m_shared(capacity) {}
    virtual ~MessageQueueT() = default;

    MessageQueueT(const MessageQueueT&) = delete;
    MessageQueueT& operator=(const MessageQueueT&) = delete;

    std::int32_t Capacity() const { return m_shared.Capacity(); }

    // False when the message holds the marker anywhere or the producer's ring is full.
    bool Push(const std::int32_t* message)
    {
        if (m_realTimeProducer.load(std::memory_order_relaxed) == std::this_thread::get_id())
            return m_realTime.Push(message);
        std::lock_guard<std::mutex> turn(m_sharedTurn);
        return m_shared.Push(message);
    }

    // The real-time producer's messages first, then the others'. False when neither ring
    // has a message ready; out is left unchanged then.
    bool Pop(std::int32_t* out) { return m_realTime.Pop(out) || m_shared.Pop(out); }

    // Makes `thread` the queue's real-time producer (an empty id: none); returns the one
    // it replaces. At most one thread may be it at a time; the acquire and release order
    // hands its ring from one rendering thread to the next.
    std::thread::id SetRealTimeProducer(std::thread::id thread)
    {
        return m_realTimeProducer.exchange(thread, std::memory_order_acq_rel);
    }

    // True when `thread` is the queue's real-time producer. Certain only for the calling
    // thread asking about itself, as only a thread makes itself the producer (or gives it up).
    bool IsRealTimeProducer(std::thread::id thread) const
    {
        return m_realTimeProducer.load(std::memory_order_relaxed) == thread;
    }

private:
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);

    std::atomic<std::thread::id> m_realTimeProducer{};
    Ring m_realTime;
    Ring m_shared;
    std::mutex m_sharedTurn; // the non-real-time producers only
};

} // namespace Morvane::Kelto
