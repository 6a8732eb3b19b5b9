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
// Each form renders 32 lanes: four registers of eight or eight of four.
void FastTanhOfFourLanes(const float* in, float* out)
{
    for (int i = 0; i < 32; i += 4)
        _mm_storeu_ps(out + i, FastTanh4(_mm_loadu_ps(in + i)));
}

#if defined(KELTO_EIGHT_LANES)
KELTO_EIGHT_LANE_TARGET void FastTanhOfEightLanes(const float* in, float* out)
{
    for (int i = 0; i < 32; i += 8)
        _mm256_storeu_ps(out + i, FastTanh8(_mm256_loadu_ps(in + i)));
}

// Four registers whose table rows are chosen together, as the distortion's saturator takes them.
KELTO_EIGHT_LANE_TARGET void FastTanhOfFourRegistersTogether(const float* in, float* out)
{
    __m256 x[4];
    for (int n = 0; n < 4; ++n)
        x[n] = _mm256_loadu_ps(in + 8 * n);
    FastTanhTogether8(x);
    for (int n = 0; n < 4; ++n)
        _mm256_storeu_ps(out + 8 * n, x[n]);
}

KELTO_TWO_TABLE_PERMUTE_TARGET void FastTanhOfEightLanesByReduction(const float* in, float* out)
{
    for (int i = 0; i < 32; i += 8)
        _mm256_storeu_ps(out + i, FastTanhByReduction8(_mm256_loadu_ps(in + i)));
}
#endif

// Every form (four lanes; eight, one register or four together, by one- and, where the
// processor has them, two-register permutes, or with its fraction by reduction) gives the
// single-lane values to the bit for every kind of float: signed zeros, subnormals, each table
// entry's point and its neighbours and the middle of each interval, a sweep across all the
// rows, the top and past it, the largest floats, infinities and not-a-number of either sign. Each input is taken in every lane
// position, among its neighbours in the sweep (which choose the fewest rows) and again beside a
// lane past the top, which sends all 32 lanes through the lookup from every row.
TEST(FastTanh, LanesGiveTheSingleLaneValuesToTheBit)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float smallestNormal = std::numeric_limits<float>::min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> inputs = {0.0f, -0.0f, 1.4e-45f, -1.4e-45f, 1e-40f, -1e-40f,
                                 std::nextafter(smallestNormal, 0.0f), -std::nextafter(smallestNormal, 0.0f),
                                 smallestNormal, -smallestNormal, 4.8999996f, -4.8999996f, 4.9f,
                                 -4.9f, 5.0f, -5.0f, 1e6f, -1e6f, 2147483648.0f, -2147483648.0f, 1e30f,
                                 largest, -largest, inf, -inf, nan, -nan,
                                 std::bit_cast<float>(0x7F800001u), std::bit_cast<float>(0xFFC12345u)};
    for (int i = 0; i < kTanhTableSize; ++i)
        for (const float sign : {1.0f, -1.0f})
        {
            const float point = static_cast<float>(i) / 10.0f;
            for (const float x : {point, std::nextafter(point, 0.0f), std::nextafter(point, 10.0f),
                                  (static_cast<float>(i) + 0.5f) / 10.0f})
                inputs.push_back(sign * x);
        }
    for (int i = -6000; i <= 6000; ++i)
        inputs.push_back(static_cast<float>(i) * 0.000997f);

    struct Form
    {
        const char* name;
        void (*render)(const float*, float*);
        bool twoTables;
    };
    std::vector<Form> forms = {{"four lanes", FastTanhOfFourLanes, false}};
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        forms.push_back({"eight lanes", FastTanhOfEightLanes, false});
        forms.push_back({"four registers together", FastTanhOfFourRegistersTogether, false});
        LimitPermutesToOneTable(false);
        if (TwoTablePermutes())
        {
            forms.push_back({"eight lanes, two-register permutes", FastTanhOfEightLanes, true});
            forms.push_back({"four registers together, two-register permutes", FastTanhOfFourRegistersTogether, true});
            forms.push_back({"eight lanes by reduction", FastTanhOfEightLanesByReduction, true});
        }
    }
#endif
    // The processor's choice again after the test, however it ends.
    struct Restore
    {
        ~Restore() { LimitPermutesToOneTable(false); }
    } restore;
    for (const Form& form : forms)
    {
        SCOPED_TRACE(form.name);
        LimitPermutesToOneTable(!form.twoTables);
        for (const bool besidePastTheTop : {false, true})
            for (std::size_t shift = 0; shift < 32; ++shift)
                for (std::size_t i = 0; i < inputs.size(); i += 32)
                {
                    float in[32];
                    for (std::size_t l = 0; l < 32; ++l)
                        in[l] = inputs[(i + l + shift) % inputs.size()];
                    if (besidePastTheTop)
                        in[(shift * 7) % 32] = shift % 2 == 0 ? 1e6f : -inf;
                    float out[32];
                    form.render(in, out);
                    for (std::size_t l = 0; l < 32; ++l)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[l]), std::bit_cast<std::uint32_t>(FastTanh(in[l])))
                            << in[l] << " in lane " << l << (besidePastTheTop ? " beside a lane past the top" : "");
                }
    }
}
#endif

} // namespace
} // namespace Morvane::Kelto
