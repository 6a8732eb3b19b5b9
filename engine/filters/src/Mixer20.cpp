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

// The playing channels of a block in channel order, split by where they go: the main bus
// (left and right unused) or their own buses.
struct ChannelList
{
    ChannelMix main[kMixerChannels];
    ChannelMix own[kMixerChannels];
    int mainCount = 0;
    int ownCount = 0;
};

#if defined(__SSE2__)

// MixChannelPlain for every playing channel, four samples at a time: each run of four sums
// the main-bus channels in a register in channel order (from the cleared bus's zero, as the
// bus itself would), stores the own buses as the cleared bus plus the channel, and keeps
// each channel's meter maximum per lane as UpdateChannelMeter does. The inputs are read once
// and the buses written once.
template <bool Metering>
void MixChannels4(const ChannelList& list, float* mainLeft, float* mainRight)
{
    __m128 peaks[2 * kMixerChannels][2];
    const auto startPeaks = [&peaks](const ChannelMix* mixes, int count, int first) {
        for (int n = 0; n < count; ++n)
        {
            peaks[first + n][0] = _mm_set1_ps(mixes[n].meters[0] * mixes[n].meters[0]);
            peaks[first + n][1] = _mm_set1_ps(mixes[n].meters[1] * mixes[n].meters[1]);
        }
    };
    if constexpr (Metering)
    {
        startPeaks(list.main, list.mainCount, 0);
        startPeaks(list.own, list.ownCount, kMixerChannels);
    }
    const __m128 scale = _mm_set1_ps(1.0f / kMixerBlockSamples);
    const __m128 zero = _mm_setzero_ps();
    for (int k = 0; k < kMixerBlockSamples; k += 4)
    {
        const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(k)), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
        const auto channel = [&](const ChannelMix& m, __m128 (&peak)[2], __m128& l, __m128& r) {
            const __m128 gain = _mm_add_ps(_mm_set1_ps(m.s), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(m.d), index), scale));
            l = _mm_mul_ps(_mm_loadu_ps(m.inLeft + k), gain);
            r = _mm_mul_ps(_mm_loadu_ps(m.inRight + k), gain);
            if constexpr (Metering)
            {
                peak[0] = _mm_max_ps(_mm_mul_ps(l, l), peak[0]);
                peak[1] = _mm_max_ps(_mm_mul_ps(r, r), peak[1]);
            }
        };
        __m128 left = zero;
        __m128 right = zero;
        for (int n = 0; n < list.mainCount; ++n)
        {
            __m128 l, r;
            channel(list.main[n], peaks[n], l, r);
            left = _mm_add_ps(left, l);
            right = _mm_add_ps(right, r);
        }
        _mm_storeu_ps(mainLeft + k, left);
        _mm_storeu_ps(mainRight + k, right);
        for (int n = 0; n < list.ownCount; ++n)
        {
            __m128 l, r;
            channel(list.own[n], peaks[kMixerChannels + n], l, r);
            _mm_storeu_ps(list.own[n].left + k, _mm_add_ps(zero, l));
            _mm_storeu_ps(list.own[n].right + k, _mm_add_ps(zero, r));
        }
    }
    if constexpr (Metering)
    {
        const auto finish = [&peaks](const ChannelMix* mixes, int count, int first) {
            for (int n = 0; n < count; ++n)
            {
                mixes[n].meters[0] = std::sqrt(LargestLane(peaks[first + n][0]));
                mixes[n].meters[1] = std::sqrt(LargestLane(peaks[first + n][1]));
            }
        };
        finish(list.main, list.mainCount, 0);
        finish(list.own, list.ownCount, kMixerChannels);
    }
}

#endif

#if defined(KELTO_EIGHT_LANES)

KELTO_EIGHT_LANE_TARGET inline float LargestLane8(__m256 v)
{
    return LargestLane(_mm_max_ps(_mm256_extractf128_ps(v, 1), _mm256_castps256_ps128(v)));
}

// A channel's gain for each run of eight samples: s + d x index / 32. A level that has
// settled (d a zero) gives s + d in every lane, d x index / 32 being a zero of d's sign.
KELTO_EIGHT_LANE_TARGET inline void ChannelGains8(const ChannelMix& m, __m256 (&gain)[kMixerBlockSamples / 8])
{
    if (m.d == 0.0f)
    {
        const __m256 flat = _mm256_set1_ps(m.s + m.d);
        for (__m256& g : gain)
            g = flat;
        return;
    }
    const __m256 s = _mm256_set1_ps(m.s);
    const __m256 d = _mm256_set1_ps(m.d);
    const __m256 scale = _mm256_set1_ps(1.0f / kMixerBlockSamples);
    for (int g = 0; g < kMixerBlockSamples / 8; ++g)
    {
        const __m256 index = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(8 * g)),
                                           _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
        gain[g] = _mm256_add_ps(s, _mm256_mul_ps(_mm256_mul_ps(d, index), scale));
    }
}

// One channel's block into l and r (input times gain), its meters taken along.
template <bool Metering>
KELTO_EIGHT_LANE_TARGET inline void MixOneChannel8(const ChannelMix& m, __m256 (&l)[kMixerBlockSamples / 8],
                                                   __m256 (&r)[kMixerBlockSamples / 8])
{
    constexpr int kRuns = kMixerBlockSamples / 8;
    __m256 gain[kRuns];
    ChannelGains8(m, gain);
    for (int g = 0; g < kRuns; ++g)
    {
        l[g] = _mm256_mul_ps(_mm256_loadu_ps(m.inLeft + 8 * g), gain[g]);
        r[g] = _mm256_mul_ps(_mm256_loadu_ps(m.inRight + 8 * g), gain[g]);
    }
    if constexpr (Metering)
    {
        __m256 peakL = _mm256_set1_ps(m.meters[0] * m.meters[0]);
        __m256 peakR = _mm256_set1_ps(m.meters[1] * m.meters[1]);
        for (int g = 0; g < kRuns; ++g)
        {
            peakL = _mm256_max_ps(_mm256_mul_ps(l[g], l[g]), peakL);
            peakR = _mm256_max_ps(_mm256_mul_ps(r[g], r[g]), peakR);
        }
        m.meters[0] = std::sqrt(LargestLane8(peakL));
        m.meters[1] = std::sqrt(LargestLane8(peakR));
    }
}

// MixChannels4 with eight lanes to a register, channel by channel over the whole block: the
// main bus stays in registers and takes its channels in channel order, as each sample of the
// bus would; a meter's lanes meet before the last four do, which gives the same maximum.
template <bool Metering>
KELTO_EIGHT_LANE_TARGET void MixChannels8(const ChannelList& list, float* mainLeft, float* mainRight)
{
    constexpr int kRuns = kMixerBlockSamples / 8;
    const __m256 zero = _mm256_setzero_ps();
    __m256 left[kRuns];
    __m256 right[kRuns];
    for (int g = 0; g < kRuns; ++g)
        left[g] = right[g] = zero;
    for (int n = 0; n < list.mainCount; ++n)
    {
        __m256 l[kRuns];
        __m256 r[kRuns];
        MixOneChannel8<Metering>(list.main[n], l, r);
        for (int g = 0; g < kRuns; ++g)
        {
            left[g] = _mm256_add_ps(left[g], l[g]);
            right[g] = _mm256_add_ps(right[g], r[g]);
        }
    }
    for (int g = 0; g < kRuns; ++g)
    {
        _mm256_storeu_ps(mainLeft + 8 * g, left[g]);
        _mm256_storeu_ps(mainRight + 8 * g, right[g]);
    }
    for (int n = 0; n < list.ownCount; ++n)
    {
        __m256 l[kRuns];
        __m256 r[kRuns];
        const ChannelMix& m = list.own[n];
        MixOneChannel8<Metering>(m, l, r);
        for (int g = 0; g < kRuns; ++g)
        {
            _mm256_storeu_ps(m.left + 8 * g, _mm256_add_ps(zero, l[g]));
            _mm256_storeu_ps(m.right + 8 * g, _mm256_add_ps(zero, r[g]));
        }
    }
}

#endif

#if defined(__SSE2__)
constexpr bool kVectorMix = true;
#else
constexpr bool kVectorMix = false;
#endif

void MixChannels(const ChannelList& list, bool metering, float* mainLeft, float* mainRight)
{
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        if (metering)
            MixChannels8<true>(list, mainLeft, mainRight);
        else
            MixChannels8<false>(list, mainLeft, mainRight);
        return;
    }
#endif
#if defined(__SSE2__)
    if (metering)
        MixChannels4<true>(list, mainLeft, mainRight);
    else
        MixChannels4<false>(list, mainLeft, mainRight);
#else
    for (int n = 0; n < list.mainCount; ++n)
        MixChannelPlain(list.main[n]);
    for (int n = 0; n < list.ownCount; ++n)
        MixChannelPlain(list.own[n]);
#endif
}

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
    // The vector forms store the whole main bus; the plain loops add into it.
    if (Form == MixForm::Plain || !kVectorMix)
    {
        std::memset(mainLeft, 0, kMixerBlockSamples * sizeof(float));
        std::memset(mainRight, 0, kMixerBlockSamples * sizeof(float));
    }
    const std::uint32_t writtenBefore = state.ownBusesWritten;
    if constexpr (Form == MixForm::Plain)
        std::memset(state.buses, 0, sizeof(state.buses));
    std::uint32_t written = 0;
    if (state.meterReset)
    {
        std::memset(state.meters, 0, sizeof(state.meters));
        state.meterReset = 0;
    }

    bool anySolo = false;
    for (const Mixer20Channel& ch : params.channel)
        anySolo |= ch.solo != 0;
    const bool metering = params.metering != 0;
    ChannelList list;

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
            written |= 1u << c;
        mix.meters = metering ? state.meters + 2 * c : nullptr;
        mix.s = s;
        mix.d = next - s;
        if constexpr (Form == MixForm::Plain)
            MixChannelPlain(mix);
        else if (ch.ownBus != 0)
            list.own[list.ownCount++] = mix;
        else
            list.main[list.mainCount++] = mix;
        state.smoothedLevel[c] = next;
    }
    state.ownBusesWritten = written;
    if constexpr (Form == MixForm::Fast)
    {
        // Only the own buses written the block before and not now hold anything stale.
        for (std::uint32_t stale = writtenBefore & ~written; stale != 0; stale &= stale - 1u)
        {
            const int c = std::countr_zero(stale);
            std::memset(state.buses[2 * c], 0, 2 * sizeof(state.buses[0]));
        }
        MixChannels(list, metering, mainLeft, mainRight);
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
