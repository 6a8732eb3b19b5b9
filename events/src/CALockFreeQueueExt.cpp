/*
 * A fixed ring of 32-bit words carries short records from any number of producer threads to one
 * consumer. A slot holding the empty value is free and any other value is data, so the slots
 * themselves signal the hand-over and neither side reads the other's index. Producers take turns
 * through a busy flag. Pop takes no lock, so only one thread at a time may call it. Both
 * directions move a whole record or leave the queue as it was.
 */
#include "events/CALockFreeQueueExt.h"

#include <stdexcept>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Morvane::Kelto {

CALockFreeQueueExt::CALockFreeQueueExt(std::int32_t capacity, std::int32_t recordWidth, std::int32_t emptyValue)
    : m_capacity(capacity), m_recordWidth(recordWidth), m_emptyValue(emptyValue)
{
    // A record wider than the ring could never fit, so it is refused before the slots are
    // allocated.
    if (capacity < 1 || recordWidth < 1 || recordWidth > capacity)
        throw std::invalid_argument("CALockFreeQueueExt: record width must lie in 1 .. capacity");
    m_words = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(capacity));
    // The queue reaches other threads through whatever publishes its owner, which orders
    // these stores before any use.
    for (std::int32_t i = 0; i < capacity; ++i)
        m_words[i].store(emptyValue, std::memory_order_relaxed);
}

CALockFreeQueueExt::~CALockFreeQueueExt() = default;

bool CALockFreeQueueExt::Push(const std::int32_t* words, std::int32_t n)
{
    // The acquire here pairs with the release that ended the previous push, so this producer sees
    // the latest m_writeIndex.
    for (int spins = 0; m_producerBusy.exchange(true, std::memory_order_acquire); ++spins)
    {
        // Another producer is copying a few words: spin, then let it run.
        while (m_producerBusy.load(std::memory_order_relaxed))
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
    const bool pushed = PushLocked(words, n);
    m_producerBusy.store(false, std::memory_order_release);
    return pushed;
}

bool CALockFreeQueueExt::TryPush(const std::int32_t* words, std::int32_t n)
{
    // False can mean a busy producer as well as a refused record; the caller cannot tell them
    // apart.
    if (m_producerBusy.exchange(true, std::memory_order_acquire))
        return false;
    const bool pushed = PushLocked(words, n);
    m_producerBusy.store(false, std::memory_order_release);
    return pushed;
}

bool CALockFreeQueueExt::PushLocked(const std::int32_t* words, std::int32_t n)
{
    n = Count(n);
    if (n == 0 || n > m_recordWidth)
        return false;
    std::int32_t index = m_writeIndex;
    for (std::int32_t i = 0; i < n; ++i)
    {
        // The whole record is checked before the first store, so a refusal changes nothing. A word
        // equal to the empty value is refused because the consumer would take its slot for a free
        // one.
        if (words[i] == m_emptyValue || m_words[index].load(std::memory_order_acquire) != m_emptyValue)
            return false;
        index = index + 1 == m_capacity ? 0 : index + 1;
    }
    index = m_writeIndex;
    for (std::int32_t i = 0; i < n; ++i)
    {
        // The words become visible one by one, which is why Pop checks all n slots before it takes
        // the first.
        m_words[index].store(words[i], std::memory_order_release);
        index = index + 1 == m_capacity ? 0 : index + 1;
    }
    m_writeIndex = index;
    return true;
}

bool CALockFreeQueueExt::Pop(std::int32_t* words, std::int32_t n)
{
    n = Count(n);
    if (n == 0 || n > m_recordWidth)
        return false;
    std::int32_t index = m_readIndex;
    for (std::int32_t i = 0; i < n; ++i)
    {
        if (m_words[index].load(std::memory_order_acquire) == m_emptyValue)
            return false;
        index = index + 1 == m_capacity ? 0 : index + 1;
    }
    index = m_readIndex;
    for (std::int32_t i = 0; i < n; ++i)
    {
        words[i] = m_words[index].load(std::memory_order_acquire);
        // The slot is freed only after its word is copied, since a producer may refill it at once.
        m_words[index].store(m_emptyValue, std::memory_order_release);
        index = index + 1 == m_capacity ? 0 : index + 1;
    }
    m_readIndex = index;
    return true;
}

} // namespace Morvane::Kelto
