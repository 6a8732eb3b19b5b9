// The spectral centroid the end-to-end tests compare renders by: a single tone sits at its
// frequency, two equal tones halfway between them, a louder upper tone pulls it up, and
// silence gives 0.

#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

namespace Morvane::Testing {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kLength = 8820;

std::vector<float> Mix(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> x(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        x[i] = a[i] + b[i];
    return x;
}

TEST(SpectralCentroid, LiesAtTheAmplitudeWeightedMeanOfTheTones)
{
    EXPECT_NEAR(SpectralCentroid(Sine(1000.0, kRate, kLength), kRate), 1000.0, 5.0);
    EXPECT_NEAR(SpectralCentroid(Mix(Sine(500.0, kRate, kLength), Sine(1500.0, kRate, kLength)), kRate), 1000.0, 5.0);
    EXPECT_NEAR(SpectralCentroid(Mix(Sine(500.0, kRate, kLength, 0.1), Sine(1500.0, kRate, kLength, 0.3)), kRate),
                1250.0, 5.0);
    EXPECT_EQ(SpectralCentroid(std::vector<float>(kLength, 0.0f), kRate), 0.0);
}

} // namespace
} // namespace Morvane::Testing
