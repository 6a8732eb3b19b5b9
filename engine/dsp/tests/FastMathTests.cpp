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
void FastTanhOfFourLanes(const float* in, float* out)
{
    _mm_storeu_ps(out, FastTanh4(_mm_loadu_ps(in)));
}

#if defined(KELTO_EIGHT_LANES)
KELTO_EIGHT_LANE_TARGET void FastTanhOfEightLanes(const float* in, float* out)
{
    _mm256_storeu_ps(out, FastTanh8(_mm256_loadu_ps(in)));
}
#endif

// Four and eight lanes (the latter where the processor has them) each give the single-lane
// values to the bit: every table interval and its ends, the top and past it, signed zeros,
// subnormals, infinities and not-a-number.
TEST(FastTanh, LanesGiveTheSingleLaneValuesToTheBit)
{
    std::vector<float> inputs = {0.0f, -0.0f, 0.05f, -0.05f, 4.9f, -4.9f, 4.8999996f, 5.0f, -5.0f, 1e6f, -1e6f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), 1e-40f, -1e-40f};
    for (int i = -6000; i <= 6000; ++i)
        inputs.push_back(static_cast<float>(i) * 0.000997f);
    struct Width
    {
        int lanes;
        void (*render)(const float*, float*);
    };
    std::vector<Width> widths = {{4, FastTanhOfFourLanes}};
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
        widths.push_back({8, FastTanhOfEightLanes});
#endif
    for (const Width& width : widths)
    {
        SCOPED_TRACE(testing::Message() << width.lanes << " lanes");
        // Each input in every lane position.
        const auto lanes = static_cast<std::size_t>(width.lanes);
        for (std::size_t shift = 0; shift < lanes; ++shift)
            for (std::size_t i = 0; i < inputs.size(); i += lanes)
            {
                float in[8];
                for (std::size_t l = 0; l < lanes; ++l)
                    in[l] = inputs[(i + l + shift) % inputs.size()];
                float out[8];
                width.render(in, out);
                for (std::size_t l = 0; l < lanes; ++l)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[l]), std::bit_cast<std::uint32_t>(FastTanh(in[l])))
                        << in[l];
            }
    }
}
#endif

} // namespace
} // namespace Morvane::Kelto
