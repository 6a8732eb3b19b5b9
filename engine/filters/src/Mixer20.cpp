#include "engine/filters/Mixer20.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Morvane::Kelto {

namespace {

constexpr float kLevelSmoothing = 0.05f;
constexpr float kMasterSmoothing = 0.01f;
constexpr int kMainMeter = 2 * kMixerChannels;
static_assert(kMixerBlockSamples % 4 == 0);

#if defined(__SSE2__)

// Largest lane of four. Each comparison keeps its second operand unless the first is larger,
// as std::max(peak, x) keeps peak unless x is larger: a NaN sample never wins, a NaN meter
// stays.
inline float LargestLane(__m128 v)
{
    v = _mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)), v);
    v = _mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)), v);
    return _mm_cvtss_f32(v);
}

// sqrt(max(meter^2, max over the block of (input x gain)^2)), four samples at a time (the
// maximum does not depend on the order).
inline float UpdateChannelMeter(float meter, const float* input, const float* gain)
{
    __m128 peak = _mm_set1_ps(meter * meter);
    for (int k = 0; k < kMixerBlockSamples; k += 4)
    {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(input + k), _mm_loadu_ps(gain + k));
        peak = _mm_max_ps(_mm_mul_ps(v, v), peak);
    }
    return std::sqrt(LargestLane(peak));
}

inline float UpdateBusMeter(float meter, const float* bus, float master)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 m = _mm_set1_ps(master);
    __m128 peak = _mm_set1_ps(meter);
    for (int k = 0; k < kMixerBlockSamples; k += 4)
        peak = _mm_max_ps(_mm_mul_ps(_mm_and_ps(_mm_loadu_ps(bus + k), magnitude), m), peak);
    return LargestLane(peak);
}

#else

// sqrt(max(meter^2, max over the block of (input x gain)^2)).
inline float UpdateChannelMeter(float meter, const float* input, const float* gain)
{
    float peak = meter * meter;
    for (int k = 0; k < kMixerBlockSamples; ++k)
    {
        const float v = input[k] * gain[k];
        peak = std::max(peak, v * v);
    }
    return std::sqrt(peak);
}

inline float UpdateBusMeter(float meter, const float* bus, float master)
{
    for (int k = 0; k < kMixerBlockSamples; ++k)
        meter = std::max(meter, std::fabs(bus[k]) * master);
    return meter;
}

#endif

} // namespace

void InitMixer20State(Mixer20State& state)
{
    std::memset(&state, 0, sizeof(state));
}

void RenderMixer20(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                   const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                   float* mainRight)
{
    std::memset(mainLeft, 0, kMixerBlockSamples * sizeof(float));
    std::memset(mainRight, 0, kMixerBlockSamples * sizeof(float));
    std::memset(state.buses, 0, sizeof(state.buses));
    if (state.meterReset)
    {
        std::memset(state.meters, 0, sizeof(state.meters));
        state.meterReset = 0;
    }

    bool anySolo = false;
    for (const Mixer20Channel& ch : params.channel)
        anySolo |= ch.solo != 0;
    const bool metering = params.metering != 0;

    for (int c = 0; c < kMixerChannels; ++c)
    {
        const Mixer20Channel& ch = params.channel[c];
        float target = externalLevels[c] * ch.level;
        const bool soloed = ch.solo != 0 || c >= kMixerFirstReturnChannel;
        if (!soloed && ch.mute != 0)
        {
            target = 0.0f;
            state.meters[2 * c] = 0.0f;
            state.meters[2 * c + 1] = 0.0f;
        }
        const float s = state.smoothedLevel[c];
        if (target <= 0.0f && s <= 0.0f)
            continue;
        // Silenced by another channel's solo at once: no ramp, and the level waits where it is.
        if (anySolo && !soloed)
            continue;

        float* left = ch.ownBus != 0 ? state.buses[2 * c] : mainLeft;
        float* right = ch.ownBus != 0 ? state.buses[2 * c + 1] : mainRight;
        const float next = s + (target - s) * kLevelSmoothing;
        const float d = next - s;
        float gain[kMixerBlockSamples];
        for (int k = 0; k < kMixerBlockSamples; ++k)
            gain[k] = s + d * static_cast<float>(k) * (1.0f / kMixerBlockSamples);

        const float* inL = inputs.left[c];
        const float* inR = inputs.right[c];
        for (int k = 0; k < kMixerBlockSamples; ++k)
        {
            left[k] += inL[k] * gain[k];
            right[k] += inR[k] * gain[k];
        }
        if (metering)
        {
            state.meters[2 * c] = UpdateChannelMeter(state.meters[2 * c], inL, gain);
            state.meters[2 * c + 1] = UpdateChannelMeter(state.meters[2 * c + 1], inR, gain);
        }
        state.smoothedLevel[c] = next;
    }

    state.smoothedMasterLevel += (masterLevel - state.smoothedMasterLevel) * kMasterSmoothing;
    if (metering)
    {
        state.meters[kMainMeter] = UpdateBusMeter(state.meters[kMainMeter], mainLeft, state.smoothedMasterLevel);
        state.meters[kMainMeter + 1] =
            UpdateBusMeter(state.meters[kMainMeter + 1], mainRight, state.smoothedMasterLevel);
    }
}

const float* TakeMixerMeters(Mixer20State& state)
{
    state.meterReset = 1;
    return state.meters;
}

float* GetMixerBusBlock(Mixer20State& state, int n)
{
    if (n < 0 || n >= kMixerBusBlocks)
        return nullptr;
    return state.buses[n];
}

} // namespace Morvane::Kelto
