#pragma once

// A ring of 32-bit words carrying records of a fixed width, for handing small records
// between threads. A word holding the empty value is free; a record is complete once none
// of its words is empty, so the one consumer never needs a lock and never waits: a record
// still being written simply is not there yet.
//
// Producers on several threads are serialised by a short spin lock taken only around the
// copy. The audio thread must use TryPush, which never waits: a busy lock counts as a
// full queue. Every word is an atomic written with release and read with acquire order.

#include <atomic>
#include <cstdint>
#include <memory>

namespace Morvane::Kelto {

class CALockFreeQueueExt
{
public:
    // `capacity` words holding records of `recordWidth` words (1 .. capacity), every word
    // starting as `emptyValue`. Throws std::invalid_argument for other sizes.
    CALockFreeQueueExt(std::int32_t capacity, std::int32_t recordWidth, std::int32_t emptyValue);
    ~CALockFreeQueueExt();

    CALockFreeQueueExt(const CALockFreeQueueExt&) = delete;
    CALockFreeQueueExt& operator=(const CALockFreeQueueExt&) = delete;

    // Pushes n words (n < 0: one record) as one record. False, with the queue unchanged,
    // when n is 0 or above the record width, a word equals the empty value, or the next n
    // words of the ring are not all free. Waits briefly for another producer.
    bool Push(const std::int32_t* words, std::int32_t n = -1);
    // As Push, but never waits: false when another producer holds the lock.
    bool TryPush(const std::int32_t* words, std::int32_t n = -1);

    // One consumer thread. Pops n words (n < 0: one record) and frees them. False, with
    // nothing read, when n is 0 or above the record width or the next n words are not all
    // written yet.
    bool Pop(std::int32_t* words, std::int32_t n = -1);

    std::int32_t GetCapacity() const { return m_capacity; }
    std::int32_t GetRecordWidth() const { return m_recordWidth; }
    std::int32_t GetEmptyValue() const { return m_emptyValue; }

private:
    bool PushLocked(const std::int32_t* words, std::int32_t n);
    std::int32_t Count(std::int32_t n) const { return n < 0 ? m_recordWidth : n; }

    const std::int32_t m_capacity;
    const std::int32_t m_recordWidth;
    const std::int32_t m_emptyValue;
    std::unique_ptr<std::atomic<std::int32_t>[]> m_words;
    std::int32_t m_readIndex = 0;  // consumer only
    std::int32_t m_writeIndex = 0; // producers, under m_producerBusy
    std::atomic<bool> m_producerBusy { false };
};

} // namespace Morvane::Kelto
