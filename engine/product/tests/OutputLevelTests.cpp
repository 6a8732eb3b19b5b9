#include "engine/product/KernelOutputStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

using namespace Morvane::Kelto;

namespace {

constexpr int kFrames = KernelOutputStage::kBlockFrames;

// The glide that fills a settled level at once gives the samples and the level of the glide
// sample by sample, bit for bit, block after block: a level at its target, one unit in the
// last place off it (the step no longer moves it), far off it, zero of either sign, a level so
// small that the guard against denormals moves it, and one the glide still moves by a unit.
TEST(OutputLevel, SettledLevelGivesTheSamplesOfTheGlideSampleBySample)
{
    struct Case
    {
        const char* name;
        float level;
        float target;
    };
    const Case cases[] = {
        {"at the target", 0.5f, 0.5f},
        {"a unit above, settled", std::nextafter(0.5f, 1.0f), 0.5f},
        {"a unit below a small target", std::nextafter(0.003f, 0.0f), 0.003f},
        {"gliding down", 1.0f, 0.5f},
        {"gliding up from zero", 0.0f, 0.8f},
        {"zero", 0.0f, 0.0f},
        {"minus zero", -0.0f, 0.0f},
        {"below the guard", 3e-26f, 3e-26f},
        {"near the guard", 4e-18f, 4e-18f},
        {"a full level", 1.0f, 1.0f},
        {"a level the step still moves", 0.5f, 0.5f + 2e-6f},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float fast = c.level;
        float plain = c.level;
        for (int block = 0; block < 6; ++block)
        {
            float mainLeft[kFrames];
            float mainRight[kFrames];
            for (int s = 0; s < kFrames; ++s)
            {
                mainLeft[s] = sample(random);
                mainRight[s] = s % 9 == 4 ? -0.0f : sample(random);
            }
            float levels[2][kFrames];
            float left[2][kFrames];
            float right[2][kFrames];
            KernelOutputStage::GlideOutputLevel(fast, c.target, mainLeft, mainRight, levels[0], left[0], right[0]);
            KernelOutputStage::GlideOutputLevel(plain, c.target, mainLeft, mainRight, levels[1], left[1], right[1],
                                                true);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(plain)) << "block " << block;
            ASSERT_EQ(std::memcmp(levels[0], levels[1], sizeof(levels[0])), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(left[0], left[1], sizeof(left[0])), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(right[0], right[1], sizeof(right[0])), 0) << "block " << block;
        }
    }
}

// The peak taken four samples at a time is the peak taken sample by sample, bit for bit: NaNs
// (which never win) anywhere in the block, infinities, zeros of both signs, values below the
// normal range, the peak on the first and on the last sample, and random blocks.
TEST(OutputLevel, BlockPeakIsThePeakSampleBySample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int at[3]; // samples set to value (-1: none)
        float value;
        bool random; // the other samples random, else all fill
        float fill;
    };
    const Case cases[] = {
        {"random", {-1, -1, -1}, 0.0f, true, 0.0f},
        {"NaN first", {0, -1, -1}, nan, true, 0.0f},
        {"NaN last", {kFrames - 1, -1, -1}, nan, true, 0.0f},
        {"NaNs in a quiet block", {3, 17, 30}, nan, false, 0.25f},
        {"only NaN", {-1, -1, -1}, 0.0f, false, nan},
        {"minus infinity", {9, -1, -1}, -inf, true, 0.0f},
        {"infinity beside a NaN", {5, -1, -1}, inf, false, nan},
        {"minus zeros", {-1, -1, -1}, 0.0f, false, -0.0f},
        {"below normal", {12, -1, -1}, -3e-41f, false, 1e-42f},
        {"peak first", {0, -1, -1}, -7.5f, true, 0.0f},
        {"peak last", {kFrames - 1, -1, -1}, 7.5f, true, 0.0f},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    for (const Case& c : cases)
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE(c.name);
            float block[kFrames];
            for (float& x : block)
                x = c.random ? sample(random) : c.fill;
            for (const int at : c.at)
                if (at >= 0)
                    block[at] = c.value;
            if (round == 3)
                block[round] = nan; // a NaN among whatever the case holds
            const float fast = KernelOutputStage::BlockPeak(block);
            const float plain = KernelOutputStage::BlockPeak(block, true);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(plain)) << round;
        }
}

// The meter with its levels taken ahead of its chain gives the reference's samples, meter,
// limiter gain and clip flag to the bit, block after block: the clipper with its meter on and
// off and the limiter, over noise that climbs from silence past full scale and falls back,
// blocks of zeros of both signs, subnormal samples, a NaN and infinities among the samples.
TEST(OutputLevel, MeterAndLimiterGiveTheReferencesSamplesAndState)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        bool limiter;
        bool clipMeter;
        float meter;
        float gain;
    };
    const Case cases[] = {
        {"clipper", false, true, -140.0f, 0.0f},      {"clipper, meter off", false, false, -20.0f, 0.0f},
        {"clipper, meter hot", false, true, 3.0f, 0.0f}, {"limiter", true, false, -140.0f, 0.0f},
        {"limiter, meter on", true, true, -6.0f, -2.0f}, {"limiter, gain down", true, true, 2.0f, -9.0f},
    };
    const float levels[] = {0.0f, 0.01f, 0.3f, 1.0f, 4.0f, 30.0f, 1.5f, 0.2f, 0.0f, 0.7f, 1e-39f};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float meter[2] = {c.meter, c.meter};
        float gain[2] = {c.gain, c.gain};
        for (int block = 0; block < 40; ++block)
        {
            const float level = levels[block % std::size(levels)];
            float left[2][kFrames];
            float right[2][kFrames];
            for (int s = 0; s < kFrames; ++s)
            {
                left[0][s] = level * unit(random);
                right[0][s] = level * unit(random);
                if (level == 0.0f)
                    right[0][s] = s % 2 == 0 ? -0.0f : 0.0f;
            }
            if (block == 13)
                left[0][7] = nan;
            if (block == 17)
                right[0][30] = -inf;
            if (block == 23)
                left[0][0] = inf;
            std::memcpy(left[1], left[0], sizeof(left[0]));
            std::memcpy(right[1], right[0], sizeof(right[0]));
            const bool fast = KernelOutputStage::MeterAndLimit(c.limiter, c.clipMeter, meter[0], gain[0], left[0],
                                                               right[0]);
            const bool plain = KernelOutputStage::MeterAndLimit(c.limiter, c.clipMeter, meter[1], gain[1], left[1],
                                                                right[1], true);
            ASSERT_EQ(fast, plain) << "block " << block;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(meter[0]), std::bit_cast<std::uint32_t>(meter[1])) << "block " << block;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(gain[0]), std::bit_cast<std::uint32_t>(gain[1])) << "block " << block;
            ASSERT_EQ(std::memcmp(left[0], left[1], sizeof(left[0])), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(right[0], right[1], sizeof(right[0])), 0) << "block " << block;
            // Neither NaNs nor infinities among the samples take the meter or the gain out of
            // the numbers.
            ASSERT_TRUE(std::isfinite(meter[0]) && std::isfinite(gain[0])) << "block " << block;
        }
    }
}

// An infinite sample (or a finite one whose square is not) moves the meter to its top for a
// moment, not out of the numbers: a loud signal after it is limited again, or clipped and
// shown as clipping, in both forms.
TEST(OutputLevel, MeterAndLimiterWorkAgainAfterAnInfiniteSample)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const bool limiter : {false, true})
        for (const bool plain : {false, true})
            for (const float bad : {inf, -inf, 3e19f})
            {
                SCOPED_TRACE(testing::Message() << (limiter ? "limiter" : "clipper") << (plain ? ", plain" : "")
                                                << ", sample " << bad);
                float meter = -140.0f;
                float gain = 0.0f;
                bool clip = false;
                float peak = 0.0f;
                for (int block = 0; block < 400; ++block)
                {
                    float left[kFrames];
                    float right[kFrames];
                    std::fill(std::begin(left), std::end(left), 2.0f);
                    std::fill(std::begin(right), std::end(right), -2.0f);
                    if (block == 100)
                        left[4] = right[20] = bad;
                    clip = KernelOutputStage::MeterAndLimit(limiter, true, meter, gain, left, right, plain);
                    peak = *std::max_element(std::begin(left), std::end(left));
                }
                EXPECT_TRUE(std::isfinite(meter));
                EXPECT_TRUE(std::isfinite(gain));
                EXPECT_TRUE(clip);
                EXPECT_LT(peak, limiter ? 1.2f : 1.0f + 1e-6f);
            }
}

} // namespace
