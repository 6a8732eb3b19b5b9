#include "engine/filters/Mixer20.h"

#include "engine/filters/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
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

// The channels' input blocks, 32 samples each: left[c] and right[c].
struct InputBlocks
{
    const float* const* left;
    const float* const* right;
};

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

// The playing channels of a block: each channel's level ramp (from s by d across the block)
// and which channels play into the main bus and which into their own.
struct ChannelPlan
{
    float s[kMixerChannels];
    float d[kMixerChannels];
    std::uint32_t main = 0; // bit c: channel c plays into the main bus
    std::uint32_t own = 0;  // bit c: channel c plays into its own bus
};

// Channel c's block as the plan has it: into its own bus, or into buses the caller keeps.
inline ChannelMix MixOf(const ChannelPlan& plan, const InputBlocks& inputs, Mixer20State& state, int c)
{
    const bool own = (plan.own >> c & 1u) != 0;
    return ChannelMix{inputs.left[c],
                      inputs.right[c],
                      own ? state.buses[2 * c] : nullptr,
                      own ? state.buses[2 * c + 1] : nullptr,
                      state.meters + 2 * c,
                      plan.s[c],
                      plan.d[c]};
}

// The decisions of the plain loop's channel step, four channels at a time: the same products
// and sums lane by lane, its branches as masks. Glides the levels of the channels that play
// (the others keep theirs) and clears the meters of the muted ones.
void PlanChannels(Mixer20State& state, const Mixer20Params& params, const float* externalLevels, ChannelPlan& plan)
{
    static_assert(sizeof(Mixer20Channel) == 4 * sizeof(float) && offsetof(Mixer20Params, channel) == 0);
    static_assert(kMixerChannels % 4 == 0 && kMixerFirstReturnChannel % 4 == 0);
    constexpr int kGroups = kMixerChannels / 4;
    const __m128i zero = _mm_setzero_si128();
    // Each group's four records turned into a level, solo, mute and own-bus word per lane.
    __m128 level[kGroups];
    __m128i solo[kGroups];
    __m128i mute[kGroups];
    __m128i ownBus[kGroups];
    __m128i soloWords = zero;
    const auto* words = reinterpret_cast<const float*>(params.channel);
    for (int g = 0; g < kGroups; ++g)
    {
        __m128 r0 = _mm_loadu_ps(words + 16 * g);
        __m128 r1 = _mm_loadu_ps(words + 16 * g + 4);
        __m128 r2 = _mm_loadu_ps(words + 16 * g + 8);
        __m128 r3 = _mm_loadu_ps(words + 16 * g + 12);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        level[g] = r0;
        solo[g] = _mm_castps_si128(r1);
        mute[g] = _mm_castps_si128(r2);
        ownBus[g] = _mm_castps_si128(r3);
        soloWords = _mm_or_si128(soloWords, solo[g]);
    }
    const bool anySolo = _mm_movemask_epi8(_mm_cmpeq_epi32(soloWords, zero)) != 0xFFFF;
    const __m128 none = _mm_setzero_ps();
    for (int g = 0; g < kGroups; ++g)
    {
        const int first = 4 * g;
        const __m128 notSoloed =
            first >= kMixerFirstReturnChannel ? none : _mm_castsi128_ps(_mm_cmpeq_epi32(solo[g], zero));
        const __m128 muted = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(mute[g], zero)), notSoloed);
        const __m128 target = _mm_andnot_ps(muted, _mm_mul_ps(_mm_loadu_ps(externalLevels + first), level[g]));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_ps(muted)); m != 0; m &= m - 1u)
        {
            const int c = first + std::countr_zero(m);
            state.meters[2 * c] = 0.0f;
            state.meters[2 * c + 1] = 0.0f;
        }
        const __m128 s = _mm_loadu_ps(state.smoothedLevel + first);
        __m128 skip = _mm_and_ps(_mm_cmple_ps(target, none), _mm_cmple_ps(s, none));
        if (anySolo)
            skip = _mm_or_ps(skip, notSoloed);
        const __m128 next = _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(target, s), _mm_set1_ps(kLevelSmoothing)));
        _mm_storeu_ps(plan.s + first, s);
        _mm_storeu_ps(plan.d + first, _mm_sub_ps(next, s));
        _mm_storeu_ps(state.smoothedLevel + first, _mm_or_ps(_mm_and_ps(skip, s), _mm_andnot_ps(skip, next)));
        const auto plays = ~static_cast<unsigned>(_mm_movemask_ps(skip)) & 0xFu;
        const __m128 toMain = _mm_castsi128_ps(_mm_cmpeq_epi32(ownBus[g], zero));
        const auto toOwn = ~static_cast<unsigned>(_mm_movemask_ps(toMain)) & 0xFu;
        plan.main |= (plays & ~toOwn) << first;
        plan.own |= (plays & toOwn) << first;
    }
}

// MixChannelPlain for every playing channel, four samples at a time: each run of four sums
// the main-bus channels in a register in channel order (from the cleared bus's zero, as the
// bus itself would), stores the own buses as the cleared bus plus the channel, and keeps
// each channel's meter maximum per lane as UpdateChannelMeter does. The inputs are read once
// and the buses written once.
template <bool Metering>
void MixChannels4(const ChannelPlan& plan, const InputBlocks& inputs, Mixer20State& state, float* mainLeft,
                  float* mainRight)
{
    __m128 peaks[kMixerChannels][2];
    if constexpr (Metering)
        for (std::uint32_t bits = plan.main | plan.own; bits != 0; bits &= bits - 1u)
        {
            const int c = std::countr_zero(bits);
            peaks[c][0] = _mm_set1_ps(state.meters[2 * c] * state.meters[2 * c]);
            peaks[c][1] = _mm_set1_ps(state.meters[2 * c + 1] * state.meters[2 * c + 1]);
        }
    const __m128 scale = _mm_set1_ps(1.0f / kMixerBlockSamples);
    const __m128 zero = _mm_setzero_ps();
    for (int k = 0; k < kMixerBlockSamples; k += 4)
    {
        const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(k)), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
        const auto channel = [&](int c, __m128& l, __m128& r) {
            const __m128 gain =
                _mm_add_ps(_mm_set1_ps(plan.s[c]), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(plan.d[c]), index), scale));
            l = _mm_mul_ps(_mm_loadu_ps(inputs.left[c] + k), gain);
            r = _mm_mul_ps(_mm_loadu_ps(inputs.right[c] + k), gain);
            if constexpr (Metering)
            {
                peaks[c][0] = _mm_max_ps(_mm_mul_ps(l, l), peaks[c][0]);
                peaks[c][1] = _mm_max_ps(_mm_mul_ps(r, r), peaks[c][1]);
            }
        };
        __m128 left = zero;
        __m128 right = zero;
        for (std::uint32_t bits = plan.main; bits != 0; bits &= bits - 1u)
        {
            __m128 l, r;
            channel(std::countr_zero(bits), l, r);
            left = _mm_add_ps(left, l);
            right = _mm_add_ps(right, r);
        }
        _mm_storeu_ps(mainLeft + k, left);
        _mm_storeu_ps(mainRight + k, right);
        for (std::uint32_t bits = plan.own; bits != 0; bits &= bits - 1u)
        {
            const int c = std::countr_zero(bits);
            __m128 l, r;
            channel(c, l, r);
            _mm_storeu_ps(state.buses[2 * c] + k, _mm_add_ps(zero, l));
            _mm_storeu_ps(state.buses[2 * c + 1] + k, _mm_add_ps(zero, r));
        }
    }
    if constexpr (Metering)
        for (std::uint32_t bits = plan.main | plan.own; bits != 0; bits &= bits - 1u)
        {
            const int c = std::countr_zero(bits);
            state.meters[2 * c] = std::sqrt(LargestLane(peaks[c][0]));
            state.meters[2 * c + 1] = std::sqrt(LargestLane(peaks[c][1]));
        }
}

#endif

#if defined(KELTO_EIGHT_LANES)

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

// One channel's block into l and r (input times gain), with its meters' peaks, squared and
// lane by lane, taken along from the meters' squares into peak.
template <bool Metering>
KELTO_EIGHT_LANE_TARGET inline void MixOneChannel8(const ChannelMix& m, __m256 (&l)[kMixerBlockSamples / 8],
                                                   __m256 (&r)[kMixerBlockSamples / 8], __m256* peak)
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
        peak[0] = peakL;
        peak[1] = peakR;
    }
}

// The meters of the playing channels from their peaks (two a channel, in meter order), eight
// meters at a time: each peak's lanes meet in a register with seven others', the square
// roots are taken together, and only the playing channels' meters are stored. A peak's lanes
// are all NaN (a meter that was) or none is, so the order they meet in gives UpdateChannelMeter's
// maximum.
KELTO_EIGHT_LANE_TARGET void FinishChannelMeters8(std::uint32_t playing, __m256 (&peaks)[2 * kMixerChannels],
                                                  float* meters)
{
    static_assert(kMixerChannels % 4 == 0);
    const __m256 zero = _mm256_setzero_ps();
    // The others' peaks were not taken: they meet as zeros and are not stored.
    for (std::uint32_t idle = ~playing & ((1u << kMixerChannels) - 1u); idle != 0; idle &= idle - 1u)
    {
        const int c = std::countr_zero(idle);
        peaks[2 * c] = peaks[2 * c + 1] = zero;
    }
    const __m256i laneChannel = _mm256_setr_epi32(1, 1, 2, 2, 4, 4, 8, 8);
    for (int group = 0; group < kMixerChannels / 4; ++group)
    {
        const auto channels = static_cast<int>(playing >> (4 * group) & 0xFu);
        if (channels == 0)
            continue;
        const __m256* v = peaks + 8 * group;
        const __m256 t01 = _mm256_max_ps(_mm256_unpacklo_ps(v[0], v[1]), _mm256_unpackhi_ps(v[0], v[1]));
        const __m256 t23 = _mm256_max_ps(_mm256_unpacklo_ps(v[2], v[3]), _mm256_unpackhi_ps(v[2], v[3]));
        const __m256 t45 = _mm256_max_ps(_mm256_unpacklo_ps(v[4], v[5]), _mm256_unpackhi_ps(v[4], v[5]));
        const __m256 t67 = _mm256_max_ps(_mm256_unpacklo_ps(v[6], v[7]), _mm256_unpackhi_ps(v[6], v[7]));
        const __m256 u0 = _mm256_max_ps(_mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256 u1 = _mm256_max_ps(_mm256_shuffle_ps(t45, t67, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm256_shuffle_ps(t45, t67, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256 largest =
            _mm256_max_ps(_mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u0, u1, 0x31));
        const __m256i store = _mm256_cmpgt_epi32(
            _mm256_and_si256(_mm256_set1_epi32(channels), laneChannel), _mm256_setzero_si256());
        _mm256_maskstore_ps(meters + 8 * group, store, _mm256_sqrt_ps(largest));
    }
}

// MixChannels4 with eight lanes to a register, channel by channel over the whole block: the
// main bus stays in registers and takes its channels in channel order, as each sample of the
// bus would; a meter's lanes meet before the last four do, which gives the same maximum.
template <bool Metering>
KELTO_EIGHT_LANE_TARGET void MixChannels8(const ChannelPlan& plan, const InputBlocks& inputs, Mixer20State& state,
                                          float* mainLeft, float* mainRight)
{
    constexpr int kRuns = kMixerBlockSamples / 8;
    const __m256 zero = _mm256_setzero_ps();
    __m256 peaks[Metering ? 2 * kMixerChannels : 1];
    __m256 left[kRuns];
    __m256 right[kRuns];
    for (int g = 0; g < kRuns; ++g)
        left[g] = right[g] = zero;
    for (std::uint32_t bits = plan.main; bits != 0; bits &= bits - 1u)
    {
        __m256 l[kRuns];
        __m256 r[kRuns];
        const int c = std::countr_zero(bits);
        MixOneChannel8<Metering>(MixOf(plan, inputs, state, c), l, r, peaks + (Metering ? 2 * c : 0));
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
    for (std::uint32_t bits = plan.own; bits != 0; bits &= bits - 1u)
    {
        __m256 l[kRuns];
        __m256 r[kRuns];
        const int c = std::countr_zero(bits);
        const ChannelMix m = MixOf(plan, inputs, state, c);
        MixOneChannel8<Metering>(m, l, r, peaks + (Metering ? 2 * c : 0));
        for (int g = 0; g < kRuns; ++g)
        {
            _mm256_storeu_ps(m.left + 8 * g, _mm256_add_ps(zero, l[g]));
            _mm256_storeu_ps(m.right + 8 * g, _mm256_add_ps(zero, r[g]));
        }
    }
    if constexpr (Metering)
        FinishChannelMeters8(plan.main | plan.own, peaks, state.meters);
}

#endif

#if defined(__SSE2__)

void MixChannels(const ChannelPlan& plan, const InputBlocks& inputs, Mixer20State& state, bool metering,
                 float* mainLeft, float* mainRight)
{
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        if (metering)
            MixChannels8<true>(plan, inputs, state, mainLeft, mainRight);
        else
            MixChannels8<false>(plan, inputs, state, mainLeft, mainRight);
        return;
    }
#endif
    if (metering)
        MixChannels4<true>(plan, inputs, state, mainLeft, mainRight);
    else
        MixChannels4<false>(plan, inputs, state, mainLeft, mainRight);
}

#endif

// The main bus's meters, after the block: the master level glides first, then scales them.
// A bus no channel played into is all zeros, which leave a meter (never below zero) as it is.
void UpdateMainMeters(Mixer20State& state, bool metering, float masterLevel, const float* mainLeft,
                      const float* mainRight)
{
    state.smoothedMasterLevel += (masterLevel - state.smoothedMasterLevel) * kMasterSmoothing;
    if (metering)
    {
        state.meters[kMainMeter] = UpdateBusMeter(state.meters[kMainMeter], mainLeft, state.smoothedMasterLevel);
        state.meters[kMainMeter + 1] =
            UpdateBusMeter(state.meters[kMainMeter + 1], mainRight, state.smoothedMasterLevel);
    }
}

void TakeMeterReset(Mixer20State& state)
{
    if (state.meterReset)
    {
        std::memset(state.meters, 0, sizeof(state.meters));
        state.meterReset = 0;
    }
}

// The plain loops over every channel and sample, clearing every own bus: the reference.
bool RenderMixer20Plain(Mixer20State& state, const Mixer20Params& params, const InputBlocks& inputs,
                        const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                        float* mainRight)
{
    std::memset(mainLeft, 0, kMixerBlockSamples * sizeof(float));
    std::memset(mainRight, 0, kMixerBlockSamples * sizeof(float));
    std::memset(state.buses, 0, sizeof(state.buses));
    std::uint32_t written = 0;
    bool toMain = false;
    TakeMeterReset(state);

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

        const float next = s + (target - s) * kLevelSmoothing;
        ChannelMix mix;
        mix.inLeft = inputs.left[c];
        mix.inRight = inputs.right[c];
        mix.left = ch.ownBus != 0 ? state.buses[2 * c] : mainLeft;
        mix.right = ch.ownBus != 0 ? state.buses[2 * c + 1] : mainRight;
        if (ch.ownBus != 0)
            written |= 1u << c;
        else
            toMain = true;
        mix.meters = metering ? state.meters + 2 * c : nullptr;
        mix.s = s;
        mix.d = next - s;
        MixChannelPlain(mix);
        state.smoothedLevel[c] = next;
    }
    state.ownBusesWritten = written;
    UpdateMainMeters(state, metering && toMain, masterLevel, mainLeft, mainRight);
    return toMain;
}

} // namespace

void InitMixer20State(Mixer20State& state)
{
    std::memset(&state, 0, sizeof(state));
}

bool RenderMixer20(Mixer20State& state, const Mixer20Params& params, const float* const* left,
                   const float* const* right, const float externalLevels[kMixerChannels], float masterLevel,
                   float* mainLeft, float* mainRight)
{
    const InputBlocks inputs{left, right};
#if defined(__SSE2__)
    const std::uint32_t writtenBefore = state.ownBusesWritten;
    TakeMeterReset(state);
    ChannelPlan plan;
    PlanChannels(state, params, externalLevels, plan);
    state.ownBusesWritten = plan.own;
    // Only the own buses written the block before and not now hold anything stale.
    for (std::uint32_t stale = writtenBefore & ~plan.own; stale != 0; stale &= stale - 1u)
    {
        const int c = std::countr_zero(stale);
        std::memset(state.buses[2 * c], 0, 2 * sizeof(state.buses[0]));
    }
    const bool metering = params.metering != 0;
    // The vector forms store the whole main bus.
    MixChannels(plan, inputs, state, metering, mainLeft, mainRight);
    UpdateMainMeters(state, metering && plan.main != 0, masterLevel, mainLeft, mainRight);
    return plan.main != 0;
#else
    return RenderMixer20Plain(state, params, inputs, externalLevels, masterLevel, mainLeft, mainRight);
#endif
}

bool RenderMixer20(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                   const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                   float* mainRight)
{
    return RenderMixer20(state, params, inputs.left, inputs.right, externalLevels, masterLevel, mainLeft, mainRight);
}

void RenderMixer20Reference(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                            const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                            float* mainRight)
{
    RenderMixer20Plain(state, params, InputBlocks{inputs.left, inputs.right}, externalLevels, masterLevel, mainLeft,
                       mainRight);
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
