#include "engine/filters/Mixer20.h"

#include "engine/filters/VectorMath.h"

#include <algorithm>
#include <bit>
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
// blocks, and its meters.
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

// The plain loops: the reference the vector forms are held to, and the form without SSE2.
void MixChannelPlain(const ChannelMix& m)
{
    float gain[kMixerBlockSamples];
    for (int k = 0; k < kMixerBlockSamples; ++k)
        gain[k] = m.s + m.d * static_cast<float>(k) * (1.0f / kMixerBlockSamples);
    for (int k = 0; k < kMixerBlockSamples; ++k)
    {
        m.left[k] += m.inLeft[k] * gain[k];
        m.right[k] += m.inRight[k] * gain[k];
    }
    if (m.meters != nullptr)
    {
        m.meters[0] = UpdateChannelMeter(m.meters[0], m.inLeft, gain);
        m.meters[1] = UpdateChannelMeter(m.meters[1], m.inRight, gain);
    }
}

#if defined(__SSE2__)

// MixChannelPlain four samples at a time in one pass: the gain stays in a register and each
// input is read once for the mix and the meter. Every sample's arithmetic is as there; the
// meter's maximum runs per lane as UpdateChannelMeter's does.
template <bool Metering>
void MixChannel4(const ChannelMix& m)
{
    const __m128 s = _mm_set1_ps(m.s);
    const __m128 d = _mm_set1_ps(m.d);
    const __m128 scale = _mm_set1_ps(1.0f / kMixerBlockSamples);
    __m128 index = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    __m128 peakLeft = _mm_setzero_ps();
    __m128 peakRight = _mm_setzero_ps();
    if constexpr (Metering)
    {
        peakLeft = _mm_set1_ps(m.meters[0] * m.meters[0]);
        peakRight = _mm_set1_ps(m.meters[1] * m.meters[1]);
    }
    for (int k = 0; k < kMixerBlockSamples; k += 4)
    {
        const __m128 gain = _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(d, index), scale));
        index = _mm_add_ps(index, four);
        const __m128 l = _mm_mul_ps(_mm_loadu_ps(m.inLeft + k), gain);
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(m.inRight + k), gain);
        _mm_storeu_ps(m.left + k, _mm_add_ps(_mm_loadu_ps(m.left + k), l));
        _mm_storeu_ps(m.right + k, _mm_add_ps(_mm_loadu_ps(m.right + k), r));
        if constexpr (Metering)
        {
            peakLeft = _mm_max_ps(_mm_mul_ps(l, l), peakLeft);
            peakRight = _mm_max_ps(_mm_mul_ps(r, r), peakRight);
        }
    }
    if constexpr (Metering)
    {
        m.meters[0] = std::sqrt(LargestLane(peakLeft));
        m.meters[1] = std::sqrt(LargestLane(peakRight));
    }
}

void MixChannel(const ChannelMix& m)
{
    if (m.meters != nullptr)
        MixChannel4<true>(m);
    else
        MixChannel4<false>(m);
}

#else

void MixChannel(const ChannelMix& m) { MixChannelPlain(m); }

#endif

#if defined(KELTO_EIGHT_LANES)

KELTO_EIGHT_LANE_TARGET inline float LargestLane8(__m256 v)
{
    return LargestLane(_mm_max_ps(_mm256_extractf128_ps(v, 1), _mm256_castps256_ps128(v)));
}

// MixChannel4 with eight lanes to a register; the meter's two halves meet before the last
// four lanes do, which gives the same maximum.
template <bool Metering>
KELTO_EIGHT_LANE_TARGET void MixChannel8(const ChannelMix& m)
{
    const __m256 s = _mm256_set1_ps(m.s);
    const __m256 d = _mm256_set1_ps(m.d);
    const __m256 scale = _mm256_set1_ps(1.0f / kMixerBlockSamples);
    __m256 index = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256 eight = _mm256_set1_ps(8.0f);
    __m256 peakLeft = _mm256_setzero_ps();
    __m256 peakRight = _mm256_setzero_ps();
    if constexpr (Metering)
    {
        peakLeft = _mm256_set1_ps(m.meters[0] * m.meters[0]);
        peakRight = _mm256_set1_ps(m.meters[1] * m.meters[1]);
    }
    for (int k = 0; k < kMixerBlockSamples; k += 8)
    {
        const __m256 gain = _mm256_add_ps(s, _mm256_mul_ps(_mm256_mul_ps(d, index), scale));
        index = _mm256_add_ps(index, eight);
        const __m256 l = _mm256_mul_ps(_mm256_loadu_ps(m.inLeft + k), gain);
        const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(m.inRight + k), gain);
        _mm256_storeu_ps(m.left + k, _mm256_add_ps(_mm256_loadu_ps(m.left + k), l));
        _mm256_storeu_ps(m.right + k, _mm256_add_ps(_mm256_loadu_ps(m.right + k), r));
        if constexpr (Metering)
        {
            peakLeft = _mm256_max_ps(_mm256_mul_ps(l, l), peakLeft);
            peakRight = _mm256_max_ps(_mm256_mul_ps(r, r), peakRight);
        }
    }
    if constexpr (Metering)
    {
        m.meters[0] = std::sqrt(LargestLane8(peakLeft));
        m.meters[1] = std::sqrt(LargestLane8(peakRight));
    }
}

#endif

enum class MixForm
{
    Fast,
    Plain,
};

template <MixForm Form>
void RenderMixer20Form(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                       const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                       float* mainRight)
{
    std::memset(mainLeft, 0, kMixerBlockSamples * sizeof(float));
    std::memset(mainRight, 0, kMixerBlockSamples * sizeof(float));
    // Only the own buses a channel wrote last block hold anything.
    if constexpr (Form == MixForm::Plain)
        std::memset(state.buses, 0, sizeof(state.buses));
    else
        for (std::uint32_t written = state.ownBusesWritten; written != 0; written &= written - 1u)
        {
            const int c = std::countr_zero(written);
            std::memset(state.buses[2 * c], 0, 2 * sizeof(state.buses[0]));
        }
    state.ownBusesWritten = 0;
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
    const bool eightLanes = Form == MixForm::Fast && EightLaneVectors();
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
        if (ch.ownBus != 0)
            state.ownBusesWritten |= 1u << c;
        mix.meters = metering ? state.meters + 2 * c : nullptr;
        mix.s = s;
        mix.d = next - s;
        if constexpr (Form == MixForm::Plain)
            MixChannelPlain(mix);
        else
        {
#if defined(KELTO_EIGHT_LANES)
            if (eightLanes)
            {
                if (mix.meters != nullptr)
                    MixChannel8<true>(mix);
                else
                    MixChannel8<false>(mix);
            }
            else
                MixChannel(mix);
#else
            MixChannel(mix);
#endif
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

} // namespace

void InitMixer20State(Mixer20State& state)
{
    std::memset(&state, 0, sizeof(state));
}

void RenderMixer20(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                   const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                   float* mainRight)
{
    RenderMixer20Form<MixForm::Fast>(state, params, inputs, externalLevels, masterLevel, mainLeft, mainRight);
}

void RenderMixer20Reference(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                            const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                            float* mainRight)
{
    RenderMixer20Form<MixForm::Plain>(state, params, inputs, externalLevels, masterLevel, mainLeft, mainRight);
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
