// The call-free forms of library functions the module kinds use per sample, held to the
// library's own.

#include "dsp/FastFloor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Morvane::Kelto {
namespace {

TEST(FastFloor, GivesTheLibraryFloorForEveryKindOfFloat)
{
    const float edges[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.99999994f, -0.99999994f, 1e-38f, -1e-38f,
                           1.4e-45f, -1.4e-45f, 8388607.5f, -8388607.5f, 8388608.0f, -8388608.0f,
                           16777217.0f, 2147483648.0f, -2147483904.0f, 3e38f, -3e38f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float x : edges)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(FastFloor(x)), std::bit_cast<std::uint32_t>(std::floor(x))) << x;
    EXPECT_TRUE(std::isnan(FastFloor(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(FastFloor(-0.0f), 0.0f) << "a zero either way";

    // Every 4093rd bit pattern: all exponents, both signs.
    for (std::uint64_t bits = 1; bits < 0x100000000ull; bits += 4093)
    {
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isnan(x) || x == 0.0f)
            continue;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(FastFloor(x)), std::bit_cast<std::uint32_t>(std::floor(x)))
            << std::hex << bits;
    }
}

} // namespace
} // namespace Morvane::Kelto
