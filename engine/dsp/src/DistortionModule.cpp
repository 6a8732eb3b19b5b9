#include "dsp/DistortionModule.h"

#include "dsp/EffectKindSupport.h"
#include "dsp/FastTanh.h"
#include "dsp/SampleBits.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

static_assert(sizeof(DistortionInstance) <= ModulePoolPayloadBytes(4));

namespace {

constexpr int kBlock = kEffectBlock;
constexpr int kOversampled = 2 * kBlock;
static_assert(kBlock % 4 == 0, "the saturator's low-pass steps four samples at a time");
constexpr int kRateRows = 5;

constexpr float kTableA[11] = {0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f};
constexpr float kTableB[11] = {0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 5.0f};
constexpr float kTableC[11] = {0.001f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f};

// Per rate index, at twice the rate: a high-pass near 10 Hz, then a low-pass below the
// plain rate's Nyquist frequency.
constexpr DistortionBiquad kBiquads[kRateRows][2] = {
    {{0.9989314f, -1.9978628f, 0.9989314f, -1.9978606f, 0.9978651f},
     {0.22069542f, 0.44139084f, 0.22069542f, -0.47962338f, 0.36240509f}},
    {{0.99901825f, -1.9980365f, 0.99901825f, -1.9980346f, 0.9980384f},
     {0.19252186f, 0.38504371f, 0.19252186f, -0.61071193f, 0.38079935f}},
    {{0.9994657f, -1.9989314f, 0.9994657f, -1.9989308f, 0.998932f},
     {0.06920275f, 0.13840550f, 0.06920275f, -1.2800989f, 0.55690992f}},
    {{0.99950916f, -1.9990183f, 0.99950916f, -1.9990177f, 0.9990187f},
     {0.05964943f, 0.11929887f, 0.05964943f, -1.3436383f, 0.58223599f}},
    {{0.99975455f, -1.9995091f, 0.99975455f, -1.999509f, 0.99950927f},
     {0.01689897f, 0.03379794f, 0.01689897f, -1.6909639f, 0.75855976f}},
};

// The level word's largest value (v = 16383 / 16256) with some room.
constexpr float kLevelTop = 20.0f;

float Setting17ForType(std::int32_t type)
{
    if (type == 0)
        return 0.3f;
    if (type == 1)
        return 0.000001f;
    return 1.0f;
}

// Positive half-waves saturate at 10, negative ones pass linearly (x 10).
inline float Asymmetric(float x)
{
    return x >= 0.0f ? 10.0f * FastTanh(x) : 10.0f * x;
}

// Anti-derivative of the clipper clamp(x, -1, 1).
inline double ClipIntegral(double x)
{
    const double a = std::fabs(x);
    return a <= 1.0 ? 0.5 * x * x : a - 0.5;
}

inline float Biquad(const DistortionBiquad& c, DistortionBiquadState& s, float x)
{
    const float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

void ApplyDistortionParameter(std::int32_t stored, int parameter, SetterReport& report, DistortionRecord& r,
                              bool loading)
{
    const float v = StoredToUnitValue(stored);
    switch (parameter)
    {
    case 7:
        r.setting7 = v;
        report.Display(v, kUnitPercent);
        report.Changed(&r, 14);
        break;
    case 8:
        r.level = std::pow(10.0f, 3.0f * v - 1.8f);
        report.Display(60.0f * v - 36.0f, kUnitDecibels);
        report.Changed(&r, 17);
        break;
    case 9:
        r.setting9 = InterpolateTable(v, kTableA, 11);
        report.Display(r.setting9, kUnitNumber);
        report.Changed(&r, 6);
        break;
    case 10:
        r.drive = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 11:
        // A negative type counts as 0; types above 5 as 5.
        r.type = StoredToChoice(stored, 0, kDistortionTypes - 1);
        report.Display(static_cast<float>(r.type), kUnitSetting);
        report.Changed(&r, 9);
        break;
    case 12:
        r.setting12 = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 10);
        break;
    case 13:
        r.setting13 = loading ? InterpolateTable(v, kTableB, 11) : static_cast<float>(stored);
        report.Display(r.setting13, kUnitNumber);
        report.Changed(&r, 11);
        break;
    case 14:
        r.setting14 = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 12);
        break;
    case 15:
        r.setting15 = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 13);
        break;
    case 16:
        r.setting16 = InterpolateTable(v, kTableC, 11);
        report.Display(r.setting16, kUnitNumber);
        report.Changed(&r, 15);
        break;
    case 17:
        r.setting17 = Setting17ForType(r.type);
        report.Display(r.setting17, kUnitNumber);
        report.Changed(&r, 16);
        break;
    default:
        break;
    }
}

DistortionInstance& AsDistortion(ModuleInstance* instance)
{
    return *reinterpret_cast<DistortionInstance*>(instance);
}

#if defined(KELTO_EIGHT_LANES)

KELTO_EIGHT_LANE_TARGET void SaturateBlock8(const float* high, const float* shaped, float gain, float* out)
{
    const __m256 g = _mm256_set1_ps(gain);
    for (int i = 0; i < kBlock; i += 8)
    {
        const __m256 h = _mm256_mul_ps(_mm256_set1_ps(0.11f), _mm256_loadu_ps(high + i));
        const __m256 s = _mm256_mul_ps(_mm256_set1_ps(0.1f), FastTanh8(_mm256_loadu_ps(shaped + i)));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_add_ps(h, s), g));
    }
}

#endif

// (0.11 high + 0.1 FastTanh(shaped)) x gain for a block, eight samples at a time where the
// processor has the lanes (the same values either way).
void SaturateBlock(const float* high, const float* shaped, float gain, float* out)
{
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        SaturateBlock8(high, shaped, gain, out);
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (int i = 0; i < kBlock; i += 4)
    {
        const __m128 h = _mm_mul_ps(_mm_set1_ps(0.11f), _mm_load_ps(high + i));
        const __m128 s = _mm_mul_ps(_mm_set1_ps(0.1f), FastTanh4(_mm_load_ps(shaped + i)));
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_add_ps(h, s), g));
    }
#else
    for (int i = 0; i < kBlock; ++i)
        out[i] = (0.11f * high[i] + 0.1f * FastTanh(shaped[i])) * gain;
#endif
}

// The soft saturator's shaping scale for its drive (RenderSaturator's t).
float SoftSaturationScale(float drive)
{
    return drive * 0.15f + 0.02f;
}

// Its shaping factor (RenderSaturator's k).
constexpr float kSoftShaping = 3000.0f;

#if defined(__SSE2__)

// Soft saturators rendered together, one channel of one instance to a lane. An instance whose
// two channels hold the same bits (both inputs and both low-pass states) takes one lane, whose
// samples go to both outputs: the other channel would run the same operations on the same
// numbers. Any other takes a lane for each channel.
struct SoftLanes
{
    static constexpr int kLanes = 8;
    const float* in[kLanes];
    float* out[kLanes];
    // A one-lane instance's right output; a channel's own output again otherwise.
    float* copy[kLanes];
    float* lowPass[kLanes];
    float* lowPassCopy[kLanes];
    // Each lane's pole, shaping scale t, level and low-pass state, written together so that
    // the read that turns them over takes them straight from the write.
    alignas(16) float numbers[kLanes][4];
    alignas(32) float state[kLanes];
    int used = 0;
    bool copies = false;
    // What the lanes that only fill a group write, never read.
    alignas(16) float discard[kBlock];

    void Add(const float* input, float* output, float* second, float* lp, float* lpSecond, float scale,
             float levelNow, float a)
    {
        in[used] = input;
        out[used] = output;
        copy[used] = second;
        lowPass[used] = lp;
        lowPassCopy[used] = lpSecond;
        _mm_store_ps(numbers[used], _mm_setr_ps(a, scale, levelNow, *lp));
        ++used;
    }

    // The lanes from `used` up to `last` repeat lane 0's work and write nowhere that is read
    // (their states are not put back).
    void Fill(int last)
    {
        for (int l = used; l < last; ++l)
        {
            in[l] = in[0];
            out[l] = copy[l] = discard;
            _mm_store_ps(numbers[l], _mm_load_ps(numbers[0]));
        }
    }
};

// 4 R lanes side by side, lanes 4 r to 4 r + 3 in register r: RenderSaturator's low-pass and
// SaturateBlock's operations in their order, lane by lane, so the same values to the bit, the
// saturation taken while the four samples are still in registers. Four samples of every input
// are read before those samples of any output are written, so an output may lie over any of
// the four's inputs. The low-pass states are left in the lanes' state.
template <int R, bool Copies>
void SoftSaturateLanes(SoftLanes& lanes)
{
    __m128 a[R];
    __m128 b[R];
    __m128 powers[R][4];
    __m128 t[R];
    __m128 gain[R];
    __m128 lp[R];
    for (int r = 0; r < R; ++r)
    {
        __m128 level = _mm_load_ps(lanes.numbers[4 * r + 2]);
        a[r] = _mm_load_ps(lanes.numbers[4 * r]);
        t[r] = _mm_load_ps(lanes.numbers[4 * r + 1]);
        lp[r] = _mm_load_ps(lanes.numbers[4 * r + 3]);
        _MM_TRANSPOSE4_PS(a[r], t[r], level, lp[r]);
        b[r] = _mm_sub_ps(_mm_set1_ps(1.0f), a[r]);
        const __m128 a2 = _mm_mul_ps(a[r], a[r]);
        powers[r][0] = a[r];
        powers[r][1] = a2;
        powers[r][2] = _mm_mul_ps(a2, a[r]);
        powers[r][3] = _mm_mul_ps(a2, a2);
        // RenderSaturator's gain, (0.5 / sqrt(t)) x level: the square root and the division
        // are rounded correctly either way, so the lanes' gains are its gains to the bit.
        gain[r] = _mm_mul_ps(_mm_div_ps(_mm_set1_ps(0.5f), _mm_sqrt_ps(t[r])), level);
    }
    const __m128 k = _mm_set1_ps(kSoftShaping);
    const __m128 tenth = _mm_set1_ps(0.1f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 highShare = _mm_set1_ps(0.11f);
    for (int i = 0; i < kBlock; i += 4)
    {
        __m128 x[R][4];
        for (int r = 0; r < R; ++r)
        {
            for (int l = 0; l < 4; ++l)
                x[r][l] = _mm_loadu_ps(lanes.in[4 * r + l] + i);
            _MM_TRANSPOSE4_PS(x[r][0], x[r][1], x[r][2], x[r][3]);
        }
        for (int r = 0; r < R; ++r)
        {
            __m128 share[4];
            for (int j = 0; j < 4; ++j)
                x[r][j] = _mm_mul_ps(tenth, x[r][j]);
            share[0] = _mm_mul_ps(b[r], x[r][0]);
            for (int j = 1; j < 4; ++j)
                share[j] = _mm_add_ps(_mm_mul_ps(a[r], share[j - 1]), _mm_mul_ps(b[r], x[r][j]));
            __m128 previous = lp[r];
            __m128 y[4];
            __m128 s[4];
            for (int j = 0; j < 4; ++j)
            {
                const __m128 now = _mm_add_ps(_mm_mul_ps(powers[r][j], lp[r]), share[j]);
                y[j] = _mm_sub_ps(x[r][j], now);
                s[j] = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(now, _mm_mul_ps(_mm_sub_ps(now, previous), half)), t[r]), k);
                previous = now;
            }
            lp[r] = previous;
            for (int j = 0; j < 4; ++j)
                y[j] = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(highShare, y[j]), _mm_mul_ps(tenth, FastTanh4(s[j]))),
                                  gain[r]);
            _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
            for (int l = 0; l < 4; ++l)
            {
                _mm_storeu_ps(lanes.out[4 * r + l] + i, y[l]);
                if constexpr (Copies)
                    _mm_storeu_ps(lanes.copy[4 * r + l] + i, y[l]);
            }
        }
    }
    for (int r = 0; r < R; ++r)
        _mm_store_ps(lanes.state + 4 * r, lp[r]);
}

#endif

#if defined(KELTO_EIGHT_LANES)

KELTO_EIGHT_LANE_TARGET inline __m256 Halves(__m128 low, __m128 high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// _MM_TRANSPOSE4_PS on both halves of four registers at once.
KELTO_EIGHT_LANE_TARGET inline void TransposeHalves(__m256 (&v)[4])
{
    const __m256 low01 = _mm256_unpacklo_ps(v[0], v[1]);
    const __m256 low23 = _mm256_unpacklo_ps(v[2], v[3]);
    const __m256 high01 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 high23 = _mm256_unpackhi_ps(v[2], v[3]);
    v[0] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
    v[1] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
    v[2] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
    v[3] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2));
}

// SoftSaturateLanes with all eight lanes in one register: each lane the four-lane form's
// operations, so its values to the bit. Written once and built twice (below), so that where
// the processor has two-register permutes the saturation's lookup from every row is inlined
// rather than called.
template <bool Copies>
KELTO_EIGHT_LANE_TARGET __attribute__((always_inline)) inline void SoftSaturateLanes8Body(SoftLanes& lanes)
{
    // Lanes l and l + 4's numbers side by side, then turned over: the poles, scales, levels
    // and states of all eight.
    __m256 numbers[4];
    for (int l = 0; l < 4; ++l)
        numbers[l] = Halves(_mm_load_ps(lanes.numbers[l]), _mm_load_ps(lanes.numbers[l + 4]));
    TransposeHalves(numbers);
    const __m256 a = numbers[0];
    const __m256 b = _mm256_sub_ps(_mm256_set1_ps(1.0f), a);
    const __m256 a2 = _mm256_mul_ps(a, a);
    const __m256 powers[4] = {a, a2, _mm256_mul_ps(a2, a), _mm256_mul_ps(a2, a2)};
    const __m256 t = numbers[1];
    const __m256 k = _mm256_set1_ps(kSoftShaping);
    const __m256 gain = _mm256_mul_ps(_mm256_div_ps(_mm256_set1_ps(0.5f), _mm256_sqrt_ps(t)), numbers[2]);
    const __m256 tenth = _mm256_set1_ps(0.1f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 highShare = _mm256_set1_ps(0.11f);
    __m256 lp = numbers[3];
    for (int i = 0; i < kBlock; i += 4)
    {
        // Four samples of lanes l and l + 4 (the second load goes into the insert, which then
        // takes no shuffle), then the halves transposed: sample j of every lane in x[j]. Every
        // input is read before any output is written, as an output may be another lane's input.
        __m256 x[4];
        for (int l = 0; l < 4; ++l)
            x[l] = Halves(_mm_loadu_ps(lanes.in[l] + i), _mm_loadu_ps(lanes.in[l + 4] + i));
        TransposeHalves(x);
        for (int j = 0; j < 4; ++j)
            x[j] = _mm256_mul_ps(tenth, x[j]);
        __m256 share[4];
        share[0] = _mm256_mul_ps(b, x[0]);
        for (int j = 1; j < 4; ++j)
            share[j] = _mm256_add_ps(_mm256_mul_ps(a, share[j - 1]), _mm256_mul_ps(b, x[j]));
        __m256 previous = lp;
        __m256 h[4];
        __m256 s[4];
        for (int j = 0; j < 4; ++j)
        {
            const __m256 now = _mm256_add_ps(_mm256_mul_ps(powers[j], lp), share[j]);
            h[j] = _mm256_sub_ps(x[j], now);
            s[j] = _mm256_mul_ps(
                _mm256_mul_ps(_mm256_add_ps(now, _mm256_mul_ps(_mm256_sub_ps(now, previous), half)), t), k);
            previous = now;
        }
        lp = previous;
        // The table rows are chosen once for the four registers.
        FastTanhTogether8(s);
        __m256 y[4];
        for (int j = 0; j < 4; ++j)
            y[j] = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(highShare, h[j]), _mm256_mul_ps(tenth, s[j])), gain);
        // Back to each lane's four samples; the high half's extract is its store.
        TransposeHalves(y);
        for (int l = 0; l < 4; ++l)
        {
            const __m128 low = _mm256_castps256_ps128(y[l]);
            _mm_storeu_ps(lanes.out[l] + i, low);
            if constexpr (Copies)
                _mm_storeu_ps(lanes.copy[l] + i, low);
        }
        for (int l = 0; l < 4; ++l)
        {
            const __m128 high = _mm256_extractf128_ps(y[l], 1);
            _mm_storeu_ps(lanes.out[l + 4] + i, high);
            if constexpr (Copies)
                _mm_storeu_ps(lanes.copy[l + 4] + i, high);
        }
    }
    _mm256_store_ps(lanes.state, lp);
}

template <bool Copies>
KELTO_EIGHT_LANE_TARGET void SoftSaturateLanes8(SoftLanes& lanes)
{
    SoftSaturateLanes8Body<Copies>(lanes);
}

template <bool Copies>
KELTO_TWO_TABLE_PERMUTE_TARGET __attribute__((flatten)) void SoftSaturateLanes8TwoTables(SoftLanes& lanes)
{
    SoftSaturateLanes8Body<Copies>(lanes);
}

#endif

#if defined(__SSE2__)

// The lanes' block by the widest form that pays (four lanes or fewer take one four-lane
// register), then each lane's low-pass back where it is kept; the lanes are free again.
template <bool Copies>
void RenderSoftLanesFor(SoftLanes& lanes)
{
    if (lanes.used <= 4)
    {
        lanes.Fill(4);
        SoftSaturateLanes<1, Copies>(lanes);
        return;
    }
    lanes.Fill(SoftLanes::kLanes);
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors() && TwoTablePermutes())
        SoftSaturateLanes8TwoTables<Copies>(lanes);
    else if (EightLaneVectors())
        SoftSaturateLanes8<Copies>(lanes);
    else
        SoftSaturateLanes<2, Copies>(lanes);
#else
    SoftSaturateLanes<2, Copies>(lanes);
#endif
}

void RenderSoftLanes(SoftLanes& lanes)
{
    if (lanes.copies)
        RenderSoftLanesFor<true>(lanes);
    else
        RenderSoftLanesFor<false>(lanes);
    for (int l = 0; l < lanes.used; ++l)
        *lanes.lowPass[l] = *lanes.lowPassCopy[l] = FlushDenormal(lanes.state[l]);
    lanes.used = 0;
    lanes.copies = false;
}

#endif

// Types 0 and 1: a gentle low-pass splits the signal; the low part is shaped (soft
// saturation or the smoothed hard clipper), the high part added back clean.
void RenderSaturator(DistortionInstance& d, const float* const in[2], float* const out[2], bool clipper, float drive,
                     float level)
{
    const float t = clipper ? std::pow(2.0f * drive, 4.0f) * 0.3f + 0.015f : SoftSaturationScale(drive);
    const float k = clipper ? 3750.0f : kSoftShaping;
    const float a = d.lowPassPole;
    const float gain = clipper ? (0.1f / std::min(t, 0.1f)) * level : (0.5f / std::sqrt(t)) * level;
    if (!clipper)
    {
        // The low-pass steps four samples at a time: each of the four values is the state
        // before them times a power of the pole plus the inputs' share, so the chain from step
        // to step waits on one multiply and one add instead of four of each. Both channels run
        // side by side so that neither waits on the other; the saturation, which nothing
        // waits on, four samples at a time.
        alignas(16) float high[2][kBlock];
        alignas(16) float shaped[2][kBlock];
        const float b = 1.0f - a;
        const float a2 = a * a;
        const float powers[4] = {a, a2, a2 * a, a2 * a2};
        float lp[2] = {d.lowPass[0], d.lowPass[1]};
        for (int i = 0; i < kBlock; i += 4)
            for (int c = 0; c < 2; ++c)
            {
                float x[4];
                float share[4];
                for (int j = 0; j < 4; ++j)
                    x[j] = 0.1f * in[c][i + j];
                share[0] = b * x[0];
                for (int j = 1; j < 4; ++j)
                    share[j] = a * share[j - 1] + b * x[j];
                float previous = lp[c];
                for (int j = 0; j < 4; ++j)
                {
                    const float now = powers[j] * lp[c] + share[j];
                    high[c][i + j] = x[j] - now;
                    shaped[c][i + j] = (now + (now - previous) * 0.5f) * t * k;
                    previous = now;
                }
                lp[c] = previous;
            }
        for (int c = 0; c < 2; ++c)
        {
            SaturateBlock(high[c], shaped[c], gain, out[c]);
            d.lowPass[c] = FlushDenormal(lp[c]);
        }
        return;
    }
    for (int c = 0; c < 2; ++c)
    {
        float lp = d.lowPass[c];
        double p = d.previousClipInput[c];
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = 0.1f * in[c][i];
            const float previous = lp;
            lp = a * lp + (1.0f - a) * x;
            const float hp = x - lp;
            const float u = (lp + (lp - previous) * 0.5f) * t * k;
            double w;
            if (std::fabs(u - p) > 0.0001)
                w = (ClipIntegral(u) - ClipIntegral(p)) / (u - p);
            else if (std::fabs(u) > 1.0f || std::fabs(p) > 1.0)
                w = u > 0.0f ? 1.0 : (u < 0.0f ? -1.0 : 0.0);
            else
                w = 0.5 * (u + p);
            p = u;
            out[c][i] = (0.11f * hp + 0.08f * static_cast<float>(w)) * gain;
        }
        d.lowPass[c] = FlushDenormal(lp);
        d.previousClipInput[c] = static_cast<float>(p);
    }
}

// Type 2: the asymmetric stage at twice the rate, between a high-pass and a low-pass.
void RenderOversampled(DistortionInstance& d, const float* const in[2], float* const out[2], float drive, float level)
{
    const float g = std::pow(100.0f, drive);
    const float h = std::pow(9.0f, -drive);
    float up[kOversampled];
    for (int c = 0; c < 2; ++c)
    {
        Upsample2x(d.up[c], in[c], kBlock, up, 0.1f * g);
        DistortionBiquadState first = d.biquadStates[c][0];
        DistortionBiquadState second = d.biquadStates[c][1];
        for (float& x : up)
            x = FastTanh(Biquad(d.biquads[1], second, Biquad(d.biquads[0], first, Asymmetric(x))));
        for (DistortionBiquadState* s : {&first, &second})
        {
            s->y1 = FlushDenormal(s->y1);
            s->y2 = FlushDenormal(s->y2);
        }
        d.biquadStates[c][0] = first;
        d.biquadStates[c][1] = second;
        Downsample2x(d.down[c], up, kBlock, out[c], h * level);
    }
}

// Types 3 and up: the asymmetric stage at the plain rate, then a first-order 19 kHz low-pass.
void RenderPlain(DistortionInstance& d, const float* const in[2], float* const out[2], float drive, float level)
{
    const float g = 0.1f * std::pow(100.0f, drive);
    const float h = std::pow(9.0f, -drive) * level;
    const float c = d.smoothing;
    const float feed = c / (1.0f + c);
    const float back = (c - 1.0f) / (1.0f + c);
    for (int ch = 0; ch < 2; ++ch)
    {
        float previous = d.previousShaped[ch];
        float lp = d.shapedLowPass[ch];
        for (int i = 0; i < kBlock; ++i)
        {
            const float s = Asymmetric(g * in[ch][i]);
            lp = (s + previous) * feed - back * lp;
            previous = s;
            out[ch][i] = FastTanh(lp) * h;
        }
        d.previousShaped[ch] = FlushDenormal(previous);
        d.shapedLowPass[ch] = FlushDenormal(lp);
    }
}

} // namespace

const DistortionBiquad* DistortionModule::BiquadsForRate(int rateCode)
{
    return kBiquads[rateCode >= 0 && rateCode < kRateRows ? rateCode : 0];
}

void DistortionModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    DistortionInstance& d = AsDistortion(instance);
    const double fs = SampleRateOf(owner);
    d.levelNow = 1.0f;
    d.lowPassPole = static_cast<float>(std::pow(900.0, -14400.0 / fs));
    d.smoothing = static_cast<float>(std::tan(3.14159265358979 * 19000.0 / fs));
    std::memset(d.lowPass, 0, sizeof(d.lowPass));
    std::memset(d.previousClipInput, 0, sizeof(d.previousClipInput));
    std::memset(d.biquadStates, 0, sizeof(d.biquadStates));
    for (int c = 0; c < 2; ++c)
    {
        ClearOversamplingFilter(d.up[c]);
        ClearOversamplingFilter(d.down[c]);
    }
    std::memset(d.previousShaped, 0, sizeof(d.previousShaped));
    std::memset(d.shapedLowPass, 0, sizeof(d.shapedLowPass));
    const DistortionBiquad* rows = BiquadsForRate(owner != nullptr ? owner->rateCode : 0);
    d.biquads[0] = rows[0];
    d.biquads[1] = rows[1];
}

void DistortionModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts)
{
    ProcessEffectInGraph<DistortionModule>(instance, connections, buffers, inputCounts);
}

namespace {

// The block's start: false (nothing rendered) without both outputs, else the level moves a
// step and the type and drive are read.
bool BeginDistortionBlock(ModuleInstance* instance, std::int32_t& type, float& drive)
{
    DistortionInstance& d = AsDistortion(instance);
    if (!RequireOutputs(instance, OutputsOf(instance), 49))
        return false;
    const auto& r = *reinterpret_cast<const DistortionRecord*>(instance->parameters);
    d.levelNow += (SafeClamp(r.level, 0.0f, kLevelTop) - d.levelNow) * 0.25f;
    d.levelNow = FlushDenormal(d.levelNow);
    drive = UnitValue(r.drive);
    type = r.type;
    return true;
}

void RenderDistortionBlock(DistortionInstance& d, const EffectInputPair& inputs, std::int32_t type, float drive)
{
    EffectBlocks blocks;
    const float* const in[2] = {inputs.left, inputs.right};
    float* const out[2] = {blocks.left, blocks.right};
    if (type <= 1)
        RenderSaturator(d, in, out, type == 1, drive, d.levelNow);
    else if (type == 2)
        RenderOversampled(d, in, out, drive, d.levelNow);
    else
        RenderPlain(d, in, out, drive, d.levelNow);
    blocks.WriteTo(d.outputs);
}

} // namespace

void DistortionModule::ProcessEffects(ModuleInstance* const* instances, const EffectInputPair* inputs, int count)
{
    // The soft saturators eight lanes at a time, a lane for each channel or one for both where
    // they are the same (checked every block); the other types one by one.
#if defined(__SSE2__)
    SoftLanes lanes;
#endif
    for (int n = 0; n < count; ++n)
    {
        std::int32_t type = 0;
        float drive = 0.0f;
        if (!BeginDistortionBlock(instances[n], type, drive))
            continue;
        DistortionInstance& d = AsDistortion(instances[n]);
#if defined(__SSE2__)
        if (type <= 0)
        {
            const float scale = SoftSaturationScale(drive);
            float* const left = d.outputs[0]->data;
            float* const right = d.outputs[1]->data;
            float* const states = d.lowPass;
            const bool mono = SameBits(states[0], states[1]) && SameSampleBits(inputs[n].left, inputs[n].right);
            if (lanes.used + (mono ? 1 : 2) > SoftLanes::kLanes)
                RenderSoftLanes(lanes);
            if (mono)
            {
                lanes.Add(inputs[n].left, left, right, &states[0], &states[1], scale, d.levelNow, d.lowPassPole);
                lanes.copies = true;
            }
            else
            {
                lanes.Add(inputs[n].left, left, left, &states[0], &states[0], scale, d.levelNow, d.lowPassPole);
                lanes.Add(inputs[n].right, right, right, &states[1], &states[1], scale, d.levelNow, d.lowPassPole);
            }
            if (lanes.used == SoftLanes::kLanes)
                RenderSoftLanes(lanes);
            continue;
        }
#endif
        RenderDistortionBlock(d, inputs[n], type, drive);
    }
#if defined(__SSE2__)
    if (lanes.used > 0)
        RenderSoftLanes(lanes);
#endif
}

void DistortionModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                     std::uint32_t)
{
    std::int32_t type = 0;
    float drive = 0.0f;
    if (BeginDistortionBlock(instance, type, drive))
        RenderDistortionBlock(AsDistortion(instance), inputs, type, drive);
}


void DistortionModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                    std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                    KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyDistortionParameter(stored, parameter, report, *static_cast<DistortionRecord*>(record), false);
}

void DistortionModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<DistortionRecord*>(record);
    // The type before setting 17, which follows it.
    for (const int parameter : {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
        ApplyDistortionParameter(in.Word(parameter), parameter, ignored, r, true);
}

} // namespace Morvane::Kelto
