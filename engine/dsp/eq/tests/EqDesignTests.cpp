// The design at the points that fix it: a band's gain where it acts, unity where it does not,
// and the ParamEQ knob ends.

#include "dsp/eq/EqDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Morvane::Kelto {
namespace {

constexpr float kPeriod = 1.0f / 44100.0f;

double MagnitudeAt(const EqCoefficients& c, double hz)
{
    return EqMagnitude(c, 2.0 * std::numbers::pi * hz * kPeriod);
}

EqCoefficients Band(std::int32_t type, float hz, float gain, float octaves)
{
    const EqAngle angle = EqAngleOf(hz, kPeriod);
    return EqDesignBand(type, gain, angle, EqAlphaOf(angle, octaves));
}

TEST(EqDesign, BandsActBySquaredGainWhereTheyActAndPassElsewhere)
{
    struct Case
    {
        const char* name;
        std::int32_t type;
        float gain;
        double whereHz;   // full effect: A^2
        double quietHz;   // no effect
    };
    const Case cases[] = {
        {"peak boost", kEqPeak, 3.1623f, 1000.0, 20.0},
        {"peak cut", kEqPeak, 0.1f, 1000.0, 20000.0},
        {"low shelf", kEqLowShelf, 3.1623f, 5.0, 20000.0},
        {"high shelf cut", kEqHighShelf, 0.1f, 21000.0, 5.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EqCoefficients k = Band(c.type, 1000.0f, c.gain, 1.0f);
        EXPECT_NEAR(20.0 * std::log10(MagnitudeAt(k, c.whereHz)), 40.0 * std::log10(c.gain), 0.3);
        EXPECT_NEAR(20.0 * std::log10(MagnitudeAt(k, c.quietHz)), 0.0, 0.3);
    }
    // Unity gain is the identity whatever the type of peak or shelf.
    for (const std::int32_t type : {kEqPeak, kEqLowShelf, kEqHighShelf})
        EXPECT_NEAR(MagnitudeAt(Band(type, 632.0f, 1.0f, 2.0f), 300.0), 1.0, 1e-5);
    // Low-pass at DC and the unknown types with it.
    EXPECT_NEAR(MagnitudeAt(Band(9, 1000.0f, 1.0f, 1.0f), 0.0), 1.0, 1e-5);
}

TEST(EqDesign, ParamEqKnobsSpanTheirRanges)
{
    struct Case
    {
        float x;
        float hz;
        float gain;
        float octaves;
        float shownDb;
    };
    const Case cases[] = {
        {0.0f, 20.0f, 0.1f, 0.7f, -20.0f},
        {0.5f, 632.46f, 1.0f, 1.6733f, 0.0f},
        {1.0f, 20000.0f, 3.1623f, 4.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(ParamEqFrequencyFromValue(c.x), c.hz, c.hz * 1e-4);
        EXPECT_NEAR(ParamEqGainFromValue(c.x), c.gain, 1e-4);
        EXPECT_NEAR(ParamEqBandwidthFromValue(c.x), c.octaves, 1e-3);
        EXPECT_FLOAT_EQ(ParamEqGainDisplay(c.x), c.shownDb);
    }
}

} // namespace
} // namespace Morvane::Kelto
