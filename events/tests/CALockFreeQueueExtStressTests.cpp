/*
 * Two producer threads push numbered records into one queue while the test thread pops them,
 * checks each one and counts the damage. The producers spin on a shared start flag, so neither
 * runs ahead while the other thread is still being created. The consumer stops after receiving as
 * many records as both producers send, then joins them and looks at its counts.
 */
#include "events/CALockFreeQueueExt.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Records carry their producer, a running number and two words derived from both, so a
// torn or mixed record shows.
using Record = std::array<std::int32_t, 4>;

Record MakeRecord(std::int32_t producer, std::int32_t serial)
{
    return { producer, serial, serial * 7 + producer, serial ^ 0x5A5A5A5A };
}

TEST(CALockFreeQueueExtStress, TwoProducersAndAConsumerLoseAndTearNothing)
{
    constexpr std::int32_t kPerProducer = 50000;
    // 1024 words of width 4 hold at most 256 records, far fewer than the 100000 sent. No word of a
    // record equals the empty value -1: the third word, for example, runs from 1 to 349995.
    CALockFreeQueueExt queue(1024, 4, -1);
    std::atomic<bool> start { false };

    // Producer 1 pushes as the audio thread does (never waits, retries on refusal);
    // producer 2 through the waiting push.
    auto produce = [&](std::int32_t producer, bool tryOnly) {
        while (!start.load())
            std::this_thread::yield();
        for (std::int32_t serial = 0; serial < kPerProducer;)
        {
            const Record record = MakeRecord(producer, serial);
            // The serial advances only once the queue has accepted the record, so a refused one is
            // built and offered again and leaves no gap.
            if (tryOnly ? queue.TryPush(record.data()) : queue.Push(record.data()))
                ++serial;
            else
                std::this_thread::yield();
        }
    };

    std::thread first(produce, 1, true);
    std::thread second(produce, 2, false);

    std::array<std::int32_t, 3> next { 0, 0, 0 };
    int torn = 0;
    int outOfOrder = 0;
    start.store(true);
    for (std::int32_t received = 0; received < 2 * kPerProducer;)
    {
        Record record {};
        if (!queue.Pop(record.data()))
        {
            std::this_thread::yield();
            continue;
        }
        ++received;
        const std::int32_t producer = record[0];
        if ((producer != 1 && producer != 2) || record != MakeRecord(producer, record[1]))
        {
            ++torn;
            continue;
        }
        // Order is checked per producer, since the two streams may interleave freely.
        if (record[1] != next[static_cast<std::size_t>(producer)])
            ++outOfOrder;
        next[static_cast<std::size_t>(producer)] = record[1] + 1;
    }
    first.join();
    second.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(next[1], kPerProducer);
    EXPECT_EQ(next[2], kPerProducer);
    Record rest {};
    EXPECT_FALSE(queue.Pop(rest.data()));
}

} // namespace
} // namespace Morvane::Kelto
