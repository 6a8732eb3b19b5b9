#include "engine/filters/Mixer20.h"

#include "engine/filters/VectorMath.h"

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

// One playing channel's block: its level ramped from s by d across the block, into the bus
// blocks, and its meters. Plain loops, so a caller built for eight lanes gets them in eight.
struct ChannelMix
{
    const float* inLeft;
    const float* inRight;
    float* left;
    float* right;
    float* meters; // the channel's two, or null without metering
    float s;
    float d;
};

__attribute__((always_inline)) inline void MixChannelSamples(const ChannelMix& m, float (&gain)[kMixerBlockSamples])
{
    for (int k = 0; k < kMixerBlockSamples; ++k)
        gain[k] = m.s + m.d * static_cast<float>(k) * (1.0f / kMixerBlockSamples);
    for (int k = 0; k < kMixerBlockSamples; ++k)
    {
        m.left[k] += m.inLeft[k] * gain[k];
        m.right[k] += m.inRight[k] * gain[k];
    }
}

void MixChannel(const ChannelMix& m)
{
    float gain[kMixerBlockSamples];
    MixChannelSamples(m, gain);
    if (m.meters != nullptr)
    {
        m.meters[0] = UpdateChannelMeter(m.meters[0], m.inLeft, gain);
        m.meters[1] = UpdateChannelMeter(m.meters[1], m.inRight, gain);
    }
}

#if defined(KELTO_EIGHT_LANES)

// UpdateChannelMeter eight samples at a time: the same squares and the same maximum (it does
// not depend on the order, and a NaN sample loses to any lane as it does there).
KELTO_EIGHT_LANE_TARGET inline float UpdateChannelMeter8(float meter, const float* input, const float* gain)
{
    __m256 peak = _mm256_set1_ps(meter * meter);
    for (int k = 0; k < kMixerBlockSamples; k += 8)
    {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(input + k), _mm256_loadu_ps(gain + k));
        peak = _mm256_max_ps(_mm256_mul_ps(v, v), peak);
    }
    const __m128 half = _mm_max_ps(_mm256_extractf128_ps(peak, 1), _mm256_castps256_ps128(peak));
    return std::sqrt(LargestLane(half));
}

// MixChannel with eight lanes to a register: each sample's arithmetic as there.
KELTO_EIGHT_LANE_TARGET void MixChannel8(const ChannelMix& m)
{
    alignas(32) float gain[kMixerBlockSamples];
    MixChannelSamples(m, gain);
    if (m.meters != nullptr)
    {
        m.meters[0] = UpdateChannelMeter8(m.meters[0], m.inLeft, gain);
        m.meters[1] = UpdateChannelMeter8(m.meters[1], m.inRight, gain);
    }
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
#if defined(KELTO_EIGHT_LANES)
    const bool eightLanes = EightLaneVectors();
#endif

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

        const float next = s + (target - s) * kLevelSmoothing;
        ChannelMix mix;
        mix.inLeft = inputs.left[c];
        mix.inRight = inputs.right[c];
        mix.left = ch.ownBus != 0 ? state.buses[2 * c] : mainLeft;
        mix.right = ch.ownBus != 0 ? state.buses[2 * c + 1] : mainRight;
        mix.meters = metering ? state.meters + 2 * c : nullptr;
        mix.s = s;
        mix.d = next - s;
#if defined(KELTO_EIGHT_LANES)
        if (eightLanes)
            MixChannel8(mix);
        else
            MixChannel(mix);
#else
        MixChannel(mix);
#endif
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
