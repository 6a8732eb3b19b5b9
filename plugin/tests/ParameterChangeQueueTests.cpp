// The queue that carries parameter changes to the rendering thread, on one thread: a queue of
// capacity N holds exactly N, a full one drops and counts, items come out whole and in order
// however far round the ring they are, and neither side locks, allocates or opens a file.

#include "plugin/ParameterChangeQueue.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

// Every field depends on n, so an item from the wrong cell or half of one shows.
PendingParameterChange Change(int n)
{
    PendingParameterChange change;
    change.id = ParamId{n};
    change.value = static_cast<float>(n) * 0.5f;
    change.old = -static_cast<float>(n);
    change.flags.notifyHost = n % 2 == 0;
    change.flags.trackUndo = n % 3 == 0;
    change.flags.applyToKernel = n % 5 != 0;
    return change;
}

void ExpectChange(const PendingParameterChange& got, int n)
{
    const PendingParameterChange want = Change(n);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.old, want.old);
    EXPECT_EQ(got.flags, want.flags) << "item " << n;
}

TEST(ParameterChangeQueue, HoldsItsCapacityInOrderAndDropsAndCountsTheRest)
{
    for (const int capacity : { 1, 2, 3, 7, 1024 })
    {
        SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
        ParameterChangeQueue queue(capacity);
        EXPECT_EQ(queue.GetCapacity(), capacity);
        PendingParameterChange out;
        EXPECT_FALSE(queue.Pop(out));

        int pushed = 0;
        int popped = 0;
        std::uint64_t dropped = 0;
        const auto popExpecting = [&](int count) {
            for (int i = 0; i < count; ++i)
            {
                ASSERT_TRUE(queue.Pop(out));
                ExpectChange(out, popped++);
            }
        };
        // Laps filling and draining the ring from a different cell each time; a cell the
        // consumer freed takes a new item at once, while the full ring refuses one more.
        for (int lap = 0; lap < 6; ++lap)
        {
            for (int i = 0; i < capacity; ++i)
                EXPECT_TRUE(queue.Push(Change(pushed++)));
            EXPECT_FALSE(queue.Push(Change(-1)));
            EXPECT_EQ(queue.GetDropped(), ++dropped);

            const int part = 1 + lap % capacity;
            popExpecting(part);
            for (int i = 0; i < part; ++i)
                EXPECT_TRUE(queue.Push(Change(pushed++)));
            EXPECT_FALSE(queue.Push(Change(-1)));
            EXPECT_EQ(queue.GetDropped(), ++dropped);

            popExpecting(capacity);
            EXPECT_FALSE(queue.Pop(out));
        }
        EXPECT_EQ(popped, pushed);
    }
}

TEST(ParameterChangeQueue, WithoutRoomDropsEveryChange)
{
    for (const int capacity : { 0, -1 })
    {
        ParameterChangeQueue queue(capacity);
        EXPECT_EQ(queue.GetCapacity(), 0);
        EXPECT_FALSE(queue.Push(Change(1)));
        EXPECT_FALSE(queue.Push(Change(2)));
        EXPECT_EQ(queue.GetDropped(), 2u);
        PendingParameterChange out;
        EXPECT_FALSE(queue.Pop(out));
    }
}

// The host's audio thread pushes automation between blocks: its push must not take a lock a
// message thread may hold. Pushes into a full queue are on the same path.
TEST(ParameterChangeQueue, NeitherPushNorPopLocksAllocatesOrOpens)
{
    if (!Morvane::Testing::AllocationWatch::SeesEverything())
        GTEST_SKIP() << "this build does not count locks";
    constexpr int kCapacity = 64;
    constexpr int kPushes = 100;
    ParameterChangeQueue queue(kCapacity);

    Morvane::Testing::WatchCounts producer;
    std::thread([&] {
        Morvane::Testing::AllocationWatch watch;
        for (int i = 0; i < kPushes; ++i)
            queue.Push(Change(i));
        watch.Stop();
        producer = watch.Seen();
    }).join();
    EXPECT_EQ(producer.Total(), 0) << producer;

    Morvane::Testing::AllocationWatch watch;
    PendingParameterChange out;
    int popped = 0;
    while (queue.Pop(out))
        ++popped;
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    EXPECT_EQ(popped, kCapacity);
    EXPECT_EQ(queue.GetDropped(), static_cast<std::uint64_t>(kPushes - kCapacity));
}

} // namespace
} // namespace Morvane::Kelto::Testing
