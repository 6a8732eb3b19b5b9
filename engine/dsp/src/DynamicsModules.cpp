#include "dsp/DynamicsModules.h"

#include "dsp/EffectKindSupport.h"
#include "engine/filters/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {

static_assert(sizeof(CompressorRecord) <= 120);
static_assert(sizeof(LimiterRecord) <= 120);
static_assert(sizeof(CompressorInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(LimiterInstance) <= ModulePoolPayloadBytes(4));

namespace {

constexpr int kBlock = kEffectBlock;
constexpr float kDbToLog = 0.115129255f; // ln(10) / 20
constexpr float kLogToDb = 8.685889f;    // 20 / ln(10)

inline float DbToGain(float db)
{
    return std::exp(db * kDbToLog);
}

// --- Compressor ----------------------------------------------------------------------------

// The ranges the words give; a record that never went through the setter (or a damaged one)
// is read inside them, so no division by zero and no pole at or above 1.
constexpr float kRatioTop = 20.2f;
constexpr float kTimeFloor = 0.0001f;
constexpr float kTimeTop = 2.1f;

void ApplyCompressorParameter(std::int32_t stored, int parameter, SetterReport& report, CompressorRecord& r)
{
    // A negative word counts as 0: ratio, attack and release would divide by zero or turn
    // their factors to 1 and above.
    const float v = StoredToUnitValue(stored);
    const float c = v * v * v;
    switch (parameter)
    {
    case 8:
    {
        const float g = 24.0f * v - 12.0f;
        r.inputGain = DbToGain(g);
        report.Display(g, kUnitDecibels);
        report.Changed(&r, 10);
        break;
    }
    case 9:
        r.thresholdDb = 50.0f * v - 50.0f;
        report.Display(r.thresholdDb, kUnitDecibels);
        report.Changed(&r, 6);
        break;
    case 10:
        r.ratio = 19.0f * c + 1.0f;
        report.Display(r.ratio, kUnitSetting);
        report.Changed(&r, 9);
        break;
    case 11:
    {
        const float g = 72.0f * v - 24.0f;
        r.outputGain = DbToGain(g);
        report.Display(g, kUnitDecibels);
        report.Changed(&r, 11);
        break;
    }
    case 12:
        r.attackSec = 0.9999f * c + 0.0001f;
        report.Display(1000.0f * r.attackSec, kUnitMilliseconds);
        report.Changed(&r, 7);
        break;
    case 13:
        r.releaseSec = 1.995f * c + 0.005f;
        report.Display(1000.0f * r.releaseSec, kUnitMilliseconds);
        report.Changed(&r, 8);
        break;
    default:
        break;
    }
}

// --- Limiter -------------------------------------------------------------------------------

constexpr float kLimiterDefaults[kLimiterValues] = {0.6f, 0.6f, 0.15f, 0.5f, 0.4f};
constexpr std::int32_t kLimiterUnits[kLimiterValues] = {kUnitDecibels, kUnitDecibels, kUnitMilliseconds,
                                                        kUnitMilliseconds, kUnitPercent};

float LimiterDisplay(int parameter, float v, float fs)
{
    switch (parameter)
    {
    case 7:
        return std::floor(40.0f * v - 40.0f);
    case 8:
        return std::floor(40.0f * v - 20.0f);
    case 9:
        return -301030.1f / (fs * std::log10(1.0f - std::pow(10.0f, -2.0f * v)));
    case 10:
        return -301.0301f / (fs * std::log10(1.0f - std::pow(10.0f, -2.0f - 3.0f * v)));
    default:
        return std::floor(100.0f * v);
    }
}

void ApplyLimiterParameter(std::int32_t stored, int parameter, SetterReport& report, LimiterRecord& r, float fs)
{
    if (parameter < 7 || parameter > 11)
        return;
    const int index = parameter - 7;
    // A negative attack or release word would give a factor above 1.
    const float v = StoredToUnitValue(stored);
    r.values[index] = v;
    report.Display(LimiterDisplay(parameter, v, fs), kLimiterUnits[index]);
    report.Changed(&r, 6 + index);
}

void ComputeLimiterCoefficients(LimiterInstance& l)
{
    const float t = UnitValue(l.lastUsed[0]);
    const float m = UnitValue(l.lastUsed[1]);
    const float k = UnitValue(l.lastUsed[2]);
    const float s = UnitValue(l.lastUsed[3]);
    const bool soft = l.lastUsed[4] > 0.5f;
    l.threshold = soft ? std::pow(10.0f, 1.0f - 2.0f * t) : std::pow(10.0f, 2.0f * t - 2.0f);
    l.trim = std::pow(10.0f, 2.0f * m - 1.0f);
    l.attack = std::pow(10.0f, -2.0f * k);
    l.release = std::pow(10.0f, -2.0f - 3.0f * s);
}

} // namespace

// --- Compressor ----------------------------------------------------------------------------

void CompressorModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& c = *reinterpret_cast<CompressorInstance*>(instance);
    c.envelope = 0.0f;
    c.levelDb = kCompressorFloorDb;
    c.inputGainNow = 0.0f;
    c.outputGainNow = 0.0f;
    c.ratioNow = 0.0f;
    c.thresholdNow = 0.0f;
    // Not a number matches no input, so the first block takes all three.
    c.attackTime = c.releaseTime = c.quietThreshold = std::numeric_limits<float>::quiet_NaN();
    c.attack = c.release = c.quiet = 0.0f;
}

namespace {

// What a compressor's block needs besides its running state, worked out once per block.
struct CompressorBlock
{
    float threshold;
    float attack;
    float release;
    float attackRise;
    float releaseFall;
    float inputGain;
    float outputGain;
    float inverseRatio;
    float quiet;
};

float CompressorLevelOf(float envelope)
{
    return envelope > 1e-7f ? kLogToDb * std::log(envelope) : kCompressorFloorDb;
}

// 1. Per block (moves the ratio and threshold one step).
CompressorBlock BeginCompressorBlock(CompressorInstance& c)
{
    const auto& r = *reinterpret_cast<const CompressorRecord*>(c.common.parameters);
    const float fs = SampleRateOf(c.common.owner);
    CompressorBlock b;
    b.threshold = SafeClamp(r.thresholdDb, -50.0f, 0.5f);
    c.ratioNow += (SafeClamp(r.ratio, 1.0f, kRatioTop) - c.ratioNow) * 0.25f;
    c.thresholdNow += (b.threshold - c.thresholdNow) * 0.25f;
    const float attackTime = SafeClamp(r.attackSec, kTimeFloor, kTimeTop) * fs;
    if (attackTime != c.attackTime)
    {
        c.attackTime = attackTime;
        c.attack = std::exp(-1.0f / attackTime);
    }
    const float releaseTime = SafeClamp(r.releaseSec, kTimeFloor, kTimeTop) * fs;
    if (releaseTime != c.releaseTime)
    {
        c.releaseTime = releaseTime;
        c.release = std::exp(-1.0f / releaseTime);
    }
    b.attack = c.attack;
    b.release = c.release;
    b.inputGain = SafeClamp(r.inputGain, 0.0f, 16.0f);
    b.outputGain = SafeClamp(r.outputGain, 0.0f, 256.0f);
    b.inverseRatio = 1.0f / c.ratioNow;
    // An envelope clearly below the threshold's cannot reach it (the margin, 0.009 dB, dwarfs
    // the rounding of either side), so its gain is the output gain alone, as the level would
    // have decided, without a logarithm.
    if (c.thresholdNow != c.quietThreshold)
    {
        c.quietThreshold = c.thresholdNow;
        c.quiet = std::fabs(c.thresholdNow) < 200.0f ? std::exp(c.thresholdNow / kLogToDb) * 0.999f : 0.0f;
    }
    b.quiet = c.quiet;
    // The envelope is the one chain from sample to sample: both of its next values are taken
    // before the comparison picks one, so the chain waits on a multiply and an add alone.
    b.attackRise = 1.0f - b.attack;
    b.releaseFall = 1.0f - b.release;
    return b;
}

// The blocks of the chain: the input after its gain, the envelope and the output gain.
struct CompressorChain
{
    EffectBlocks blocks;
    alignas(32) float envelopes[kBlock];
    alignas(32) float gains[kBlock];
};

// Whether a compressor's input and output gains are at rest: a step toward their targets
// gives each back to the bit, so every sample of the block multiplies by the same two.
bool CompressorGainsAtRest(const CompressorInstance& c, const CompressorBlock& b)
{
    const float gi = c.inputGainNow + (b.inputGain - c.inputGainNow) * 0.25f;
    const float go = c.outputGainNow + (b.outputGain - c.outputGainNow) * 0.25f;
    return std::bit_cast<std::uint32_t>(gi) == std::bit_cast<std::uint32_t>(c.inputGainNow) &&
           std::bit_cast<std::uint32_t>(go) == std::bit_cast<std::uint32_t>(c.outputGainNow);
}

// 2. Per sample: the detector on |L| + |R|, one gain for both channels. Only the envelope and
// the gain ramps chain from sample to sample; gains at rest (Resting, CompressorGainsAtRest)
// are the same at every sample, so only the envelope does.
template <bool Resting>
void RunCompressorChainFor(CompressorInstance& c, const CompressorBlock& b, const EffectInputPair& inputs,
                           CompressorChain& out)
{
    float envelope = c.envelope;
    float gi = c.inputGainNow;
    float go = c.outputGainNow;
    for (int i = 0; i < kBlock; ++i)
    {
        if constexpr (!Resting)
        {
            gi += (b.inputGain - gi) * 0.25f;
            go += (b.outputGain - go) * 0.25f;
        }
        const float l = gi * inputs.left[i];
        const float q = gi * inputs.right[i];
        const float u = std::fabs(l) + std::fabs(q);
        const float rising = envelope * b.attack + u * b.attackRise;
        const float falling = envelope * b.release + u * b.releaseFall;
        envelope = u >= envelope ? rising : falling;
        out.blocks.left[i] = l;
        out.blocks.right[i] = q;
        out.envelopes[i] = envelope;
        out.gains[i] = go;
    }
    c.envelope = envelope;
    c.inputGainNow = gi;
    c.outputGainNow = go;
}

void RunCompressorChain(CompressorInstance& c, const CompressorBlock& b, const EffectInputPair& inputs,
                        CompressorChain& out)
{
    if (CompressorGainsAtRest(c, b))
        RunCompressorChainFor<true>(c, b, inputs, out);
    else
        RunCompressorChainFor<false>(c, b, inputs, out);
}

// Where a compressor rendered with others writes its samples: its outputs, or a discarded
// block for one it lacks.
struct CompressorOutputs
{
    float* left;
    float* right;
};

CompressorOutputs OutputsOf(CompressorInstance& c, float* discard)
{
    return {c.outputs[0] != nullptr ? c.outputs[0]->data : discard,
            c.outputs[1] != nullptr ? c.outputs[1]->data : discard};
}

// The state after a block whose samples are written. The level in dB is a reading: taken
// when asked (CompressorLevelDb), not a logarithm every block. The envelope a flush changes
// lies below the detector's floor, so the reading is the same from either.
void SettleCompressor(CompressorInstance& c)
{
    const KernelGlobals* owner = c.common.owner;
    if (owner != nullptr && (owner->stageSkips & StageSkip::kMeterAtRest) == 0)
        c.levelDb = CompressorLevelOf(c.envelope);
    c.envelope = FlushDenormal(c.envelope);
}

#if defined(__SSE2__)

// A compressor's numbers in lanes: its chain state, its block's gains and times, and what its
// level's gain is worked out from.
struct CompressorLanes4
{
    __m128 envelope, gi, go, inputGain, outputGain, attack, release, attackRise, releaseFall;
    __m128 threshold, inverseRatio, thresholdNow, quiet;
};

// ApplyCompressorLevels' gain for four lanes of envelopes and output gains (each lane its own
// compressor's numbers): the same operations lane by lane, so the same gains to the bit.
inline __m128 CompressorGains4(const CompressorLanes4& w, __m128 e, __m128 o)
{
    const __m128 audible = _mm_cmpgt_ps(e, _mm_set1_ps(1e-7f));
    const __m128 below = _mm_and_ps(audible, _mm_cmplt_ps(e, w.quiet));
    if (_mm_movemask_ps(below) == 0xF)
        return o;
    const __m128 level = _mm_or_ps(_mm_and_ps(audible, _mm_mul_ps(_mm_set1_ps(kLogToDb), Log4(e))),
                                   _mm_andnot_ps(audible, _mm_set1_ps(kCompressorFloorDb)));
    const __m128 db =
        _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(level, w.threshold), w.inverseRatio), w.thresholdNow), level);
    const __m128 reduce = _mm_andnot_ps(below, _mm_cmpge_ps(level, w.thresholdNow));
    const __m128 factor = _mm_or_ps(_mm_and_ps(reduce, Exp4(_mm_mul_ps(db, _mm_set1_ps(kDbToLog)))),
                                    _mm_andnot_ps(reduce, _mm_set1_ps(1.0f)));
    return _mm_mul_ps(o, factor);
}

// 4 G compressors side by side, lane l of group g holding compressor 4 g + l: the scalar
// chain's operations in its order and then ApplyCompressorLevels' and FinishCompressorBlock's,
// lane by lane, so the same samples to the bit, taken while the four samples are in registers
// and written straight to the outputs. Four samples of every input are read before those
// samples of any output are written.
template <int G>
void RunCompressorChains(CompressorInstance* const* cs, const CompressorBlock* bs, const EffectInputPair* inputs,
                         const CompressorOutputs* outputs)
{
    CompressorLanes4 v[G];
    for (int g = 0; g < G; ++g)
    {
        CompressorInstance* const* c = cs + 4 * g;
        const CompressorBlock* b = bs + 4 * g;
        const auto lanes = [&](auto value) {
            return _mm_setr_ps(value(*c[0], b[0]), value(*c[1], b[1]), value(*c[2], b[2]), value(*c[3], b[3]));
        };
        using C = const CompressorInstance&;
        using B = const CompressorBlock&;
        v[g] = {lanes([](C x, B) { return x.envelope; }),      lanes([](C x, B) { return x.inputGainNow; }),
                lanes([](C x, B) { return x.outputGainNow; }), lanes([](C, B y) { return y.inputGain; }),
                lanes([](C, B y) { return y.outputGain; }),    lanes([](C, B y) { return y.attack; }),
                lanes([](C, B y) { return y.release; }),       lanes([](C, B y) { return y.attackRise; }),
                lanes([](C, B y) { return y.releaseFall; }),   lanes([](C, B y) { return y.threshold; }),
                lanes([](C, B y) { return y.inverseRatio; }),  lanes([](C x, B) { return x.thresholdNow; }),
                lanes([](C, B y) { return y.quiet; })};
    }
    const __m128 quarter = _mm_set1_ps(0.25f);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (int i = 0; i < kBlock; i += 4)
    {
        __m128 l[G][4];
        __m128 q[G][4];
        for (int g = 0; g < G; ++g)
        {
            CompressorLanes4& w = v[g];
            // Four samples of each compressor's inputs, turned into four samples of four lanes.
            __m128 left[4];
            __m128 right[4];
            for (int n = 0; n < 4; ++n)
            {
                left[n] = _mm_loadu_ps(inputs[4 * g + n].left + i);
                right[n] = _mm_loadu_ps(inputs[4 * g + n].right + i);
            }
            _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]);
            _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
            __m128 e[4];
            __m128 o[4];
            for (int j = 0; j < 4; ++j)
            {
                w.gi = _mm_add_ps(w.gi, _mm_mul_ps(_mm_sub_ps(w.inputGain, w.gi), quarter));
                w.go = _mm_add_ps(w.go, _mm_mul_ps(_mm_sub_ps(w.outputGain, w.go), quarter));
                l[g][j] = _mm_mul_ps(w.gi, left[j]);
                q[g][j] = _mm_mul_ps(w.gi, right[j]);
                const __m128 u = _mm_add_ps(_mm_andnot_ps(signMask, l[g][j]), _mm_andnot_ps(signMask, q[g][j]));
                const __m128 rising = _mm_add_ps(_mm_mul_ps(w.envelope, w.attack), _mm_mul_ps(u, w.attackRise));
                const __m128 falling = _mm_add_ps(_mm_mul_ps(w.envelope, w.release), _mm_mul_ps(u, w.releaseFall));
                const __m128 up = _mm_cmpge_ps(u, w.envelope);
                w.envelope = _mm_or_ps(_mm_and_ps(up, rising), _mm_andnot_ps(up, falling));
                e[j] = w.envelope;
                o[j] = w.go;
            }
            for (int j = 0; j < 4; ++j)
            {
                const __m128 gain = CompressorGains4(w, e[j], o[j]);
                l[g][j] = _mm_mul_ps(l[g][j], gain);
                q[g][j] = _mm_mul_ps(q[g][j], gain);
            }
        }
        for (int g = 0; g < G; ++g)
        {
            _MM_TRANSPOSE4_PS(l[g][0], l[g][1], l[g][2], l[g][3]);
            _MM_TRANSPOSE4_PS(q[g][0], q[g][1], q[g][2], q[g][3]);
            for (int n = 0; n < 4; ++n)
            {
                _mm_storeu_ps(outputs[4 * g + n].left + i, l[g][n]);
                _mm_storeu_ps(outputs[4 * g + n].right + i, q[g][n]);
            }
        }
    }
    alignas(16) float values[3][4];
    for (int g = 0; g < G; ++g)
    {
        _mm_store_ps(values[0], v[g].envelope);
        _mm_store_ps(values[1], v[g].gi);
        _mm_store_ps(values[2], v[g].go);
        for (int n = 0; n < 4; ++n)
        {
            CompressorInstance& c = *cs[4 * g + n];
            c.envelope = values[0][n];
            c.inputGainNow = values[1][n];
            c.outputGainNow = values[2][n];
        }
    }
}

// RunCompressorChains for 4 G compressors whose gains are at rest, as RunRestingCompressorChains8
// on four lanes: the detector's input, the level's gain and the outputs along each compressor's
// own samples, four to a register, and only the envelope's chain across compressors, turned
// over four by four. Lane by lane the same operations, so the same samples to the bit.
template <int G>
void RunRestingCompressorChains(CompressorInstance* const* cs, const CompressorBlock* bs, const EffectInputPair* inputs,
                                const CompressorOutputs* outputs)
{
    constexpr int kCount = 4 * G;
    constexpr int kChunks = kBlock / 4;
    // Each compressor's |L| + |R| after its input gain, then its envelope over it.
    alignas(16) float detected[kCount][kBlock];
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (int n = 0; n < kCount; ++n)
    {
        const __m128 gi = _mm_set1_ps(cs[n]->inputGainNow);
        for (int i = 0; i < kBlock; i += 4)
        {
            const __m128 l = _mm_mul_ps(gi, _mm_loadu_ps(inputs[n].left + i));
            const __m128 q = _mm_mul_ps(gi, _mm_loadu_ps(inputs[n].right + i));
            _mm_store_ps(detected[n] + i, _mm_add_ps(_mm_andnot_ps(signMask, l), _mm_andnot_ps(signMask, q)));
        }
    }

    __m128 envelope[G];
    __m128 attack[G];
    __m128 release[G];
    __m128 attackRise[G];
    __m128 releaseFall[G];
    __m128 quiet[G];
    for (int g = 0; g < G; ++g)
    {
        const CompressorInstance* const* c = cs + 4 * g;
        const CompressorBlock* b = bs + 4 * g;
        envelope[g] = _mm_setr_ps(c[0]->envelope, c[1]->envelope, c[2]->envelope, c[3]->envelope);
        attack[g] = _mm_setr_ps(b[0].attack, b[1].attack, b[2].attack, b[3].attack);
        release[g] = _mm_setr_ps(b[0].release, b[1].release, b[2].release, b[3].release);
        attackRise[g] = _mm_setr_ps(b[0].attackRise, b[1].attackRise, b[2].attackRise, b[3].attackRise);
        releaseFall[g] = _mm_setr_ps(b[0].releaseFall, b[1].releaseFall, b[2].releaseFall, b[3].releaseFall);
        quiet[g] = _mm_setr_ps(b[0].quiet, b[1].quiet, b[2].quiet, b[3].quiet);
    }
    // As in the eight-lane form: per group and four samples, a bit for each compressor whose
    // envelopes there all lie audible but clearly below the threshold.
    int quietLanes[G][kChunks];
    const __m128 audibleFloor = _mm_set1_ps(1e-7f);
    for (int at = 0; at < kBlock; at += 4)
    {
        __m128 r[G][4];
        for (int g = 0; g < G; ++g)
        {
            for (int k = 0; k < 4; ++k)
                r[g][k] = _mm_load_ps(detected[4 * g + k] + at);
            _MM_TRANSPOSE4_PS(r[g][0], r[g][1], r[g][2], r[g][3]);
        }
        for (int j = 0; j < 4; ++j)
            for (int g = 0; g < G; ++g)
            {
                const __m128 u = r[g][j];
                const __m128 rising = _mm_add_ps(_mm_mul_ps(envelope[g], attack[g]), _mm_mul_ps(u, attackRise[g]));
                const __m128 falling =
                    _mm_add_ps(_mm_mul_ps(envelope[g], release[g]), _mm_mul_ps(u, releaseFall[g]));
                const __m128 up = _mm_cmpge_ps(u, envelope[g]);
                envelope[g] = _mm_or_ps(_mm_and_ps(up, rising), _mm_andnot_ps(up, falling));
                r[g][j] = envelope[g];
            }
        for (int g = 0; g < G; ++g)
        {
            const __m128 low = _mm_min_ps(_mm_min_ps(r[g][0], r[g][2]), _mm_min_ps(r[g][1], r[g][3]));
            const __m128 high = _mm_max_ps(_mm_max_ps(r[g][0], r[g][2]), _mm_max_ps(r[g][1], r[g][3]));
            const __m128 below =
                _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(low, audibleFloor), _mm_cmplt_ps(high, quiet[g])),
                           _mm_cmpord_ps(r[g][3], r[g][3]));
            const int lanes = _mm_movemask_ps(below);
            quietLanes[g][at / 4] = lanes;
            if (lanes != 0xF)
            {
                _MM_TRANSPOSE4_PS(r[g][0], r[g][1], r[g][2], r[g][3]);
                for (int k = 0; k < 4; ++k)
                    _mm_store_ps(detected[4 * g + k] + at, r[g][k]);
            }
        }
    }
    alignas(16) float values[4];
    for (int g = 0; g < G; ++g)
    {
        _mm_store_ps(values, envelope[g]);
        for (int k = 0; k < 4; ++k)
            cs[4 * g + k]->envelope = values[k];
    }

    for (int n = 0; n < kCount; ++n)
    {
        const CompressorInstance& c = *cs[n];
        const CompressorBlock& b = bs[n];
        CompressorLanes4 w{};
        w.threshold = _mm_set1_ps(b.threshold);
        w.inverseRatio = _mm_set1_ps(b.inverseRatio);
        w.thresholdNow = _mm_set1_ps(c.thresholdNow);
        w.quiet = _mm_set1_ps(b.quiet);
        const __m128 gi = _mm_set1_ps(c.inputGainNow);
        const __m128 go = _mm_set1_ps(c.outputGainNow);
        const float* const left = inputs[n].left;
        const float* const right = inputs[n].right;
        float* const outLeft = outputs[n].left;
        float* const outRight = outputs[n].right;
        for (int k = 0; k < kChunks; ++k)
        {
            const int i = 4 * k;
            const __m128 gain = (quietLanes[n / 4][k] >> (n % 4) & 1) != 0
                                    ? go
                                    : CompressorGains4(w, _mm_load_ps(detected[n] + i), go);
            const __m128 l = _mm_mul_ps(gi, _mm_loadu_ps(left + i));
            const __m128 q = _mm_mul_ps(gi, _mm_loadu_ps(right + i));
            _mm_storeu_ps(outLeft + i, _mm_mul_ps(l, gain));
            _mm_storeu_ps(outRight + i, _mm_mul_ps(q, gain));
        }
    }
}

// 4 G compressors side by side: the resting form where all their gains are at rest, else the
// form that moves them sample by sample.
template <int G>
void RunCompressorGroups(CompressorInstance* const* cs, const CompressorBlock* bs, const EffectInputPair* inputs,
                         const CompressorOutputs* outputs)
{
    bool resting = true;
    for (int n = 0; n < 4 * G; ++n)
        resting = resting && CompressorGainsAtRest(*cs[n], bs[n]);
    if (resting)
        RunRestingCompressorChains<G>(cs, bs, inputs, outputs);
    else
        RunCompressorChains<G>(cs, bs, inputs, outputs);
}

#endif

#if defined(KELTO_EIGHT_LANES)

// Four samples of four compressors' inputs (the first four starting at its from) as four
// samples of four lanes each.
KELTO_EIGHT_LANE_TARGET inline void LoadFourByFour(const EffectInputPair* inputs, int i, __m128 (&left)[4],
                                                   __m128 (&right)[4])
{
    for (int l = 0; l < 4; ++l)
    {
        left[l] = _mm_loadu_ps(inputs[l].left + i);
        right[l] = _mm_loadu_ps(inputs[l].right + i);
    }
    _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]);
    _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
}

KELTO_EIGHT_LANE_TARGET inline __m256 Joined(__m128 low, __m128 high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// Four samples of eight lanes back into four samples of each of the eight blocks.
KELTO_EIGHT_LANE_TARGET inline void StoreFourByEight(const __m256 (&v)[4], int i, float* const* blocks)
{
    for (int half = 0; half < 2; ++half)
    {
        __m128 w[4];
        for (int j = 0; j < 4; ++j)
            w[j] = half == 0 ? _mm256_castps256_ps128(v[j]) : _mm256_extractf128_ps(v[j], 1);
        _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
        for (int n = 0; n < 4; ++n)
            _mm_storeu_ps(blocks[4 * half + n] + i, w[n]);
    }
}

struct CompressorLanes8
{
    __m256 envelope, gi, go, inputGain, outputGain, attack, release, attackRise, releaseFall;
    __m256 threshold, inverseRatio, thresholdNow, quiet;
};

// CompressorGains4 on eight lanes: the same operations lane by lane, so the same gains.
KELTO_EIGHT_LANE_TARGET inline __m256 CompressorGains8(const CompressorLanes8& w, __m256 e, __m256 o)
{
    const __m256 audible = _mm256_cmp_ps(e, _mm256_set1_ps(1e-7f), _CMP_GT_OS);
    const __m256 below = _mm256_and_ps(audible, _mm256_cmp_ps(e, w.quiet, _CMP_LT_OS));
    if (_mm256_movemask_ps(below) == 0xFF)
        return o;
    const __m256 level = _mm256_blendv_ps(_mm256_set1_ps(kCompressorFloorDb),
                                          _mm256_mul_ps(_mm256_set1_ps(kLogToDb), Log8(e)), audible);
    const __m256 db = _mm256_sub_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(level, w.threshold), w.inverseRatio), w.thresholdNow), level);
    const __m256 reduce = _mm256_andnot_ps(below, _mm256_cmp_ps(level, w.thresholdNow, _CMP_GE_OS));
    const __m256 factor =
        _mm256_blendv_ps(_mm256_set1_ps(1.0f), Exp8(_mm256_mul_ps(db, _mm256_set1_ps(kDbToLog))), reduce);
    return _mm256_mul_ps(o, factor);
}

// RunCompressorChains with 8 G compressors, lane l of group g holding compressor 8 g + l: the
// four-lane operations on twice the lanes (no fused multiply-add), so the same samples to the
// bit. Four samples of every input are read before those samples of any output are written.
template <int G>
KELTO_EIGHT_LANE_TARGET void RunCompressorChains8(CompressorInstance* const* cs, const CompressorBlock* bs,
                                                  const EffectInputPair* inputs, const CompressorOutputs* outputs)
{
    CompressorLanes8 v[G];
    constexpr int kValues = 13;
    alignas(32) float values[kValues][8];
    for (int g = 0; g < G; ++g)
    {
        for (int l = 0; l < 8; ++l)
        {
            const CompressorInstance& c = *cs[8 * g + l];
            const CompressorBlock& b = bs[8 * g + l];
            const float lane[kValues] = {c.envelope,  c.inputGainNow, c.outputGainNow, b.inputGain, b.outputGain,
                                         b.attack,    b.release,      b.attackRise,    b.releaseFall, b.threshold,
                                         b.inverseRatio, c.thresholdNow, b.quiet};
            for (int k = 0; k < kValues; ++k)
                values[k][l] = lane[k];
        }
        __m256* lanes[kValues] = {&v[g].envelope,   &v[g].gi,          &v[g].go,          &v[g].inputGain,
                                  &v[g].outputGain, &v[g].attack,      &v[g].release,     &v[g].attackRise,
                                  &v[g].releaseFall, &v[g].threshold,  &v[g].inverseRatio, &v[g].thresholdNow,
                                  &v[g].quiet};
        for (int k = 0; k < kValues; ++k)
            *lanes[k] = _mm256_load_ps(values[k]);
    }
    float* lefts[8 * G];
    float* rights[8 * G];
    for (int n = 0; n < 8 * G; ++n)
    {
        lefts[n] = outputs[n].left;
        rights[n] = outputs[n].right;
    }
    const __m256 quarter = _mm256_set1_ps(0.25f);
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    for (int i = 0; i < kBlock; i += 4)
    {
        __m256 l[G][4];
        __m256 q[G][4];
        for (int g = 0; g < G; ++g)
        {
            CompressorLanes8& w = v[g];
            __m128 lowLeft[4];
            __m128 lowRight[4];
            __m128 highLeft[4];
            __m128 highRight[4];
            LoadFourByFour(inputs + 8 * g, i, lowLeft, lowRight);
            LoadFourByFour(inputs + 8 * g + 4, i, highLeft, highRight);
            __m256 e[4];
            __m256 o[4];
            for (int j = 0; j < 4; ++j)
            {
                w.gi = _mm256_add_ps(w.gi, _mm256_mul_ps(_mm256_sub_ps(w.inputGain, w.gi), quarter));
                w.go = _mm256_add_ps(w.go, _mm256_mul_ps(_mm256_sub_ps(w.outputGain, w.go), quarter));
                l[g][j] = _mm256_mul_ps(w.gi, Joined(lowLeft[j], highLeft[j]));
                q[g][j] = _mm256_mul_ps(w.gi, Joined(lowRight[j], highRight[j]));
                const __m256 u =
                    _mm256_add_ps(_mm256_andnot_ps(signMask, l[g][j]), _mm256_andnot_ps(signMask, q[g][j]));
                const __m256 rising =
                    _mm256_add_ps(_mm256_mul_ps(w.envelope, w.attack), _mm256_mul_ps(u, w.attackRise));
                const __m256 falling =
                    _mm256_add_ps(_mm256_mul_ps(w.envelope, w.release), _mm256_mul_ps(u, w.releaseFall));
                w.envelope = _mm256_blendv_ps(falling, rising, _mm256_cmp_ps(u, w.envelope, _CMP_GE_OQ));
                e[j] = w.envelope;
                o[j] = w.go;
            }
            for (int j = 0; j < 4; ++j)
            {
                const __m256 gain = CompressorGains8(w, e[j], o[j]);
                l[g][j] = _mm256_mul_ps(l[g][j], gain);
                q[g][j] = _mm256_mul_ps(q[g][j], gain);
            }
        }
        for (int g = 0; g < G; ++g)
        {
            StoreFourByEight(l[g], i, lefts + 8 * g);
            StoreFourByEight(q[g], i, rights + 8 * g);
        }
    }
    for (int g = 0; g < G; ++g)
    {
        _mm256_store_ps(values[0], v[g].envelope);
        _mm256_store_ps(values[1], v[g].gi);
        _mm256_store_ps(values[2], v[g].go);
        for (int l = 0; l < 8; ++l)
        {
            CompressorInstance& c = *cs[8 * g + l];
            c.envelope = values[0][l];
            c.inputGainNow = values[1][l];
            c.outputGainNow = values[2][l];
        }
    }
}

// RunCompressorChains8 for 8 G compressors whose gains are at rest: the detector's input, the
// level's gain and the outputs are taken along each compressor's own samples, eight to a
// register, and only the envelope's chain runs across compressors, its inputs and results
// turned over eight by eight (a quarter of the turning the inputs and outputs would need).
// Lane by lane the same operations, so the same samples to the bit.
template <int G>
KELTO_EIGHT_LANE_TARGET void RunRestingCompressorChains8(CompressorInstance* const* cs, const CompressorBlock* bs,
                                                        const EffectInputPair* inputs,
                                                        const CompressorOutputs* outputs)
{
    constexpr int kCount = 8 * G;
    // Each compressor's |L| + |R| after its input gain, then its envelope over it.
    alignas(32) float detected[kCount][kBlock];
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    for (int n = 0; n < kCount; ++n)
    {
        const __m256 gi = _mm256_set1_ps(cs[n]->inputGainNow);
        for (int i = 0; i < kBlock; i += 8)
        {
            const __m256 l = _mm256_mul_ps(gi, _mm256_loadu_ps(inputs[n].left + i));
            const __m256 q = _mm256_mul_ps(gi, _mm256_loadu_ps(inputs[n].right + i));
            _mm256_store_ps(detected[n] + i,
                            _mm256_add_ps(_mm256_andnot_ps(signMask, l), _mm256_andnot_ps(signMask, q)));
        }
    }

    __m256 envelope[G];
    __m256 attack[G];
    __m256 release[G];
    __m256 attackRise[G];
    __m256 releaseFall[G];
    __m256 quiet[G];
    const float* from[G][8];
    float* to[G][8];
    alignas(32) float values[6][8];
    for (int g = 0; g < G; ++g)
    {
        for (int l = 0; l < 8; ++l)
        {
            const int n = 8 * g + l;
            values[0][l] = cs[n]->envelope;
            values[1][l] = bs[n].attack;
            values[2][l] = bs[n].release;
            values[3][l] = bs[n].attackRise;
            values[4][l] = bs[n].releaseFall;
            values[5][l] = bs[n].quiet;
            from[g][l] = to[g][l] = detected[n];
        }
        envelope[g] = _mm256_load_ps(values[0]);
        attack[g] = _mm256_load_ps(values[1]);
        release[g] = _mm256_load_ps(values[2]);
        attackRise[g] = _mm256_load_ps(values[3]);
        releaseFall[g] = _mm256_load_ps(values[4]);
        quiet[g] = _mm256_load_ps(values[5]);
    }
    // Per group and eight samples, a bit for each compressor whose eight envelopes all lie
    // audible but clearly below the threshold (CompressorGains8's test): their gain is the
    // output gain alone, and where a whole group's are, its envelopes need not be turned back.
    // The test is taken on the eight samples' least and greatest envelope; a not-a-number
    // envelope, which the least and greatest may miss, stays one to the end of the eight.
    constexpr int kChunks = kBlock / 8;
    int quietLanes[G][kChunks];
    const __m256 audibleFloor = _mm256_set1_ps(1e-7f);
    for (int at = 0; at < kBlock; at += 8)
    {
        __m256 r[G][8];
        for (int g = 0; g < G; ++g)
            LoadTransposed8(from[g], at, r[g]);
        for (int j = 0; j < 8; ++j)
            for (int g = 0; g < G; ++g)
            {
                const __m256 u = r[g][j];
                const __m256 rising =
                    _mm256_add_ps(_mm256_mul_ps(envelope[g], attack[g]), _mm256_mul_ps(u, attackRise[g]));
                const __m256 falling =
                    _mm256_add_ps(_mm256_mul_ps(envelope[g], release[g]), _mm256_mul_ps(u, releaseFall[g]));
                envelope[g] = _mm256_blendv_ps(falling, rising, _mm256_cmp_ps(u, envelope[g], _CMP_GE_OQ));
                r[g][j] = envelope[g];
            }
        for (int g = 0; g < G; ++g)
        {
            __m256 least[4];
            __m256 greatest[4];
            for (int j = 0; j < 4; ++j)
            {
                least[j] = _mm256_min_ps(r[g][j], r[g][j + 4]);
                greatest[j] = _mm256_max_ps(r[g][j], r[g][j + 4]);
            }
            const __m256 low = _mm256_min_ps(_mm256_min_ps(least[0], least[1]), _mm256_min_ps(least[2], least[3]));
            const __m256 high =
                _mm256_max_ps(_mm256_max_ps(greatest[0], greatest[1]), _mm256_max_ps(greatest[2], greatest[3]));
            const __m256 below = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(low, audibleFloor, _CMP_GT_OS), _mm256_cmp_ps(high, quiet[g], _CMP_LT_OS)),
                _mm256_cmp_ps(r[g][7], r[g][7], _CMP_ORD_Q));
            const int lanes = _mm256_movemask_ps(below);
            quietLanes[g][at / 8] = lanes;
            if (lanes != 0xFF)
                StoreTransposed8(r[g], to[g], at);
        }
    }
    for (int g = 0; g < G; ++g)
    {
        _mm256_store_ps(values[0], envelope[g]);
        for (int l = 0; l < 8; ++l)
            cs[8 * g + l]->envelope = values[0][l];
    }

    for (int n = 0; n < kCount; ++n)
    {
        const CompressorInstance& c = *cs[n];
        const CompressorBlock& b = bs[n];
        CompressorLanes8 w{};
        w.threshold = _mm256_set1_ps(b.threshold);
        w.inverseRatio = _mm256_set1_ps(b.inverseRatio);
        w.thresholdNow = _mm256_set1_ps(c.thresholdNow);
        w.quiet = _mm256_set1_ps(b.quiet);
        const __m256 gi = _mm256_set1_ps(c.inputGainNow);
        const __m256 go = _mm256_set1_ps(c.outputGainNow);
        const float* const left = inputs[n].left;
        const float* const right = inputs[n].right;
        float* const outLeft = outputs[n].left;
        float* const outRight = outputs[n].right;
        for (int k = 0; k < kChunks; ++k)
        {
            const int i = 8 * k;
            const __m256 gain = (quietLanes[n / 8][k] >> (n % 8) & 1) != 0
                                    ? go
                                    : CompressorGains8(w, _mm256_load_ps(detected[n] + i), go);
            const __m256 l = _mm256_mul_ps(gi, _mm256_loadu_ps(left + i));
            const __m256 q = _mm256_mul_ps(gi, _mm256_loadu_ps(right + i));
            _mm256_storeu_ps(outLeft + i, _mm256_mul_ps(l, gain));
            _mm256_storeu_ps(outRight + i, _mm256_mul_ps(q, gain));
        }
    }
}

// 8 G compressors side by side: the resting form where all their gains are at rest, else the
// form that moves them sample by sample.
template <int G>
void RunCompressorGroups8(CompressorInstance* const* cs, const CompressorBlock* bs, const EffectInputPair* inputs,
                          const CompressorOutputs* outputs)
{
    bool resting = true;
    for (int n = 0; n < 8 * G; ++n)
        resting = resting && CompressorGainsAtRest(*cs[n], bs[n]);
    if (resting)
        RunRestingCompressorChains8<G>(cs, bs, inputs, outputs);
    else
        RunCompressorChains8<G>(cs, bs, inputs, outputs);
}

#endif

#if defined(KELTO_EIGHT_LANES)

// ApplyCompressorLevels eight samples at a time: the four-sample form's operations
// lane by lane (a sample left out there gets a factor of exactly 1), so its gains to the bit.
KELTO_EIGHT_LANE_TARGET void ApplyCompressorLevels8(const CompressorInstance& c, const CompressorBlock& b,
                                                    CompressorChain& chain)
{
    const __m256 floorDb = _mm256_set1_ps(kCompressorFloorDb);
    const __m256 thresholdNow = _mm256_set1_ps(c.thresholdNow);
    for (int i = 0; i < kBlock; i += 8)
    {
        const __m256 e = _mm256_load_ps(chain.envelopes + i);
        const __m256 audible = _mm256_cmp_ps(e, _mm256_set1_ps(1e-7f), _CMP_GT_OS);
        const __m256 below = _mm256_and_ps(audible, _mm256_cmp_ps(e, _mm256_set1_ps(b.quiet), _CMP_LT_OS));
        if (_mm256_movemask_ps(below) == 0xFF)
            continue;
        const __m256 level = _mm256_blendv_ps(floorDb, _mm256_mul_ps(_mm256_set1_ps(kLogToDb), Log8(e)), audible);
        const __m256 db = _mm256_sub_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(level, _mm256_set1_ps(b.threshold)),
                                        _mm256_set1_ps(b.inverseRatio)),
                          thresholdNow),
            level);
        const __m256 reduce = _mm256_andnot_ps(below, _mm256_cmp_ps(level, thresholdNow, _CMP_GE_OS));
        const __m256 factor =
            _mm256_blendv_ps(_mm256_set1_ps(1.0f), Exp8(_mm256_mul_ps(db, _mm256_set1_ps(kDbToLog))), reduce);
        _mm256_store_ps(chain.gains + i, _mm256_mul_ps(_mm256_load_ps(chain.gains + i), factor));
    }
}

#endif

// 3. The level in dB and the gain it gives, four samples at a time.
void ApplyCompressorLevels(const CompressorInstance& c, const CompressorBlock& b, CompressorChain& chain)
{
    float* gains = chain.gains;
    const float* envelopes = chain.envelopes;
#if defined(__SSE2__)
    const __m128 floorDb = _mm_set1_ps(kCompressorFloorDb);
    const __m128 thresholdNow = _mm_set1_ps(c.thresholdNow);
    for (int i = 0; i < kBlock; i += 4)
    {
        const __m128 e = _mm_load_ps(envelopes + i);
        const __m128 audible = _mm_cmpgt_ps(e, _mm_set1_ps(1e-7f));
        const __m128 below = _mm_and_ps(audible, _mm_cmplt_ps(e, _mm_set1_ps(b.quiet)));
        if (_mm_movemask_ps(below) == 0xF)
            continue;
        const __m128 level = _mm_or_ps(_mm_and_ps(audible, _mm_mul_ps(_mm_set1_ps(kLogToDb), Log4(e))),
                                       _mm_andnot_ps(audible, floorDb));
        const __m128 db = _mm_sub_ps(
            _mm_add_ps(_mm_mul_ps(_mm_sub_ps(level, _mm_set1_ps(b.threshold)), _mm_set1_ps(b.inverseRatio)),
                       thresholdNow),
            level);
        const __m128 reduce = _mm_andnot_ps(below, _mm_cmpge_ps(level, thresholdNow));
        const __m128 factor = _mm_or_ps(_mm_and_ps(reduce, Exp4(_mm_mul_ps(db, _mm_set1_ps(kDbToLog)))),
                                        _mm_andnot_ps(reduce, _mm_set1_ps(1.0f)));
        _mm_store_ps(gains + i, _mm_mul_ps(_mm_load_ps(gains + i), factor));
    }
#else
    for (int i = 0; i < kBlock; ++i)
    {
        const float e = envelopes[i];
        if (e > 1e-7f && e < b.quiet)
            continue;
        const float level = CompressorLevelOf(e);
        if (level >= c.thresholdNow)
            gains[i] *= DbToGain((level - b.threshold) * b.inverseRatio + c.thresholdNow - level);
    }
#endif
}

// The gains, then the outputs.
void FinishCompressorBlock(CompressorInstance& c, const CompressorBlock& b, CompressorChain& chain)
{
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
        ApplyCompressorLevels8(c, b, chain);
    else
        ApplyCompressorLevels(c, b, chain);
#else
    ApplyCompressorLevels(c, b, chain);
#endif
    for (int i = 0; i < kBlock; ++i)
    {
        chain.blocks.left[i] *= chain.gains[i];
        chain.blocks.right[i] *= chain.gains[i];
    }
    SettleCompressor(c);
    chain.blocks.WriteTo(c.outputs);
}

} // namespace

void CompressorModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                     std::uint32_t)
{
    auto& c = *reinterpret_cast<CompressorInstance*>(instance);
    const CompressorBlock b = BeginCompressorBlock(c);
    CompressorChain chain;
    RunCompressorChain(c, b, inputs, chain);
    FinishCompressorBlock(c, b, chain);
}

void CompressorModule::ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs)
{
    auto& c = *reinterpret_cast<CompressorInstance*>(instance);
    const CompressorBlock b = BeginCompressorBlock(c);
    CompressorChain chain;
    RunCompressorChainFor<false>(c, b, inputs, chain);
    FinishCompressorBlock(c, b, chain);
}

void CompressorModule::ProcessEffects(ModuleInstance* const* instances, const EffectInputPair* inputs, int count)
{
    // Eight at a time as two groups of four lanes, whose chains do not wait on each other, or
    // sixteen as two groups of eight with eight lanes to a register; a rest one by one.
    constexpr int kMostTogether = 16;
    const bool eightLanes = EightLaneVectors();
    const int group = eightLanes ? 16 : 8;
    float discard[kBlock];
    for (int first = 0; first < count; first += group)
    {
        const int n = std::min(group, count - first);
        CompressorInstance* cs[kMostTogether];
        CompressorBlock bs[kMostTogether];
        CompressorOutputs outputs[kMostTogether];
        for (int k = 0; k < n; ++k)
        {
            cs[k] = reinterpret_cast<CompressorInstance*>(instances[first + k]);
            bs[k] = BeginCompressorBlock(*cs[k]);
            outputs[k] = OutputsOf(*cs[k], discard);
        }
        int together = 0;
#if defined(KELTO_EIGHT_LANES)
        if (eightLanes && n == 16)
        {
            RunCompressorGroups8<2>(cs, bs, inputs + first, outputs);
            together = 16;
        }
        else if (eightLanes && n >= 8)
        {
            RunCompressorGroups8<1>(cs, bs, inputs + first, outputs);
            together = 8;
        }
#endif
#if defined(__SSE2__)
        if (n - together == 8)
        {
            RunCompressorGroups<2>(cs + together, bs + together, inputs + first + together, outputs + together);
            together += 8;
        }
        else if (n - together >= 4)
        {
            RunCompressorGroups<1>(cs + together, bs + together, inputs + first + together, outputs + together);
            together += 4;
        }
#endif
        for (int k = 0; k < together; ++k)
            SettleCompressor(*cs[k]);
        for (int k = together; k < n; ++k)
        {
            CompressorChain chain;
            RunCompressorChain(*cs[k], bs[k], inputs[first + k], chain);
            FinishCompressorBlock(*cs[k], bs[k], chain);
        }
    }
}


void CompressorModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                    std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                    KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyCompressorParameter(stored, parameter, report, *static_cast<CompressorRecord*>(record));
}

void CompressorModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int parameter = 8; parameter <= 13; ++parameter)
        ApplyCompressorParameter(in.Word(parameter), parameter, ignored, *static_cast<CompressorRecord*>(record));
}

// --- Limiter -------------------------------------------------------------------------------

void LimiterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& l = *reinterpret_cast<LimiterInstance*>(instance);
    std::memcpy(l.lastUsed, kLimiterDefaults, sizeof(l.lastUsed));
    // The defaults' coefficients, so that a record equal to them does not leave them unset.
    ComputeLimiterCoefficients(l);
    l.gain = 0.0f;
}

namespace {

// Branching marks the reference: each sample's gain step taken by an if, as written first.
template <bool Branching>
void ProcessLimiter(ModuleInstance* instance, const EffectInputPair& inputs)
{
    auto& l = *reinterpret_cast<LimiterInstance*>(instance);
    const auto& r = *reinterpret_cast<const LimiterRecord*>(instance->parameters);
    if (std::memcmp(l.lastUsed, r.values, sizeof(l.lastUsed)) != 0)
    {
        std::memcpy(l.lastUsed, r.values, sizeof(l.lastUsed));
        ComputeLimiterCoefficients(l);
    }

    EffectBlocks blocks;
    float gain = l.gain;
    const float threshold = l.threshold;
    const float attack = l.attack;
    const float release = l.release;
    const float trim = l.trim;
    if (l.lastUsed[4] > 0.5f)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            // Both ways worked out and one chosen: the choice follows the signal, which a
            // branch would guess wrong half the time.
            const float target = 1.0f / (1.0f + threshold * std::fabs(inputs.left[i] + inputs.right[i]));
            if constexpr (Branching)
            {
                if (gain > target)
                    gain -= (gain - target) * attack;
                else
                    gain += (target - gain) * release;
            }
            else
            {
                const float down = gain - (gain - target) * attack;
                const float up = gain + (target - gain) * release;
                gain = gain > target ? down : up;
            }
            blocks.left[i] = inputs.left[i] * trim * gain;
            blocks.right[i] = inputs.right[i] * trim * gain;
        }
    }
    else
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float level = 0.5f * gain * std::fabs(inputs.left[i] + inputs.right[i]);
            if constexpr (Branching)
            {
                if (level > threshold)
                    gain -= (level - threshold) * attack;
                else
                    gain += (1.0f - gain) * release;
            }
            else
            {
                const float down = gain - (level - threshold) * attack;
                const float up = gain + (1.0f - gain) * release;
                gain = level > threshold ? down : up;
            }
            blocks.left[i] = inputs.left[i] * trim * gain;
            blocks.right[i] = inputs.right[i] * trim * gain;
        }
    }
    l.gain = FlushDenormal(gain);
    blocks.WriteTo(l.outputs);
}

} // namespace

void LimiterModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    ProcessLimiter<false>(instance, inputs);
}

void LimiterModule::ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs)
{
    ProcessLimiter<true>(instance, inputs);
}

void LimiterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyLimiterParameter(stored, parameter, report, *static_cast<LimiterRecord*>(record), SampleRateOf(owner));
}

void LimiterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int parameter = 7; parameter <= 11; ++parameter)
        ApplyLimiterParameter(in.Word(parameter), parameter, ignored, *static_cast<LimiterRecord*>(record),
                              SampleRateOf(owner));
}

float CompressorLevelDb(CompressorInstance& c)
{
    c.levelDb = CompressorLevelOf(c.envelope);
    return c.levelDb;
}

} // namespace Morvane::Kelto
