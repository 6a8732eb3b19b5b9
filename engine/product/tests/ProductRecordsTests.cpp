/*
 * Checks a step timer's fields after a reset, then after a start with a new step and rate.
 */
#include "engine/product/ProductRecords.h"

#include <gtest/gtest.h>

using namespace Morvane::Kelto;

TEST(StepTimer, StartSetsEveryDurationTo27Steps)
{
    StepTimer t;
    t.Reset();
    EXPECT_EQ(t.restart, 1);
    EXPECT_EQ(t.rate, 120.0);
    EXPECT_EQ(t.secondRate, 120.0);
    EXPECT_EQ(t.thirdRate, 120.0);
    EXPECT_EQ(t.duration, 0.0);

    // Stale values, so the checks below prove that Start itself rewrites both fields.
    t.counter = 9;
    t.restart = 0;
    t.Start(0.5, 140.0);
    EXPECT_EQ(t.restart, 1);
    EXPECT_EQ(t.rate, 140.0);
    EXPECT_EQ(t.step, 0.5);
    EXPECT_EQ(t.counter, 0u);
    // 27 × 0.5 = 13.5, exact in binary, so plain equality holds.
    EXPECT_EQ(t.duration, 13.5);
    for (double d : t.durations)
        EXPECT_EQ(d, 13.5);
}
