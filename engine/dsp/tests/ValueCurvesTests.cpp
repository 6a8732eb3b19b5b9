/*
 * Pins down the numeric curves behind the filter controls: cutoff position to Hz and back,
 * semitones to frequency ratio, and the table lookup behind the stereo filters' displayed cutoff
 * and resonance. Inputs beyond either end and NaN are checked along with ordinary points, since
 * the curves must clamp rather than read outside their tables. The remaining tests step an
 * exponential segment: Init sets its ends and speed, each Next call advances it by one step, and
 * SetTime changes the speed midway without moving it.
 */
#include "dsp/ValueCurves.h"
#include "dsp/StereoFilterModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CutoffCurve, HzAtTheBreakpointsAndOutsideTheRange)
{
    struct Case
    {
        float x;
        float hz;
    };
    // From point 1 up, point i of 14 gives 13600 * 2^(i - 14): 0.5 is point 7, so 13600 / 128 =
    // 106.25. Halfway along the last segment the result is the mean of 6800 and 13600, 10200. NaN
    // ends up at the bottom, like a negative position.
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f / 14.0f, 13600.0f / 8192.0f},
        {0.5f, 106.25f},
        {1.0f, 13600.0f},
        {-0.3f, 0.0f},
        {2.0f, 13600.0f},
        {kNaN, 0.0f},
        // Half way between 2^-1 and 1: linear inside the segment.
        {13.5f / 14.0f, 0.75f * 13600.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CutoffCurveToHz(c.x), c.hz, c.hz * 1e-5f + 1e-6f) << "x = " << c.x;
}

TEST(CutoffCurve, EveryFurtherFourteenthDoublesTheFrequency)
{
    // Starts at 1 because point 0 is 0 Hz and cannot serve as a divisor.
    for (int i = 1; i < 14; ++i)
        EXPECT_NEAR(CutoffCurveToHz((i + 1) / 14.0f) / CutoffCurveToHz(i / 14.0f), 2.0f, 1e-4f) << i;
}

TEST(CutoffCurve, FractionAndItsInverse)
{
    // Point 2 is the table's own value, not (2/3)^12.
    EXPECT_FLOAT_EQ(CutoffCurveToFraction(2.0f / 14.0f), 0.0070735f);
    EXPECT_NEAR(CutoffFractionToCurve(0.0070735f), 2.0f / 14.0f, 1e-6f);
    EXPECT_EQ(CutoffFractionToCurve(1.0f), 1.0f);
    EXPECT_EQ(CutoffFractionToCurve(3.0f), 1.0f);
    EXPECT_EQ(CutoffFractionToCurve(0.0f), 0.0f);
    EXPECT_EQ(CutoffFractionToCurve(-1.0f), 0.0f);
    EXPECT_EQ(CutoffFractionToCurve(kNaN), 0.0f);

    // Round trip through every segment, including the points themselves.
    for (int i = 0; i <= 140; ++i)
    {
        // Steps of 1/140 put ten positions in each of the 14 segments, and each tenth one falls on
        // a breakpoint.
        const float x = static_cast<float>(i) / 140.0f;
        EXPECT_NEAR(CutoffFractionToCurve(CutoffCurveToFraction(x)), x, 2e-5f) << "x = " << x;
    }
}

TEST(SemitoneRatio, TableEntriesAndClamping)
{
    struct Case
    {
        float semitones;
        float ratio;
    };
    // Inputs past the ends take the end entries, and NaN takes the lowest. For -0.5 the line
    // through entries 0 and 1 is extended to the left: 1 - 0.5 * 0.059463 = 0.9702685, where
    // interpolating between -1 and 0 would give about 0.9719.
    const Case cases[] = {
        {0.0f, 1.0f},
        {12.0f, 1.999998f},
        {-12.0f, 0.5f},
        {192.0f, 65534.88f},
        {300.0f, 65534.88f},
        {-120.0f, 0.000977f},
        {-200.0f, 0.000977f},
        {kNaN, 0.000977f},
        {-84.0f, 0.007813f},
        {1.0f, 1.059463f},
        // Truncation toward zero: -0.5 interpolates segment [0, 1] to the left.
        {-0.5f, 0.9702685f},
        {0.5f, 1.0297315f},
        {191.5f, 0.5f * (61856.695f + 65534.88f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SemitonesToRatio(c.semitones), c.ratio, c.ratio * 2e-6f) << c.semitones;
}

TEST(SemitoneRatio, TableHasItsShape)
{
    // Negative entries are powers of two rounded to six decimals; positive ones a power
    // of 1.059463 (computed in double).
    for (int n = kSemitoneLowest; n <= kSemitoneHighest; ++n)
    {
        // The table starts at the lowest semitone, so subtracting it maps that semitone to index
        // 0.
        const float entry = kSemitoneRatioTable[n - kSemitoneLowest];
        if (n < 0)
            EXPECT_NEAR(entry, std::pow(2.0, n / 12.0), 0.5e-6 + 1e-9) << n;
        else
            EXPECT_FLOAT_EQ(entry, static_cast<float>(std::pow(1.059463, n))) << n;
    }
}

TEST(InterpolateTable, StereoCutoffTableAndEnds)
{
    // Eleven entries make ten segments over 0 to 1. Position 0.05 is halfway through the first,
    // between 20 and 50 Hz, hence 35; 0.6 falls on entry 6 itself.
    EXPECT_FLOAT_EQ(InterpolateTable(0.05f, kStereoFilterCutoffTable, 11), 35.0f);
    EXPECT_FLOAT_EQ(InterpolateTable(0.0f, kStereoFilterCutoffTable, 11), 20.0f);
    EXPECT_FLOAT_EQ(InterpolateTable(1.0f, kStereoFilterCutoffTable, 11), 30000.0f);
    EXPECT_FLOAT_EQ(InterpolateTable(5.0f, kStereoFilterCutoffTable, 11), 30000.0f);
    EXPECT_FLOAT_EQ(InterpolateTable(-1.0f, kStereoFilterCutoffTable, 11), 20.0f);
    EXPECT_FLOAT_EQ(InterpolateTable(kNaN, kStereoFilterCutoffTable, 11), 20.0f);
    EXPECT_FLOAT_EQ(InterpolateTable(0.6f, kStereoFilterCutoffTable, 11), 2000.0f);
}

TEST(StereoFilterDisplay, CutoffAndResonanceByType)
{
    StereoFilterParams params{0.05f, 0.4f, 0, 0, 1.0f};
    EXPECT_FLOAT_EQ(StereoFilterParams::GetCutoffHz(params), 35.0f);

    struct Case
    {
        int type;
        float factor;
    };
    for (const Case c : {Case{0, 2.45f}, Case{1, 2.5f}, Case{2, 2.45f}, Case{3, 2.1f}, Case{4, 2.45f}, Case{5, 2.1f}})
    {
        params.type = c.type;
        EXPECT_FLOAT_EQ(StereoFilterParams::GetResonanceDisplay(params), 0.4f * c.factor) << c.type;
    }

    // The dual record's blocks sit at words 12 and 24.
    float record[30] = {};
    // The two blocks differ in cutoff and type, so swapping them or reading from a wrong offset
    // changes the expected numbers.
    const StereoFilterParams a{0.0f, 1.0f, 1, 0, 1.0f};
    const StereoFilterParams b{1.0f, 1.0f, 3, 0, 1.0f};
    std::memcpy(&record[12], &a, sizeof(a));
    std::memcpy(&record[24], &b, sizeof(b));
    float hz[2];
    float res[2];
    DualStereoFilterModule::GetCutoffsHz(record, hz);
    DualStereoFilterModule::GetResonanceDisplays(record, res);
    EXPECT_FLOAT_EQ(hz[0], 20.0f);
    EXPECT_FLOAT_EQ(hz[1], 30000.0f);
    EXPECT_FLOAT_EQ(res[0], 2.5f);
    EXPECT_FLOAT_EQ(res[1], 2.1f);
}

// Advances the segment itself, so it is left at the step where it completed. Returns the number of
// Next calls made, or -1 if limit calls were not enough.
int StepsToComplete(ExpSegment& segment, int limit)
{
    for (int n = 1; n <= limit; ++n)
    {
        segment.Next();
        if (segment.IsComplete())
            return n;
    }
    return -1;
}

TEST(ExpSegment, ShortSegmentCompletesOnTheFirstStep)
{
    ExpSegment segment;
    segment.Init(0.2f, 0.9f, 0.5f, 3.0f);
    // A length of 0.5 would give a step of 1 / 0.5 = 2; the step is held at 1, and the first call
    // already returns the end value although the last argument is 3.
    EXPECT_EQ(segment.step, 1.0f);
    EXPECT_EQ(segment.Next(), 0.9f);
    EXPECT_TRUE(segment.IsComplete());
}

TEST(ExpSegment, LandsExactlyOnTheEndAfterAboutKLengths)
{
    for (const bool rising : {true, false})
    {
        ExpSegment segment;
        const float from = rising ? 0.0f : 1.0f;
        const float to = rising ? 1.0f : 0.25f;
        segment.Init(from, to, 100.0f, 5.0f);
        const int steps = StepsToComplete(segment, 1000);
        // A length of 100 with a factor of 5 takes about 100 * 5 = 500 steps. Further calls must
        // keep returning the exact end value, without drifting or overshooting.
        EXPECT_NEAR(steps, 500, 5);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(segment.Next(), to);
    }
}

TEST(ExpSegment, CurveIsMonotonicAndRisingMirrorsFalling)
{
    ExpSegment up;
    ExpSegment down;
    // 20 * 2 = 40 steps, which is the loop's length, so the last value has to be exactly 1.
    up.Init(0.0f, 1.0f, 20.0f, 2.0f);
    down.Init(1.0f, 0.0f, 20.0f, 2.0f);
    float last = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        const float u = up.Next();
        const float d = down.Next();
        EXPECT_GE(u, last);
        EXPECT_NEAR(u + d, 1.0f, 1e-6f);
        last = u;
    }
    EXPECT_EQ(last, 1.0f);
}

TEST(ExpSegment, SetTimeChangesSpeedWithoutJumping)
{
    ExpSegment segment;
    segment.Init(0.0f, 1.0f, 50.0f, 4.0f);
    for (int i = 0; i < 10; ++i)
        segment.Next();
    const float position = segment.position;
    // At the new speed a whole segment would take about 5 * 4 = 20 steps, so what remains has to
    // fit within the limit of 25 below.
    segment.SetTime(5.0f, 4.0f);
    EXPECT_EQ(segment.position, position);
    EXPECT_EQ(segment.start, 0.0f);
    EXPECT_EQ(segment.end, 1.0f);
    EXPECT_FLOAT_EQ(segment.step, 0.2f);
    // The faster segment finishes in far fewer steps than the 200 it had left.
    EXPECT_LT(StepsToComplete(segment, 1000), 25);
}

} // namespace
} // namespace Morvane::Kelto
