/*
 * Stereo block effects: a plain gain and two reverberators. The gain has merged forms that mix dry
 * and wet in one pass, alone or for two in a row, and treat equal left and right inputs as one.
 * One reverberator folds the input to mono and sends it through echo combs and diffusers into a
 * closed loop, in groups of four samples on lines cut from a single run of pool memory; the other
 * gives each side four served delay lines of its own. Init obtains the lines and Release returns
 * them, and without them the output is cleared.
 */
#include "dsp/ReverbModules.h"

#include "dsp/EffectModule.h"
#include "dsp/SampleBits.h"
#include "dsp/ValueCurves.h"

#include "engine/filters/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Morvane::Kelto {

// Instances are viewed in place inside a pool entry and records inside an effect's inner record,
// so outgrowing either has to stop the build.
static_assert(sizeof(Reverb2Instance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(ReverbInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(EffectInstanceHead) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(Reverb2Record) <= kEffectInnerRecordBytes);
static_assert(sizeof(ReverbRecord) <= kEffectInnerRecordBytes);

namespace {

// Reverb2 reads a whole group from a line before it checks for the wrap, so line lengths have to
// be multiples of 4, and so does the block.
constexpr int kGroup = 4;
constexpr int kGroups = kEffectBlock / kGroup;

// --- Bypass -----------------------------------------------------------------------------------

constexpr std::int32_t kBypassMissingOutput = 48;

// --- Reverb2 ----------------------------------------------------------------------------------

// A one-pole step per block on purpose, as the kind is defined (not a time).
constexpr float kLevelSmoothing = 0.05f;
// Ranges the words 0..16383 give; the renderer keeps to them.
constexpr float kTopDecay = 0.65f * kTopStoredValue;
constexpr float kTopFeedback = 0.81f * kTopStoredValue * kTopStoredValue;
constexpr float kTopMix = kTopStoredValue * kTopStoredValue;

Reverb2Instance& AsReverb2(ModuleInstance* instance)
{
    return *reinterpret_cast<Reverb2Instance*>(instance);
}

void ApplyReverb2Parameter(std::int32_t stored, int parameter, SetterReport& report, Reverb2Record& r)
{
    // Nothing is bounded here; ProcessEffect clamps each field that it reads, which also covers a
    // record filled in another way.
    const float v = StoredToValue(stored);
    switch (parameter)
    {
    case 4:
        r.setting10 = v;
        report.Display(v, kUnitPercent);
        report.Changed(&r, 10);
        break;
    case 5:
        r.level = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 6);
        break;
    case 6:
        r.damping = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 7:
        r.bandwidth = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 8);
        break;
    case 8:
        r.decay = 0.65f * v;
        report.Display(100.0f * v, kUnitPercent);
        report.Changed(&r, 9);
        break;
    case 9:
        r.preDelayFraction = v * v;
        report.Display(100.0f * v * v, kUnitPercent);
        report.Changed(&r, 13);
        break;
    case 10:
        r.preDelayMix = v * v;
        report.Display(v * v, kUnitNumber);
        report.Changed(&r, 12);
        break;
    case 11:
        // Squaring gives finer steps at the low end: v = 0.5 stores 0.45 * 0.45 = 0.2025 and shows
        // 50.
        r.preDelayFeedback = (0.9f * v) * (0.9f * v);
        report.Display(100.0f * v, kUnitPercent);
        report.Changed(&r, 11);
        break;
    default:
        break;
    }
}

// One group through a line: d read, w = x - g d stored (kept free of denormal numbers), out
// d + g w. With gain 0 the line is a plain delay of its length.
inline void RunStage(DiffuserStage& s, const float* x, float* out)
{
    float* p = s.samples + s.position;
    const float g = s.gain;
    for (int i = 0; i < kGroup; ++i)
    {
        const float d = p[i];
        // An all-pass section: with g = 0.5, a single 1 leaves 0.5 at once, and one line length
        // later 1 - 0.25 = 0.75, while -0.5 goes back into the line.
        const float w = FlushDenormal(x[i] - g * d);
        p[i] = w;
        out[i] = d + g * w;
    }
    s.position += kGroup;
    if (s.position >= s.length)
        s.position = 0;
}

// An echo comb: z = (d + y) x gain stored and added to e.
inline void RunComb(EchoComb& c, const float* y, float* e)
{
    float* p = c.samples + c.position;
    const float g = c.gain;
    for (int i = 0; i < kGroup; ++i)
    {
        // The gain falls on the new input as well as the echo: with 0.5, a 1 adds 0.5 at once and
        // 0.25 after one length. Denormals are flushed before storing because they would otherwise
        // circulate in the loop and slow it down.
        const float z = FlushDenormal((p[i] + y[i]) * g);
        p[i] = z;
        e[i] += z;
    }
    c.position += kGroup;
    if (c.position >= c.length)
        c.position = 0;
}

// The one-pole state h <- a x + b h over a group, passed on one sample late: the group out
// is (h before the group, then h after each of the first three inputs); the fourth stays.
inline void LaggedOnePole(float& h, const float* x, float a, float b, float* out)
{
    // x and out have to be different arrays, as out[i] is written before x[i] is read. From h = 0
    // with a = b = 0.5 and four ones, out is 0, 0.5, 0.75, 0.875 and h ends at 0.9375.
    float state = h;
    for (int i = 0; i < kGroup; ++i)
    {
        out[i] = state;
        state = a * x[i] + b * state;
    }
    h = FlushDenormal(state);
}

// The value stored `behind` samples before the line's write position (behind <= length).
inline float Tap(const DiffuserStage& s, std::int32_t behind)
{
    // After a group is stored, position points at the oldest sample, so behind = length reads that
    // one and behind = 1 the newest. One wrap is enough within that range.
    std::int32_t at = s.position - behind;
    if (at < 0)
        at += s.length;
    return s.samples[at];
}

// --- Reverb -----------------------------------------------------------------------------------

constexpr std::int32_t kReverbMissingOutput = 27;
// In force from a cold Init until the flush ends; from then on each block sets the delays from the
// size.
constexpr std::int32_t kReverbInitialDelays[kReverbLines] = {5720, 2468, 1431, 425, 5842, 2541, 1445, 460};
constexpr float kReverbLineScales[kReverbLines] = {600.0f, 2800.0f, 4200.0f, 6900.0f,
                                                   720.0f, 2890.0f, 4120.0f, 6720.0f};
// The fade-in over 192 samples is per sample on purpose, as the kind is defined.
constexpr float kReverbFadeStep = 1.0f / 192.0f;
constexpr float kReverbDecayPoints[4] = {60.0f, 500.0f, 2000.0f, 6000.0f};
constexpr float kReverbTimePoints[8] = {1.0f, 25.0f, 50.0f, 75.0f, 100.0f, 125.0f, 150.0f, 200.0f};

ReverbInstance& AsReverb(ModuleInstance* instance)
{
    return *reinterpret_cast<ReverbInstance*>(instance);
}

float ToneHz(float v)
{
    // A step of 1/80 multiplies by 1.059, close to a semitone: 110 Hz at v = 0, about 1090 Hz at
    // 0.5 and 10.8 kHz at 1.
    return 110.0f * std::pow(1.059f, 80.0f * v);
}

// Parameters the setter and the loader convert alike (9 and 10 differ and are not here).
bool ApplyReverbCommon(std::int32_t stored, int parameter, SetterReport& report, ReverbRecord& r)
{
    const float v = StoredToValue(stored);
    switch (parameter)
    {
    case 7:
        r.setting12 = v;
        report.Display(v, kUnitPercent);
        report.Changed(&r, 12);
        return true;
    case 11:
        r.toneHz = ToneHz(v);
        report.Display(r.toneHz, kUnitFrequencyWide);
        report.Changed(&r, 8);
        return true;
    case 12:
        r.setting9 = ToneHz(v);
        report.Display(r.setting9, kUnitFrequencyWide);
        report.Changed(&r, 9);
        return true;
    case 13:
        r.setting10 = InterpolateTable(v, kReverbDecayPoints, 4);
        report.Display(r.setting10, kUnitFrequency);
        report.Changed(&r, 10);
        return true;
    case 14:
        r.setting11 = InterpolateTable(v, kReverbTimePoints, 8);
        report.Display(r.setting11, kUnitMilliseconds);
        report.Changed(&r, 11);
        return true;
    default:
        return false;
    }
}

} // namespace

// --- Bypass -------------------------------------------------------------------------------------

namespace {

// out = in x gain over a block; `out` may be `in` itself.
void Scale(const float* in, float gain, float* out)
{
    // Scaling into a local block first lets in and out overlap without a value being read after it
    // was replaced.
    float scaled[kEffectBlock];
    for (int i = 0; i < kEffectBlock; ++i)
        scaled[i] = in[i] * gain;
    std::memcpy(out, scaled, sizeof(scaled));
}

} // namespace

void BypassModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                                 std::uint32_t)
{
    const EffectOutputs out = OutputsOf(instance);
    if (!RequireOutputs(instance, out, kBypassMissingOutput))
        return;
    const float g0 = gains != nullptr ? gains[0] : 1.0f;
    const float g1 = gains != nullptr ? gains[1] : 1.0f;
    // Side after side, each a vectorised scaling. As blocks are whole buffers, this gives what
    // sample-by-sample interleaving gave even where an output is an input (of either side).
    Scale(inputs.left, g0, out.left);
    Scale(inputs.right, g1, out.right);
}

namespace {

// MixScaledEffectSlotBlock on both sides with one gain, where the two inputs are often equal
// sample for sample (a mono bus): the left side's samples go to both outputs while the inputs
// are compared bit for bit, and only where they differ is the right side mixed on its own.
// Equal bits through the same operations give equal bits, NaNs and signed zeros included.
// The outputs lie apart from the inputs and from each other.
void MixScaledPairFour(const float* inLeft, const float* inRight, float gain, float dry, float wet, float* outLeft,
                       float* outRight)
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 d = _mm_set1_ps(dry);
    const __m128 w = _mm_set1_ps(wet);
    // Starts as all ones and loses the bits of any lane that differs; a lost bit never comes back,
    // so one test after the loop covers the block.
    __m128i same = _mm_set1_epi32(-1);
    for (int i = 0; i < kEffectBlock; i += 4)
    {
        const __m128 x = _mm_loadu_ps(inLeft + i);
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(_mm_loadu_ps(inRight + i))));
        // The grouping (x * g) * w has to stay the same in the wider form: x * (g * w) could round
        // differently and make the sound depend on the processor.
        const __m128 y = _mm_add_ps(_mm_mul_ps(x, d), _mm_mul_ps(_mm_mul_ps(x, g), w));
        _mm_storeu_ps(outLeft + i, y);
        _mm_storeu_ps(outRight + i, y);
    }
    // One mask bit per byte, so sixteen ones mean all lanes matched. Otherwise the right output is
    // written again in full from its own input, which the stores above have not touched.
    if (_mm_movemask_epi8(same) != 0xFFFF)
        MixScaledEffectSlotBlock(inRight, gain, dry, wet, outRight);
}

#if defined(KELTO_EIGHT_LANES)
// The four-lane form's operations eight lanes at a time.
KELTO_EIGHT_LANE_TARGET void MixScaledPairEight(const float* inLeft, const float* inRight, float gain, float dry,
                                                float wet, float* outLeft, float* outRight)
{
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 d = _mm256_set1_ps(dry);
    const __m256 w = _mm256_set1_ps(wet);
    __m256i same = _mm256_set1_epi32(-1);
    // Steps of eight need a block length that is a multiple of 8.
    for (int i = 0; i < kEffectBlock; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(inLeft + i);
        same = _mm256_and_si256(
            same, _mm256_cmpeq_epi32(_mm256_castps_si256(x), _mm256_castps_si256(_mm256_loadu_ps(inRight + i))));
        // Separate multiply and add, not a fused one, which would skip a rounding and part from
        // the four-lane result.
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(x, d), _mm256_mul_ps(_mm256_mul_ps(x, g), w));
        _mm256_storeu_ps(outLeft + i, y);
        _mm256_storeu_ps(outRight + i, y);
    }
    if (_mm256_movemask_epi8(same) != -1)
        MixScaledEffectSlotBlock(inRight, gain, dry, wet, outRight);
}
#endif

// Both sides of two mixed Bypasses in series, the first's outputs the second's inputs, with
// one gain: as MixScaledPairFour, the left side stands for the right while the inputs hold the
// same bits. Each output lies apart from both inputs and from every other output.
struct ChainBlocks
{
    float* firstLeft;
    float* firstRight;
    float* secondLeft;
    float* secondRight;
};

// mixes holds dry and wet of the first slot, then dry and wet of the second; both use the same
// gain. With gain 1 and mixes {0.5, 0.5, 1, 0} the input passes both unchanged.
void MixScaledChainSide(const float* in, float gain, const float (&mixes)[4], float* first, float* second)
{
    MixScaledEffectSlotBlock(in, gain, mixes[0], mixes[1], first);
    MixScaledEffectSlotBlock(first, gain, mixes[2], mixes[3], second);
}

void MixScaledChainFour(const float* inLeft, const float* inRight, float gain, const float (&mixes)[4],
                        const ChainBlocks& out)
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 d0 = _mm_set1_ps(mixes[0]);
    const __m128 w0 = _mm_set1_ps(mixes[1]);
    const __m128 d1 = _mm_set1_ps(mixes[2]);
    const __m128 w1 = _mm_set1_ps(mixes[3]);
    // The blocks held apart from `out`, which the stores could otherwise reach.
    const ChainBlocks to = out;
    __m128i same = _mm_set1_epi32(-1);
    for (int i = 0; i < kEffectBlock; i += 4)
    {
        const __m128 x = _mm_loadu_ps(inLeft + i);
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(_mm_loadu_ps(inRight + i))));
        const __m128 y = _mm_add_ps(_mm_mul_ps(x, d0), _mm_mul_ps(_mm_mul_ps(x, g), w0));
        _mm_storeu_ps(to.firstLeft + i, y);
        _mm_storeu_ps(to.firstRight + i, y);
        // The second slot works on y straight from the register: the stored copy in firstLeft is
        // only an output, never read back here.
        const __m128 z = _mm_add_ps(_mm_mul_ps(y, d1), _mm_mul_ps(_mm_mul_ps(y, g), w1));
        _mm_storeu_ps(to.secondLeft + i, z);
        _mm_storeu_ps(to.secondRight + i, z);
    }
    if (_mm_movemask_epi8(same) != 0xFFFF)
        MixScaledChainSide(inRight, gain, mixes, to.firstRight, to.secondRight);
}

#if defined(KELTO_EIGHT_LANES)
// The four-lane form's operations eight lanes at a time.
KELTO_EIGHT_LANE_TARGET void MixScaledChainEight(const float* inLeft, const float* inRight, float gain,
                                                 const float (&mixes)[4], const ChainBlocks& out)
{
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 d0 = _mm256_set1_ps(mixes[0]);
    const __m256 w0 = _mm256_set1_ps(mixes[1]);
    const __m256 d1 = _mm256_set1_ps(mixes[2]);
    const __m256 w1 = _mm256_set1_ps(mixes[3]);
    const ChainBlocks to = out;
    __m256i same = _mm256_set1_epi32(-1);
    for (int i = 0; i < kEffectBlock; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(inLeft + i);
        same = _mm256_and_si256(
            same, _mm256_cmpeq_epi32(_mm256_castps_si256(x), _mm256_castps_si256(_mm256_loadu_ps(inRight + i))));
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(x, d0), _mm256_mul_ps(_mm256_mul_ps(x, g), w0));
        _mm256_storeu_ps(to.firstLeft + i, y);
        _mm256_storeu_ps(to.firstRight + i, y);
        const __m256 z = _mm256_add_ps(_mm256_mul_ps(y, d1), _mm256_mul_ps(_mm256_mul_ps(y, g), w1));
        _mm256_storeu_ps(to.secondLeft + i, z);
        _mm256_storeu_ps(to.secondRight + i, z);
    }
    if (_mm256_movemask_epi8(same) != -1)
        MixScaledChainSide(inRight, gain, mixes, to.firstRight, to.secondRight);
}
#endif

} // namespace

void BypassModule::ProcessEffectChain(ModuleInstance* first, ModuleInstance* second, const EffectInputPair& inputs,
                                      const float* gains, const float (&mixes)[4])
{
    // The slots hand over only complete outputs apart from the inputs and from one another.
    const EffectOutputs a = OutputsOf(first);
    const EffectOutputs b = OutputsOf(second);
    const float g0 = gains != nullptr ? gains[0] : 1.0f;
    const float g1 = gains != nullptr ? gains[1] : 1.0f;
    // Equal inputs give equal outputs only under equal gains, so differing ones send each side
    // through on its own. Comparing bits means 0 and -0 count as different, while a NaN gain
    // matches itself.
    if (!SameBits(g0, g1))
    {
        MixScaledChainSide(inputs.left, g0, mixes, a.left, b.left);
        MixScaledChainSide(inputs.right, g1, mixes, a.right, b.right);
        return;
    }
    const ChainBlocks out{a.left, a.right, b.left, b.right};
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        MixScaledChainEight(inputs.left, inputs.right, g0, mixes, out);
        return;
    }
#endif
    MixScaledChainFour(inputs.left, inputs.right, g0, mixes, out);
}

void BypassModule::ProcessEffectMixed(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                                      float dry, float wet)
{
    // The slot hands over only complete outputs apart from the inputs.
    const EffectOutputs out = OutputsOf(instance);
    const float g0 = gains != nullptr ? gains[0] : 1.0f;
    const float g1 = gains != nullptr ? gains[1] : 1.0f;
    if (!SameBits(g0, g1))
    {
        MixScaledEffectSlotBlock(inputs.left, g0, dry, wet, out.left);
        MixScaledEffectSlotBlock(inputs.right, g1, dry, wet, out.right);
        return;
    }
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        MixScaledPairEight(inputs.left, inputs.right, g0, dry, wet, out.left, out.right);
        return;
    }
#endif
    MixScaledPairFour(inputs.left, inputs.right, g0, dry, wet, out.left, out.right);
}

// --- Reverb2 ------------------------------------------------------------------------------------

std::int32_t PreDelayStage::RingFor(float fraction)
{
    const float f = SafeClamp(fraction, 0.0f, 1.0f);
    // The mask rounds down to a multiple of 4, so 1003 becomes 1000; the clamp after it makes 4
    // the shortest ring, so a fraction of 0 still delays by one group.
    const auto n = static_cast<std::int32_t>(f * static_cast<float>(kReverb2PreDelaySamples)) & ~(kGroup - 1);
    return std::clamp(n, kGroup, kReverb2PreDelaySamples);
}

void PreDelayStage::SetLength(std::int32_t ring)
{
    ring = std::clamp(ring & ~(kGroup - 1), kGroup, kReverb2PreDelaySamples);
    // Growing uncovers samples left from an earlier, longer ring; zeroed, they are not heard as a
    // stray echo. From 100 to 200 this clears 100 to 199.
    if (ring > length)
        std::fill(samples + length, samples + ring, 0.0f);
    length = ring;
    if (position >= length)
        position = 0;
}

void PreDelayStage::Process(const float* x, float* y)
{
    float* p = samples + position;
    for (int i = 0; i < kGroup; ++i)
    {
        const float d = p[i];
        // The all-pass form with its two gains split: feedback sets how long echoes repeat, mix
        // how much of the direct signal joins the delayed one. With both 0 this is a plain delay.
        const float w = FlushDenormal(x[i] - feedback * d);
        p[i] = w;
        y[i] = d + mix * w;
    }
    position += kGroup;
    if (position >= length)
        position = 0;
}

void Reverb2Module::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    Reverb2Instance& r = AsReverb2(instance);
    const auto& p = *static_cast<const Reverb2Record*>(record);
    // Starting at the record's level avoids a slow rise from 0 through the smoothing in
    // ProcessEffect.
    r.level = p.level;
    // A warm start keeps the lines and their tail; only the output block is cleared.
    if ((instance->flags & kModuleWarmFlag) != 0)
    {
        OutputsOf(instance).Clear();
        return;
    }

    // Every line at once, the pre-delay at its longest: one run of the pool, or none.
    GiveBackPoolMemory(owner, r.memory, kReverb2MemoryWords);
    r.memory = TakePoolMemory(owner, kReverb2MemoryWords);
    float* next = r.memory;
    auto place = [&](DiffuserStage& line, std::int32_t length, float gain) {
        // Lines follow one another in the run. If the pool had none, next stays null and every
        // line gets a null pointer, which ProcessEffect catches by testing memory alone.
        line = DiffuserStage{next, length, 0, gain};
        if (next != nullptr)
            next += length;
    };
    for (int s = 0; s < kReverb2Stages; ++s)
        place(r.stages[s], kReverb2StageLengths[s], kReverb2StageGains[s]);
    for (int c = 0; c < kReverb2Combs; ++c)
        place(r.combs[c], kReverb2CombLengths[c], kReverb2CombGains[c]);
    // Last in the run, with room kept for the longest ring: SetLength can then lengthen it without
    // new memory. The memory size has to equal or exceed all line lengths plus that longest ring.
    r.preDelay = PreDelayStage{next, PreDelayStage::RingFor(p.preDelayFraction), 0, p.preDelayFeedback,
                                 p.preDelayMix};
    r.bandwidthState = 0.0f;
    r.dampLeft = 0.0f;
    r.dampRight = 0.0f;
    r.damping = p.damping;
    r.bandwidth = p.bandwidth;
    r.decay = p.decay;
}

void Reverb2Module::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    Reverb2Instance& r = AsReverb2(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!out.Complete())
        return;
    if (r.memory == nullptr || instance->parameters == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& p = *reinterpret_cast<const Reverb2Record*>(instance->parameters);

    // Once per block: the coefficients, the level and the pre-delay.
    const float c = SafeClamp(p.bandwidth, 0.0f, 1.0f);
    const float u = SafeClamp(p.damping, 0.0f, 1.0f);
    const float decay = SafeClamp(p.decay, 0.0f, kTopDecay);
    r.bandwidth = c;
    r.damping = u;
    r.decay = decay;
    // A twentieth of the way per block: from 0 towards 0.5 the level goes 0.025, then 0.04875.
    r.level += (SafeClamp(p.level, 0.0f, kTopStoredValue) - r.level) * kLevelSmoothing;
    r.preDelay.feedback = SafeClamp(p.preDelayFeedback, 0.0f, kTopFeedback);
    r.preDelay.mix = SafeClamp(p.preDelayMix, 0.0f, kTopMix);
    r.preDelay.SetLength(PreDelayStage::RingFor(p.preDelayFraction));
    const float level = r.level;
    DiffuserStage* const s = r.stages;

    for (int g = 0; g < kGroups; ++g)
    {
        const int at = g * kGroup;
        float sum[kGroup];
        // A group's input is read before its output is written, so the outputs may share memory
        // with the inputs.
        for (int i = 0; i < kGroup; ++i)
            sum[i] = (inputs.left[at + i] + inputs.right[at + i]) * 0.5f;
        float band[kGroup];
        // A bandwidth of 1 passes the sum on one sample late; lower values darken it.
        LaggedOnePole(r.bandwidthState, sum, c, 1.0f - c, band);
        float y[kGroup];
        r.preDelay.Process(band, y);
        float e[kGroup] = {};
        for (EchoComb& comb : r.combs)
            RunComb(comb, y, e);
        float m[kGroup];
        float t[kGroup];
        // Four diffusers in a row, with t and m taking turns as output; the result is left in m,
        // which feeds the tank at two points below.
        RunStage(s[0], e, t);
        RunStage(s[1], t, m);
        RunStage(s[2], m, t);
        RunStage(s[3], t, m);

        // The tank. It opens with the value stage 10 would give for the group it stored last
        // against the group it reads next, without storing anything.
        float x[kGroup];
        float a[kGroup];
        float b[kGroup];
        {
            // Stage 10 runs last in the group but feeds stage 11, which runs first, so the loop is
            // closed through what stage 10 left from the group before.
            const DiffuserStage& closing = s[10];
            const float* next = closing.samples + closing.position;
            // At position 0 the last stored group lies at the end of the line: with a length of
            // 1000 that is offset 996.
            const float* last = closing.samples + (closing.position == 0 ? closing.length : closing.position) - kGroup;
            const float h = closing.gain;
            for (int i = 0; i < kGroup; ++i)
                x[i] = next[i] + h * (last[i] - h * next[i]);
        }
        RunStage(s[11], x, t);
        // First of four places where a round of the loop is scaled by decay: at 0.65 a full round
        // keeps 0.65^4, about 0.18.
        for (int i = 0; i < kGroup; ++i)
            x[i] = decay * t[i] + m[i];
        RunStage(s[4], x, a);
        RunStage(s[5], a, b);
        // The old state gets u and the new input 1 - u, so a larger damping removes more treble in
        // each round.
        LaggedOnePole(r.dampLeft, b, 1.0f - u, u, a);
        for (int i = 0; i < kGroup; ++i)
            a[i] *= decay;
        RunStage(s[6], a, b);
        RunStage(s[7], b, t); // q
        for (int i = 0; i < kGroup; ++i)
            x[i] = decay * t[i] + m[i];
        RunStage(s[8], x, a);
        RunStage(s[9], a, b);
        LaggedOnePole(r.dampRight, b, 1.0f - u, u, a);
        for (int i = 0; i < kGroup; ++i)
            a[i] *= decay;
        RunStage(s[10], a, b);

        // Sample i reads each tap i samples nearer the write position.
        for (int i = 0; i < kGroup; ++i)
        {
            // The stages have all moved on by a group, so position lies just past its last sample;
            // behind falls with i to follow the group in time, 4407 to 4404 for the first tap.
            // Left and right draw on the same six lines at different places, three taps added and
            // four subtracted, which sets the sides apart.
            const float left = Tap(s[9], 4407 - i) + Tap(s[9], 394 - i) - Tap(s[10], 2835 - i) +
                               Tap(s[11], 2958 - i) - Tap(s[5], 2949 - i) - Tap(s[6], 277 - i) -
                               Tap(s[7], 1580 - i);
            const float right = Tap(s[5], 5374 - i) + Tap(s[5], 523 - i) - Tap(s[6], 1820 - i) +
                                Tap(s[7], 3961 - i) - Tap(s[9], 3128 - i) - Tap(s[10], 496 - i) -
                                Tap(s[11], 179 - i);
            out.left[at + i] = left * level;
            out.right[at + i] = right * level;
        }
    }
}

void Reverb2Module::Release(ModuleInstance* instance)
{
    Reverb2Instance& r = AsReverb2(instance);
    GiveBackPoolMemory(instance->owner, r.memory, kReverb2MemoryWords);
    for (DiffuserStage& line : r.stages)
        line.samples = nullptr;
    for (EchoComb& line : r.combs)
        line.samples = nullptr;
    r.preDelay.samples = nullptr;
}

void Reverb2Module::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyReverb2Parameter(stored, parameter, report, *static_cast<Reverb2Record*>(record));
}

void Reverb2Module::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<Reverb2Record*>(record);
    for (int parameter = 4; parameter <= 11; ++parameter)
        ApplyReverb2Parameter(in.Word(parameter), parameter, none, r);
}

// --- Reverb ---------------------------------------------------------------------------------------

void ReverbModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    ReverbInstance& r = AsReverb(instance);
    // Reset on a warm start too: the new input fades in over whatever the lines still ring with.
    r.fade = 0.0f;
    if ((instance->flags & kModuleWarmFlag) != 0)
    {
        OutputsOf(instance).Clear();
        return;
    }
    r.holdsLines = OpenLines(owner, r.lines, kReverbLines, DelayLineServer::kMediumLine, LineChannelOf(record),
                             kReverbLineRequest)
                       ? 1
                       : 0;
    if (r.holdsLines != 0)
        for (int j = 0; j < kReverbLines; ++j)
            r.lines[j].record->delay = kReverbInitialDelays[j];
    r.counter = 0;
    r.flushing = 1;
    r.toneLeft = 0.0f;
    r.toneRight = 0.0f;
}

void ReverbModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts)
{
    ProcessEffectInGraph<ReverbModule>(instance, connections, buffers, inputCounts);
}

void ReverbModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                 std::uint32_t)
{
    ReverbInstance& r = AsReverb(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!RequireOutputs(instance, out, kReverbMissingOutput))
        return;
    if (r.holdsLines == 0 || instance->parameters == nullptr || instance->owner == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& p = *reinterpret_cast<const ReverbRecord*>(instance->parameters);
    const float size = SafeClamp(p.size, 0.0f, kTopStoredValue);
    const double fs = static_cast<double>(instance->owner->sampleRate);
    const double f = SafeClamp(p.toneHz, 1.0f, static_cast<float>(0.49 * fs));
    // Gives the k for which the low-pass a <- k a + (1 - k) l is 3 dB down at f. At a quarter of
    // the sample rate the cosine is 0, c is 2 and k = 2 - 1.732 = 0.268.
    const double c = 2.0 - std::cos(2.0 * std::numbers::pi * f / fs);
    const auto k = static_cast<float>(c - std::sqrt(c * c - 1.0));

    // The input fades in over 192 samples after Init (a copy: the slot's input stays as it is).
    float left[kEffectBlock];
    float right[kEffectBlock];
    std::copy(inputs.left, inputs.left + kEffectBlock, left);
    std::copy(inputs.right, inputs.right + kEffectBlock, right);
    if (r.fade < 1.0f)
    {
        for (int n = 0; n < kEffectBlock; ++n)
        {
            left[n] *= r.fade;
            right[n] *= r.fade;
            r.fade += kReverbFadeStep;
        }
    }

    float* write[kReverbLines];
    const float* read[kReverbLines];
    for (int j = 0; j < kReverbLines; ++j)
    {
        write[j] = r.lines[j].writeBlock;
        read[j] = r.lines[j].readBlock;
    }

    if (r.flushing != 0)
    {
        // The lines still hold another module's past: overwrite them with zeros first.
        for (float* w : write)
            std::fill(w, w + kEffectBlock, 0.0f);
        out.Clear();
    }
    else
    {
        for (int j = 0; j < kReverbLines; ++j)
            r.lines[j].record->delay = static_cast<std::int32_t>(kReverbLineScales[j] * (0.2f + size));
        const float m = 0.4f + 0.2f * size;
        float a = r.toneLeft;
        float b = r.toneRight;
        for (int n = 0; n < kEffectBlock; ++n)
        {
            // A tenth of the other side leaks across, so a sound on one side also rings a little
            // on the other.
            const float l = left[n] + 0.1f * right[n];
            const float rr = right[n] + 0.1f * left[n];
            a = (a - l) * k + l;
            b = (b - rr) * k + rr;
            float d[kReverbLines];
            // All delayed values are taken before any line is written. The offset of 2 means a
            // read block has to hold two values more than the effect block.
            for (int j = 0; j < kReverbLines; ++j)
                d[j] = read[j][n + 2];

            // An all-pass step as in Reverb2: w goes into the line and d + m w comes out, feeding
            // the next line.
            float w = a - m * d[0];
            write[0][n] = w;
            const float y0 = d[0] + m * w;
            w = y0 - m * d[1];
            write[1][n] = w;
            const float y1 = d[1] + m * w;
            write[2][n] = (y0 + y1) - m * d[2];
            const float y2 = d[2] + m * (y1 - m * d[2]);
            w = y2 - m * d[3];
            write[3][n] = w;
            const float y3 = d[3] + m * w;

            float x = b;
            float sum = 0.0f;
            for (int j = 4; j < kReverbLines; ++j)
            {
                w = x - m * d[j];
                write[j][n] = w;
                x = d[j] + m * w;
                sum += x;
            }
            out.left[n] = (y0 + y1 + y2 + y3) * 0.25f;
            out.right[n] = sum * 0.25f;
        }
        r.toneLeft = FlushDenormal(a);
        r.toneRight = FlushDenormal(b);
    }

    // The eight lines share one write position. The test after it wraps only at a block boundary,
    // so the line length has to be a multiple of the block.
    r.counter += kEffectBlock;
    if (r.counter > DelayLineServer::kMediumLength - 1)
    {
        r.counter = 0;
        // One full pass has overwritten the lines with zeros, so from the next block on they may
        // be heard.
        r.flushing = 0;
    }
    for (DelayLineHandle& line : r.lines)
        *line.writePosition = r.counter;
}

void ReverbModule::Release(ModuleInstance* instance)
{
    ReverbInstance& r = AsReverb(instance);
    CloseLines(r.lines, kReverbLines);
    // Makes a later ProcessEffect clear its output instead of touching closed lines.
    r.holdsLines = 0;
}

void ReverbModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<ReverbRecord*>(record);
    if (ApplyReverbCommon(stored, parameter, report, r))
        return;
    const float v = StoredToValue(stored);
    switch (parameter)
    {
    case 9:
        // The setter scales by 0.95 and the loader does not: the same word at v = 0.5 becomes
        // 0.475 here and 0.5 there.
        r.size = 0.95f * v;
        report.Display(r.size, kUnitNumber);
        report.Changed(&r, 6);
        break;
    case 10:
        r.setting7 = 0.95f * v;
        report.Display(r.setting7, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 15:
        r.word14 = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 14);
        break;
    default:
        break;
    }
}

void ReverbModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<ReverbRecord*>(record);
    for (const int parameter : {7, 11, 12, 13, 14})
        ApplyReverbCommon(in.Word(parameter), parameter, none, r);
    r.size = in.Value(9);
    r.setting7 = in.Value(10);
    // A loaded record gets 1 here whatever word 15 holds.
    r.word14 = 1;
    // Word 13 is rewritten from what it held.
    float previous = r.setting13;
    if (!std::isfinite(previous))
        previous = 0.0f;
    float g;
    // Three straight pieces that meet at 0.05 and 0.5, then an exponential: 0 gives about 2.5e-6,
    // 0.5 about 0.063 and 1 gives 1.
    if (previous < 0.05f)
        g = 46.051704f * previous - 12.894477f;
    else if (previous < 0.5f)
        g = 17.39731f * previous - 11.461758f;
    else
        g = 5.5262046f * previous - 5.5262046f;
    // The cap keeps the exponential within float range: e^80 is about 5.5e34.
    r.setting13 = std::exp(std::min(g, 80.0f));
}

} // namespace Morvane::Kelto
