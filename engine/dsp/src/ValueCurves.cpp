/*
 * Turns control values into frequencies, pitch ratios and ramp settings, mostly by interpolating
 * in tables. The two cutoff curves share one lookup over 15 evenly spaced points, and
 * CutoffFractionToCurve runs the fraction curve backwards. The lookups hold their input to the
 * table's range and send not-a-number to the low end, so no index leaves its table.
 * StereoFilterParams converts the settings of a filter block, and ExpSegment prepares the values
 * of a curved ramp.
 */
#include "dsp/ValueCurves.h"

#include <cmath>

namespace Morvane::Kelto {

// Past the zero, index i holds 2 to the power i - 14, so each step of 1/14 in x is one octave. The
// first segment is a straight line up from 0.
const float kCutoffFrequencyPoints[kCutoffCurvePointCount] = {
    0.0f,
    1.0f / 8192.0f, 1.0f / 4096.0f, 1.0f / 2048.0f, 1.0f / 1024.0f, 1.0f / 512.0f, 1.0f / 256.0f,
    1.0f / 128.0f,  1.0f / 64.0f,   1.0f / 32.0f,   1.0f / 16.0f,   1.0f / 8.0f,   1.0f / 4.0f,
    1.0f / 2.0f,    1.0f,
};

// Indices 3 to 14 are powers of two thirds. The values must keep rising strictly, because
// CutoffFractionToCurve divides by the gap between neighbours.
const float kCutoffFractionPoints[kCutoffCurvePointCount] = {
    0.0f,       0.0051382f, 0.0070735f, 0.011561f,  0.0173415f, 0.0260123f, 0.0390148f, 0.0585277f,
    0.0877915f, 0.1316872f, 0.1975308f, 0.2962963f, 0.4444445f, 0.6666667f, 1.0f,
};

// Holds 2^(n/12) with n = 0 at index 120, to limited precision: index 132 is 1.99999785, not
// exactly 2.
const float kSemitoneRatioTable[kSemitoneTableSize] = {
    0.000977f, 0.001035f, 0.001096f, 0.001161f, 0.001230f, 0.001304f, 0.001381f, 0.001463f,
    0.001550f, 0.001642f, 0.001740f, 0.001844f, 0.001953f, 0.002069f, 0.002192f, 0.002323f,
    0.002461f, 0.002607f, 0.002762f, 0.002926f, 0.003100f, 0.003285f, 0.003480f, 0.003687f,
    0.003906f, 0.004139f, 0.004385f, 0.004645f, 0.004922f, 0.005214f, 0.005524f, 0.005853f,
    0.006201f, 0.006570f, 0.006960f, 0.007374f, 0.007813f, 0.008277f, 0.008769f, 0.009291f,
    0.009843f, 0.010428f, 0.011049f, 0.011706f, 0.012402f, 0.013139f, 0.013920f, 0.014748f,
    0.015625f, 0.016554f, 0.017538f, 0.018581f, 0.019686f, 0.020857f, 0.022097f, 0.023411f,
    0.024803f, 0.026278f, 0.027841f, 0.029496f, 0.031250f, 0.033108f, 0.035077f, 0.037163f,
    0.039373f, 0.041714f, 0.044194f, 0.046822f, 0.049606f, 0.052556f, 0.055681f, 0.058992f,
    0.062500f, 0.066216f, 0.070154f, 0.074325f, 0.078745f, 0.083427f, 0.088388f, 0.093644f,
    0.099213f, 0.105112f, 0.111362f, 0.117984f, 0.125000f, 0.132433f, 0.140308f, 0.148651f,
    0.157490f, 0.166855f, 0.176777f, 0.187288f, 0.198425f, 0.210224f, 0.222725f, 0.235969f,
    0.250000f, 0.264866f, 0.280616f, 0.297302f, 0.314980f, 0.333710f, 0.353553f, 0.374577f,
    0.396850f, 0.420448f, 0.445449f, 0.471937f, 0.500000f, 0.529732f, 0.561231f, 0.594604f,
    0.629961f, 0.667420f, 0.707107f, 0.749154f, 0.793701f, 0.840896f, 0.890899f, 0.943874f,
    1.0f, 1.05946302f, 1.1224618f, 1.18920684f, 1.2599206f, 1.33483922f, 1.41421282f, 1.49830616f,
    1.58739996f, 1.68179142f, 1.78179586f, 1.88774681f, 1.99999785f, 2.11892366f, 2.24492121f, 2.37841105f,
    2.51983857f, 2.66967559f, 2.82842255f, 2.99660897f, 3.17479634f, 3.36357927f, 3.5635879f, 3.77548957f,
    3.99999142f, 4.23784304f, 4.48983765f, 4.75681686f, 5.03967142f, 5.33934546f, 5.65683937f, 5.99321175f,
    6.34958601f, 6.72715139f, 7.12716818f, 7.55097103f, 7.99997425f, 8.47567654f, 8.97966576f, 9.51362419f,
    10.0793324f, 10.6786795f, 11.3136663f, 11.9864111f, 12.6991587f, 13.4542885f, 14.2543211f, 15.1019258f,
    15.9999313f, 16.9513359f, 17.9593124f, 19.0272274f, 20.1586437f, 21.357336f, 22.6273079f, 23.9727955f,
    25.3982906f, 26.9085484f, 28.5086117f, 30.2038193f, 31.9998283f, 33.9026337f, 35.9185867f, 38.0544128f,
    40.3172455f, 42.7146263f, 45.2545662f, 47.9455414f, 50.7965279f, 53.8170395f, 57.0171623f, 60.4075737f,
    63.999588f, 67.8051987f, 71.8370972f, 76.1087494f, 80.6343994f, 85.4291611f, 90.5090408f, 95.890976f,
    101.592941f, 107.633965f, 114.034203f, 120.815018f, 127.999039f, 135.610245f, 143.674042f, 152.217331f,
    161.268631f, 170.858154f, 181.017883f, 191.781754f, 203.185669f, 215.2677f, 228.068161f, 241.629776f,
    255.997818f, 271.220215f, 287.347778f, 304.434326f, 322.536926f, 341.715942f, 362.03537f, 383.56308f,
    406.370911f, 430.534943f, 456.135834f, 483.259033f, 511.995087f, 542.439819f, 574.694946f, 608.868042f,
    645.07312f, 683.431152f, 724.070007f, 767.125366f, 812.740967f, 861.06897f, 912.270691f, 966.517029f,
    1023.98907f, 1084.87854f, 1149.38867f, 1217.73474f, 1290.1449f, 1366.86084f, 1448.13843f, 1534.24915f,
    1625.4801f, 1722.13611f, 1824.53943f, 1933.03198f, 2047.97595f, 2169.75464f, 2298.7749f, 2435.4668f,
    2580.28711f, 2733.71875f, 2896.27368f, 3068.49487f, 3250.95679f, 3444.26855f, 3649.07495f, 3866.06006f,
    4095.94751f, 4339.50488f, 4597.54492f, 4870.92871f, 5160.56836f, 5467.43164f, 5792.5415f, 6136.9834f,
    6501.90674f, 6888.52979f, 7298.14209f, 7732.11182f, 8191.88623f, 8679.0f, 9195.08008f, 9741.84668f,
    10321.126f, 10934.8516f, 11585.0703f, 12273.9531f, 13003.7998f, 13777.0439f, 14596.2686f, 15464.207f,
    16383.7549f, 17357.9824f, 18390.1406f, 19483.6719f, 20642.2305f, 21869.6797f, 23170.1152f, 24547.8809f,
    26007.5703f, 27554.0586f, 29192.5059f, 30928.3809f, 32767.4746f, 34715.9258f, 36780.2383f, 38967.3047f,
    41284.418f, 43739.3125f, 46340.1836f, 49095.707f, 52015.0859f, 55108.0586f, 58384.9492f, 61856.6953f,
    65534.8789f,
};

// Frequencies in Hz at x = 0, 0.1, 0.2 and so on up to 1. Between points the line is straight: x =
// 0.25 falls halfway between 91 and 181 and gives 136 Hz.
const float kStereoFilterCutoffTable[kStereoFilterCutoffPointCount] = {
    20.0f, 50.0f, 91.0f, 181.0f, 413.0f, 917.0f, 2000.0f, 4000.0f, 7800.0f, 15000.0f, 30000.0f,
};

namespace {

// Piecewise linear over the 15 points at i / 14, x clamped to [0, 1].
float LookupCutoffCurve(float x, const float* points)
{
    if (!(x > 0.0f)) // also not-a-number
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    const float scaled = x * 14.0f;
    // x = 1 gives i = 14 and f = 0, so nothing past the last point is read. For x = 0.75, scaled
    // is 10.5 and the frequency curve gives 1/16 + 0.5 * 1/16 = 0.09375.
    const int i = static_cast<int>(scaled);
    const float f = scaled - static_cast<float>(i);
    float value = points[i];
    if (f != 0.0f && i < kCutoffCurvePointCount - 1)
        value += f * (points[i + 1] - points[i]);
    return value;
}

} // namespace

float CutoffCurveToHz(float x)
{
    return LookupCutoffCurve(x, kCutoffFrequencyPoints) * kCutoffCurveTopHz;
}

float CutoffCurveToFraction(float x)
{
    return LookupCutoffCurve(x, kCutoffFractionPoints);
}

float CutoffFractionToCurve(float fraction)
{
    const float* p = kCutoffFractionPoints;
    if (!(fraction > p[0]))
        return 0.0f;
    if (fraction >= p[kCutoffCurvePointCount - 1])
        return 1.0f;
    for (int i = 0; i < kCutoffCurvePointCount - 1; ++i)
    {
        if (fraction < p[i + 1])
        {
            const auto fi = static_cast<float>(i);
            // This is (i + (fraction - p[i]) / (p[i + 1] - p[i])) / 14, multiplied out. For
            // 0.8333333, i is 13 and the result is 13.5 / 14, about 0.9643.
            return (fraction - (fi + 1.0f) * p[i] + fi * p[i + 1]) / ((p[i + 1] - p[i]) * 14.0f);
        }
    }
    return 1.0f;
}

float SemitonesToRatio(float semitones)
{
    if (semitones > static_cast<float>(kSemitoneHighest))
        return kSemitoneRatioTable[kSemitoneTableSize - 1];
    if (!(semitones >= static_cast<float>(kSemitoneLowest))) // also not-a-number
        return kSemitoneRatioTable[0];

    // Below zero the fraction is negative, so the line through two entries is extended past the
    // lower one. For -0.5, i is 0, f is -0.5 and the result is 1.5 * 1 - 0.5 * 1.05946302, about
    // 0.97027. Flooring would change such ratios slightly.
    const int i = static_cast<int>(semitones); // toward zero, not floored
    const float f = (semitones + 120.0f) - static_cast<float>(i + 120);
    const int index = i - kSemitoneLowest;
    // Whole semitones return their entry untouched. This also covers the highest value, whose
    // index has no neighbour above it.
    if (f == 0.0f)
        return kSemitoneRatioTable[index];
    // A fraction only occurs below the top entry, so index + 1 stays inside the table.
    return (1.0f - f) * kSemitoneRatioTable[index] + f * kSemitoneRatioTable[index + 1];
}

float InterpolateTable(float x, const float* table, int count)
{
    if (count <= 0)
        return 0.0f;
    if (x >= 1.0f)
        return table[count - 1];
    if (!(x >= 0.0f)) // also not-a-number
        return table[0];
    const float p = static_cast<float>(count - 1) * x;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    // A table with one entry ends here: p is 0 and there is no second point.
    if (i + 1 >= count)
        return table[count - 1];
    return (1.0f - f) * table[i] + f * table[i + 1];
}

float StereoFilterParams::GetCutoffHz(const StereoFilterParams& params)
{
    return InterpolateTable(params.cutoff, kStereoFilterCutoffTable, kStereoFilterCutoffPointCount);
}

// The filter modules feed this result to the ladder as well as to the display, so the factors
// shape the sound. The cases test the type held in the block, not the stored choice: choice 1 is
// type 2 and takes 2.45.
float StereoFilterParams::GetResonanceDisplay(const StereoFilterParams& params)
{
    switch (params.type)
    {
    case 1:
        return params.resonance * 2.5f;
    case 3:
    case 5:
        return params.resonance * 2.1f;
    default:
        return params.resonance * 2.45f;
    }
}

void ExpSegment::Init(float startValue, float endValue, float length, float k)
{
    Start(startValue, endValue, StepFor(length), ScaleFor(k));
}

void ExpSegment::Start(float startValue, float endValue, float stepValue, float scaleValue)
{
    start = startValue;
    end = endValue;
    // Start rewinds the segment, whereas SetTime only passes on new timing and assigns neither the
    // ends nor the position itself.
    position = 0.0f;
    SetTiming(stepValue, scaleValue);
}

float ExpSegment::ScaleFor(float k)
{
    // A rise of the form 1 - exp(-k) multiplied by this ends at 1; k = 1 gives about 1.58198. k
    // must not be 0, where the divisor is 0. A negative k gives a negative scale, about -0.58198
    // for -1.
    return 1.0f / (1.0f - std::exp(-k));
}

void ExpSegment::SetTime(float length, float k)
{
    SetTiming(StepFor(length), ScaleFor(k));
}

} // namespace Morvane::Kelto
