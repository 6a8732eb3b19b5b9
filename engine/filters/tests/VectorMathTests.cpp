// The four-lane exp, log and tanh against the C library over their working ranges: a lane
// that strays by more than a few units in the last place would move the kernels built on
// them past their 1e-6 agreement with the scalar forms.

#include "engine/filters/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace Morvane::Kelto;

namespace {

// Units in the last place between two finite floats of the same sign.
std::int64_t UlpsApart(float a, float b)
{
    std::int32_t ia;
    std::int32_t ib;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    return std::llabs(static_cast<std::int64_t>(ia) - static_cast<std::int64_t>(ib));
}

template <typename Vector, typename Scalar>
void ExpectWithinUlps(float from, float to, float factor, Vector vector, Scalar scalar, float absoluteNearZero)
{
    int checked = 0;
    for (float x = from; x < to; x = x * factor + 1e-30f)
    {
        alignas(16) float in[4] = {x, std::nextafter(x, to), x * 1.0000003f, x * 0.9999997f};
        alignas(16) float out[4];
        _mm_store_ps(out, vector(_mm_load_ps(in)));
        for (int l = 0; l < 4; ++l)
        {
            const float expected = scalar(in[l]);
            if (std::fabs(expected) < absoluteNearZero)
                ASSERT_NEAR(out[l], expected, 1e-7f) << in[l];
            else
                ASSERT_LE(UlpsApart(out[l], expected), 3) << in[l] << " gives " << out[l] << ", not " << expected;
        }
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

TEST(VectorMath, LogOfFourLanesFollowsTheLibraryOverEveryExponent)
{
    ExpectWithinUlps(1.2e-38f, 3e38f, 1.013f, [](__m128 x) { return Log4(x); }, [](float x) { return std::log(x); },
                     // Near 1 the result nears zero: an absolute bound there.
                     1e-3f);
}

TEST(VectorMath, ExpOfFourLanesFollowsTheLibrary)
{
    ExpectWithinUlps(1e-6f, 87.0f, 1.003f, [](__m128 x) { return Exp4(x); }, [](float x) { return std::exp(x); },
                     0.0f);
    ExpectWithinUlps(1e-6f, 87.0f, 1.003f, [](__m128 x) { return Exp4(_mm_sub_ps(_mm_setzero_ps(), x)); },
                     [](float x) { return std::exp(-x); }, 0.0f);
}

// The filters' saturator: every float from 1e-30 to 30 in steps of a few ulps, both signs,
// against the C library; a flat absolute bound, as the ladders feed the result back.
TEST(VectorMath, TanhOfFourLanesStaysWithinFourTenMillionthsOfTheLibrary)
{
    float worst = 0.0f;
    float worstAt = 0.0f;
    for (float x = 1e-30f; x < 30.0f; x = x < 1e-3f ? x * 1.01f : std::nextafter(x + x * 1e-6f, 31.0f))
    {
        alignas(16) float in[4] = {x, -x, std::nextafter(x, 0.0f), -std::nextafter(x, 31.0f)};
        alignas(16) float out[4];
        _mm_store_ps(out, Tanh4(_mm_load_ps(in)));
        for (int l = 0; l < 4; ++l)
        {
            const float error = std::fabs(out[l] - static_cast<float>(std::tanh(static_cast<double>(in[l]))));
            if (error > worst)
            {
                worst = error;
                worstAt = in[l];
            }
        }
    }
    EXPECT_LT(worst, 4e-7f) << "at " << worstAt;
    // Far outside the fitted range, and a lane that is not a number, still read as +-1.
    alignas(16) float in[4] = {1e30f, -3e38f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
    alignas(16) float out[4];
    _mm_store_ps(out, Tanh4(_mm_load_ps(in)));
    EXPECT_NEAR(out[0], 1.0f, 1e-7f);
    EXPECT_NEAR(out[1], -1.0f, 1e-7f);
    EXPECT_NEAR(out[2], 1.0f, 1e-7f);
    EXPECT_NEAR(std::fabs(out[3]), 1.0f, 1e-7f);
}

#if defined(KELTO_EIGHT_LANES)

// The eight-lane tanh is the four-lane one on each half, to the bit, whichever polynomial each
// half takes: both quiet, both loud, one of each, and lanes out of range or not a number.
// Built with a function-level target, so it runs only where the processor has the lanes.
KELTO_EIGHT_LANE_TARGET void TanhOfEightLanes(const float* in, float* out)
{
    _mm256_storeu_ps(out, Tanh8(_mm256_loadu_ps(in)));
}

TEST(VectorMath, TanhOfEightLanesIsTanhOfFourOnEachHalf)
{
    if (!EightLaneVectors())
        GTEST_SKIP() << "no eight-lane vectors on this processor";
    const float odd[] = {1e30f, -3e38f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 0.625f, -0.6249999f};
    std::uint32_t noise = 7;
    int mixed = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        float in[8];
        for (int h = 0; h < 2; ++h)
        {
            // Scales from well inside the quiet range to well past the fitted one.
            noise = noise * 1664525u + 1013904223u;
            const float scale = (trial + h) % 3 == 0 ? 0.62f : (noise >> 28) + 0.3f;
            for (int l = 0; l < 4; ++l)
            {
                noise = noise * 1664525u + 1013904223u;
                in[4 * h + l] = scale * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
            }
        }
        if (trial % 50 == 0)
            in[trial % 8] = odd[(trial / 50) % 8];
        float out[8];
        TanhOfEightLanes(in, out);
        bool quiet[2];
        for (int h = 0; h < 2; ++h)
        {
            alignas(16) float four[4];
            _mm_store_ps(four, Tanh4(_mm_loadu_ps(in + 4 * h)));
            ASSERT_EQ(std::memcmp(four, out + 4 * h, sizeof(four)), 0) << "trial " << trial << " half " << h;
            quiet[h] = true;
            for (int l = 0; l < 4; ++l)
                quiet[h] = quiet[h] && std::fabs(in[4 * h + l]) < 0.625f;
        }
        mixed += quiet[0] != quiet[1] ? 1 : 0;
    }
    EXPECT_GT(mixed, 1000) << "the halves took different polynomials often enough";
}

KELTO_EIGHT_LANE_TARGET void ExpOfEightLanes(const float* in, float* out)
{
    _mm256_storeu_ps(out, Exp8(_mm256_loadu_ps(in)));
}

KELTO_EIGHT_LANE_TARGET void LogOfEightLanes(const float* in, float* out)
{
    _mm256_storeu_ps(out, Log8(_mm256_loadu_ps(in)));
}

// The eight-lane exp and log are the four-lane ones on each half, to the bit, over their
// ranges and past them (out-of-range, zero, subnormal, infinite and not-a-number lanes too:
// whatever the four-lane forms make of them, the callers mask the same lanes).
TEST(VectorMath, ExpAndLogOfEightLanesAreFourLanesOnEachHalf)
{
    if (!EightLaneVectors())
        GTEST_SKIP() << "no eight-lane vectors on this processor";
    const float odd[] = {1e-45f, -3e38f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 88.7f, -87.5f};
    struct Form
    {
        const char* name;
        void (*eight)(const float*, float*);
        __m128 (*four)(__m128);
        float scale; // inputs spread over +-scale
    };
    const Form forms[] = {
        {"exp", ExpOfEightLanes, [](__m128 x) { return Exp4(x); }, 100.0f},
        {"log", LogOfEightLanes, [](__m128 x) { return Log4(x); }, 1e6f},
    };
    for (const Form& form : forms)
    {
        SCOPED_TRACE(form.name);
        std::uint32_t noise = 11;
        for (int trial = 0; trial < 20000; ++trial)
        {
            float in[8];
            for (float& x : in)
            {
                noise = noise * 1664525u + 1013904223u;
                // Every binade of the range: a uniform mantissa times 2^(-20..20).
                const float unit = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
                x = std::ldexp(unit, static_cast<int>(noise % 41u) - 20) * form.scale / 1048576.0f;
            }
            if (trial % 50 == 0)
                in[trial % 8] = odd[(trial / 50) % 8];
            float out[8];
            form.eight(in, out);
            for (int h = 0; h < 2; ++h)
            {
                alignas(16) float four[4];
                _mm_store_ps(four, form.four(_mm_loadu_ps(in + 4 * h)));
                ASSERT_EQ(std::memcmp(four, out + 4 * h, sizeof(four)), 0) << "trial " << trial << " half " << h;
            }
        }
    }
}

#endif

// The tests that hold the narrower forms against the wider ones rest on these switches: while
// limited, each gives the narrower form; let go, each gives the processor's answer again.
// Only NaN and infinite samples become zero: every finite sample (signed zeros, values below
// the normal range, the largest float) keeps its bits, and the answer says whether any changed.
TEST(VectorMath, ZeroNonFiniteClearsOnlyNaNAndInfinity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        float bad; // set at the positions below
        int at[2];
    };
    const Case cases[] = {
        {"finite only", 0.0f, {-1, -1}},       {"a NaN first", nan, {0, -1}},
        {"a negative NaN last", -nan, {31, -1}}, {"infinities in two lanes", inf, {5, 18}},
        {"minus infinity", -inf, {13, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float block[32];
        for (int s = 0; s < 32; ++s)
        {
            const float values[] = {0.25f, -0.0f, 0.0f, 1e-41f, -max, max, -3.5f, 1e30f};
            block[s] = values[s % 8] * (s < 16 ? 1.0f : -1.0f);
        }
        float expected[32];
        std::memcpy(expected, block, sizeof(block));
        bool bad = false;
        for (const int at : c.at)
            if (at >= 0)
            {
                block[at] = c.bad;
                expected[at] = 0.0f;
                bad = true;
            }
        EXPECT_EQ(ZeroNonFinite(block, 32), bad);
        EXPECT_EQ(std::memcmp(block, expected, sizeof(block)), 0);
    }
}

TEST(VectorWidth, LimitsChooseTheNarrowerFormAndLettingGoTheProcessorsAgain)
{
    bool eightLanes = false;
    bool twoTables = false;
#if defined(KELTO_EIGHT_LANES)
    __builtin_cpu_init();
    eightLanes = __builtin_cpu_supports("avx2") != 0;
    twoTables = eightLanes && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
                __builtin_cpu_supports("avx512dq") != 0;
#endif
    struct Switch
    {
        const char* name;
        void (*limit)(bool);
        bool (*chosen)();
        bool processor;
    };
    const Switch switches[] = {{"four lanes", LimitVectorsToFourLanes, EightLaneVectors, eightLanes},
                               {"one-table permutes", LimitPermutesToOneTable, TwoTablePermutes, twoTables}};
    for (const Switch& s : switches)
    {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.chosen(), s.processor);
        for (int round = 0; round < 2; ++round)
        {
            s.limit(true);
            EXPECT_FALSE(s.chosen());
            s.limit(false);
            EXPECT_EQ(s.chosen(), s.processor);
        }
    }
}

} // namespace
