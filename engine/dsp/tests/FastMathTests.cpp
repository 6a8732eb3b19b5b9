// The call-free forms of library functions the module kinds use per sample, held to the
// library's own.

#include "dsp/FastFloor.h"
#include "dsp/FastTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

TEST(FastFloor, FracBelowTwoIsTheFractionForEveryFloatFromZeroToTwo)
{
    // Every float in [0, 2), stepping through all of them near 0, 1 and 2 and sampling the rest.
    for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t>(2.0f); bits += (bits & 0xFFu) == 0 ? 1 : 97)
    {
        const float x = std::bit_cast<float>(bits);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(FracBelowTwo(x)), std::bit_cast<std::uint32_t>(x - std::floor(x))) << x;
    }
    for (float x : {std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(2.0f, 0.0f)})
        EXPECT_EQ(FracBelowTwo(x), x - std::floor(x)) << x;
}

#if defined(__SSE2__)
TEST(FastTanh, FourLanesGiveTheSingleLaneValuesToTheBit)
{
    std::vector<float> inputs = {0.0f, -0.0f, 0.05f, -0.05f, 4.9f, -4.9f, 4.8999996f, 5.0f, -5.0f, 1e6f, -1e6f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), 1e-40f, -1e-40f};
    for (int i = -6000; i <= 6000; ++i)
        inputs.push_back(static_cast<float>(i) * 0.000997f);
    while (inputs.size() % 4 != 0)
        inputs.push_back(0.3f);
    for (std::size_t i = 0; i < inputs.size(); i += 4)
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, FastTanh4(_mm_loadu_ps(&inputs[i])));
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes[l]), std::bit_cast<std::uint32_t>(FastTanh(inputs[i + l])))
                << inputs[i + l];
    }
}
#endif

} // namespace
} // namespace Morvane::Kelto
