/*
 * One thread walks the queue through its limits: full and empty, refused records, partial pops,
 * wrapping and bad sizes. The constructor takes the capacity in words, the record width in words
 * and the value that marks an empty word. Each test builds its own queue and finds out by popping
 * what a push left behind.
 */
#include "events/CALockFreeQueueExt.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace Morvane::Kelto {
namespace {

using Record = std::array<std::int32_t, 9>;

// Nine consecutive numbers, so MakeRecord(100) is 100 to 108 and a word out of place shows in the
// comparison.
Record MakeRecord(std::int32_t first)
{
    Record record {};
    for (int i = 0; i < 9; ++i)
        record[static_cast<std::size_t>(i)] = first + i;
    return record;
}

TEST(CALockFreeQueueExt, FourRecordsFillThirtySixWordsAndAFifthWaitsForAPop)
{
    CALockFreeQueueExt queue(36, 9, -1);
    // Steps of 100 keep the records' numbers apart: 0-8, 100-108, 200-208 and 300-308.
    for (int r = 0; r < 4; ++r)
        ASSERT_TRUE(queue.Push(MakeRecord(100 * r).data())) << r;
    EXPECT_FALSE(queue.Push(MakeRecord(400).data()));
    EXPECT_FALSE(queue.TryPush(MakeRecord(400).data()));

    Record out {};
    ASSERT_TRUE(queue.Pop(out.data()));
    EXPECT_EQ(out, MakeRecord(0));
    ASSERT_TRUE(queue.Push(MakeRecord(400).data()));

    // The rest come out in order, the fifth from the words the first one freed.
    for (int r = 1; r <= 4; ++r)
    {
        ASSERT_TRUE(queue.Pop(out.data()));
        EXPECT_EQ(out, MakeRecord(100 * r));
    }
    EXPECT_FALSE(queue.Pop(out.data()));
}

TEST(CALockFreeQueueExt, ARecordHoldingTheEmptyValueIsRefusedAndChangesNothing)
{
    CALockFreeQueueExt queue(36, 9, -1);
    ASSERT_TRUE(queue.Push(MakeRecord(1).data()));
    Record bad = MakeRecord(50);
    // The bad word comes last, so a push that wrote while it checked would already have stored
    // eight words.
    bad[8] = -1;
    EXPECT_FALSE(queue.Push(bad.data()));
    EXPECT_FALSE(queue.TryPush(bad.data()));

    // Nothing of the refused record was written: the next push lands right behind the first.
    ASSERT_TRUE(queue.Push(MakeRecord(20).data()));
    Record out {};
    ASSERT_TRUE(queue.Pop(out.data()));
    EXPECT_EQ(out, MakeRecord(1));
    ASSERT_TRUE(queue.Pop(out.data()));
    EXPECT_EQ(out, MakeRecord(20));
    EXPECT_FALSE(queue.Pop(out.data()));
}

TEST(CALockFreeQueueExt, PopCountsAboveTheWidthAreRefusedAndSmallerOnesTakeExactlyThatMany)
{
    CALockFreeQueueExt queue(36, 9, -1);
    ASSERT_TRUE(queue.Push(MakeRecord(10).data()));

    // Twelve words leave room for the pop of ten, and the fill of 77 shows which words a pop
    // wrote.
    std::array<std::int32_t, 12> out;
    out.fill(77);
    EXPECT_FALSE(queue.Pop(out.data(), 10));
    EXPECT_EQ(out[0], 77) << "a refused pop reads nothing";

    ASSERT_TRUE(queue.Pop(out.data(), 4));
    EXPECT_EQ((std::array<std::int32_t, 5> { out[0], out[1], out[2], out[3], out[4] }),
              (std::array<std::int32_t, 5> { 10, 11, 12, 13, 77 }));
    // The remaining five words are what is left; asking for six finds an empty word.
    EXPECT_FALSE(queue.Pop(out.data(), 6));
    // The refused pop of six consumed nothing, so the rest of the record, 14 to 18, is still
    // there.
    ASSERT_TRUE(queue.Pop(out.data(), 5));
    EXPECT_EQ(out[0], 14);
    EXPECT_EQ(out[4], 18);
    EXPECT_FALSE(queue.Pop(out.data(), 1));
}

TEST(CALockFreeQueueExt, PushCountsAboveTheWidthAreRefused)
{
    CALockFreeQueueExt queue(36, 9, -1);
    const std::array<std::int32_t, 10> words { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_FALSE(queue.Push(words.data(), 10));
    EXPECT_FALSE(queue.Push(words.data(), 0));
    // A push may be shorter than the width, and a pop of the same count gets it back.
    ASSERT_TRUE(queue.Push(words.data(), 3));
    std::array<std::int32_t, 3> out {};
    ASSERT_TRUE(queue.Pop(out.data(), 3));
    EXPECT_EQ(out, (std::array<std::int32_t, 3> { 1, 2, 3 }));
}

TEST(CALockFreeQueueExt, RecordsWrapWordByWordWhenTheCapacityIsNoMultipleOfTheWidth)
{
    // Four-word records in ten words: the third record starts at word 8 and wraps.
    CALockFreeQueueExt queue(10, 4, 0);
    std::array<std::int32_t, 4> out {};
    // The records start at words 0, 4, 8, 2, 6 and 0 again, so the third lies in words 8, 9, 0 and
    // 1. The empty value is 0 here, which is why r starts at 1.
    for (std::int32_t r = 1; r <= 6; ++r)
    {
        const std::array<std::int32_t, 4> record { r, r + 10, r + 20, r + 30 };
        ASSERT_TRUE(queue.Push(record.data())) << r;
        ASSERT_TRUE(queue.Pop(out.data())) << r;
        EXPECT_EQ(out, record);
    }
}

TEST(CALockFreeQueueExt, SizesOutsideOneToCapacityAreRefusedAtConstruction)
{
    // In turn: no capacity, no width, and a width of 9 in a capacity of 8.
    EXPECT_THROW(CALockFreeQueueExt(0, 1, -1), std::invalid_argument);
    EXPECT_THROW(CALockFreeQueueExt(8, 0, -1), std::invalid_argument);
    EXPECT_THROW(CALockFreeQueueExt(8, 9, -1), std::invalid_argument);
    EXPECT_NO_THROW(CALockFreeQueueExt(1024, 4, -1));
}

} // namespace
} // namespace Morvane::Kelto
