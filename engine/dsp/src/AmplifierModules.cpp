#include "dsp/AmplifierModules.h"

#include "dsp/ControlInputs.h"
#include "dsp/SampleBits.h"
#include "dsp/ValueCurves.h"

#include "engine/filters/VectorMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace Morvane::Kelto {

static_assert(sizeof(VcaInstance) <= ModulePoolPayloadBytes(3));
static_assert(sizeof(MiniMixerInstance) <= ModulePoolPayloadBytes(2));
static_assert(sizeof(Mixer20Instance) <= ModulePoolPayloadBytes(2));
static_assert(sizeof(CVModulatorInstance) <= ModulePoolPayloadBytes(1));
static_assert(sizeof(ProgInputsInstance) <= ModulePoolPayloadBytes(2));

float MixerLevelToDb(float x)
{
    if (x >= 0.5f)
        return 48.0f * x - 48.0f;
    if (x >= 0.05f)
        return 151.11111f * x - 99.55556f;
    return 400.0f * x - 112.0f;
}

namespace {

template <typename T>
T& As(void* p)
{
    return *static_cast<T*>(p);
}

template <typename T>
T& AsInstance(ModuleInstance* instance)
{
    return *reinterpret_cast<T*>(instance);
}

} // namespace

// --- Vca ---------------------------------------------------------------------------------

namespace {

constexpr int kVcaEnableParameter = 224;

// (cos(i pi / 32) + 1) / 2: the fade over the block in which the engine cuts the voice.
const std::array<float, kSignalBlockSamples> kFadeOut = [] {
    std::array<float, kSignalBlockSamples> t{};
    for (int i = 0; i < kSignalBlockSamples; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>((std::cos(i * 3.14159265358979323846 / 32.0) + 1.0) / 2.0);
    return t;
}();

bool ApplyVcaParameter(std::int32_t stored, int parameter, SetterReport& report, VcaRecord& r)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 7:
        r.pan = x - 0.5f;
        report.Display(r.pan, kUnitPan);
        report.Changed(&r, 8);
        return true;
    case 8:
        r.level = x;
        report.Display(x, kUnitNumber);
        report.Changed(&r, 7);
        return true;
    case 9:
    {
        const float db = 96.0f * x - 48.0f;
        r.gain = std::pow(10.0f, db / 20.0f);
        report.Display(db, kUnitDecibels);
        report.Changed(&r, 6);
        return true;
    }
    case kVcaEnableParameter:
        r.enable = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.enable), kUnitOnOff);
        report.Changed(&r, 13);
        return true;
    default:
        return false;
    }
}

} // namespace

void VcaModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& v = AsInstance<VcaInstance>(instance);
    const auto& r = As<VcaRecord>(record);
    v.seed = NextRandom(SeedFromPerformanceCounter(owner));
    v.lowPass = 0.0f;
    v.u = std::pow(4.0f, -64.0f / static_cast<float>(owner->sampleRate));
    v.oneMinusU = 1.0f - v.u;
    v.previousPan[0] = 0.75f;
    v.previousPan[1] = 0.75f;
    v.smoothedGain = r.gain;
    v.smoothedLevel = r.level;
    v.currentGain = 0.0f;
    v.firstBlock = 1;
}

void VcaModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts)
{
    auto& v = AsInstance<VcaInstance>(instance);
    const auto& r = *reinterpret_cast<const VcaRecord*>(instance->parameters);
    if (inputCounts == nullptr || r.enable == 0)
        return;
    const AudioInput in = ReadAudioInput(connections, buffers, inputCounts, 0);
    if (in.samples == nullptr || in.amount == 0.0f || v.destination[0] == nullptr || v.destination[1] == nullptr)
        return;
    v.seed = NextRandom(v.seed);

    // 1. Gain, gain modulation and pan modulation, lane 0 each.
    float control[3];
    GatherLaneZero(instance, connections, buffers, inputCounts, 1, 3, control);
    const float gainInput = IsInputConnected(inputCounts, 1) ? control[0] : 1.0f;
    const float gainModulation = control[1];
    const float panModulation = control[2];

    // 2. Target gain.
    v.smoothedLevel = FlushDenormal(v.smoothedLevel + (r.level - v.smoothedLevel) * 0.2f);
    const float target = (4.0f * gainModulation + 1.0f) * gainInput * v.smoothedLevel;
    if (v.firstBlock != 0)
        v.currentGain = target;
    if (v.currentGain <= 1e-10f)
        v.currentGain = 0.0f;

    // 4. Pan (computed before the samples: the ramp runs across the block).
    const float b = std::clamp(2.0f * panModulation + r.pan, -0.5f, 0.5f);
    const float left = 1.0f - (b + 0.5f) * (b + 0.5f);
    const float right = 1.0f - (b - 0.5f) * (b - 0.5f);
    if (v.firstBlock != 0)
    {
        v.previousPan[0] = left;
        v.previousPan[1] = right;
    }
    // A quarter of the way per block on purpose: the step is defined per block, not as a time.
    v.smoothedGain += (r.gain - v.smoothedGain) * 0.25f;
    const float outGain = v.smoothedGain;

    // 3 and 5. DC blocker, gain, fade, pan ramp into the part's bus pair.
    const bool fading = (instance->state & ModuleStateBits::kControlByteMask) == kVcaFadeOut;
    const float leftStep = (left - v.previousPan[0]) / 32.0f;
    const float rightStep = (right - v.previousPan[1]) / 32.0f;
    if ((instance->flags & kModuleBatchedFlag) != 0)
    {
        v.pendingSource = in.samples;
        v.pendingAmount = in.amount;
        v.pendingTarget = target;
        v.pendingPan[0] = v.previousPan[0];
        v.pendingPan[1] = v.previousPan[1];
        v.pendingPanStep[0] = leftStep;
        v.pendingPanStep[1] = rightStep;
        v.pendingOutGain = outGain;
        v.pendingFading = fading ? 1 : 0;
        instance->flags |= kVcaBlockPending;
        v.previousPan[0] = left;
        v.previousPan[1] = right;
        v.firstBlock = 0;
        return;
    }
    float* outLeft = v.destination[0];
    float* outRight = v.destination[1];
    float gain = v.currentGain;
    float lp = v.lowPass;
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        gain += (target - gain) * 0.01f;
        const float x = in.amount * in.samples[i];
        lp = lp * v.u + x * v.oneMinusU;
        float y = (x - lp) * gain * 0.5f;
        if (fading)
            y *= kFadeOut[static_cast<std::size_t>(i)];
        const auto fi = static_cast<float>(i);
        outLeft[4 * i] += (v.previousPan[0] + fi * leftStep) * y * outGain;
        outRight[4 * i] += (v.previousPan[1] + fi * rightStep) * y * outGain;
    }
    v.currentGain = gain;
    v.lowPass = FlushDenormal(lp);
    v.previousPan[0] = left;
    v.previousPan[1] = right;
    v.firstBlock = 0;
}

namespace {

// Up to eight Vcas' gain and DC-blocker chains in the lanes of two registers, whose chains
// do not wait on each other (each lane the same operations as Process), then each lane's
// samples into its buses in lane order.
constexpr int kVcaLanes = 8;

// Input read by a lane no Vca fills.
alignas(16) constexpr float kSilentBlock[kSignalBlockSamples] = {};

// The lanes in groups of four, the groups' chains side by side (they do not wait on each other):
// gain and DC-blocker chains, fade and pan ramps, sample by sample (each lane the operations and
// order of Process), left into `toLeft`, right into `toRight`, [sample][lane]. The inputs come
// four samples at a time and are turned into lanes in registers.
// FinishVcas fills every lane: a lane no Vca fills is all zeros reading kSilentBlock.
struct VcaLanes
{
    alignas(16) float gain[kVcaLanes];
    alignas(16) float target[kVcaLanes];
    alignas(16) float lowPass[kVcaLanes];
    alignas(16) float u[kVcaLanes];
    alignas(16) float oneMinusU[kVcaLanes];
    alignas(16) float pan[2][kVcaLanes];
    alignas(16) float panStep[2][kVcaLanes];
    alignas(16) float outGain[kVcaLanes];
    alignas(16) float fadeMask[kVcaLanes];
    alignas(16) float amount[kVcaLanes];
    const float* input[kVcaLanes]; // taken times amount, as Process takes its input
};

// Left and right of a lane, the two low (or high) floats of `pair`, added into the bus frame at
// `frame` (left, then right): the bus is the first operand, as in Process.
inline void AddLowPair(float* frame, __m128 pair)
{
    auto* at = reinterpret_cast<__m64*>(frame);
    _mm_storel_pi(at, _mm_add_ps(_mm_loadl_pi(pair, at), pair));
}

inline void AddHighPair(float* frame, __m128 pair)
{
    auto* at = reinterpret_cast<__m64*>(frame);
    _mm_storeh_pi(at, _mm_add_ps(_mm_loadh_pi(pair, at), pair));
}

// IntoBuses: each sample's left and right go straight into the lanes' bus frames (`frames`,
// the left float of each lane's pair, right after it), lane after lane, sample after sample;
// otherwise into `toLeft` and `toRight` for AddLaneIntoBuses.
template <int Groups, bool Fading, bool IntoBuses>
void RunVcaGroups(VcaLanes& lanes, float (*toLeft)[kVcaLanes], float (*toRight)[kVcaLanes],
                  float* const* frames)
{
    const __m128 rate = _mm_set1_ps(0.01f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 t[Groups];
    __m128 uu[Groups];
    __m128 ou[Groups];
    __m128 pl[Groups];
    __m128 pr[Groups];
    __m128 sl[Groups];
    __m128 sr[Groups];
    __m128 og[Groups];
    __m128 fading[Groups];
    __m128 notFading[Groups];
    __m128 gain[Groups];
    __m128 lp[Groups];
    __m128 amount[Groups];
    for (int h = 0; h < Groups; ++h)
    {
        const int at = 4 * h;
        amount[h] = _mm_load_ps(lanes.amount + at);
        t[h] = _mm_load_ps(lanes.target + at);
        uu[h] = _mm_load_ps(lanes.u + at);
        ou[h] = _mm_load_ps(lanes.oneMinusU + at);
        pl[h] = _mm_load_ps(lanes.pan[0] + at);
        pr[h] = _mm_load_ps(lanes.pan[1] + at);
        sl[h] = _mm_load_ps(lanes.panStep[0] + at);
        sr[h] = _mm_load_ps(lanes.panStep[1] + at);
        og[h] = _mm_load_ps(lanes.outGain + at);
        fading[h] = _mm_load_ps(lanes.fadeMask + at);
        notFading[h] = _mm_andnot_ps(fading[h], one);
        gain[h] = _mm_load_ps(lanes.gain + at);
        lp[h] = _mm_load_ps(lanes.lowPass + at);
    }
    __m128 fi = _mm_setzero_ps();
    for (int i0 = 0; i0 < kSignalBlockSamples; i0 += 4)
    {
        __m128 x[Groups][4];
        for (int h = 0; h < Groups; ++h)
        {
            const float* const* in = lanes.input + 4 * h;
            x[h][0] = _mm_loadu_ps(in[0] + i0);
            x[h][1] = _mm_loadu_ps(in[1] + i0);
            x[h][2] = _mm_loadu_ps(in[2] + i0);
            x[h][3] = _mm_loadu_ps(in[3] + i0);
            _MM_TRANSPOSE4_PS(x[h][0], x[h][1], x[h][2], x[h][3]);
            for (__m128& sample : x[h])
                sample = _mm_mul_ps(amount[h], sample);
        }
        for (int k = 0; k < 4; ++k)
        {
            const int i = i0 + k;
            for (int h = 0; h < Groups; ++h)
            {
                gain[h] = _mm_add_ps(gain[h], _mm_mul_ps(_mm_sub_ps(t[h], gain[h]), rate));
                lp[h] = _mm_add_ps(_mm_mul_ps(lp[h], uu[h]), _mm_mul_ps(x[h][k], ou[h]));
                __m128 sample = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(x[h][k], lp[h]), gain[h]), half);
                // A lane that does not fade takes its sample times exactly 1: the same bits.
                if constexpr (Fading)
                    sample = _mm_mul_ps(sample, _mm_or_ps(_mm_and_ps(fading[h], _mm_set1_ps(kFadeOut[static_cast<std::size_t>(i)])),
                                                          notFading[h]));
                const __m128 left = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(pl[h], _mm_mul_ps(fi, sl[h])), sample), og[h]);
                const __m128 right = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(pr[h], _mm_mul_ps(fi, sr[h])), sample), og[h]);
                if constexpr (IntoBuses)
                {
                    const __m128 low = _mm_unpacklo_ps(left, right);
                    const __m128 high = _mm_unpackhi_ps(left, right);
                    float* const* to = frames + 4 * h;
                    AddLowPair(to[0] + 4 * i, low);
                    AddHighPair(to[1] + 4 * i, low);
                    AddLowPair(to[2] + 4 * i, high);
                    AddHighPair(to[3] + 4 * i, high);
                }
                else
                {
                    _mm_store_ps(toLeft[i] + 4 * h, left);
                    _mm_store_ps(toRight[i] + 4 * h, right);
                }
            }
            fi = _mm_add_ps(fi, one);
        }
    }
    for (int h = 0; h < Groups; ++h)
    {
        _mm_store_ps(lanes.gain + 4 * h, gain[h]);
        _mm_store_ps(lanes.lowPass + 4 * h, lp[h]);
    }
}

#if defined(KELTO_EIGHT_LANES)

// AddLowPair and AddHighPair with the bus pair read into both halves of a register by a plain
// load: the merging loads of those take the shuffle unit the eight-lane loop is short of.
KELTO_EIGHT_LANE_TARGET inline __m128 LoadBusPairTwice(const float* frame)
{
    double pair;
    std::memcpy(&pair, frame, sizeof pair);
    return _mm_castpd_ps(_mm_set1_pd(pair));
}

KELTO_EIGHT_LANE_TARGET inline void AddLowPairEight(float* frame, __m128 pair)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(frame), _mm_add_ps(LoadBusPairTwice(frame), pair));
}

KELTO_EIGHT_LANE_TARGET inline void AddHighPairEight(float* frame, __m128 pair)
{
    _mm_storeh_pi(reinterpret_cast<__m64*>(frame), _mm_add_ps(LoadBusPairTwice(frame), pair));
}

// Sample i0 + k of the eight lanes' inputs, times their amounts, in x[k]: lanes j and j + 4
// share a row, so the in-half transposition gives sample k of all eight.
KELTO_EIGHT_LANE_TARGET inline void LoadEightInputs(const float* const* in, int i0, __m256 amount, __m256 (&x)[4])
{
    const __m256 r0 = _mm256_set_m128(_mm_loadu_ps(in[4] + i0), _mm_loadu_ps(in[0] + i0));
    const __m256 r1 = _mm256_set_m128(_mm_loadu_ps(in[5] + i0), _mm_loadu_ps(in[1] + i0));
    const __m256 r2 = _mm256_set_m128(_mm_loadu_ps(in[6] + i0), _mm_loadu_ps(in[2] + i0));
    const __m256 r3 = _mm256_set_m128(_mm_loadu_ps(in[7] + i0), _mm_loadu_ps(in[3] + i0));
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    x[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    x[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    x[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    x[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    for (__m256& sample : x)
        sample = _mm256_mul_ps(amount, sample);
}

// One sample of the eight lanes' chain (gain glide, DC blocker, half, fade at sample i), the
// gain and low-pass carried: the scalar form's operations lane by lane.
template <bool Fading>
KELTO_EIGHT_LANE_TARGET inline __m256 VcaSampleEight(__m256 x, int i, __m256 t, __m256 uu, __m256 ou, __m256 fading,
                                                     __m256 notFading, __m256& gain, __m256& lp)
{
    gain = _mm256_add_ps(gain, _mm256_mul_ps(_mm256_sub_ps(t, gain), _mm256_set1_ps(0.01f)));
    lp = _mm256_add_ps(_mm256_mul_ps(lp, uu), _mm256_mul_ps(x, ou));
    __m256 sample = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(x, lp), gain), _mm256_set1_ps(0.5f));
    if constexpr (Fading)
        sample = _mm256_mul_ps(sample,
                               _mm256_or_ps(_mm256_and_ps(fading, _mm256_set1_ps(kFadeOut[static_cast<std::size_t>(i)])),
                                            notFading));
    return sample;
}

// How RunVcaEight adds a sample into the buses. PairByPair: each lane's pair into its frame, lane
// after lane. FourBelow and FourAbove: lanes 0 and 1 on one pair, 2 and 3 on the other half of the
// same frames (below or above 0 and 1's), and 4 to 7 the same way on frames of their own: each
// four lanes' frame read once, lanes 0 and 2 (4 and 6) added, then 1 and 3 (5 and 7), stored once;
// every float takes the same adds in the same order.
enum class VcaAdds
{
    PairByPair,
    FourBelow,
    FourAbove,
};

// RunVcaGroups<2, Fading, true> with all eight lanes in one register (lanes 0-3 in the low half,
// 4-7 in the high one): each lane the same operations, the buses added to in the same order.
// Under FourBelow and FourAbove, frames[0] and frames[1] are the first floats of the two frames.
template <bool Fading, VcaAdds Adds>
KELTO_EIGHT_LANE_TARGET void RunVcaEight(VcaLanes& lanes, float* const* frames)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 t = _mm256_loadu_ps(lanes.target);
    const __m256 uu = _mm256_loadu_ps(lanes.u);
    const __m256 ou = _mm256_loadu_ps(lanes.oneMinusU);
    const __m256 pl = _mm256_loadu_ps(lanes.pan[0]);
    const __m256 pr = _mm256_loadu_ps(lanes.pan[1]);
    const __m256 sl = _mm256_loadu_ps(lanes.panStep[0]);
    const __m256 sr = _mm256_loadu_ps(lanes.panStep[1]);
    const __m256 og = _mm256_loadu_ps(lanes.outGain);
    const __m256 fading = _mm256_loadu_ps(lanes.fadeMask);
    const __m256 amount = _mm256_loadu_ps(lanes.amount);
    const __m256 notFading = _mm256_andnot_ps(fading, one);
    __m256 gain = _mm256_loadu_ps(lanes.gain);
    __m256 lp = _mm256_loadu_ps(lanes.lowPass);
    __m256 fi = _mm256_setzero_ps();
    const float* const* in = lanes.input;
    for (int i0 = 0; i0 < kSignalBlockSamples; i0 += 4)
    {
        __m256 x[4];
        LoadEightInputs(in, i0, amount, x);
        for (int k = 0; k < 4; ++k)
        {
            const int i = i0 + k;
            const __m256 sample = VcaSampleEight<Fading>(x[k], i, t, uu, ou, fading, notFading, gain, lp);
            const __m256 left = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(pl, _mm256_mul_ps(fi, sl)), sample), og);
            const __m256 right = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(pr, _mm256_mul_ps(fi, sr)), sample), og);
            const __m256 low = _mm256_unpacklo_ps(left, right);  // lanes 0, 1 | 4, 5
            const __m256 high = _mm256_unpackhi_ps(left, right); // lanes 2, 3 | 6, 7
            if constexpr (Adds == VcaAdds::PairByPair)
            {
                const __m128 pairs01 = _mm256_castps256_ps128(low);
                const __m128 pairs23 = _mm256_castps256_ps128(high);
                const __m128 pairs45 = _mm256_extractf128_ps(low, 1);
                const __m128 pairs67 = _mm256_extractf128_ps(high, 1);
                AddLowPairEight(frames[0] + 4 * i, pairs01);
                AddHighPairEight(frames[1] + 4 * i, pairs01);
                AddLowPairEight(frames[2] + 4 * i, pairs23);
                AddHighPairEight(frames[3] + 4 * i, pairs23);
                AddLowPairEight(frames[4] + 4 * i, pairs45);
                AddHighPairEight(frames[5] + 4 * i, pairs45);
                AddLowPairEight(frames[6] + 4 * i, pairs67);
                AddHighPairEight(frames[7] + 4 * i, pairs67);
            }
            else
            {
                // first: lanes 2, 0 | 6, 4 in frame order (0, 2 | 4, 6 above); second: 3, 1 | 7, 5.
                constexpr bool below = Adds == VcaAdds::FourBelow;
                const __m256 first = below ? _mm256_shuffle_ps(high, low, _MM_SHUFFLE(1, 0, 1, 0))
                                           : _mm256_shuffle_ps(low, high, _MM_SHUFFLE(1, 0, 1, 0));
                const __m256 second = below ? _mm256_shuffle_ps(high, low, _MM_SHUFFLE(3, 2, 3, 2))
                                            : _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 2, 3, 2));
                float* const frame0 = frames[0] + 4 * i;
                float* const frame1 = frames[1] + 4 * i;
                const __m256 bus = _mm256_loadu2_m128(frame1, frame0);
                const __m256 sum = _mm256_add_ps(_mm256_add_ps(bus, first), second);
                _mm_storeu_ps(frame0, _mm256_castps256_ps128(sum));
                _mm_storeu_ps(frame1, _mm256_extractf128_ps(sum, 1));
            }
            fi = _mm256_add_ps(fi, one);
        }
    }
    _mm256_storeu_ps(lanes.gain, gain);
    _mm256_storeu_ps(lanes.lowPass, lp);
}

// Two Vcas of one voice on one bus pair whose chains match bit for bit (the same input, gain,
// target, DC-blocker state and fade) give the same sample: a voice's left and right Vcas on a
// mono sound. Such a pair runs its chain once, in one lane, and both Vcas' pan products are taken
// from it, the first Vca's added before the second's, as Process would. A lane holds a unit: such
// a pair, or one Vca.
struct VcaFrameLanes
{
    alignas(32) float gain[kVcaLanes];
    alignas(32) float target[kVcaLanes];
    alignas(32) float lowPass[kVcaLanes];
    alignas(32) float u[kVcaLanes];
    alignas(32) float oneMinusU[kVcaLanes];
    alignas(32) float pan[2][2][kVcaLanes];     // [first, second Vca][left, right]
    alignas(32) float panStep[2][2][kVcaLanes];
    alignas(32) float outGain[2][kVcaLanes];
    alignas(32) float fadeMask[kVcaLanes];
    alignas(32) float amount[kVcaLanes];
    const float* input[kVcaLanes]; // taken times amount, as Process takes its input
};

// Units two to a frame, eight to a register: lanes 2 f and 2 f + 1 on the lower and upper half of
// frames[f] (four floats a sample, no float shared with another frame), so each float takes the
// adds of one unit only, in its Vcas' order. Pairs: every unit is a pair, else every unit is one
// Vca. Ramps: some pan moves this block; without, every step is zero and pan + i step is the same
// float for every sample i. (Two registers of units side by side were slower: the chains wait on
// nothing else, but their constants no longer fit the registers.)
template <bool Fading, bool Ramps, bool Pairs>
KELTO_EIGHT_LANE_TARGET void RunVcaFrames(VcaFrameLanes& lanes, float* const* frames)
{
    constexpr int kUnits = Pairs ? 2 : 1;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 t = _mm256_load_ps(lanes.target);
    const __m256 uu = _mm256_load_ps(lanes.u);
    const __m256 ou = _mm256_load_ps(lanes.oneMinusU);
    const __m256 fading = _mm256_load_ps(lanes.fadeMask);
    const __m256 amount = _mm256_load_ps(lanes.amount);
    const __m256 notFading = _mm256_andnot_ps(fading, one);
    __m256 pan[kUnits][2];
    __m256 step[kUnits][2];
    __m256 og[kUnits];
    for (int a = 0; a < kUnits; ++a)
    {
        og[a] = _mm256_load_ps(lanes.outGain[a]);
        for (int c = 0; c < 2; ++c)
        {
            pan[a][c] = _mm256_load_ps(lanes.pan[a][c]);
            step[a][c] = _mm256_load_ps(lanes.panStep[a][c]);
            // pan + i * (+-0) is pan + 0 * step for every sample i.
            if constexpr (!Ramps)
                pan[a][c] = _mm256_add_ps(pan[a][c], _mm256_mul_ps(_mm256_setzero_ps(), step[a][c]));
        }
    }
    __m256 gain = _mm256_load_ps(lanes.gain);
    __m256 lp = _mm256_load_ps(lanes.lowPass);
    __m256 fi = _mm256_setzero_ps();
    const float* const* in = lanes.input;
    for (int i0 = 0; i0 < kSignalBlockSamples; i0 += 4)
    {
        __m256 x[4];
        LoadEightInputs(in, i0, amount, x);
        for (int k = 0; k < 4; ++k)
        {
            const int i = i0 + k;
            const __m256 sample = VcaSampleEight<Fading>(x[k], i, t, uu, ou, fading, notFading, gain, lp);
            // Per lane its left and right: lanes 0, 1 | 4, 5 (frames 0 | 2) and 2, 3 | 6, 7 (1 | 3).
            __m256 low[kUnits];
            __m256 high[kUnits];
            for (int a = 0; a < kUnits; ++a)
            {
                __m256 product[2];
                for (int c = 0; c < 2; ++c)
                {
                    const __m256 p = Ramps ? _mm256_add_ps(pan[a][c], _mm256_mul_ps(fi, step[a][c])) : pan[a][c];
                    product[c] = _mm256_mul_ps(_mm256_mul_ps(p, sample), og[a]);
                }
                low[a] = _mm256_unpacklo_ps(product[0], product[1]);
                high[a] = _mm256_unpackhi_ps(product[0], product[1]);
            }
            float* const f0 = frames[0] + 4 * i;
            float* const f1 = frames[1] + 4 * i;
            float* const f2 = frames[2] + 4 * i;
            float* const f3 = frames[3] + 4 * i;
            __m256 sumLow = _mm256_add_ps(_mm256_loadu2_m128(f2, f0), low[0]);
            __m256 sumHigh = _mm256_add_ps(_mm256_loadu2_m128(f3, f1), high[0]);
            if constexpr (Pairs)
            {
                sumLow = _mm256_add_ps(sumLow, low[1]);
                sumHigh = _mm256_add_ps(sumHigh, high[1]);
            }
            _mm_storeu_ps(f0, _mm256_castps256_ps128(sumLow));
            _mm_storeu_ps(f2, _mm256_extractf128_ps(sumLow, 1));
            _mm_storeu_ps(f1, _mm256_castps256_ps128(sumHigh));
            _mm_storeu_ps(f3, _mm256_extractf128_ps(sumHigh, 1));
            if constexpr (Ramps)
                fi = _mm256_add_ps(fi, one);
        }
    }
    _mm256_store_ps(lanes.gain, gain);
    _mm256_store_ps(lanes.lowPass, lp);
}

#endif

// out[4 i] += from[i][lane] and, when the right channel is the float after the left one (the
// engine's bus frames), both in one 64-bit add: the same sums, element by element.
void AddLaneIntoBuses(float* outLeft, float* outRight, const float (*fromLeft)[kVcaLanes],
                      const float (*fromRight)[kVcaLanes], int lane)
{
    if (outRight == outLeft + 1)
    {
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            const __m128 pair = _mm_unpacklo_ps(_mm_load_ss(&fromLeft[i][lane]), _mm_load_ss(&fromRight[i][lane]));
            double* frame = reinterpret_cast<double*>(outLeft + 4 * i);
            const __m128 bus = _mm_castpd_ps(_mm_load_sd(frame));
            _mm_store_sd(frame, _mm_castps_pd(_mm_add_ps(bus, pair)));
        }
        return;
    }
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        outLeft[4 * i] += fromLeft[i][lane];
        outRight[4 * i] += fromRight[i][lane];
    }
}

// Whether the lanes' samples may go into their buses sample by sample instead of lane by lane:
// every lane's right channel the float after its left (bus frames), and every float of the
// buses added to by one lane only or always in the same lane order. Two lanes on the same pair
// do (their adds to a float keep the lane order); pairs on the other half of each other's frames
// or far enough apart never meet; but a pair a whole number of frames (or an odd float) away from
// another's would meet it at another sample, where the order of the adds would turn round.
bool AddsCommuteSampleBySample(VcaInstance* const (&instances)[kVcaLanes], int used)
{
    // From a lane's first float to beyond its last right channel.
    constexpr std::uintptr_t kSpan = (4 * (kSignalBlockSamples - 1) + 2) * sizeof(float);
    for (int a = 0; a < used; ++a)
    {
        if (instances[a]->destination[1] != instances[a]->destination[0] + 1)
            return false;
        const auto from = reinterpret_cast<std::uintptr_t>(instances[a]->destination[0]);
        for (int b = 0; b < a; ++b)
        {
            const auto other = reinterpret_cast<std::uintptr_t>(instances[b]->destination[0]);
            const std::uintptr_t apart = from > other ? from - other : other - from;
            if (apart != 0 && apart % (4 * sizeof(float)) != 2 * sizeof(float) && apart < kSpan)
                return false;
        }
    }
    return true;
}

#if defined(KELTO_EIGHT_LANES)

// For lanes whose adds commute sample by sample: whether all eight lie four to a frame as
// FourBelow or FourAbove ask, and then the first float of each four's frame.
VcaAdds FourToAFrame(VcaInstance* const (&instances)[kVcaLanes], int used, float* (&windows)[2])
{
    if (used != kVcaLanes)
        return VcaAdds::PairByPair;
    // Where lane l's pair lies from lane `from`'s, in floats.
    auto offset = [&](int l, int from) {
        return (reinterpret_cast<std::intptr_t>(instances[l]->destination[0]) -
                reinterpret_cast<std::intptr_t>(instances[from]->destination[0])) /
               static_cast<std::intptr_t>(sizeof(float));
    };
    const std::intptr_t other = offset(2, 0);
    if (other != -2 && other != 2)
        return VcaAdds::PairByPair;
    for (int q = 0; q < 2; ++q)
    {
        const int lead = 4 * q;
        if (offset(lead + 1, lead) != 0 || offset(lead + 2, lead) != other || offset(lead + 3, lead) != other)
            return VcaAdds::PairByPair;
        windows[q] = instances[other < 0 ? lead + 2 : lead]->destination[0];
    }
    // Both frames are read at once and written after: they must not share a float.
    const std::intptr_t apart = offset(4, 0);
    if (apart > -4 && apart < 4)
        return VcaAdds::PairByPair;
    return other < 0 ? VcaAdds::FourBelow : VcaAdds::FourAbove;
}

#endif

void FinishVcas(VcaInstance* const (&instances)[kVcaLanes], int used)
{
    VcaLanes lanes;
    bool fades = false;
    for (int l = 0; l < used; ++l)
    {
        const VcaInstance& v = *instances[l];
        lanes.gain[l] = v.currentGain;
        lanes.target[l] = v.pendingTarget;
        lanes.lowPass[l] = v.lowPass;
        lanes.u[l] = v.u;
        lanes.oneMinusU[l] = v.oneMinusU;
        lanes.input[l] = v.pendingSource;
        lanes.amount[l] = v.pendingAmount;
        lanes.pan[0][l] = v.pendingPan[0];
        lanes.pan[1][l] = v.pendingPan[1];
        lanes.panStep[0][l] = v.pendingPanStep[0];
        lanes.panStep[1][l] = v.pendingPanStep[1];
        lanes.outGain[l] = v.pendingOutGain;
        lanes.fadeMask[l] = std::bit_cast<float>(v.pendingFading != 0 ? ~0u : 0u);
        fades = fades || v.pendingFading != 0;
    }
    for (int l = used; l < kVcaLanes; ++l)
    {
        lanes.gain[l] = lanes.target[l] = lanes.lowPass[l] = lanes.u[l] = lanes.oneMinusU[l] = 0.0f;
        lanes.pan[0][l] = lanes.pan[1][l] = lanes.panStep[0][l] = lanes.panStep[1][l] = 0.0f;
        lanes.outGain[l] = lanes.fadeMask[l] = lanes.amount[l] = 0.0f;
        lanes.input[l] = kSilentBlock;
    }
    // Group h holds lanes 4 h to 4 h + 3; a second group only when there are lanes for it.
    if (AddsCommuteSampleBySample(instances, used))
    {
        // Lanes no Vca fills add their silence into a frame of their own.
        alignas(16) float sink[4 * kSignalBlockSamples];
        if (used % 4 != 0)
            std::fill(std::begin(sink), std::end(sink), 0.0f);
        float* frames[kVcaLanes];
        for (int l = 0; l < kVcaLanes; ++l)
            frames[l] = l < used ? instances[l]->destination[0] : sink;
#if defined(KELTO_EIGHT_LANES)
        if (used > 4 && EightLaneVectors())
        {
            float* windows[2];
            switch (FourToAFrame(instances, used, windows))
            {
            case VcaAdds::FourBelow:
                (fades ? &RunVcaEight<true, VcaAdds::FourBelow> : &RunVcaEight<false, VcaAdds::FourBelow>)(lanes, windows);
                break;
            case VcaAdds::FourAbove:
                (fades ? &RunVcaEight<true, VcaAdds::FourAbove> : &RunVcaEight<false, VcaAdds::FourAbove>)(lanes, windows);
                break;
            default:
                (fades ? &RunVcaEight<true, VcaAdds::PairByPair> : &RunVcaEight<false, VcaAdds::PairByPair>)(lanes, frames);
                break;
            }
        }
        else
#endif
        if (used > 4)
            (fades ? &RunVcaGroups<2, true, true> : &RunVcaGroups<2, false, true>)(lanes, nullptr, nullptr, frames);
        else
            (fades ? &RunVcaGroups<1, true, true> : &RunVcaGroups<1, false, true>)(lanes, nullptr, nullptr, frames);
    }
    else
    {
        alignas(16) float toLeft[kSignalBlockSamples][kVcaLanes];
        alignas(16) float toRight[kSignalBlockSamples][kVcaLanes];
        if (used > 4)
            (fades ? &RunVcaGroups<2, true, false> : &RunVcaGroups<2, false, false>)(lanes, toLeft, toRight, nullptr);
        else
            (fades ? &RunVcaGroups<1, true, false> : &RunVcaGroups<1, false, false>)(lanes, toLeft, toRight, nullptr);
        for (int l = 0; l < used; ++l)
            AddLaneIntoBuses(instances[l]->destination[0], instances[l]->destination[1], toLeft, toRight, l);
    }
    for (int l = 0; l < used; ++l)
    {
        VcaInstance& v = *instances[l];
        v.currentGain = lanes.gain[l];
        v.lowPass = FlushDenormal(lanes.lowPass[l]);
        v.common.flags &= ~kVcaBlockPending;
    }
}

#if defined(KELTO_EIGHT_LANES)

// The most Vcas FinishInFrames takes at once.
constexpr int kMostUnits = 64;

// Bytes from one bus float to another (they may lie in different blocks).
std::intptr_t BytesApart(const float* from, const float* to)
{
    return reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(from);
}

// Whether two pending Vcas' chains give the same samples this block and they add into the same
// bus frame pair (the right channel the float after the left): among them, one amount of the
// same samples (a voice's sound into both its Vcas, or copies of it).
bool ChainsMatch(const VcaInstance& a, const VcaInstance& b)
{
    if (a.destination[0] != b.destination[0] || a.destination[1] != b.destination[1] ||
        a.destination[1] != a.destination[0] + 1 || a.pendingFading != b.pendingFading ||
        !SameBits(a.currentGain, b.currentGain) || !SameBits(a.pendingTarget, b.pendingTarget) ||
        !SameBits(a.lowPass, b.lowPass) || !SameBits(a.u, b.u) || !SameBits(a.oneMinusU, b.oneMinusU))
        return false;
    return SameBits(a.pendingAmount, b.pendingAmount) && SameSampleBits(a.pendingSource, b.pendingSource);
}

// A unit: one Vca, or two whose chains match.
struct VcaUnit
{
    VcaInstance* vca[2];
    int size;
};

// A frame of RunVcaFrames: two units of one size, `lower` on the frame's first two floats.
struct VcaFrame
{
    VcaUnit lower;
    VcaUnit upper;
};

template <bool Fading, bool Ramps>
void RunVcaFramesOf(bool pairs, VcaFrameLanes& lanes, float* const* frames)
{
    (pairs ? &RunVcaFrames<Fading, Ramps, true> : &RunVcaFrames<Fading, Ramps, false>)(lanes, frames);
}

void FinishFrames(const VcaFrame* frames, int count)
{
    constexpr int kMostFrames = kVcaLanes / 2;
    // Frames no units fill: their silent lanes add into a frame of their own.
    alignas(16) float sink[4 * kSignalBlockSamples];
    if (count < kMostFrames)
        std::fill(std::begin(sink), std::end(sink), 0.0f);
    const bool pairs = frames[0].lower.size == 2;
    VcaFrameLanes lanes;
    float* windows[kMostFrames];
    bool fades = false;
    bool ramps = false;
    for (int f = 0; f < kMostFrames; ++f)
    {
        windows[f] = f < count ? frames[f].lower.vca[0]->destination[0] : sink;
        for (int side = 0; side < 2; ++side)
        {
            const int l = 2 * f + side;
            if (f >= count)
            {
                lanes.gain[l] = lanes.target[l] = lanes.lowPass[l] = lanes.u[l] = lanes.oneMinusU[l] = 0.0f;
                lanes.fadeMask[l] = lanes.amount[l] = 0.0f;
                lanes.input[l] = kSilentBlock;
                for (int a = 0; a < 2; ++a)
                {
                    lanes.pan[a][0][l] = lanes.pan[a][1][l] = 0.0f;
                    lanes.panStep[a][0][l] = lanes.panStep[a][1][l] = 0.0f;
                    lanes.outGain[a][l] = 0.0f;
                }
                continue;
            }
            const VcaUnit& unit = side == 0 ? frames[f].lower : frames[f].upper;
            const VcaInstance& v = *unit.vca[0];
            lanes.gain[l] = v.currentGain;
            lanes.target[l] = v.pendingTarget;
            lanes.lowPass[l] = v.lowPass;
            lanes.u[l] = v.u;
            lanes.oneMinusU[l] = v.oneMinusU;
            lanes.input[l] = v.pendingSource;
            lanes.amount[l] = v.pendingAmount;
            lanes.fadeMask[l] = std::bit_cast<float>(v.pendingFading != 0 ? ~0u : 0u);
            fades = fades || v.pendingFading != 0;
            for (int a = 0; a < unit.size; ++a)
            {
                const VcaInstance& w = *unit.vca[a];
                lanes.pan[a][0][l] = w.pendingPan[0];
                lanes.pan[a][1][l] = w.pendingPan[1];
                lanes.panStep[a][0][l] = w.pendingPanStep[0];
                lanes.panStep[a][1][l] = w.pendingPanStep[1];
                lanes.outGain[a][l] = w.pendingOutGain;
                ramps = ramps || w.pendingPanStep[0] != 0.0f || w.pendingPanStep[1] != 0.0f;
            }
        }
    }
    if (fades)
        (ramps ? &RunVcaFramesOf<true, true> : &RunVcaFramesOf<true, false>)(pairs, lanes, windows);
    else
        (ramps ? &RunVcaFramesOf<false, true> : &RunVcaFramesOf<false, false>)(pairs, lanes, windows);
    for (int f = 0; f < count; ++f)
        for (int side = 0; side < 2; ++side)
        {
            const int l = 2 * f + side;
            const VcaUnit& unit = side == 0 ? frames[f].lower : frames[f].upper;
            for (int a = 0; a < unit.size; ++a)
            {
                VcaInstance* v = unit.vca[a];
                v->currentGain = lanes.gain[l];
                v->lowPass = FlushDenormal(lanes.lowPass[l]);
                v->common.flags &= ~kVcaBlockPending;
            }
        }
}

// The pending Vcas of `list`, in order, as units: two units of one size after each other on the
// two halves of one frame go to RunVcaFrames, four frames at a time; the others, eight at a time,
// to FinishVcas. A batch is finished before the next begins, so every float of the buses
// takes its adds in the Vcas' order. Frames pay only where they take no more batches than eight
// Vcas at a time would: where several voices of a part come back to one frame they would take
// more, half full, and the Vcas go eight at a time instead.
void FinishInFrames(VcaInstance* const* list, int count)
{
    constexpr int kMostFrames = kVcaLanes / 2;
    // How far apart two frames must start to share no float in the block.
    constexpr std::intptr_t kFrameSpan = 4 * kSignalBlockSamples * sizeof(float);
    constexpr std::intptr_t kHalfFrame = 2 * sizeof(float);
    VcaUnit units[kMostUnits];
    int unitCount = 0;
    for (int k = 0; k < count; ++unitCount)
    {
        const bool pair = k + 1 < count && ChainsMatch(*list[k], *list[k + 1]);
        units[unitCount] = {{list[k], pair ? list[k + 1] : nullptr}, pair ? 2 : 1};
        k += pair ? 2 : 1;
    }
    // The plan, worked out once: batches of frames (taken from `frames` in order) or of loose
    // Vcas (from `loose`), in the order they run.
    struct Batch
    {
        int first;
        int count;
        bool frames;
    };
    Batch batches[kMostUnits];
    int batchCount = 0;
    VcaFrame frames[kMostUnits / 2];
    int frameCount = 0;
    int framesOpen = 0; // the frames of the batch being gathered
    VcaInstance* loose[kMostUnits];
    int looseCount = 0;
    int looseOpen = 0;
    const auto closeFrames = [&] {
        if (framesOpen > 0)
            batches[batchCount++] = {frameCount - framesOpen, framesOpen, true};
        framesOpen = 0;
    };
    const auto closeLoose = [&] {
        if (looseOpen > 0)
            batches[batchCount++] = {looseCount - looseOpen, looseOpen, false};
        looseOpen = 0;
    };
    int n = 0;
    while (n < unitCount)
    {
        if (n + 1 < unitCount && units[n].size == units[n + 1].size)
        {
            const VcaInstance& a = *units[n].vca[0];
            const VcaInstance& b = *units[n + 1].vca[0];
            const std::intptr_t apart = BytesApart(a.destination[0], b.destination[0]);
            if ((apart == kHalfFrame || apart == -kHalfFrame) && a.destination[1] == a.destination[0] + 1 &&
                b.destination[1] == b.destination[0] + 1)
            {
                const VcaFrame frame = apart > 0 ? VcaFrame{units[n], units[n + 1]} : VcaFrame{units[n + 1], units[n]};
                const float* start = frame.lower.vca[0]->destination[0];
                const VcaFrame* open = frames + frameCount - framesOpen;
                bool clear = framesOpen < kMostFrames && (framesOpen == 0 || open[0].lower.size == frame.lower.size);
                for (int f = 0; f < framesOpen && clear; ++f)
                {
                    const std::intptr_t d = BytesApart(open[f].lower.vca[0]->destination[0], start);
                    clear = d >= kFrameSpan || d <= -kFrameSpan;
                }
                if (!clear)
                    closeFrames();
                closeLoose();
                frames[frameCount++] = frame;
                ++framesOpen;
                n += 2;
                continue;
            }
        }
        closeFrames();
        for (int a = 0; a < units[n].size; ++a)
        {
            loose[looseCount++] = units[n].vca[a];
            if (++looseOpen == kVcaLanes)
                closeLoose();
        }
        ++n;
    }
    closeFrames();
    closeLoose();
    if (batchCount <= (count + kVcaLanes - 1) / kVcaLanes)
    {
        for (int k = 0; k < batchCount; ++k)
        {
            const Batch& batch = batches[k];
            if (batch.frames)
            {
                FinishFrames(frames + batch.first, batch.count);
                continue;
            }
            VcaInstance* lanes[kVcaLanes] = {};
            std::copy_n(loose + batch.first, batch.count, lanes);
            FinishVcas(lanes, batch.count);
        }
        return;
    }
    VcaInstance* lanes[kVcaLanes] = {};
    for (int from = 0; from < count; from += kVcaLanes)
    {
        const int used = std::min(kVcaLanes, count - from);
        std::copy_n(list + from, used, lanes);
        FinishVcas(lanes, used);
    }
}

#endif

} // namespace

void VcaModule::FinishTogether(ModuleInstance* const* amplifiers, int count)
{
    VcaInstance* lanes[kVcaLanes] = {};
    int used = 0;
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        // The pending ones, a window at a time (the voice render hands over at most 64).
        constexpr int kWindow = kMostUnits;
        VcaInstance* list[kWindow];
        for (int k = 0; k < count;)
        {
            int listed = 0;
            for (; k < count && listed < kWindow; ++k)
                if ((amplifiers[k]->flags & kVcaBlockPending) != 0)
                    list[listed++] = &AsInstance<VcaInstance>(amplifiers[k]);
            FinishInFrames(list, listed);
        }
        return;
    }
#endif
    for (int k = 0; k < count; ++k)
    {
        if ((amplifiers[k]->flags & kVcaBlockPending) == 0)
            continue;
        lanes[used++] = &AsInstance<VcaInstance>(amplifiers[k]);
        if (used == kVcaLanes)
        {
            FinishVcas(lanes, used);
            used = 0;
        }
    }
    if (used > 0)
        FinishVcas(lanes, used);
}

void VcaModule::SetDestination(ModuleInstance* instance, float* left, float* right)
{
    auto& v = AsInstance<VcaInstance>(instance);
    v.destination[0] = left;
    v.destination[1] = right;
}

void VcaModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record, KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyVcaParameter(stored, parameter, report, As<VcaRecord>(record));
}

void VcaModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = As<VcaRecord>(record);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int n = 7; n <= 9; ++n)
        if (in.Has(n))
            ApplyVcaParameter(in.Word(n), n, ignored, r);
    r.enable = 1;
}

// --- MiniMixer -----------------------------------------------------------------------------

namespace {

bool ApplyMiniMixerParameter(std::int32_t stored, int parameter, SetterReport& report, MiniMixerRecord& r)
{
    if (parameter == 3)
    {
        r.placement = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 6);
        return true;
    }
    if (parameter < 7 || parameter > 11)
        return false;
    const float x = StoredToValue(stored);
    r.levels[parameter - 7] = x;
    report.Display(MixerLevelToDb(x), kUnitDecibels);
    report.Changed(&r, parameter);
    return true;
}

} // namespace

void MiniMixerModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& m = AsInstance<MiniMixerInstance>(instance);
    std::fill(std::begin(m.previousGain), std::end(m.previousGain), 0.0f);
    m.firstBlock = 1;
}

void MiniMixerModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                              SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& m = AsInstance<MiniMixerInstance>(instance);
    SignalBuffer* out = m.output;
    if (out == nullptr)
        return; // never connected: nobody hears it
    if (inputCounts == nullptr)
    {
        std::fill(std::begin(out->data), std::end(out->data), 0.0f);
        return;
    }
    const auto& r = *reinterpret_cast<const MiniMixerRecord*>(instance->parameters);

    float modulation;
    GatherLaneZero(instance, connections, buffers, inputCounts, kMiniMixerChannels, 1, &modulation);
    const float m4 = std::max(4.0f * modulation + 1.0f, 0.0f);

    AudioInput in[kMiniMixerChannels];
    float gain[kMiniMixerChannels];
    for (int k = 0; k < kMiniMixerChannels; ++k)
    {
        in[k] = ReadAudioInput(connections, buffers, inputCounts, k);
        gain[k] = in[k].amount * r.levels[k] * m4;
    }
    if (m.firstBlock != 0)
        std::copy(std::begin(gain), std::end(gain), std::begin(m.previousGain));

    std::fill(std::begin(out->data), std::end(out->data), 0.0f);
    for (int k = 0; k < kMiniMixerChannels; ++k)
    {
        if (in[k].samples == nullptr)
            continue;
        const float from = m.previousGain[k];
        const float step = (gain[k] - from) / 32.0f;
        for (int i = 0; i < kSignalBlockSamples; ++i)
            out->data[i] += in[k].samples[i] * (from + static_cast<float>(i) * step);
    }
    std::copy(std::begin(gain), std::end(gain), std::begin(m.previousGain));
    m.firstBlock = 0;
}

void MiniMixerModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                   std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                   KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyMiniMixerParameter(stored, parameter, report, As<MiniMixerRecord>(record));
}

void MiniMixerModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int n = 7; n <= 11; ++n)
        if (in.Has(n))
            ApplyMiniMixerParameter(in.Word(n), n, ignored, As<MiniMixerRecord>(record));
}

// --- Mixer20 -------------------------------------------------------------------------------

namespace {

constexpr int kMixer20MeteringParameter = 84;
constexpr int kMixer20MeteringWord = 87;

// Channel volume curves by the mixer's instance: the main mixer has 18 dB more headroom.
constexpr float kMainVolumeCurve[7] = {-108.0f, -36.0f, -24.0f, -12.0f, -6.0f, 0.0f, 6.0f};
constexpr float kOtherVolumeCurve[7] = {-114.0f, -48.0f, -36.0f, -24.0f, -12.0f, -6.0f, 0.0f};
constexpr float kMainVolumeOffset = 18.0f;

// How a stored mute or solo word becomes the switch: the setter gets the switch itself,
// stored records hold it as a continuous word (16256 = on).
enum class SwitchWord
{
    Setter,
    Stored,
};

bool ApplyMixer20Parameter(std::int32_t stored, int parameter, SetterReport& report, Mixer20Record& r, int instance,
                           SwitchWord switchWord)
{
    if (parameter == kMixer20MeteringParameter)
    {
        r.mixer.metering = stored != 0 ? 1 : 0;
        report.Display(static_cast<float>(r.mixer.metering), kUnitOnOff);
        report.Changed(&r, kMixer20MeteringWord);
        return true;
    }
    if (parameter < 4 || parameter >= 4 + 4 * kMixerChannels)
        return false;
    const int k = (parameter - 4) / 4;
    Mixer20Channel& channel = r.mixer.channel[k];
    auto toSwitch = [&] {
        return switchWord == SwitchWord::Stored ? static_cast<std::int32_t>(StoredToValue(stored))
                                                : StoredToChoice(stored, 0, 1);
    };
    switch ((parameter - 4) % 4)
    {
    case 0:
    {
        const float x = StoredToValue(stored);
        const bool main = instance == 0;
        const float offset = main ? kMainVolumeOffset : 0.0f;
        const float db = InterpolateTable(x, main ? kMainVolumeCurve : kOtherVolumeCurve, 7) + offset;
        channel.level = x == 0.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
        report.Display(db - offset, kUnitDecibels);
        report.Changed(&r, 7 + 4 * k);
        break;
    }
    case 1:
        channel.mute = toSwitch();
        report.Display(static_cast<float>(channel.mute), kUnitOnOff);
        report.Changed(&r, 9 + 4 * k);
        break;
    case 2:
        channel.solo = toSwitch();
        report.Display(static_cast<float>(channel.solo), kUnitOnOff);
        report.Changed(&r, 8 + 4 * k);
        break;
    default:
        channel.ownBus = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 10 + 4 * k);
        break;
    }
    return true;
}

} // namespace

void Mixer20Module::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    InitMixer20State(AsInstance<Mixer20Instance>(instance).mixer);
}

bool Mixer20Module::RenderMaster(ModuleInstance* instance, const float* const* left, const float* const* right,
                                 float masterLevel, float* mainLeft, float* mainRight)
{
    static constexpr float kUnity[kMixerChannels] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                     1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    auto& m = AsInstance<Mixer20Instance>(instance);
    const auto& r = As<Mixer20Record>(instance->parameters);
    return RenderMixer20(m.mixer, r.mixer, left, right, kUnity, masterLevel, mainLeft, mainRight);
}

const float* Mixer20Module::TakeMeters(ModuleInstance* instance)
{
    return TakeMixerMeters(AsInstance<Mixer20Instance>(instance).mixer);
}

float* Mixer20Module::BusBlock(ModuleInstance* instance, int n)
{
    return GetMixerBusBlock(AsInstance<Mixer20Instance>(instance).mixer, n);
}

void Mixer20Module::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = As<Mixer20Record>(record);
    ApplyMixer20Parameter(stored, parameter, report, r, r.header.instance, SwitchWord::Setter);
}

void Mixer20Module::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    const int instance = in.Word(1) & 0xFF;
    for (int n = 4; n <= kMixer20MeteringParameter; ++n)
        if (in.Has(n))
            ApplyMixer20Parameter(in.Word(n), n, ignored, As<Mixer20Record>(record), instance, SwitchWord::Stored);
}

// --- CVModulator ---------------------------------------------------------------------------

namespace {

bool ApplyCVModulatorParameter(std::int32_t stored, int parameter, SetterReport& report, CVModulatorRecord& r)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 7:
        r.depth = x;
        report.Display(MixerLevelToDb(x), kUnitDecibels);
        report.Changed(&r, 6);
        return true;
    case 8:
        r.offset = x;
        report.Display(2.0f * x - 1.0f, kUnitBipolar);
        report.Changed(&r, 7);
        return true;
    case 9:
        r.modulationOffset = x;
        report.Display(2.0f * x - 1.0f, kUnitBipolar);
        report.Changed(&r, 8);
        return true;
    default:
        return false;
    }
}

} // namespace

void CVModulatorModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& m = AsInstance<CVModulatorInstance>(instance);
    SignalBuffer* out = OwnRecordOrNull(m.output);
    if (out == nullptr)
        return; // nobody reads it
    const auto& r = *reinterpret_cast<const CVModulatorRecord*>(instance->parameters);
    if (inputCounts == nullptr)
    {
        out->data[0] = r.depth * r.offset;
        out->offset = 0.5f;
        return;
    }

    // The signal is taken as its source gives it, without amount or bias. Without a
    // signal connection of its own the modulator reads silence.
    float signal = 0.0f;
    const InputSpan signalSpan = SpanOfInput(inputCounts, 0);
    if (signalSpan.count > 0 && buffers[signalSpan.first] != nullptr)
    {
        float lanes[kSignalVectorLanes];
        ReadModuleOutputLanes(*buffers[signalSpan.first], lanes);
        signal = lanes[0];
    }

    float c = 1.0f;
    float b = 0.0f;
    if (IsInputConnected(inputCounts, 1))
    {
        GatherLaneZero(instance, connections, buffers, inputCounts, 1, 1, &c);
        b = 2.0f * r.modulationOffset - 1.0f;
    }
    out->offset = c * 0.5f * r.depth;
    out->data[0] = std::clamp((b + c) * r.depth * signal + 2.0f * r.offset - 1.0f, -1.0f, 1.0f);
}

void CVModulatorModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                     std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                     KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyCVModulatorParameter(stored, parameter, report, As<CVModulatorRecord>(record));
}

void CVModulatorModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int n = 7; n <= 9; ++n)
        if (in.Has(n))
            ApplyCVModulatorParameter(in.Word(n), n, ignored, As<CVModulatorRecord>(record));
}

// --- ProgInputs ----------------------------------------------------------------------------

void ProgInputsModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& p = AsInstance<ProgInputsInstance>(instance);
    for (int i = 0; i < kProgInputCount; ++i)
    {
        if (SignalBuffer* out = OwnRecordOrNull(p.outputs[i]))
            out->data[0] = -0.5f;
        p.targets[i] = i == 0 ? 0.0f : -0.5f;
        p.smoothed[i] = p.targets[i];
    }
    const int voices = std::clamp(owner->voiceCount, 0, KernelGlobals::kVoiceCount);
    for (float* table : {owner->voicePressure, owner->voiceSecondBuffer})
        if (table != nullptr)
            std::fill(table, table + voices, -0.5f);
}

void ProgInputsModule::Update(ModuleInstance* instance)
{
    auto& p = AsInstance<ProgInputsInstance>(instance);
    for (int i = 0; i < kProgInputCount; ++i)
    {
        p.smoothed[i] = FlushDenormal(p.smoothed[i] + (p.targets[i] - p.smoothed[i]) * 0.02f);
        if (SignalBuffer* out = OwnRecordOrNull(p.outputs[i]))
            out->data[0] = p.smoothed[i];
    }
    const KernelGlobals* owner = instance->owner;
    float* first = owner->voicePressure;
    const float* second = owner->voiceSecondBuffer;
    if (first == nullptr || second == nullptr)
        return;
    const int voices = std::clamp(owner->voiceCount, 0, KernelGlobals::kVoiceCount);
    for (int v = 0; v < voices; ++v)
        first[v] = 0.02f * (first[v] - second[v]) + second[v];
}

} // namespace Morvane::Kelto
