#pragma once

// Pure curve functions and constant tables that turn normalised parameter values (0..1)
// into frequencies, fractions and pitch ratios, and the exponential segment that envelopes
// and glides run. Setters and loaders call the curves; renderers call only the segment and
// the semitone ratio (both cheap: a table read or a few multiplies).

#include <bit>
#include <cstdint>

namespace Morvane::Kelto {

// --- cutoff curve: 15 points over x = i / 14 ------------------------------------------

inline constexpr int kCutoffCurvePointCount = 15;
inline constexpr float kCutoffCurveTopHz = 13600.0f;

// 0, then 2^(i - 14): one octave per 1/14 of the normalised value (multiplied by 13600 Hz).
extern const float kCutoffFrequencyPoints[kCutoffCurvePointCount];
// 0, then (2/3)^(14 - i), except point 2 (0.0070735): the fraction curve for times and decays.
extern const float kCutoffFractionPoints[kCutoffCurvePointCount];

// x clamped to [0, 1] (not-a-number counts as 0); piecewise linear over the frequency points,
// times 13600. 0 -> 0 Hz, 1/14 -> 1.66 Hz, 0.5 -> 106.25 Hz, 1 -> 13600 Hz.
float CutoffCurveToHz(float x);

// The same lookup on the fraction points, without a factor.
float CutoffCurveToFraction(float x);

// Inverse of CutoffCurveToFraction: 0 for a fraction not above point 0, 1 from point 14 up.
float CutoffFractionToCurve(float fraction);

// --- semitone ratio: 313 entries for whole semitones -120 .. 192 -----------------------

inline constexpr int kSemitoneLowest = -120;
inline constexpr int kSemitoneHighest = 192;
inline constexpr int kSemitoneTableSize = kSemitoneHighest - kSemitoneLowest + 1; // 313

// Entry n + 120: 1.059463^n for n >= 0 (so entry 192 is 65534.88, not 65536), and 2^(n/12)
// rounded half up to six decimals for n < 0.
extern const float kSemitoneRatioTable[kSemitoneTableSize];

// Pitch ratio of n semitones. Above 192 the top entry, below -120 (or not a number) the
// lowest. Otherwise i = n truncated toward zero and f = (n + 120) - (i + 120), so a negative
// fractional n extends segment [i, i + 1] to the left instead of interpolating [i - 1, i]:
// SemitonesToRatio(-0.5) = 1 - 0.5 x (1.059463 - 1). Pitch paths rely on this exact curve.
float SemitonesToRatio(float semitones);

// SemitonesToRatio of the last argument, kept while the argument repeats bit for bit: the
// pitch and cutoff paths ask once a block for an argument that rarely moves. A zeroed memo
// holds nothing.
struct SemitoneRatioMemo
{
    std::uint32_t argumentBits;
    float ratio;
    std::uint32_t held;

    float Ratio(float semitones)
    {
        const auto bits = std::bit_cast<std::uint32_t>(semitones);
        if (held == 0 || bits != argumentBits)
        {
            argumentBits = bits;
            ratio = SemitonesToRatio(semitones);
            held = 1;
        }
        return ratio;
    }
};

// --- breakpoint tables ------------------------------------------------------------------

// count points spread over [0, 1]: x >= 1 gives the last point, x < 0 (or not a number) the
// first, otherwise linear interpolation between the two neighbouring points.
float InterpolateTable(float x, const float* table, int count);

inline constexpr int kStereoFilterCutoffPointCount = 11;
// 20 .. 30000 Hz over x = i / 10.
extern const float kStereoFilterCutoffTable[kStereoFilterCutoffPointCount];

// The parameter block the stereo filters share (five 32-bit words, in this order).
struct StereoFilterParams
{
    float cutoff;       // normalised 0..1
    float resonance;    // normalised
    std::int32_t type;  // 0, 2 or 4: index of the tap table
    std::int32_t bypass;
    float level;

    // Cutoff in Hz over the stereo filter cutoff table.
    static float GetCutoffHz(const StereoFilterParams& params);
    // Resonance as shown: x 2.5 for type 1, x 2.1 for types 3 and 5, x 2.45 otherwise.
    static float GetResonanceDisplay(const StereoFilterParams& params);
};

static_assert(sizeof(StereoFilterParams) == 20);

// --- exponential segment ------------------------------------------------------------------

// A one-pole approach toward 1 with a time constant of `length` steps, cut off after k time
// constants and rescaled by 1 / (1 - e^-k): it lands exactly on the end value after about
// k x length steps instead of approaching it for ever. Larger k gives a more curved segment.
struct ExpSegment
{
    float position; // 0..1 of the exponential approach
    float start;
    float end;
    float scale;    // 1 / (1 - e^-k)
    float step;     // 1 / length, 1 when the length is below 1

    // A new segment from start to end: position 0.
    void Init(float startValue, float endValue, float length, float k);
    // Init with the halves of SetTime already worked out (see StepFor and ScaleFor).
    void Start(float startValue, float endValue, float stepValue, float scaleValue);
    // New speed and curvature for a running segment: position, start and end are kept,
    // so the value does not jump.
    void SetTime(float length, float k);
    // SetTime in two halves, for callers that reuse them: the step of a length and the
    // scale of a curvature; SetTiming(StepFor(length), ScaleFor(k)) is SetTime(length, k).
    static float StepFor(float length)
    {
        return length >= 1.0f ? 1.0f / length : 1.0f; // not-a-number gives 1 as well
    }
    static float ScaleFor(float k);
    void SetTiming(float stepValue, float scaleValue)
    {
        step = stepValue;
        scale = scaleValue;
    }
    // Advances one step and returns the value; the end value exactly once complete. Inline:
    // the envelopes take it at every step.
    float Next()
    {
        position += (1.0f - position) * step;
        const float a = position * scale;
        if (a >= 1.0f)
            return end;
        if (start >= end)
            return (start - end) * (1.0f - a) + end;
        return start + (end - start) * a;
    }
    // True once the segment has reached its end (the last Next returned the end value).
    bool IsComplete() const { return position * scale >= 1.0f; }
};

} // namespace Morvane::Kelto
