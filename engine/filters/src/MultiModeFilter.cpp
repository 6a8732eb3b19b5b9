#include "engine/filters/MultiModeFilter.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;      // the filter runs twice per sample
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
constexpr float kOnAmountStep = 0.05f;

struct HalfStep
{
    float low;
    float band;
    float high;
};

// One state-variable step; s1 (band) and s2 (low) move together from their old values.
inline HalfStep FilterHalfStep(float& s1, float& s2, float x, float p, float g, float r, float e)
{
    const float f = g / ((r + g) * g + 1.0f);
    const float g2 = g + e;
    const float eg = g2 / ((g2 + r) * g2 + 1.0f);
    const float v = std::tanh(x + p - 2.0f * s2);
    const float band = s1 + v * f - 2.0f * (r + g) * f * s1;
    const float low = s2 + 2.0f * eg * s1 + v * eg * g2;
    s1 = band;
    s2 = low;
    return {low, band, x - low - r * band};
}

} // namespace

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

void RenderMultiModeFilter(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                           const MultiModeFilterInputs& inputs, float* outLeft, float* outRight)
{
    const float period = settings.samplePeriod;

    state.noise = NextEngineNoise(state.noise);
    const float n = static_cast<float>(state.noise);

    state.cutoff += (settings.cutoffHz - state.cutoff) * kCutoffSmoothingRate * period;
    float fc = settings.ratio(n * kNoiseToSemitones - 0.05f + 80.0f * inputs.cutoffModulation) * state.cutoff;
    fc = std::clamp(fc, kCutoffMinHz, kCutoffMaxHz);

    const float morphTarget = std::clamp(settings.morph + inputs.morphModulation, 0.0f, 1.0f);
    const float coefficientTarget = std::tan(fc * period * kHalfPi);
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
        state.morph += (morphTarget - state.morph) * 0.4f;
        state.coefficient += (coefficientTarget - state.coefficient) * 0.4f;
        state.damping += (damping - state.damping) * 0.1f;
        state.bandAmount += (bandTarget - state.bandAmount) * 0.5f;
        morphStep = (state.morph - oldMorph) * (1.0f / 32.0f);
        coefficientStep = (state.coefficient - oldCoefficient) * (1.0f / 64.0f);
        dampingStep = (state.damping - oldDamping) * (1.0f / 64.0f);
        bandStep = (state.bandAmount - oldBand) * (1.0f / 32.0f);
        startMorph = oldMorph;
        startCoefficient = oldCoefficient;
        startDamping = oldDamping;
        startBand = oldBand;
    }

    float* in[2] = {inputs.left, inputs.right};
    for (int i = 0; i < kMultiModeBlockSamples; ++i)
        in[0][i] *= 0.5f;
    if (in[1] != in[0])
        for (int i = 0; i < kMultiModeBlockSamples; ++i)
            in[1][i] *= 0.5f;

    float filtered[2][kMultiModeBlockSamples];
    for (int c = 0; c < 2; ++c)
    {
        float g = startCoefficient;
        float r = startDamping;
        float morph = startMorph;
        float band = startBand;
        float s1 = state.band[c];
        float s2 = state.low[c];
        float p = state.previousInput[c];
        for (int i = 0; i < kMultiModeBlockSamples; ++i)
        {
            const float x = in[c][i];
            const HalfStep h1 = FilterHalfStep(s1, s2, x, p, g, r, extra);
            g += coefficientStep;
            r += dampingStep;
            const HalfStep h2 = FilterHalfStep(s1, s2, x, x, g, r, extra);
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
        state.band[c] = s1;
        state.low[c] = s2;
        state.previousInput[c] = p;
    }

    // Final stage: a first-order term whose weight swings at 50 Hz, then the bypass fade.
    const float wT = kFinalStageOmega * period;
    const float twoCos = 2.0f * std::cos(wT);
    float sine1 = std::sin(state.phase - wT);
    float sine2 = std::sin(state.phase - 2.0f * wT);
    float* out[2] = {outLeft, outRight};
    const bool bypass = settings.bypass != 0;
    float on = state.onAmount;
    for (int i = 0; i < kMultiModeBlockSamples; ++i)
    {
        if (!bypass)
            on += (1.0f - on) * kOnAmountStep;
        else
        {
            on -= on * kOnAmountStep;
            if (on < 1e-10f)
                on = 0.0f;
        }
        const float sine = twoCos * sine1 - sine2;
        sine2 = sine1;
        sine1 = sine;
        const float a = -0.025f - 0.025f * sine;
        for (int c = 0; c < 2; ++c)
        {
            const float y = filtered[c][i];
            if (out[c])
                out[c][i] = (y + a * (y - state.previousOutput[c])) * on + (1.0f - on) * in[c][i];
            state.previousOutput[c] = y;
        }
    }
    state.onAmount = on;
    state.phase = std::fmod(state.phase + kMultiModeBlockSamples * wT, kTwoPi);
}

SignalBuffer* GetMultiModeFilterOutput(ModuleInstance* module, int i)
{
    if (module == nullptr || module->Kind() != ToInt(ModuleKind::MultiModeFilter))
        return nullptr;
    return GetModuleOutput(module, i);
}

} // namespace Morvane::Kelto
