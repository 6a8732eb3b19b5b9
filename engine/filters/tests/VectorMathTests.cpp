// The four-lane exp and log against the C library over their working ranges: a lane that
// strays by more than a few units in the last place would move the kernels built on them
// past their 1e-6 agreement with the scalar forms.

#include "engine/filters/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

} // namespace
