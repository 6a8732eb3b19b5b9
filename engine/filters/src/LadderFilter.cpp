#include "engine/filters/LadderFilter.h"

#include "OnAmount.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include "engine/filters/VectorMath.h"
#endif

namespace Morvane::Kelto {

const float kLadderTypeMix[kLadderTypeCount][5] = {
    {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},   // two-pole low-pass
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},   // four-pole low-pass
    {0.0f, 2.0f, -3.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 4.0f, -8.0f, 4.0f},
    {1.0f, -2.0f, 1.0f, 0.0f, 0.0f},  // two-pole high-pass
    {1.0f, -4.0f, 6.0f, -4.0f, 1.0f}, // four-pole high-pass
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, -1.0f, 0.0f, 0.0f},
};

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kCutoffSmoothing = 0.04036965f;
constexpr float kSlowCutoffSmoothing = 0.96f;
constexpr float kModulationSmoothing = 0.95f;
constexpr float kDriftRate = 8.042478f; // 2 pi x 1.28 radians per second of blocks
constexpr float kResonanceBlockSmoothing = 0.9443697f;
constexpr float kResonanceSampleSmoothing = 0.05f;
constexpr float kResonanceMin = 0.001f;
constexpr float kResonanceMax = 2.5f;
constexpr float kCutoffMinHz = 5.0f;
constexpr float kCutoffMaxHz = 13000.0f;
constexpr float kFeedbackGain = 0.9f;
// Each stage averages the current and previous input (a zero near Nyquist) before its pole.
constexpr float kStageCurrent = 0.7692308f;
constexpr float kStagePrevious = 0.23076923f;

constexpr int kSaturationEntries = 50;
constexpr float kSaturationTop = 48.99999f;

// tanh(i / 10), read with linear interpolation at 10 x |u|.
const std::array<float, kSaturationEntries> kSaturation = [] {
    std::array<float, kSaturationEntries> table{};
    for (int i = 0; i < kSaturationEntries; ++i)
        table[i] = static_cast<float>(std::tanh(i / 10.0));
    return table;
}();

inline float SaturateFromTable(float u)
{
    float v = std::fabs(10.0f * u);
    if (!(v < kSaturationTop)) // also catches a NaN, which must not index the table
        v = kSaturationTop;
    const int i = static_cast<int>(v);
    const float f = v - static_cast<float>(i);
    const float t = kSaturation[i] + f * (kSaturation[i + 1] - kSaturation[i]);
    return u < 0.0f ? -t : t;
}

// SaturateFromTable with the sign and the step to the next entry looked up with the entry:
// rows 0-49 for u >= 0 (and NaN), rows 50-99 negated. -(a + f b) = -a + f (-b) to the bit, so
// the result is SaturateFromTable's, with a subtraction and the sign choice off the
// sample-to-sample path.
struct SignedSaturationTable
{
    std::array<float, 2 * kSaturationEntries> base;
    std::array<float, 2 * kSaturationEntries> step;
};

const SignedSaturationTable kSignedSaturation = [] {
    SignedSaturationTable t{};
    for (int i = 0; i < kSaturationEntries; ++i)
    {
        const float step = i + 1 < kSaturationEntries ? kSaturation[i + 1] - kSaturation[i] : 0.0f;
        t.base[i] = kSaturation[i];
        t.step[i] = step;
        t.base[kSaturationEntries + i] = -kSaturation[i];
        t.step[kSaturationEntries + i] = -step;
    }
    return t;
}();

inline float SaturateFromSignedTable(float u)
{
    float v = std::fabs(10.0f * u);
    if (!(v < kSaturationTop))
        v = kSaturationTop;
    const int whole = static_cast<int>(v);
    const float f = v - static_cast<float>(whole);
    const int row = whole + (u < 0.0f ? kSaturationEntries : 0);
    return kSignedSaturation.base[row] + f * kSignedSaturation.step[row];
}

// The tuning polynomial: coefficient of the one-pole stages for w = 2 pi fc T.
inline float TuningCoefficient(float fc, float samplePeriod)
{
    const float w = kTwoPi * fc * samplePeriod;
    const float w2 = w * w;
    return 0.9892f * w - 0.4342f * w2 + 0.1381f * w2 * w - 0.0202f * w2 * w2;
}

inline float ResonanceCompensation(float fc) { return 1.8f - 0.00005625f * fc; }

// Four one-pole stages on the saturated input s; returns the type mix.
inline float RunStages(LadderChannelState& ch, float s, float g, const float* mix)
{
    const float y1 = ch.stage[0] + (kStageCurrent * s + kStagePrevious * ch.previous[0] - ch.stage[0]) * g;
    const float y2 = ch.stage[1] + (kStageCurrent * y1 + kStagePrevious * ch.previous[1] - ch.stage[1]) * g;
    const float y3 = ch.stage[2] + (kStageCurrent * y2 + kStagePrevious * ch.previous[2] - ch.stage[2]) * g;
    const float y4 = ch.stage[3] + (kStageCurrent * y3 + kStagePrevious * ch.previous[3] - ch.stage[3]) * g;
    ch.previous[0] = s;
    ch.previous[1] = y1;
    ch.previous[2] = y2;
    ch.previous[3] = y3;
    ch.stage[0] = y1;
    ch.stage[1] = y2;
    ch.stage[2] = y3;
    ch.stage[3] = y4;
    ch.feedback = kFeedbackGain * y4;
    return mix[0] * s + mix[1] * y1 + mix[2] * y2 + mix[3] * y3 + mix[4] * y4;
}

// One stereo-ladder sample of one channel: halved input, table saturation, level and
// crossfade to the dry (halved) input by the on amount.
inline float StereoSample(LadderChannelState& ch, float input, float rk, float g, const float* mix,
                          float level, float on)
{
    const float x = 0.5f * input;
    const float u = x - rk * ch.feedback;
    const float s = SaturateFromTable(u);
    return RunStages(ch, s, g, mix) * level * on + x * (1.0f - on);
}

// StereoSample with the stages waiting on the saturator once: each stage's new value is its
// share of the old stages plus the saturated input times a power of the stage coefficient,
// so the path from one sample's feedback to the next is a multiply and an add instead of
// four stages one after another.
template <float (*Saturate)(float)>
inline float StereoSampleShort(LadderChannelState& ch, float input, float rk, float g, const float* mix,
                               float level, float on)
{
    const float x = 0.5f * input;
    const float u = x - rk * ch.feedback;
    const float cg = kStageCurrent * g;
    const float cg2 = cg * cg;
    const float powers[4] = {cg, cg2, cg2 * cg, cg2 * cg2};
    float share[4];
    float before = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        share[k] = ch.stage[k] + (kStagePrevious * ch.previous[k] - ch.stage[k]) * g + cg * before;
        before = share[k];
    }
    const float s = Saturate(u);
    float y[4];
    for (int k = 0; k < 4; ++k)
        y[k] = share[k] + powers[k] * s;
    ch.previous[0] = s;
    for (int k = 1; k < 4; ++k)
        ch.previous[k] = y[k - 1];
    for (int k = 0; k < 4; ++k)
        ch.stage[k] = y[k];
    ch.feedback = kFeedbackGain * y[3];
    const float filtered = mix[0] * s + mix[1] * y[0] + mix[2] * y[1] + mix[3] * y[2] + mix[4] * y[3];
    return filtered * level * on + x * (1.0f - on);
}

inline const float* TypeMix(std::int32_t type)
{
    return kLadderTypeMix[std::clamp<std::int32_t>(type, 0, kLadderTypeCount - 1)];
}

} // namespace

void InitStereoLadderState(StereoLadderState& state, float cutoffHz, float resonance, bool warm)
{
    if (!warm)
        std::memset(&state, 0, sizeof(state));
    state.cutoff = cutoffHz;
    state.resonance = resonance;
    state.onAmount = 1.0f;
    state.resetPending = 1.0f;
}

namespace {

#if defined(__SSE2__)

// StereoSampleShort<SaturateFromSignedTable> for both channels at once, left in lane 0 and
// right in lane 1: each lane's arithmetic in the same order, so the same bits. One register
// per state value instead of two keeps the block's values out of memory.
struct PairedChannels
{
    __m128 previous[4];
    __m128 stage[4];
    __m128 feedback;

    PairedChannels(const LadderChannelState& l, const LadderChannelState& r)
    {
        for (int k = 0; k < 4; ++k)
        {
            previous[k] = _mm_setr_ps(l.previous[k], r.previous[k], 0.0f, 0.0f);
            stage[k] = _mm_setr_ps(l.stage[k], r.stage[k], 0.0f, 0.0f);
        }
        feedback = _mm_setr_ps(l.feedback, r.feedback, 0.0f, 0.0f);
    }

    void StoreTo(LadderChannelState& l, LadderChannelState& r) const
    {
        const auto lanes = [](__m128 v, float& a, float& b) {
            a = _mm_cvtss_f32(v);
            b = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        };
        for (int k = 0; k < 4; ++k)
        {
            lanes(previous[k], l.previous[k], r.previous[k]);
            lanes(stage[k], l.stage[k], r.stage[k]);
        }
        lanes(feedback, l.feedback, r.feedback);
    }
};

// The chain from one sample's feedback to the next runs through here, so the work is
// arranged to keep it short: the hold at the top is off the chain (the whole part is
// converted from the magnitude as it is and held at the top row in an integer register, a
// comparison beside the conversion puts the top's fraction in where the magnitude is at the
// top or above it or a NaN), the row index needs no sign extension, and the sign picks the
// half of the table the row is read from beside the index work instead of adding to it.
inline __m128 SaturatePairFromSignedTable(__m128 u)
{
    constexpr std::uint32_t kTopRow = static_cast<std::uint32_t>(kSaturationTop);
    constexpr float kTopFraction = kSaturationTop - static_cast<float>(kTopRow);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 v = _mm_and_ps(_mm_mul_ps(_mm_set1_ps(10.0f), u), magnitude);
    // Beyond the integers' range (and for a NaN) the conversion gives 2^31, which the hold
    // takes to the top row as well.
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 below = _mm_cmplt_ps(v, _mm_set1_ps(kSaturationTop));
    const __m128 f = _mm_or_ps(_mm_and_ps(below, _mm_sub_ps(v, _mm_cvtepi32_ps(whole))),
                               _mm_andnot_ps(below, _mm_set1_ps(kTopFraction)));
    const unsigned negative = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(u, _mm_setzero_ps())));
    const std::size_t half0 = (negative & 1u) != 0 ? kSaturationEntries : 0;
    const std::size_t half1 = (negative & 2u) != 0 ? kSaturationEntries : 0;
    const float* base0 = kSignedSaturation.base.data() + half0;
    const float* base1 = kSignedSaturation.base.data() + half1;
    const float* step0 = kSignedSaturation.step.data() + half0;
    const float* step1 = kSignedSaturation.step.data() + half1;
    // Kept as pointers of their own, so that the loads add the index in their addressing
    // instead of an addition on the chain.
    asm("" : "+r"(base0), "+r"(base1), "+r"(step0), "+r"(step1));
    const auto r0 = std::min(static_cast<std::uint32_t>(_mm_cvtsi128_si32(whole)), kTopRow);
    const auto r1 = std::min(
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(whole, _MM_SHUFFLE(1, 1, 1, 1)))), kTopRow);
    const __m128 base = _mm_unpacklo_ps(_mm_load_ss(base0 + r0), _mm_load_ss(base1 + r1));
    const __m128 step = _mm_unpacklo_ps(_mm_load_ss(step0 + r0), _mm_load_ss(step1 + r1));
    return _mm_add_ps(base, _mm_mul_ps(f, step));
}

// One sample of both channels; returns [left, right, -, -].
template <class Saturate>
inline __m128 StereoPairShort(PairedChannels& ch, __m128 input, float rk, float g, const float* mix, float level,
                              float on, const Saturate& saturate)
{
    const __m128 x = _mm_mul_ps(_mm_set1_ps(0.5f), input);
    const __m128 u = _mm_sub_ps(x, _mm_mul_ps(_mm_set1_ps(rk), ch.feedback));
    const float cg = kStageCurrent * g;
    const float cg2 = cg * cg;
    const __m128 powers[4] = {_mm_set1_ps(cg), _mm_set1_ps(cg2), _mm_set1_ps(cg2 * cg), _mm_set1_ps(cg2 * cg2)};
    const __m128 gv = _mm_set1_ps(g);
    const __m128 cgv = _mm_set1_ps(cg);
    const __m128 previousWeight = _mm_set1_ps(kStagePrevious);
    __m128 share[4];
    __m128 before = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k)
    {
        const __m128 own = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(previousWeight, ch.previous[k]), ch.stage[k]), gv);
        share[k] = _mm_add_ps(_mm_add_ps(ch.stage[k], own), _mm_mul_ps(cgv, before));
        before = share[k];
    }
    const __m128 s = saturate(u);
    __m128 y[4];
    for (int k = 0; k < 4; ++k)
        y[k] = _mm_add_ps(share[k], _mm_mul_ps(powers[k], s));
    ch.previous[0] = s;
    for (int k = 1; k < 4; ++k)
        ch.previous[k] = y[k - 1];
    for (int k = 0; k < 4; ++k)
        ch.stage[k] = y[k];
    ch.feedback = _mm_mul_ps(_mm_set1_ps(kFeedbackGain), y[3]);
    __m128 filtered = _mm_mul_ps(_mm_set1_ps(mix[0]), s);
    for (int k = 0; k < 4; ++k)
        filtered = _mm_add_ps(filtered, _mm_mul_ps(_mm_set1_ps(mix[k + 1]), y[k]));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(filtered, _mm_set1_ps(level)), _mm_set1_ps(on)),
                      _mm_mul_ps(x, _mm_set1_ps(1.0f - on)));
}

// The per-sample ramps of a block: the on amount, the resonance and the stage coefficient.
struct PairedRamps
{
    float on;
    float r;
    float g;
};

// The channels and ramps are taken into locals and handed back at the end: through the
// references they would go to memory every sample, as the outputs might overlap them.
template <class Saturate>
inline void RunPairedBlock(PairedChannels& channels, PairedRamps& ramps, const StereoLadderInputs& inputs,
                           bool bypass, float sampleTarget, float k, float gStep, const float* mix, float* outLeft,
                           float* outRight, const Saturate& saturate)
{
    PairedChannels pair = channels;
    float on = ramps.on;
    float r = ramps.r;
    float g = ramps.g;
    for (int i = 0; i < kLadderBlockSamples; ++i)
    {
        StepOnAmount(on, bypass);
        r += (sampleTarget - r) * kResonanceSampleSmoothing;
        const __m128 in = _mm_unpacklo_ps(_mm_load_ss(inputs.left + i), _mm_load_ss(inputs.right + i));
        const __m128 out = StereoPairShort(pair, in, r * k, g, mix, inputs.level, on, saturate);
        _mm_store_ss(outLeft + i, out);
        _mm_store_ss(outRight + i, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
        g += gStep;
    }
    channels = pair;
    ramps = {on, r, g};
}

struct SaturatePairFromMemory
{
    __m128 operator()(__m128 u) const { return SaturatePairFromSignedTable(u); }
};

#if defined(KELTO_EIGHT_LANES)

// SaturatePairFromSignedTable with the rows taken by permutes from registers: a load's
// latency and the move of each lane's index to an integer register leave the chain from one
// sample's feedback to the next. The positive rows only (the sign goes on by an exclusive or,
// which negates to the bit as the table's negative rows do). The rows come in groups of
// sixteen, each group's pick made from the magnitude beside the conversion; the last group
// is the top row throughout, which also takes a magnitude past the integers' range or a NaN
// (the conversion's 2^31) there.
struct SaturatePairByPermutes
{
    static constexpr std::uint32_t kTopRow = static_cast<std::uint32_t>(kSaturationTop);
    static_assert(kTopRow == 48, "three groups of sixteen rows below the top one");

    // Rows 16j .. 16j + 15 of group j in table[2j] and table[2j + 1]; the top row alone.
    __m256 base[6];
    __m256 step[6];
    __m128 topBase;
    __m128 topStep;

    KELTO_TWO_TABLE_PERMUTE_TARGET SaturatePairByPermutes()
    {
        for (int j = 0; j < 6; ++j)
        {
            base[j] = _mm256_loadu_ps(kSignedSaturation.base.data() + 8 * j);
            step[j] = _mm256_loadu_ps(kSignedSaturation.step.data() + 8 * j);
        }
        topBase = _mm_set1_ps(kSignedSaturation.base[kTopRow]);
        topStep = _mm_set1_ps(kSignedSaturation.step[kTopRow]);
    }

    KELTO_TWO_TABLE_PERMUTE_TARGET static __m128 Row(const __m256 (&t)[6], __m128 top, __m256i row, __mmask8 from16,
                                                     __mmask8 from32, __mmask8 from48)
    {
        const __m128 low = _mm256_castps256_ps128(_mm256_mask_blend_ps(
            from16, _mm256_permutex2var_ps(t[0], row, t[1]), _mm256_permutex2var_ps(t[2], row, t[3])));
        const __m128 high =
            _mm_mask_blend_ps(from48, _mm256_castps256_ps128(_mm256_permutex2var_ps(t[4], row, t[5])), top);
        return _mm_mask_blend_ps(from32, low, high);
    }

    KELTO_TWO_TABLE_PERMUTE_TARGET __m128 operator()(__m128 u) const
    {
        const __m128 v = _mm_and_ps(_mm_mul_ps(_mm_set1_ps(10.0f), u), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        const __m256i row = _mm256_zextsi128_si256(_mm_cvttps_epi32(v));
        // A NaN counts as at or above every group's start.
        const __mmask8 from16 = _mm_cmp_ps_mask(v, _mm_set1_ps(16.0f), _CMP_NLT_UQ);
        const __mmask8 from32 = _mm_cmp_ps_mask(v, _mm_set1_ps(32.0f), _CMP_NLT_UQ);
        const __mmask8 from48 = _mm_cmp_ps_mask(v, _mm_set1_ps(48.0f), _CMP_NLT_UQ);
        // At the top or above it, or a NaN: the top's fraction.
        const __mmask8 below = _mm_cmp_ps_mask(v, _mm_set1_ps(kSaturationTop), _CMP_LT_OQ);
        constexpr float kTopFraction = kSaturationTop - static_cast<float>(kTopRow);
        const __m128 f =
            _mm_mask_sub_ps(_mm_set1_ps(kTopFraction), below, v, _mm_cvtepi32_ps(_mm256_castsi256_si128(row)));
        const __m128 sign = _mm_and_ps(_mm_cmplt_ps(u, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
        // The step first: the product waits on it, the base only for the sum after it (the
        // permutes take turns on one port).
        const __m128 st = Row(step, topStep, row, from16, from32, from48);
        const __m128 b = _mm_xor_ps(Row(base, topBase, row, from16, from32, from48), sign);
        // f (-s) = -(f s) to the bit: the sign on the fraction, which is ready first.
        return _mm_add_ps(b, _mm_mul_ps(_mm_xor_ps(f, sign), st));
    }
};

KELTO_TWO_TABLE_PERMUTE_TARGET __attribute__((flatten)) void RunPairedBlockByPermutes(
    PairedChannels& pair, PairedRamps& ramps, const StereoLadderInputs& inputs, bool bypass, float sampleTarget,
    float k, float gStep, const float* mix, float* outLeft, float* outRight)
{
    const SaturatePairByPermutes saturate;
    RunPairedBlock(pair, ramps, inputs, bypass, sampleTarget, k, gStep, mix, outLeft, outRight, saturate);
}

#endif

#endif

enum class LadderForm
{
    Stages,            // the stages one after another
    SharedStages,      // StereoSampleShort on the plain table
    SharedStagesSigned // StereoSampleShort on the signed table
};

template <LadderForm Form>
void RenderStereoLadderForm(StereoLadderState& state, const StereoLadderSettings& settings,
                            const StereoLadderInputs& inputs, float* outLeft, float* outRight)
{
    const auto sample = [](LadderChannelState& ch, float input, float rk, float g, const float* mix, float level,
                           float on) {
        if constexpr (Form == LadderForm::SharedStagesSigned)
            return StereoSampleShort<SaturateFromSignedTable>(ch, input, rk, g, mix, level, on);
        else if constexpr (Form == LadderForm::SharedStages)
            return StereoSampleShort<SaturateFromTable>(ch, input, rk, g, mix, level, on);
        else
            return StereoSample(ch, input, rk, g, mix, level, on);
    };
    const float period = settings.samplePeriod;

    state.cutoff += (settings.cutoffHz - state.cutoff) * kCutoffSmoothing;
    state.driftPhase += kDriftRate * period;
    state.driftPhase -= kTwoPi * std::trunc(state.driftPhase * 0.15915494f);
    state.slowCutoff -= (state.slowCutoff - state.cutoff) * kSlowCutoffSmoothing;
    state.modulation -= (state.modulation - inputs.cutoffModulation) * kModulationSmoothing;
    if (state.resetPending != 0.0f)
    {
        state.slowCutoff = state.cutoff;
        state.modulation = inputs.cutoffModulation;
    }

    float fc = settings.ratio(192.0f * state.modulation) * state.slowCutoff + 0.2f * state.driftPhase;
    fc = std::clamp(fc, kCutoffMinHz, kCutoffMaxHz);

    const float target = settings.resonance + 4.0f * inputs.resonanceModulation;
    state.resonance -= (state.resonance - target) * kResonanceBlockSmoothing;
    state.resonance = std::clamp(state.resonance, kResonanceMin, kResonanceMax);
    // The per-sample smoothing heads for the clamped target, so the resonance stays within
    // the range the feedback is tuned for even while the modulation overshoots it.
    const float sampleTarget = std::clamp(target, kResonanceMin, kResonanceMax);

    const float k = ResonanceCompensation(fc);
    const float gNew = TuningCoefficient(fc, period);
    float g = state.previousCoefficient;
    const float gStep = (gNew - g) * (1.0f / kLadderBlockSamples);
    state.previousCoefficient = gNew;

    const float* mix = TypeMix(settings.type);
    const bool bypass = settings.bypass != 0;
    const float level = inputs.level;
    float on = state.onAmount;

    if (outLeft && outRight)
    {
        // The channels run in locals: in the state they would go through memory every sample,
        // as the outputs might overlap them.
        LadderChannelState left = state.channel[0];
        LadderChannelState right = state.channel[1];
        float r = state.resonance;
#if defined(__SSE2__)
        if constexpr (Form == LadderForm::SharedStagesSigned)
        {
            PairedChannels pair(left, right);
            PairedRamps ramps{on, r, g};
#if defined(KELTO_EIGHT_LANES)
            if (EightLaneVectors() && TwoTablePermutes())
                RunPairedBlockByPermutes(pair, ramps, inputs, bypass, sampleTarget, k, gStep, mix, outLeft, outRight);
            else
#endif
                RunPairedBlock(pair, ramps, inputs, bypass, sampleTarget, k, gStep, mix, outLeft, outRight,
                               SaturatePairFromMemory{});
            on = ramps.on;
            r = ramps.r;
            g = ramps.g;
            pair.StoreTo(left, right);
        }
        else
#endif
        for (int i = 0; i < kLadderBlockSamples; ++i)
        {
            StepOnAmount(on, bypass);
            r += (sampleTarget - r) * kResonanceSampleSmoothing;
            const float rk = r * k;
            outLeft[i] = sample(left, inputs.left[i], rk, g, mix, level, on);
            outRight[i] = sample(right, inputs.right[i], rk, g, mix, level, on);
            g += gStep;
        }
        state.resonance = r;
        state.channel[0] = left;
        state.channel[1] = right;
    }
    else if (outLeft || outRight)
    {
        const int c = outLeft ? 0 : 1;
        LadderChannelState ch = state.channel[c];
        const float* in = c == 0 ? inputs.left : inputs.right;
        float* out = c == 0 ? outLeft : outRight;
        const float rk = state.resonance * k;
        for (int i = 0; i < kLadderBlockSamples; ++i)
        {
            if (!bypass)
                on += (1.0f - on) * kOnAmountStep;
            else
                on -= on * kOnAmountStep;
            out[i] = sample(ch, in[i], rk, g, mix, level, on);
            g += gStep;
        }
        state.channel[c] = ch;
    }

    state.onAmount = on;
    state.resetPending = 0.0f;
}

} // namespace

void RenderStereoLadder(StereoLadderState& state, const StereoLadderSettings& settings,
                        const StereoLadderInputs& inputs, float* outLeft, float* outRight)
{
    RenderStereoLadderForm<LadderForm::SharedStagesSigned>(state, settings, inputs, outLeft, outRight);
}

void RenderStereoLadderSharedStages(StereoLadderState& state, const StereoLadderSettings& settings,
                                    const StereoLadderInputs& inputs, float* outLeft, float* outRight)
{
    RenderStereoLadderForm<LadderForm::SharedStages>(state, settings, inputs, outLeft, outRight);
}

void RenderStereoLadderReference(StereoLadderState& state, const StereoLadderSettings& settings,
                                 const StereoLadderInputs& inputs, float* outLeft, float* outRight)
{
    RenderStereoLadderForm<LadderForm::Stages>(state, settings, inputs, outLeft, outRight);
}

void InitDualLadderState(DualLadderState& state, const float cutoffHz[2], const float resonance[2], bool warm)
{
    if (!warm)
        std::memset(&state, 0, sizeof(state));
    for (int f = 0; f < 2; ++f)
    {
        state.cutoff[f] = cutoffHz[f];
        state.resonance[f] = resonance[f];
    }
}

namespace {

// The per-block part of the dual ladder shared by both forms: smoothed cutoffs and
// resonances, the feedback amounts, the coefficient ramps and the type mixes.
struct DualBlockCoefficients
{
    float rk[2];
    float g[2];
    float gStep[2];
    const float* mix[2];
};

// Worked out before the eight-lane forms start, never from inside them: scalar code called
// from there would run with the wide registers' upper halves in use, which stalls the
// processor far longer than the work itself takes.
inline DualBlockCoefficients PrepareDualBlock(DualLadderState& state, const DualLadderSettings& settings)
{
    DualBlockCoefficients c;
    for (int f = 0; f < 2; ++f)
    {
        state.cutoff[f] += (settings.cutoffHz[f] - state.cutoff[f]) * kCutoffSmoothing;
        const float fc = std::clamp(state.cutoff[f], kCutoffMinHz, kCutoffMaxHz);

        state.resonance[f] -= (state.resonance[f] - settings.resonance[f]) * kResonanceBlockSmoothing;
        state.resonance[f] = std::clamp(state.resonance[f], kResonanceMin, kResonanceMax);

        c.rk[f] = state.resonance[f] * ResonanceCompensation(fc);
        const float gNew = TuningCoefficient(fc, settings.samplePeriod);
        c.g[f] = state.previousCoefficient[f];
        c.gStep[f] = (gNew - c.g[f]) * (1.0f / kLadderBlockSamples);
        state.previousCoefficient[f] = gNew;
        c.mix[f] = TypeMix(settings.type[f]);
    }
    return c;
}

} // namespace

void RenderDualLadderScalar(DualLadderState& state, const DualLadderSettings& settings,
                            const float (*frames)[kDualLadderLanes])
{
    DualBlockCoefficients c = PrepareDualBlock(state, settings);
    for (int i = 0; i < kLadderBlockSamples; ++i)
    {
        for (int l = 0; l < kDualLadderLanes; ++l)
        {
            const int f = l >> 1;
            LadderChannelState& ch = state.lane[l];
            const float x = frames[i][l];
            const float s = std::tanh(x - c.rk[f] * ch.feedback);
            state.outputs[l][i] = RunStages(ch, s, c.g[f], c.mix[f]);
        }
        c.g[0] += c.gStep[0];
        c.g[1] += c.gStep[1];
    }
}

#if defined(__SSE2__)

namespace {

// The four lanes side by side in one register per quantity; the arithmetic is the scalar
// form's, lane for lane, with the tanh above.
void RenderDualLadderLanes(DualLadderState& state, const DualBlockCoefficients& c,
                           const float (*frames)[kDualLadderLanes])
{
    auto laneVector = [&](auto get) { return _mm_setr_ps(get(0), get(1), get(2), get(3)); };
    __m128 previous[4];
    __m128 stage[4];
    for (int k = 0; k < 4; ++k)
    {
        previous[k] = laneVector([&](int l) { return state.lane[l].previous[k]; });
        stage[k] = laneVector([&](int l) { return state.lane[l].stage[k]; });
    }
    __m128 feedback = laneVector([&](int l) { return state.lane[l].feedback; });
    const __m128 rk = _mm_setr_ps(c.rk[0], c.rk[0], c.rk[1], c.rk[1]);
    __m128 g = _mm_setr_ps(c.g[0], c.g[0], c.g[1], c.g[1]);
    const __m128 gStep = _mm_setr_ps(c.gStep[0], c.gStep[0], c.gStep[1], c.gStep[1]);
    __m128 mix[5];
    for (int m = 0; m < 5; ++m)
        mix[m] = _mm_setr_ps(c.mix[0][m], c.mix[0][m], c.mix[1][m], c.mix[1][m]);
    const __m128 current = _mm_set1_ps(kStageCurrent);
    const __m128 prior = _mm_set1_ps(kStagePrevious);
    const __m128 feedbackGain = _mm_set1_ps(kFeedbackGain);

    for (int i = 0; i < kLadderBlockSamples; i += 4)
    {
        __m128 out[4];
        for (int j = 0; j < 4; ++j)
        {
            const __m128 x = _mm_loadu_ps(frames[i + j]);
            const __m128 s = Tanh4(_mm_sub_ps(x, _mm_mul_ps(rk, feedback)));
            __m128 in = s;
            __m128 y[4];
            for (int k = 0; k < 4; ++k)
            {
                const __m128 drive =
                    _mm_sub_ps(_mm_add_ps(_mm_mul_ps(current, in), _mm_mul_ps(prior, previous[k])), stage[k]);
                y[k] = _mm_add_ps(stage[k], _mm_mul_ps(drive, g));
                previous[k] = in;
                stage[k] = y[k];
                in = y[k];
            }
            feedback = _mm_mul_ps(feedbackGain, y[3]);
            __m128 o = _mm_mul_ps(mix[0], s);
            o = _mm_add_ps(o, _mm_mul_ps(mix[1], y[0]));
            o = _mm_add_ps(o, _mm_mul_ps(mix[2], y[1]));
            o = _mm_add_ps(o, _mm_mul_ps(mix[3], y[2]));
            out[j] = _mm_add_ps(o, _mm_mul_ps(mix[4], y[3]));
            g = _mm_add_ps(g, gStep);
        }
        // Four samples of four lanes become four lanes of four samples.
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
        for (int l = 0; l < 4; ++l)
            _mm_storeu_ps(&state.outputs[l][i], out[l]);
    }

    alignas(16) float lanes[4];
    for (int k = 0; k < 4; ++k)
    {
        _mm_store_ps(lanes, previous[k]);
        for (int l = 0; l < 4; ++l)
            state.lane[l].previous[k] = lanes[l];
        _mm_store_ps(lanes, stage[k]);
        for (int l = 0; l < 4; ++l)
            state.lane[l].stage[k] = lanes[l];
    }
    _mm_store_ps(lanes, feedback);
    for (int l = 0; l < 4; ++l)
        state.lane[l].feedback = lanes[l];
}

} // namespace

void RenderDualLadder(DualLadderState& state, const DualLadderSettings& settings,
                      const float (*frames)[kDualLadderLanes])
{
    RenderDualLadderLanes(state, PrepareDualBlock(state, settings), frames);
}

namespace {

// Tanh4 takes its quiet form where all four lanes have |x| < 0.625. Asked of the squares the
// question is the same, one compare a register: x x < 0.625^2 exactly where |x| < 0.625 (the
// square of the float below 0.625 rounds to well below 0.625^2, and neither holds for a NaN).
constexpr float kTanhQuietSquare = 0.625f * 0.625f;

// A mono register holds two ladders whose left and right lanes are equal to the bit (filter
// A's left and B's left of each, in the order a A, a B, b A, b B): each ladder's choice is then
// that of its two lanes, the same as of its four.
inline __m128 TanhQuietPairs4(__m128 x)
{
    const __m128 m = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(0.625f));
    return _mm_and_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Tanh4 of N registers in place with one choice for all of them: the quiet polynomial where
// every lane of every register is quiet, else both forms and each register's own choice. The
// results are Tanh4's to the bit; the ladders meet one branch a sample instead of N, which
// the processor guesses wrong less often and which lets their chains run side by side.
// The first M registers are mono ones, the rest hold a ladder's four lanes.
template <int N, int M>
inline void TanhTogether4(__m128 (&x)[N])
{
    const __m128 quietSquare = _mm_set1_ps(kTanhQuietSquare);
    __m128 z[N];
    __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int n = 0; n < N; ++n)
    {
        z[n] = _mm_mul_ps(x[n], x[n]);
        all = _mm_and_ps(all, _mm_cmplt_ps(z[n], quietSquare));
    }
    if (_mm_movemask_ps(all) == 0xF)
    {
        for (int n = 0; n < N; ++n)
            x[n] = TanhQuiet4(x[n], z[n]);
        return;
    }
    for (int n = 0; n < N; ++n)
    {
        const __m128 quiet = n < M ? TanhQuietPairs4(x[n]) : TanhQuietLanes4(x[n]);
        x[n] = _mm_or_ps(_mm_and_ps(quiet, TanhQuiet4(x[n], z[n])), _mm_andnot_ps(quiet, TanhLoud4(x[n], z[n])));
    }
}

// A lane's previous inputs and stages, eight floats in a row: the lanes turned over are
// those values in the lanes of registers, with a row to a load or store instead of a float.
static_assert(offsetof(LadderChannelState, stage) == offsetof(LadderChannelState, previous) + 4 * sizeof(float));

inline float* StagesRow(DualLadderState& state, int lane) { return state.lane[lane].previous; }

// Four rows' previous inputs (half 0) and stages (half 1), four rows of four turned over.
inline void LoadStages4(float* const (&rows)[4], __m128 (&previous)[4], __m128 (&stage)[4])
{
    for (int half = 0; half < 2; ++half)
    {
        __m128 r0 = _mm_loadu_ps(rows[0] + 4 * half);
        __m128 r1 = _mm_loadu_ps(rows[1] + 4 * half);
        __m128 r2 = _mm_loadu_ps(rows[2] + 4 * half);
        __m128 r3 = _mm_loadu_ps(rows[3] + 4 * half);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        __m128(&to)[4] = half == 0 ? previous : stage;
        to[0] = r0;
        to[1] = r1;
        to[2] = r2;
        to[3] = r3;
    }
}

inline void StoreStages4(const __m128 (&previous)[4], const __m128 (&stage)[4], float* const (&rows)[4])
{
    for (int half = 0; half < 2; ++half)
    {
        const __m128(&from)[4] = half == 0 ? previous : stage;
        __m128 r0 = from[0];
        __m128 r1 = from[1];
        __m128 r2 = from[2];
        __m128 r3 = from[3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(rows[0] + 4 * half, r0);
        _mm_storeu_ps(rows[1] + 4 * half, r1);
        _mm_storeu_ps(rows[2] + 4 * half, r2);
        _mm_storeu_ps(rows[3] + 4 * half, r3);
    }
}

// The lanes a ladder of a group shows in its register: all four, or (mono) its left ones.
inline void LaneRows(DualLadderState& state, float* (&rows)[4])
{
    for (int l = 0; l < 4; ++l)
        rows[l] = StagesRow(state, l);
}

inline void MonoLaneRows(DualLadderState& a, DualLadderState& b, int right, float* (&rows)[4])
{
    rows[0] = StagesRow(a, right);
    rows[1] = StagesRow(a, 2 + right);
    rows[2] = StagesRow(b, right);
    rows[3] = StagesRow(b, 2 + right);
}

// The first ladder of a group's register m: M mono registers of `perMono` ladders, then one
// register per `perStereo` ladders.
constexpr int FirstLadder(int m, int M, int perMono, int perStereo)
{
    return m < M ? perMono * m : perMono * M + perStereo * (m - M);
}

// N dual ladders' registers in one pass. Each one's samples wait on its own feedback, so a
// single ladder leaves the processor idle most of the time; interleaving independent ones
// fills it. The first M registers hold two mono ladders each (their lanes 0 and 2; lanes 1
// and 3 get the same results), the other S one ladder's four lanes. Per lane the arithmetic is
// RenderDualLadder's, in the same order.
// A mono ladder is one whose state's right lanes equal its left ones; its frames are compared
// on the way, where the pass has time to spare. Returns the mono ladders (bit n for ladder n)
// whose frames' lanes were not equal: their results are wrong and must be worked again.
template <int M, int S>
unsigned RenderDualLadderGroup(DualLadderState* const* states, const DualBlockCoefficients* const* coefficients,
                               const float (*const* frames)[kDualLadderLanes])
{
    constexpr int N = M + S;
    struct Lanes
    {
        __m128 previous[4];
        __m128 stage[4];
        __m128 feedback;
        __m128 rk;
        __m128 g;
        __m128 gStep;
        __m128 mix[5];
    };
    Lanes v[N];
    for (int n = 0; n < N; ++n)
    {
        const int first = FirstLadder(n, M, 2, 1);
        float* rows[4];
        if (n < M)
        {
            DualLadderState& a = *states[first];
            DualLadderState& b = *states[first + 1];
            const DualBlockCoefficients& ca = *coefficients[first];
            const DualBlockCoefficients& cb = *coefficients[first + 1];
            MonoLaneRows(a, b, 0, rows);
            v[n].feedback = _mm_setr_ps(a.lane[0].feedback, a.lane[2].feedback, b.lane[0].feedback, b.lane[2].feedback);
            v[n].rk = _mm_setr_ps(ca.rk[0], ca.rk[1], cb.rk[0], cb.rk[1]);
            v[n].g = _mm_setr_ps(ca.g[0], ca.g[1], cb.g[0], cb.g[1]);
            v[n].gStep = _mm_setr_ps(ca.gStep[0], ca.gStep[1], cb.gStep[0], cb.gStep[1]);
            for (int k = 0; k < 5; ++k)
                v[n].mix[k] = _mm_setr_ps(ca.mix[0][k], ca.mix[1][k], cb.mix[0][k], cb.mix[1][k]);
        }
        else
        {
            DualLadderState& state = *states[first];
            const DualBlockCoefficients& c = *coefficients[first];
            LaneRows(state, rows);
            v[n].feedback = _mm_setr_ps(state.lane[0].feedback, state.lane[1].feedback, state.lane[2].feedback,
                                        state.lane[3].feedback);
            v[n].rk = _mm_setr_ps(c.rk[0], c.rk[0], c.rk[1], c.rk[1]);
            v[n].g = _mm_setr_ps(c.g[0], c.g[0], c.g[1], c.g[1]);
            v[n].gStep = _mm_setr_ps(c.gStep[0], c.gStep[0], c.gStep[1], c.gStep[1]);
            for (int k = 0; k < 5; ++k)
                v[n].mix[k] = _mm_setr_ps(c.mix[0][k], c.mix[0][k], c.mix[1][k], c.mix[1][k]);
        }
        LoadStages4(rows, v[n].previous, v[n].stage);
    }
    const __m128 current = _mm_set1_ps(kStageCurrent);
    const __m128 prior = _mm_set1_ps(kStagePrevious);
    const __m128 feedbackGain = _mm_set1_ps(kFeedbackGain);
    // Per mono register, the bits where a right lane's frame differs from its left one's.
    __m128 apart[M > 0 ? M : 1] = {};

    for (int i = 0; i < kLadderBlockSamples; i += 4)
    {
        __m128 out[N][4];
        for (int j = 0; j < 4; ++j)
        {
            __m128 saturated[N];
            for (int n = 0; n < N; ++n)
            {
                const int first = FirstLadder(n, M, 2, 1);
                __m128 x;
                if (n < M)
                {
                    const __m128 a = _mm_loadu_ps(frames[first][i + j]);
                    const __m128 b = _mm_loadu_ps(frames[first + 1][i + j]);
                    x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
                    apart[n] = _mm_or_ps(apart[n], _mm_xor_ps(x, right));
                }
                else
                    x = _mm_loadu_ps(frames[first][i + j]);
                saturated[n] = _mm_sub_ps(x, _mm_mul_ps(v[n].rk, v[n].feedback));
            }
            TanhTogether4<N, M>(saturated);
            for (int n = 0; n < N; ++n)
            {
                Lanes& w = v[n];
                const __m128 s = saturated[n];
                __m128 in = s;
                __m128 y[4];
                for (int k = 0; k < 4; ++k)
                {
                    const __m128 drive = _mm_sub_ps(
                        _mm_add_ps(_mm_mul_ps(current, in), _mm_mul_ps(prior, w.previous[k])), w.stage[k]);
                    y[k] = _mm_add_ps(w.stage[k], _mm_mul_ps(drive, w.g));
                    w.previous[k] = in;
                    w.stage[k] = y[k];
                    in = y[k];
                }
                w.feedback = _mm_mul_ps(feedbackGain, y[3]);
                __m128 o = _mm_mul_ps(w.mix[0], s);
                o = _mm_add_ps(o, _mm_mul_ps(w.mix[1], y[0]));
                o = _mm_add_ps(o, _mm_mul_ps(w.mix[2], y[1]));
                o = _mm_add_ps(o, _mm_mul_ps(w.mix[3], y[2]));
                out[n][j] = _mm_add_ps(o, _mm_mul_ps(w.mix[4], y[3]));
                w.g = _mm_add_ps(w.g, w.gStep);
            }
        }
        for (int n = 0; n < N; ++n)
        {
            const int first = FirstLadder(n, M, 2, 1);
            // Four samples of four lanes become four lanes of four samples.
            _MM_TRANSPOSE4_PS(out[n][0], out[n][1], out[n][2], out[n][3]);
            if (n < M)
            {
                // a A, a B, b A, b B: each to its filter's left and right.
                for (int l = 0; l < 4; ++l)
                {
                    DualLadderState& state = *states[first + (l >> 1)];
                    const int f = 2 * (l & 1);
                    _mm_storeu_ps(&state.outputs[f][i], out[n][l]);
                    _mm_storeu_ps(&state.outputs[f + 1][i], out[n][l]);
                }
            }
            else
                for (int l = 0; l < 4; ++l)
                    _mm_storeu_ps(&states[first]->outputs[l][i], out[n][l]);
        }
    }

    alignas(16) float lanes[4];
    for (int n = 0; n < N; ++n)
    {
        const int first = FirstLadder(n, M, 2, 1);
        _mm_store_ps(lanes, v[n].feedback);
        if (n < M)
        {
            for (int right = 0; right < 2; ++right)
            {
                float* rows[4];
                MonoLaneRows(*states[first], *states[first + 1], right, rows);
                StoreStages4(v[n].previous, v[n].stage, rows);
            }
            for (int l = 0; l < 4; ++l)
            {
                DualLadderState& state = *states[first + (l >> 1)];
                const int f = 2 * (l & 1);
                state.lane[f].feedback = lanes[l];
                state.lane[f + 1].feedback = lanes[l];
            }
        }
        else
        {
            DualLadderState& state = *states[first];
            float* rows[4];
            LaneRows(state, rows);
            StoreStages4(v[n].previous, v[n].stage, rows);
            for (int l = 0; l < 4; ++l)
                state.lane[l].feedback = lanes[l];
        }
    }
    unsigned spoiled = 0;
    for (int n = 0; n < M; ++n)
    {
        // A lane pair per ladder: lanes 0-1 for the first, 2-3 for the second.
        const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(apart[n]), _mm_setzero_si128());
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(same));
        for (int h = 0; h < 2; ++h)
            if (((equal >> (2 * h)) & 3) != 3)
                spoiled |= 1u << (2 * n + h);
    }
    return spoiled;
}

#if defined(KELTO_EIGHT_LANES)

// The group form above with twice the lanes to a register: a register holds two ladders'
// four lanes (the first in the low half) or four mono ladders' lanes 0 and 2 (in the order
// a A, a B, b A, b B, c A, ...). Each ladder's saturator chooses its polynomial as Tanh4
// would for its lanes, so every ladder's samples are RenderDualLadder's to the bit.
struct EightLanes
{
    __m256 previous[4];
    __m256 stage[4];
    __m256 feedback;
    __m256 rk;
    __m256 g;
    __m256 gStep;
    __m256 mix[5];
};

// The eight lanes of a register turned over are the rows' previous inputs and stages in
// eight lanes, with half a row to each load and store instead of a float.
KELTO_EIGHT_LANE_TARGET inline void LoadStages(const float* const (&rows)[8], EightLanes& v)
{
    __m256 r[8];
    LoadTransposed8(rows, 0, r);
    for (int k = 0; k < 4; ++k)
    {
        v.previous[k] = r[k];
        v.stage[k] = r[4 + k];
    }
}

KELTO_EIGHT_LANE_TARGET inline void StoreStages(const EightLanes& v, float* const (&rows)[8])
{
    __m256 r[8];
    for (int k = 0; k < 4; ++k)
    {
        r[k] = v.previous[k];
        r[4 + k] = v.stage[k];
    }
    StoreTransposed8(r, rows, 0);
}

// The rows of a register's lanes: two ladders' four lanes, or four mono ladders' left lanes
// (right = 0) or right ones (right = 1).
inline void PairRows(DualLadderState* const* ladders, float* (&rows)[8])
{
    for (int h = 0; h < 2; ++h)
        for (int l = 0; l < 4; ++l)
            rows[4 * h + l] = StagesRow(*ladders[h], l);
}

inline void MonoRows(DualLadderState* const* ladders, int right, float* (&rows)[8])
{
    for (int p = 0; p < 4; ++p)
        for (int f = 0; f < 2; ++f)
            rows[2 * p + f] = StagesRow(*ladders[p], 2 * f + right);
}

// TanhQuietPairs4 on eight lanes: all ones in each pair of lanes that are both quiet.
KELTO_EIGHT_LANE_TARGET inline __m256 TanhQuietPairs8(__m256 x)
{
    const __m256 m = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), _mm256_set1_ps(0.625f), _CMP_LT_OQ);
    return _mm256_and_ps(m, _mm256_permute_ps(m, _MM_SHUFFLE(2, 3, 0, 1)));
}

// TanhTogether4 on eight lanes: one choice for all N registers, each ladder's own choice
// worked out only when some lane is loud. The first M registers are mono ones.
template <int N, int M>
KELTO_EIGHT_LANE_TARGET inline void TanhTogether8(__m256 (&x)[N])
{
    const __m256 quietSquare = _mm256_set1_ps(kTanhQuietSquare);
    __m256 z[N];
    __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int n = 0; n < N; ++n)
    {
        z[n] = _mm256_mul_ps(x[n], x[n]);
        all = _mm256_and_ps(all, _mm256_cmp_ps(z[n], quietSquare, _CMP_LT_OQ));
    }
    if (_mm256_movemask_ps(all) == 0xFF)
    {
        for (int n = 0; n < N; ++n)
            x[n] = TanhQuiet8(x[n], z[n]);
        return;
    }
    for (int n = 0; n < N; ++n)
        x[n] = _mm256_blendv_ps(TanhLoud8(x[n], z[n]), TanhQuiet8(x[n], z[n]),
                                n < M ? TanhQuietPairs8(x[n]) : TanhQuietHalves8(x[n]));
}

// Four mono ladders' filters A and B side by side, as their lanes sit in a mono register.
template <typename Get>
KELTO_EIGHT_LANE_TARGET inline __m256 MonoLanes(Get get)
{
    return _mm256_setr_ps(get(0, 0), get(0, 1), get(1, 0), get(1, 1), get(2, 0), get(2, 1), get(3, 0), get(3, 1));
}

// The first M registers hold four mono ladders each, the other S two ladders each; the
// result is RenderDualLadderGroup's.
template <int M, int S>
KELTO_EIGHT_LANE_TARGET unsigned RenderDualLadderGroup8(DualLadderState* const* states,
                                                        const DualBlockCoefficients* const* coefficients,
                                                        const float (*const* frames)[kDualLadderLanes])
{
    constexpr int N = M + S;
    EightLanes v[N];
    for (int m = 0; m < N; ++m)
    {
        const int first = FirstLadder(m, M, 4, 2);
        DualLadderState* const* at = states + first;
        const DualBlockCoefficients* const* c = coefficients + first;
        float* rows[8];
        if (m < M)
        {
            MonoRows(at, 0, rows);
            v[m].feedback = MonoLanes([&](int p, int f) { return at[p]->lane[2 * f].feedback; });
            v[m].rk = MonoLanes([&](int p, int f) { return c[p]->rk[f]; });
            v[m].g = MonoLanes([&](int p, int f) { return c[p]->g[f]; });
            v[m].gStep = MonoLanes([&](int p, int f) { return c[p]->gStep[f]; });
            for (int k = 0; k < 5; ++k)
                v[m].mix[k] = MonoLanes([&](int p, int f) { return c[p]->mix[f][k]; });
        }
        else
        {
            const DualLadderState& a = *at[0];
            const DualLadderState& b = *at[1];
            const DualBlockCoefficients& ca = *c[0];
            const DualBlockCoefficients& cb = *c[1];
            PairRows(at, rows);
            v[m].feedback = _mm256_setr_ps(a.lane[0].feedback, a.lane[1].feedback, a.lane[2].feedback,
                                           a.lane[3].feedback, b.lane[0].feedback, b.lane[1].feedback,
                                           b.lane[2].feedback, b.lane[3].feedback);
            v[m].rk = _mm256_setr_ps(ca.rk[0], ca.rk[0], ca.rk[1], ca.rk[1], cb.rk[0], cb.rk[0], cb.rk[1], cb.rk[1]);
            v[m].g = _mm256_setr_ps(ca.g[0], ca.g[0], ca.g[1], ca.g[1], cb.g[0], cb.g[0], cb.g[1], cb.g[1]);
            v[m].gStep = _mm256_setr_ps(ca.gStep[0], ca.gStep[0], ca.gStep[1], ca.gStep[1], cb.gStep[0],
                                        cb.gStep[0], cb.gStep[1], cb.gStep[1]);
            for (int k = 0; k < 5; ++k)
                v[m].mix[k] = _mm256_setr_ps(ca.mix[0][k], ca.mix[0][k], ca.mix[1][k], ca.mix[1][k], cb.mix[0][k],
                                             cb.mix[0][k], cb.mix[1][k], cb.mix[1][k]);
        }
        LoadStages(rows, v[m]);
    }
    const __m256 current = _mm256_set1_ps(kStageCurrent);
    const __m256 prior = _mm256_set1_ps(kStagePrevious);
    const __m256 feedbackGain = _mm256_set1_ps(kFeedbackGain);
    __m256 apart[M > 0 ? M : 1] = {};

    for (int i = 0; i < kLadderBlockSamples; i += 4)
    {
        __m256 out[N][4];
        for (int j = 0; j < 4; ++j)
        {
            __m256 saturated[N];
            for (int m = 0; m < N; ++m)
            {
                const float (*const* f)[kDualLadderLanes] = frames + FirstLadder(m, M, 4, 2);
                __m256 x;
                if (m < M)
                {
                    // Lanes 0 and 2 of each frame, and lanes 1 and 3 to compare them with.
                    const __m256 a = _mm256_loadu2_m128(f[2][i + j], f[0][i + j]);
                    const __m256 b = _mm256_loadu2_m128(f[3][i + j], f[1][i + j]);
                    x = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
                    const __m256 right = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
                    apart[m] = _mm256_or_ps(apart[m], _mm256_xor_ps(x, right));
                }
                else
                    x = _mm256_loadu2_m128(f[1][i + j], f[0][i + j]);
                saturated[m] = _mm256_sub_ps(x, _mm256_mul_ps(v[m].rk, v[m].feedback));
            }
            TanhTogether8<N, M>(saturated);
            for (int m = 0; m < N; ++m)
            {
                EightLanes& w = v[m];
                const __m256 s = saturated[m];
                __m256 in = s;
                __m256 y[4];
                for (int k = 0; k < 4; ++k)
                {
                    const __m256 drive = _mm256_sub_ps(
                        _mm256_add_ps(_mm256_mul_ps(current, in), _mm256_mul_ps(prior, w.previous[k])), w.stage[k]);
                    y[k] = _mm256_add_ps(w.stage[k], _mm256_mul_ps(drive, w.g));
                    w.previous[k] = in;
                    w.stage[k] = y[k];
                    in = y[k];
                }
                w.feedback = _mm256_mul_ps(feedbackGain, y[3]);
                __m256 o = _mm256_mul_ps(w.mix[0], s);
                o = _mm256_add_ps(o, _mm256_mul_ps(w.mix[1], y[0]));
                o = _mm256_add_ps(o, _mm256_mul_ps(w.mix[2], y[1]));
                o = _mm256_add_ps(o, _mm256_mul_ps(w.mix[3], y[2]));
                out[m][j] = _mm256_add_ps(o, _mm256_mul_ps(w.mix[4], y[3]));
                w.g = _mm256_add_ps(w.g, w.gStep);
            }
        }
        for (int m = 0; m < N; ++m)
        {
            DualLadderState* const* at = states + FirstLadder(m, M, 4, 2);
            // Within each half, four samples of four lanes become four lanes of four samples.
            const __m256 t0 = _mm256_unpacklo_ps(out[m][0], out[m][1]);
            const __m256 t1 = _mm256_unpackhi_ps(out[m][0], out[m][1]);
            const __m256 t2 = _mm256_unpacklo_ps(out[m][2], out[m][3]);
            const __m256 t3 = _mm256_unpackhi_ps(out[m][2], out[m][3]);
            const __m256 lanes[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                                     _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
            if (m < M)
            {
                // Ladders a and c (then b and d) filter A, then B: each to its left and right.
                for (int l = 0; l < 4; ++l)
                {
                    DualLadderState& low = *at[l >> 1];
                    DualLadderState& high = *at[(l >> 1) + 2];
                    const int f = 2 * (l & 1);
                    _mm256_storeu2_m128(&high.outputs[f][i], &low.outputs[f][i], lanes[l]);
                    _mm256_storeu2_m128(&high.outputs[f + 1][i], &low.outputs[f + 1][i], lanes[l]);
                }
            }
            else
                for (int l = 0; l < 4; ++l)
                    _mm256_storeu2_m128(&at[1]->outputs[l][i], &at[0]->outputs[l][i], lanes[l]);
        }
    }

    alignas(32) float lanes[8];
    for (int m = 0; m < N; ++m)
    {
        DualLadderState* const* at = states + FirstLadder(m, M, 4, 2);
        _mm256_store_ps(lanes, v[m].feedback);
        if (m < M)
        {
            for (int right = 0; right < 2; ++right)
            {
                float* rows[8];
                MonoRows(at, right, rows);
                StoreStages(v[m], rows);
            }
            for (int p = 0; p < 4; ++p)
                for (int l = 0; l < 4; ++l)
                    at[p]->lane[l].feedback = lanes[2 * p + (l >> 1)];
        }
        else
        {
            float* rows[8];
            PairRows(at, rows);
            StoreStages(v[m], rows);
            for (int h = 0; h < 2; ++h)
                for (int l = 0; l < 4; ++l)
                    at[h]->lane[l].feedback = lanes[4 * h + l];
        }
    }
    unsigned spoiled = 0;
    for (int m = 0; m < M; ++m)
    {
        const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(apart[m]), _mm256_setzero_si256());
        const int equal = _mm256_movemask_ps(_mm256_castsi256_ps(same));
        for (int p = 0; p < 4; ++p)
            if (((equal >> (2 * p)) & 3) != 3)
                spoiled |= 1u << (4 * m + p);
    }
    return spoiled;
}

#endif

// What a ladder needs of a pass.
enum class LadderWork
{
    // Stages and feedback all +0 and the block all zeros of either sign: it stays so and puts
    // out +0 (the saturator turns a signed zero into +0 and from there every stage, feedback
    // and mix term is a signed zero added to a +0; finite coefficients keep the products
    // zeros). Such a ladder needs no pass.
    Rest,
    // Each filter's right lane equals its left one to the bit in state, and (as far as known
    // here) in every frame: the same arithmetic on both gives the same results, so only the
    // left lanes are worked. A busy ladder's frames are compared by the pass itself.
    Mono,
    Stereo,
};

LadderWork WorkOf(const DualLadderState& state, const DualBlockCoefficients& c,
                  const float (*frames)[kDualLadderLanes])
{
    // The four lanes' 36 floats in a row: any bit set in them, and any bit where lane 1 differs
    // from lane 0 or lane 3 from lane 2 (nine floats each, compared four at a time, the last
    // four overlapping the first ones).
    static_assert(sizeof(state.lane) == 36 * sizeof(float));
    const auto words = [&](int at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(state.lane) + 4 * at));
    };
    __m128i any = words(32);
    for (int at = 0; at < 32; at += 4)
        any = _mm_or_si128(any, words(at));
    __m128i apart = _mm_setzero_si128();
    for (const int lane : {0, 18})
        for (const int at : {0, 4, 5})
            apart = _mm_or_si128(apart, _mm_xor_si128(words(lane + at), words(lane + 9 + at)));
    const auto allZero = [](__m128i v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
    };
    if (!allZero(any))
        return allZero(apart) ? LadderWork::Mono : LadderWork::Stereo;
    __m128i anyFrame = _mm_setzero_si128();
    __m128i apartFrame = _mm_setzero_si128();
    for (int i = 0; i < kLadderBlockSamples; ++i)
    {
        const __m128i x = _mm_castps_si128(_mm_loadu_ps(frames[i]));
        anyFrame = _mm_or_si128(anyFrame, x);
        apartFrame = _mm_or_si128(apartFrame, _mm_xor_si128(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1))));
    }
    constexpr float kFinite = 1e30f; // also the ramp of g, 32 steps of gStep, stays finite
    bool finite = true;
    for (int f = 0; f < 2; ++f)
        finite = finite && std::fabs(c.rk[f]) < kFinite && std::fabs(c.g[f]) < kFinite &&
                 std::fabs(c.gStep[f]) < kFinite;
    // Every bit of the frames but the signs.
    if (finite && allZero(_mm_and_si128(anyFrame, _mm_set1_epi32(0x7FFFFFFF))))
        return LadderWork::Rest;
    return allZero(apartFrame) ? LadderWork::Mono : LadderWork::Stereo;
}

using GroupForm = unsigned (*)(DualLadderState* const*, const DualBlockCoefficients* const*,
                               const float (*const*)[kDualLadderLanes]);

// How many of the mono ladders a pass works as stereo ones: a pass takes about as long as one
// ladder's chain of samples until the registers' work outgrows it, so the fewest registers,
// and of those the fewest lanes. `registers` counts a split's registers.
template <typename Registers>
int MonoWorkedAsStereo(int mono, int stereo, Registers registers)
{
    int best = 0;
    for (int k = 1; k <= mono; ++k)
        if (registers(mono - k, stereo + k) < registers(mono - best, stereo + best))
            best = k;
    return best;
}

// The busy ladders of a pass (at most eight, mono ones first), each with its block's
// coefficients, in one pass at either width. Ladders at rest make up a register's mono
// ladders and the stereo ones to a count the forms are built for: an odd one out rides along
// with idle ladders rather than taking a pass of its own.
void RenderBusyLadders(DualLadderState* const* states, const DualBlockCoefficients* const* coefficients,
                       const float (*const* frames)[kDualLadderLanes], int mono, int count)
{
    if (count == 0)
        return;
    if (count == 1)
    {
        RenderDualLadderLanes(*states[0], *coefficients[0], frames[0]);
        return;
    }
    constexpr int kMost = 16;
    alignas(16) static const float kRestFrames[kLadderBlockSamples][kDualLadderLanes] = {};
    static const DualBlockCoefficients kRestCoefficients{{}, {}, {}, {kLadderTypeMix[0], kLadderTypeMix[0]}};
    DualLadderState spare;
    bool spareCleared = false;
    DualLadderState* s[kMost];
    const DualBlockCoefficients* c[kMost];
    const float (*f[kMost])[kDualLadderLanes];
    int filled = 0;
    // Ladders from..to - 1 and then ladders at rest up to `slots`.
    const auto place = [&](int from, int to, int slots) {
        for (int n = 0; n < slots; ++n, ++filled)
        {
            if (from + n < to)
            {
                s[filled] = states[from + n];
                c[filled] = coefficients[from + n];
                f[filled] = frames[from + n];
                continue;
            }
            if (!spareCleared)
                std::memset(&spare, 0, sizeof(spare));
            spareCleared = true;
            s[filled] = &spare;
            c[filled] = &kRestCoefficients;
            f[filled] = kRestFrames;
        }
    };
    // The mono ladders' left lanes as they were, for any whose frames turn out not to be mono:
    // those are worked again from there, all four lanes, in one more pass together.
    LadderChannelState before[kMost / 2][2];
    const auto keep = [&] {
        for (int n = 0; n < mono; ++n)
        {
            before[n][0] = states[n]->lane[0];
            before[n][1] = states[n]->lane[2];
        }
    };
    const auto redo = [&](unsigned spoiled) {
        if (spoiled == 0)
            return;
        DualLadderState* again[kMost / 2];
        const DualBlockCoefficients* againCoefficients[kMost / 2];
        const float (*againFrames[kMost / 2])[kDualLadderLanes];
        int redone = 0;
        for (int n = 0; n < mono; ++n)
            if ((spoiled >> n) & 1u)
            {
                DualLadderState& state = *states[n];
                state.lane[0] = state.lane[1] = before[n][0];
                state.lane[2] = state.lane[3] = before[n][1];
                again[redone] = &state;
                againCoefficients[redone] = coefficients[n];
                againFrames[redone] = frames[n];
                ++redone;
            }
        RenderBusyLadders(again, againCoefficients, againFrames, 0, redone);
    };
    const auto ceilTo = [](int n, int step) { return (n + step - 1) / step * step; };
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        // Four mono ladders or two stereo ones to a register.
        const auto registers = [&](int m, int st) { return ceilTo(m, 4) / 4 + ceilTo(st, 2) / 2; };
        mono -= MonoWorkedAsStereo(mono, count - mono, registers);
        const int monoRegisters = ceilTo(mono, 4) / 4;
        const int stereoRegisters = ceilTo(count - mono, 2) / 2;
        static constexpr GroupForm kForms[3][5] = {
            {nullptr, RenderDualLadderGroup8<0, 1>, RenderDualLadderGroup8<0, 2>, RenderDualLadderGroup8<0, 3>,
             RenderDualLadderGroup8<0, 4>},
            {RenderDualLadderGroup8<1, 0>, RenderDualLadderGroup8<1, 1>, RenderDualLadderGroup8<1, 2>,
             RenderDualLadderGroup8<1, 3>, nullptr},
            {RenderDualLadderGroup8<2, 0>, RenderDualLadderGroup8<2, 1>, RenderDualLadderGroup8<2, 2>, nullptr,
             nullptr},
        };
        // The fewest registers never exceed the four that all ladders as stereo ones take.
        place(0, mono, 4 * monoRegisters);
        place(mono, count, 2 * stereoRegisters);
        keep();
        redo(kForms[monoRegisters][stereoRegisters](s, c, f));
        return;
    }
#endif
    // Two mono ladders or one stereo one to a register, an even number of each.
    const auto registers = [&](int m, int st) { return ceilTo(ceilTo(m, 2) / 2, 2) + ceilTo(st, 2); };
    mono -= MonoWorkedAsStereo(mono, count - mono, registers);
    const int monoRegisters = ceilTo(ceilTo(mono, 2) / 2, 2);
    const int stereoRegisters = ceilTo(count - mono, 2);
    static constexpr GroupForm kForms[3][5] = {
        {nullptr, RenderDualLadderGroup<0, 2>, RenderDualLadderGroup<0, 4>, RenderDualLadderGroup<0, 6>,
         RenderDualLadderGroup<0, 8>},
        {RenderDualLadderGroup<2, 0>, RenderDualLadderGroup<2, 2>, RenderDualLadderGroup<2, 4>,
         RenderDualLadderGroup<2, 6>, nullptr},
        {RenderDualLadderGroup<4, 0>, RenderDualLadderGroup<4, 2>, RenderDualLadderGroup<4, 4>, nullptr, nullptr},
    };
    // Likewise at most the eight registers of all ladders as stereo ones.
    place(0, mono, 2 * monoRegisters);
    place(mono, count, stereoRegisters);
    keep();
    redo(kForms[monoRegisters / 2][stereoRegisters / 2](s, c, f));
}

} // namespace

void RenderDualLadders(DualLadderState* const* states, const DualLadderSettings* settings,
                       const float (*const* frames)[kDualLadderLanes], int count)
{
    constexpr int kMost = 8;
    for (int from = 0; from < count; from += kMost)
    {
        DualBlockCoefficients coefficients[kMost];
        // The busy ladders, mono ones from the front and stereo ones from the back.
        int order[kMost];
        int mono = 0;
        int stereo = 0;
        const int to = std::min(count, from + kMost);
        for (int n = from; n < to; ++n)
        {
            DualBlockCoefficients& c = coefficients[n - from];
            c = PrepareDualBlock(*states[n], settings[n]);
            const LadderWork work = WorkOf(*states[n], c, frames[n]);
            if (work == LadderWork::Rest)
                std::memset(states[n]->outputs, 0, sizeof(states[n]->outputs));
            else if (work == LadderWork::Mono)
                order[mono++] = n;
            else
                order[kMost - 1 - stereo++] = n;
        }
        DualLadderState* busy[kMost];
        const DualBlockCoefficients* busyCoefficients[kMost];
        const float (*busyFrames[kMost])[kDualLadderLanes];
        for (int k = 0; k < mono + stereo; ++k)
        {
            const int n = k < mono ? order[k] : order[kMost - 1 - (k - mono)];
            busy[k] = states[n];
            busyCoefficients[k] = &coefficients[n - from];
            busyFrames[k] = frames[n];
        }
        RenderBusyLadders(busy, busyCoefficients, busyFrames, mono, mono + stereo);
    }
}

#else

void RenderDualLadder(DualLadderState& state, const DualLadderSettings& settings,
                      const float (*frames)[kDualLadderLanes])
{
    RenderDualLadderScalar(state, settings, frames);
}

void RenderDualLadders(DualLadderState* const* states, const DualLadderSettings* settings,
                       const float (*const* frames)[kDualLadderLanes], int count)
{
    for (int n = 0; n < count; ++n)
        RenderDualLadderScalar(*states[n], settings[n], frames[n]);
}

#endif

DualLadderOutputs GetDualLadderOutputs(DualLadderState& state, int filter)
{
    if (filter != 0 && filter != 1)
        return {nullptr, nullptr};
    return {state.outputs[2 * filter], state.outputs[2 * filter + 1]};
}

} // namespace Morvane::Kelto


