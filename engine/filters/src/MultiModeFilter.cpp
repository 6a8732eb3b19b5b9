/*
 * Renders one block of a stereo filter that morphs from low-pass to high-pass and can fade to
 * band-pass, in a scalar and an SSE2 form. PrepareMultiModeBlock comes first: it smooths the
 * settings held in the state, works out the ramps and halves the inputs. A channel kernel then
 * makes two half steps per sample into a temporary array, and FinalStage adds a slowly swinging
 * first-order term and the bypass fade. InitMultiModeFilterState has to run before the first
 * block. Both forms update the same state fields, so either can take the next block.
 */
#include "engine/filters/MultiModeFilter.h"

#include "OnAmount.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include "engine/filters/VectorMath.h"
#endif

namespace Morvane::Kelto {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;      // the filter runs twice per sample
// Times samplePeriod this is the share of the remaining distance covered in one block: at 44.1 kHz
// 441 / 44100 = 0.01, so a 1000 Hz jump starts with 10 Hz.
constexpr float kCutoffSmoothingRate = 441.0f; // per second of cutoff change
constexpr float kNoiseToSemitones = 4.656613e-11f; // 2^32 -> 2 semitones
constexpr float kNoiseToDamping = 4.656613e-12f;
constexpr float kCutoffMinHz = 20.0f;
constexpr float kCutoffMaxHz = 20000.0f;
constexpr float kDampingScale = 1.9636412f;
constexpr float kDampingMin = 0.036358833f;
constexpr float kDampingMax = 2.0f;
constexpr float kOutputGain = 0.75f;
constexpr float kFinalStageOmega = 314.15927f; // 50 Hz

struct HalfStep
{
    float low;
    float band;
    float high;
};

// One state-variable step; s1 (band) and s2 (low) move together from their old values.
inline HalfStep FilterHalfStep(float& s1, float& s2, float x, float p, float g, float r, float e)
{
    // The trapezoidal rule makes the new band and low values depend on each other; dividing by 1 +
    // g(r + g) solves the pair directly, without iterating. With g = 1 and r = 2, f is 0.25.
    const float f = g / ((r + g) * g + 1.0f);
    const float g2 = g + e;
    const float eg = g2 / ((g2 + r) * g2 + 1.0f);
    // Tanh bounds the drive, so loud input saturates. At rest with x, p and s2 all 0.3 and s1 at
    // 0, v is 0 and the low output stays at 0.3.
    const float v = std::tanh(x + p - 2.0f * s2);
    const float band = s1 + v * f - 2.0f * (r + g) * f * s1;
    const float low = s2 + 2.0f * eg * s1 + v * eg * g2;
    s1 = band;
    s2 = low;
    return {low, band, x - low - r * band};
}

} // namespace

// A warm start needs a state that was set up before: it keeps the filter memory, noise and phase
// and ignores seed. A cold start clears the bytes, which requires the state to stay a plain
// struct. Both set firstBlock, so the next block takes its targets at once instead of gliding from
// old ones.
void InitMultiModeFilterState(MultiModeFilterState& state, float cutoffHz, bool warm, std::uint32_t seed)
{
    if (!warm)
    {
        std::memset(&state, 0, sizeof(state));
        state.damping = kDampingMax;
        state.noise = seed;
    }
    state.cutoff = cutoffHz;
    state.firstBlock = 1;
    state.onAmount = 1.0f;
}

namespace {

// What the per-sample loop of a block needs: the ramps of morph, coefficient, damping and
// band-pass amount and the extra coefficient of the second integrator.
struct MultiModeBlock
{
    // Held for the whole block, not ramped: 0 up to 5 kHz, 0.2 at 10 kHz, 0.6 at the 20 kHz limit.
    float extra;
    float startMorph, startCoefficient, startDamping, startBand;
    float morphStep, coefficientStep, dampingStep, bandStep;
};

// The per-block part shared by both forms; also halves the input blocks.
MultiModeBlock PrepareMultiModeBlock(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                                     const MultiModeFilterInputs& inputs)
{
    const float period = settings.samplePeriod;

    state.noise = NextEngineNoise(state.noise);
    const float n = static_cast<float>(state.noise);

    state.cutoff += (settings.cutoffHz - state.cutoff) * kCutoffSmoothingRate * period;
    float fc = settings.ratio(n * kNoiseToSemitones - 0.05f + 80.0f * inputs.cutoffModulation) * state.cutoff;
    // The limit keeps the tangent below finite: at 44.1 kHz, 20000 Hz gives an angle of about 0.71
    // and a coefficient of about 0.86. If fc reached the sample rate the angle would be pi / 2.
    fc = std::clamp(fc, kCutoffMinHz, kCutoffMaxHz);

    const float morphTarget = std::clamp(settings.morph + inputs.morphModulation, 0.0f, 1.0f);
    const float coefficientTarget = std::tan(fc * period * kHalfPi);
    // Leaving out the small noise offset, resonance 0 gives 2.0, 0.5 gives 1.018 and 1 gives
    // 0.036. Modulation and noise can push the result past either end, hence the clamp.
    float damping = (1.0f - (settings.resonance + inputs.resonanceModulation + n * kNoiseToDamping - 0.005f)) *
                        kDampingScale +
                    kDampingMin;
    damping = std::clamp(damping, kDampingMin, kDampingMax);
    // Above 5 kHz the second integrator runs a little faster to keep the top end in tune.
    const float extra = fc > 5000.0f ? (fc - 5000.0f) * 0.00004f : 0.0f;
    const float bandTarget = settings.bandPassSelect == 0 ? 1.0f : 0.0f;

    const float oldMorph = state.morph;
    const float oldCoefficient = state.coefficient;
    const float oldDamping = state.damping;
    const float oldBand = state.bandAmount;
    float morphStep = 0.0f;
    float coefficientStep = 0.0f;
    float dampingStep = 0.0f;
    float bandStep = 0.0f;
    float startMorph, startCoefficient, startDamping, startBand;
    if (state.firstBlock)
    {
        state.morph = startMorph = morphTarget;
        state.coefficient = startCoefficient = coefficientTarget;
        state.damping = startDamping = damping;
        state.bandAmount = startBand = bandTarget;
        state.firstBlock = 0;
    }
    else
    {
        // The state now holds where this block's ramp ends, the old values where it starts. For
        // morph going from 0 to 1 the first ramp ends at 0.4 with a step of 0.0125, the next at
        // 0.64 with 0.0075.
        state.morph += (morphTarget - state.morph) * 0.4f;
        state.coefficient += (coefficientTarget - state.coefficient) * 0.4f;
        state.damping += (damping - state.damping) * 0.1f;
        state.bandAmount += (bandTarget - state.bandAmount) * 0.5f;
        // The divisors stand for 32 samples and 64 half steps per block; with another
        // kMultiModeBlockSamples a ramp would miss its stored end and the next block would start
        // with a jump.
        morphStep = (state.morph - oldMorph) * (1.0f / 32.0f);
        coefficientStep = (state.coefficient - oldCoefficient) * (1.0f / 64.0f);
        dampingStep = (state.damping - oldDamping) * (1.0f / 64.0f);
        bandStep = (state.bandAmount - oldBand) * (1.0f / 32.0f);
        startMorph = oldMorph;
        startCoefficient = oldCoefficient;
        startDamping = oldDamping;
        startBand = oldBand;
    }

    // The output sums two half steps, so halving the input restores the level. This changes the
    // caller's buffers, and the pointer test below keeps a shared mono buffer from being halved
    // twice.
    for (int i = 0; i < kMultiModeBlockSamples; ++i)
        inputs.left[i] *= 0.5f;
    if (inputs.right != inputs.left)
        for (int i = 0; i < kMultiModeBlockSamples; ++i)
            inputs.right[i] *= 0.5f;
    return {extra, startMorph, startCoefficient, startDamping, startBand,
            morphStep, coefficientStep, dampingStep, bandStep};

}

void FilterChannelsScalar(MultiModeFilterState& state, const MultiModeBlock& b, float* const in[2],
                          float (&filtered)[2][kMultiModeBlockSamples])
{
    const float extra = b.extra;
    const float coefficientStep = b.coefficientStep;
    const float dampingStep = b.dampingStep;
    const float morphStep = b.morphStep;
    const float bandStep = b.bandStep;
    for (int c = 0; c < 2; ++c)
    {
        float g = b.startCoefficient;
        float r = b.startDamping;
        float morph = b.startMorph;
        float band = b.startBand;
        float s1 = state.band[c];
        float s2 = state.low[c];
        float p = state.previousInput[c];
        for (int i = 0; i < kMultiModeBlockSamples; ++i)
        {
            const float x = in[c][i];
            // The trapezoid needs the input at both ends of a step: the first half step runs from
            // the previous sample to x, the second holds x.
            const HalfStep h1 = FilterHalfStep(s1, s2, x, p, g, r, extra);
            g += coefficientStep;
            r += dampingStep;
            const HalfStep h2 = FilterHalfStep(s1, s2, x, x, g, r, extra);
            // Morph 0 is pure low-pass and 1 pure high-pass; band then fades that mix to
            // band-pass. With both at 0, a steady input of 0.4 arrives as 0.2, settles at a sum of
            // 0.4 and leaves as 0.3.
            filtered[c][i] =
                (((h1.low + h2.low) * (1.0f - morph) + (h1.high + h2.high) * morph) * (1.0f - band) +
                 (h1.band + h2.band) * band) *
                kOutputGain;
            g += coefficientStep;
            r += dampingStep;
            p = x;
            morph += morphStep;
            band += bandStep;
        }
        // The ramps are not stored back: the state already has their exact ends, so rounding in
        // the additions does not carry into the next block.
        state.band[c] = s1;
        state.low[c] = s2;
        state.previousInput[c] = p;
    }

}

// Final stage: a first-order term whose weight swings at 50 Hz, then the bypass fade.
void FinalStage(MultiModeFilterState& state, const MultiModeFilterSettings& settings, float* const in[2],
                const float (&filtered)[2][kMultiModeBlockSamples], float* outLeft, float* outRight)
{
    const float period = settings.samplePeriod;
    const float wT = kFinalStageOmega * period;
    const float twoCos = 2.0f * std::cos(wT);
    // Seeds for the recurrence sin(n+1) = 2 cos(wT) sin(n) - sin(n-1), which avoids a sine call
    // per sample. Starting one and two steps back makes the first result sin(phase).
    float sine1 = std::sin(state.phase - wT);
    float sine2 = std::sin(state.phase - 2.0f * wT);
    float* out[2] = {outLeft, outRight};
    const bool bypass = settings.bypass != 0;
    float on = state.onAmount;
    for (int i = 0; i < kMultiModeBlockSamples; ++i)
    {
        StepOnAmount(on, bypass);
        const float sine = twoCos * sine1 - sine2;
        sine2 = sine1;
        sine1 = sine;
        // Swings between -0.05 and 0. At -0.05 the result is 0.95 of y plus 0.05 of the previous
        // y, a slight smoothing; at 0, y passes unchanged.
        const float a = -0.025f - 0.025f * sine;
        for (int c = 0; c < 2; ++c)
        {
            const float y = filtered[c][i];
            // A null output skips only the write; the history still advances. Channel 0 is written
            // before channel 1's input is read, so outLeft must not overlap inputs.right.
            if (out[c])
                out[c][i] = (y + a * (y - state.previousOutput[c])) * on + (1.0f - on) * in[c][i];
            state.previousOutput[c] = y;
        }
    }
    state.onAmount = on;
    state.phase = std::fmod(state.phase + kMultiModeBlockSamples * wT, kTwoPi);
}

} // namespace

void RenderMultiModeFilterScalar(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                                 const MultiModeFilterInputs& inputs, float* outLeft, float* outRight)
{
    const MultiModeBlock block = PrepareMultiModeBlock(state, settings, inputs);
    float* const in[2] = {inputs.left, inputs.right};
    float filtered[2][kMultiModeBlockSamples];
    FilterChannelsScalar(state, block, in, filtered);
    FinalStage(state, settings, in, filtered, outLeft, outRight);
}

#if defined(__SSE2__)

namespace {

// Both channels side by side (lanes 0 and 1); the coefficient divisions, which both
// channels share, are done once per half step. The arithmetic is the scalar form's.
void FilterChannelsVector(MultiModeFilterState& state, const MultiModeBlock& b, float* const in[2],
                          float (&filtered)[2][kMultiModeBlockSamples])
{
    float g = b.startCoefficient;
    float r = b.startDamping;
    float morph = b.startMorph;
    float band = b.startBand;
    const float e = b.extra;
    // The two idle lanes stay zero, since zero input and state give zero drive. That lets Tanh4
    // take its short path whenever both real channels are quiet.
    __m128 s1 = _mm_setr_ps(state.band[0], state.band[1], 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps(state.low[0], state.low[1], 0.0f, 0.0f);
    __m128 p = _mm_setr_ps(state.previousInput[0], state.previousInput[1], 0.0f, 0.0f);
    const __m128 two = _mm_set1_ps(2.0f);

    struct Half
    {
        __m128 low, band, high;
    };
    // Captures g, r, s1 and s2 by reference, so the increments between the two calls take effect
    // in the second.
    auto halfStep = [&](__m128 x, __m128 previous) {
        const float f = g / ((r + g) * g + 1.0f);
        const float g2 = g + e;
        const float eg = g2 / ((g2 + r) * g2 + 1.0f);
        const __m128 v = Tanh4(_mm_sub_ps(_mm_add_ps(x, previous), _mm_mul_ps(two, s2)));
        const float k = 2.0f * (r + g) * f;
        const __m128 newBand =
            _mm_sub_ps(_mm_add_ps(s1, _mm_mul_ps(v, _mm_set1_ps(f))), _mm_mul_ps(_mm_set1_ps(k), s1));
        const __m128 newLow = _mm_add_ps(_mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(2.0f * eg), s1)),
                                         _mm_mul_ps(_mm_mul_ps(v, _mm_set1_ps(eg)), _mm_set1_ps(g2)));
        s1 = newBand;
        s2 = newLow;
        return Half{newLow, newBand, _mm_sub_ps(_mm_sub_ps(x, newLow), _mm_mul_ps(_mm_set1_ps(r), newBand))};
    };

    // kMultiModeBlockSamples must be a multiple of 4, or the last store would run past filtered.
    for (int i = 0; i < kMultiModeBlockSamples; i += 4)
    {
        __m128 out[4];
        for (int j = 0; j < 4; ++j)
        {
            const __m128 x = _mm_setr_ps(in[0][i + j], in[1][i + j], 0.0f, 0.0f);
            const Half h1 = halfStep(x, p);
            g += b.coefficientStep;
            r += b.dampingStep;
            const Half h2 = halfStep(x, x);
            const __m128 lows = _mm_add_ps(h1.low, h2.low);
            const __m128 highs = _mm_add_ps(h1.high, h2.high);
            const __m128 bands = _mm_add_ps(h1.band, h2.band);
            const __m128 shaped = _mm_add_ps(_mm_mul_ps(lows, _mm_set1_ps(1.0f - morph)),
                                             _mm_mul_ps(highs, _mm_set1_ps(morph)));
            out[j] = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(shaped, _mm_set1_ps(1.0f - band)),
                                           _mm_mul_ps(bands, _mm_set1_ps(band))),
                                _mm_set1_ps(kOutputGain));
            g += b.coefficientStep;
            r += b.dampingStep;
            p = x;
            morph += b.morphStep;
            band += b.bandStep;
        }
        // Before this, out[j] holds left, right, 0, 0 of one sample; afterwards out[0] has four
        // left samples in a row and out[1] four right ones.
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
        _mm_storeu_ps(&filtered[0][i], out[0]);
        _mm_storeu_ps(&filtered[1][i], out[1]);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, s1);
    state.band[0] = lanes[0];
    state.band[1] = lanes[1];
    _mm_store_ps(lanes, s2);
    state.low[0] = lanes[0];
    state.low[1] = lanes[1];
    _mm_store_ps(lanes, p);
    state.previousInput[0] = lanes[0];
    state.previousInput[1] = lanes[1];
}

} // namespace

void RenderMultiModeFilter(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                           const MultiModeFilterInputs& inputs, float* outLeft, float* outRight)
{
    const MultiModeBlock block = PrepareMultiModeBlock(state, settings, inputs);
    float* const in[2] = {inputs.left, inputs.right};
    float filtered[2][kMultiModeBlockSamples];
    FilterChannelsVector(state, block, in, filtered);
    FinalStage(state, settings, in, filtered, outLeft, outRight);
}

#else

void RenderMultiModeFilter(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                           const MultiModeFilterInputs& inputs, float* outLeft, float* outRight)
{
    RenderMultiModeFilterScalar(state, settings, inputs, outLeft, outRight);
}

#endif

// Gives null for a null module or one of another kind; the index i goes to GetModuleOutput
// unchecked.
SignalBuffer* GetMultiModeFilterOutput(ModuleInstance* module, int i)
{
    if (module == nullptr || module->Kind() != ToInt(ModuleKind::MultiModeFilter))
        return nullptr;
    return GetModuleOutput(module, i);
}

} // namespace Morvane::Kelto
