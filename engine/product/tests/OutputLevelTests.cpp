#include "engine/product/ZRKSoftwareKernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using namespace Morvane::Kelto;

namespace {

constexpr int kFrames = ZRKSoftwareKernel::kBlockFrames;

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
            ZRKSoftwareKernel::GlideOutputLevel(fast, c.target, mainLeft, mainRight, levels[0], left[0], right[0]);
            ZRKSoftwareKernel::GlideOutputLevel(plain, c.target, mainLeft, mainRight, levels[1], left[1], right[1],
                                                true);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(plain)) << "block " << block;
            ASSERT_EQ(std::memcmp(levels[0], levels[1], sizeof(levels[0])), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(left[0], left[1], sizeof(left[0])), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(right[0], right[1], sizeof(right[0])), 0) << "block " << block;
        }
    }
}

} // namespace
