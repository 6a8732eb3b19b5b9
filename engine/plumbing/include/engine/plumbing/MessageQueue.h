#pragma once

// Rings of fixed-size messages. A message may hold any 32-bit word: whether a slot is free
// or holds a message is kept in a state word of the slot's own, beside its message words and
// never among them. The producer fills a free slot's words, then marks it full (release); the
// consumer sees it full (acquire), copies the words, then marks it free (release). No index
// is shared between the two sides, and neither ever waits for the other.
//
// MessageRingT has one producer and one consumer. MessageQueueT has one consumer and
// producers on any thread: the real-time thread (the one rendering, marked by a
// RealTimeProducerScope) pushes into a ring of its own and never waits; the other
// producers share a second ring, taking turns under a mutex (they may wait for each other,
// never for the real-time thread and never the other way round).

#include "platform/PageMemory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Morvane::Kelto {

template <int W>
class MessageRingT
{
public:
    static constexpr int kWords = W;

    // Every slot free: the pages come zeroed from the system. With `touchNow` false they stay
    // untouched until a message reaches them (the first message into each page costs its
    // producer a page fault); true makes them resident now, for a producer that must not
    // wait on the system. The slots reach other threads only through whatever publishes the
    // owning object (thread start, a lock).
    explicit MessageRingT(std::int32_t capacity, bool touchNow = true)
        : m_capacity(capacity > 0 ? capacity : 1),
          m_memory(sizeof(Slot) * static_cast<std::size_t>(m_capacity)),
          m_slots(static_cast<Slot*>(m_memory.Data()))
    {
        if (touchNow)
            std::memset(m_memory.Data(), 0, m_memory.Size());
    }

    MessageRingT(const MessageRingT&) = delete;
    MessageRingT& operator=(const MessageRingT&) = delete;

    std::int32_t Capacity() const { return m_capacity; }

    // False when the write slot is not free (the ring is full). Only one thread may push at
    // a time.
    bool Push(const std::int32_t* message)
    {
        Slot& slot = m_slots[static_cast<std::size_t>(m_writeIndex)];
        if (State(slot).load(std::memory_order_acquire) != kFree)
            return false;
        std::memcpy(slot.words, message, sizeof slot.words);
        State(slot).store(kFull, std::memory_order_release);
        m_writeIndex = m_writeIndex + 1 == m_capacity ? 0 : m_writeIndex + 1;
        return true;
    }

    // False when the read slot holds no message yet; out is left unchanged then.
    bool Pop(std::int32_t* out)
    {
        Slot& slot = m_slots[static_cast<std::size_t>(m_readIndex)];
        if (State(slot).load(std::memory_order_acquire) != kFull)
            return false;
        std::memcpy(out, slot.words, sizeof slot.words);
        State(slot).store(kFree, std::memory_order_release);
        m_readIndex = m_readIndex + 1 == m_capacity ? 0 : m_readIndex + 1;
        return true;
    }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kFull = 1;

    // The state word follows the message, so a push or pop touches one run of memory. All
    // zero bytes are a free slot; a plain word taken atomically, so that zeroed pages are
    // slots as they stand.
    struct Slot
    {
        std::int32_t words[W];
        std::uint32_t state;
    };

    static_assert(std::is_trivial_v<Slot> && kFree == 0);
    static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
    static_assert(alignof(Slot) >= std::atomic_ref<std::uint32_t>::required_alignment);

    static std::atomic_ref<std::uint32_t> State(Slot& slot) { return std::atomic_ref<std::uint32_t>(slot.state); }

    std::int32_t m_capacity;
    Platform::PageMemory m_memory;
    Slot* m_slots;
    std::int32_t m_readIndex = 0;  // consumer only
    std::int32_t m_writeIndex = 0; // the producer only
};

template <int W>
class MessageQueueT
{
public:
    using Ring = MessageRingT<W>;
    static constexpr int kWords = W;

    // Each of the two rings holds `capacity` messages. The shared ring's producers may wait,
    // so its pages are made resident by its first messages, not at construction (a kernel's
    // queues are megabytes, most of it never written in a session).
    explicit MessageQueueT(std::int32_t capacity) : m_realTime(capacity, true), m_shared(capacity, false) {}
    virtual ~MessageQueueT() = default;

    MessageQueueT(const MessageQueueT&) = delete;
    MessageQueueT& operator=(const MessageQueueT&) = delete;

    std::int32_t Capacity() const { return m_shared.Capacity(); }

    // False when the producer's ring is full.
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
