/*
 * Runs two stereo effects a block at a time: a phaser made of two five-stage all-pass chains swept
 * by a sine or by filtered noise, and a flanger that reads a moving fractional delay from one ring
 * line per channel. Setters and loaders turn stored integers into fields of a parameter record,
 * and the block code reads that record again for every block, so a change takes effect at the next
 * one. Init has to come first, because it clears the phases, filter states and lines that carry
 * over between blocks. The flanger's scalar loop defines its result; two faster forms either
 * produce the whole block or decline with the run untouched, and the loop then takes over. Both
 * effects build their output in a local EffectBlocks and copy it out at the end.
 */
#include "dsp/FastFloor.h"
#include "dsp/PhaserFlangerModules.h"

#include "dsp/EffectKindSupport.h"
#include "dsp/FastTanh.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

static_assert(sizeof(PhaserRecord) <= 120);
static_assert(sizeof(FlangerRecord) <= 120);
// Init and the process methods cast a ModuleInstance pointer to these larger types, so each must
// fit the payload its pool block offers. The flanger's delay lines are held inside its instance,
// so lengthening them counts against this limit.
static_assert(sizeof(PhaserInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(FlangerInstance) <= ModulePoolPayloadBytes(4));

namespace {

constexpr int kBlock = kEffectBlock;
// Wrapping by mask is a true modulo only while kFlangerLineLength is a power of two. It also
// brings negative positions back: -1 becomes the last cell.
constexpr int kLineMask = kFlangerLineLength - 1;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// --- Phaser --------------------------------------------------------------------------------

constexpr float kPhaserRates[11] = {0.001f, 0.02f, 0.05f, 0.1f, 0.5f, 1.0f, 3.5f, 5.0f, 8.0f, 10.0f, 12.0f};
// The all-pass corner when a sweep stands at zero or its depth is zero.
constexpr float kPhaserCentreHz = 520.0f;
constexpr float kPhaserLowestHz = 10.0f;
constexpr float kPhaserHighestHz = 16000.0f;
// The sync codes a rate knob gives.
constexpr int kLowestSyncCode = -15;
constexpr int kHighestSyncCode = 2;

// Where a rate and its sync code lie in the record, for the change report. One knob writes both
// words, so both are reported.
struct PhaserRateWords
{
    int rate;
    int code;
};

// Parameters 14 (A) and 19 (B): their rate and sync code words.
PhaserRateWords RateWordsOf(int parameter)
{
    return parameter == 14 ? PhaserRateWords{11, 12} : PhaserRateWords{17, 18};
}

// Shared by SetParameter and LoadParameters. The loading flag matters only for parameters 13 and
// 18; a parameter without a case leaves both record and report alone.
void ApplyPhaserParameter(std::int32_t stored, int parameter, SetterReport& report, PhaserRecord& r, bool loading)
{
    const float v = StoredToUnitValue(stored);
    // The word number is passed by hand beside the field, so moving a field in the record means
    // changing its number here too.
    auto setFloat = [&](float& field, int word, std::int32_t unit) {
        field = v;
        report.Display(v, unit);
        report.Changed(&r, word);
    };
    // Switches keep the stored integer as it is, with no scaling to a unit value.
    auto setInteger = [&](std::int32_t& field, int word, std::int32_t unit) {
        field = stored;
        report.Display(static_cast<float>(stored), unit);
        report.Changed(&r, word);
    };
    switch (parameter)
    {
    case 7:
        setFloat(r.shape, 25, kUnitNumber);
        break;
    case 10:
        setFloat(r.feedbackA, 7, kUnitNumber);
        break;
    case 12:
        setFloat(r.depthA, 9, kUnitNumber);
        break;
    case 13:
    case 18:
    {
        std::int32_t& modulation = parameter == 13 ? r.modulationA : r.modulationB;
        // The two paths differ: a load takes the floor of the unit value, so anything from 0 up to
        // just below 1 becomes 0, while the setter keeps the raw integer. ProcessEffect tests the
        // result only for being nonzero, which selects noise in place of the sine.
        modulation = loading ? static_cast<std::int32_t>(std::floor(v)) : stored;
        report.Display(static_cast<float>(stored), parameter == 13 ? kUnitSetting : kUnitNumber);
        report.Changed(&r, parameter == 13 ? 10 : 16);
        break;
    }
    case 14:
    case 19:
    {
        const PhaserRateWords words = RateWordsOf(parameter);
        float& rate = parameter == 14 ? r.rateA : r.rateB;
        std::int32_t& code = parameter == 14 ? r.syncCodeA : r.syncCodeB;
        // Rate and code are both refreshed whichever way the sync flag stands. Switching sync
        // later therefore needs no second pass over the knobs; the flag picks only which of the
        // two is displayed here and used in SweepRate.
        rate = InterpolateTable(v, kPhaserRates, 11);
        code = TempoSyncCode(v);
        if (r.sync != 0)
            report.Display(static_cast<float>(code), kUnitTempoDivision);
        else
            report.Display(rate, kUnitFrequency);
        report.Changed(&r, words.rate);
        report.Changed(&r, words.code);
        break;
    }
    case 15:
        setFloat(r.feedbackB, 13, kUnitNumber);
        break;
    case 17:
        setFloat(r.depthB, 15, kUnitNumber);
        break;
    case 22:
        setInteger(r.sync, 21, kUnitOnOff);
        break;
    case 23:
        setInteger(r.routing, 22, kUnitOnOff);
        break;
    case 25:
        setFloat(r.setting25, 23, kUnitNumber);
        break;
    case 26:
        setFloat(r.setting26, 24, kUnitNumber);
        break;
    case 27:
        setFloat(r.offsetB, 26, kUnitNumber);
        break;
    case 28:
        setInteger(r.setting28, 27, kUnitOnOff);
        break;
    default:
        break;
    }
}

// A sweep rate in Hz: the knob's, or the tempo's through the sync code.
float SweepRate(const PhaserRecord& r, float rate, std::int32_t code, const KernelGlobals* owner)
{
    // Free running, the table's last entry, 12 Hz, is the ceiling even if the record holds more.
    if (r.sync == 0)
        return SafeClamp(rate, 0.0f, kPhaserRates[10]);
    // Without an owner the tempo counts as 120. Tempo and code are both limited before the
    // conversion, so a record holding an odd code still asks for one the knob could give.
    const float tempo = SafeClamp(owner != nullptr ? owner->tempo[0] : 120.0f, 1.0f, 1000.0f);
    return TempoSyncRate(tempo, std::clamp(code, kLowestSyncCode, kHighestSyncCode));
}

// The sweep's value for this block, h in -1..1 for the sine (its phase then moves on one
// block) or ten times the filtered noise.
float SweepValue(PhaserChain& chain, bool noise, float rate, float phaseOffset, float fs)
{
    // The added 0.3 keeps the noise filter moving at rate 0. The sine's phase is not advanced in
    // this mode, so a later return to the sine resumes where it stopped.
    if (noise)
        return 10.0f * chain.noise.Next(MakeNoiseLowPass(15.0f * rate + 0.3f, fs));
    // The value is taken before the phase moves, so the first block after Init gives the sine of
    // phaseOffset itself.
    const float value = std::sin(phaseOffset + chain.phase);
    chain.phase = WrapPhase(chain.phase + 32.0f * kPi * rate / fs);
    return value;
}

// One first-order all-pass stage.
inline float AllPassStage(float& state, float c, float q, float u)
{
    // With q = 1 - c this is (c - z^-1) / (1 - c z^-1): equal gain at all frequencies, only the
    // phase turns. That holds only if q comes from the same c, and the pole at c needs |c| < 1.
    // For c = 0.9 and an impulse of 1 from rest, t = -0.1, the state becomes -0.19 and the output
    // is 0.9; the next output is -0.19.
    const float t = state - q * u;
    state = c * t - q * u;
    return u + t;
}

// Five stages with saturated feedback after the first.
inline float RunChain(PhaserChain& chain, float feedback, float u)
{
    // The coefficient is fixed for the block, so all five stages share one corner and q is worked
    // out once per sample.
    const float c = chain.coefficient;
    const float q = 1.0f - c;
    // chain.last is the output of the sample before, already scaled by the caller's fade, so the
    // loop has a delay of one sample. The saturation limits what comes back however loud the chain
    // gets.
    float y = AllPassStage(chain.stages[0], c, q, u) - FastTanh(feedback * chain.last);
    y = AllPassStage(chain.stages[1], c, q, y);
    y = AllPassStage(chain.stages[2], c, q, y);
    y = AllPassStage(chain.stages[3], c, q, y);
    // The tiny offset keeps the last stage's state from decaying into denormals during silence; it
    // is far too small to matter beside a signal.
    y = AllPassStage(chain.stages[4], c, q, y + 1e-25f) - 1e-25f;
    return y;
}

// --- Flanger -------------------------------------------------------------------------------

void ApplyFlangerParameter(std::int32_t stored, int parameter, SetterReport& report, FlangerRecord& r)
{
    const float v = StoredToUnitValue(stored);
    switch (parameter)
    {
    case 7:
        r.rate = v;
        report.Display(100.0f * std::pow(10.0f, 2.0f - 3.0f * v), kUnitMilliseconds);
        report.Changed(&r, 6);
        break;
    case 8:
        r.depth = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 9:
        r.feedback = v;
        // The display runs from -100 to 100 percent, with 0.5 as no feedback. ProcessFlanger maps
        // the same value to a gain of -0.95 to 0.95, so 100 percent shown is 0.95 in the loop.
        report.Display(200.0f * v - 100.0f, kUnitPercent);
        report.Changed(&r, 8);
        break;
    case 10:
        r.depthModulation = v;
        report.Display(100.0f * v, kUnitPercent);
        report.Changed(&r, 9);
        break;
    default:
        break;
    }
}

} // namespace

// --- Phaser --------------------------------------------------------------------------------

float AnalogDualPhaserModule::SweepCoefficient(float hz, float fs)
{
    // The cubic series of exp(-2 pi f / fs), close for low corners: 520 Hz at 48000 gives about
    // 0.934. It drifts from the exponential higher up, where 16000 Hz gives about -0.43 instead of
    // 0.12. At that sample rate it would reach -1 near 19.2 kHz, the edge of stability for
    // AllPassStage, so the upper clamp is more than a matter of taste.
    const float f = SafeClamp(hz, kPhaserLowestHz, kPhaserHighestHz);
    const float a = -kTwoPi * f / fs;
    return 1.0f + a + a * a / 2.0f + a * a * a / 6.0f;
}

void AnalogDualPhaserModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& p = *reinterpret_cast<PhaserInstance*>(instance);
    // The outputs are cleared here only for an instance carrying the warm flag; the chain state
    // below is reset in either case.
    if ((instance->flags & kModuleWarmFlag) != 0)
        OutputsOf(instance).Clear();
    for (int k = 0; k < 2; ++k)
    {
        PhaserChain& chain = p.chains[k];
        chain.last = 0.0f;
        chain.phase = 0.0f;
        std::memset(chain.stages, 0, sizeof(chain.stages));
        // Each chain starts from its own seed entry, so the noise sequence restarts the same way
        // on every Init.
        chain.noise.Reset(kPhaserNoiseSeeds[k]);
        chain.coefficient = 0.0f;
    }
    // Starting from zero lets the feedback grow in over the first samples instead of striking at
    // full strength.
    p.fade = 0.0f;
}

void AnalogDualPhaserModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                     SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    const EffectOutputs out = OutputsOf(instance);
    if (!RequireOutputs(instance, out, 31))
        return;
    GraphStereoInput in;
    // With no usable input the outputs are silenced and the chains stay as they are: neither
    // phase, filter state nor fade moves on.
    if (!ReadGraphStereoInput(instance, connections, buffers, inputCounts, in))
    {
        out.Clear();
        return;
    }
    const float gains[2] = {in.leftAmount, in.rightAmount};
    ProcessEffect(instance, EffectInputPair{in.left, in.right}, gains, 0);
}

void AnalogDualPhaserModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs,
                                           const float* values, std::uint32_t)
{
    auto& p = *reinterpret_cast<PhaserInstance*>(instance);
    const EffectOutputs out = OutputsOf(instance);
    // On this path the error is reported and the block abandoned before any state changes; the
    // outputs are not written.
    if (inputs.left == nullptr || inputs.right == nullptr || !out.Complete())
    {
        KernelFatalError(instance->owner->errors, 31, 15);
        return;
    }
    const auto& r = *reinterpret_cast<const PhaserRecord*>(instance->parameters);
    const KernelGlobals* owner = instance->owner;
    const float fs = SampleRateOf(owner);
    // The two values are the gains of the left and right input; a null array means unity for both.
    const float g0 = values != nullptr ? values[0] : 1.0f;
    const float g1 = values != nullptr ? values[1] : 1.0f;

    // 2 to 5. The two sweeps, once per block.
    PhaserChain& a = p.chains[0];
    PhaserChain& b = p.chains[1];
    const float e = SweepRate(r, r.rateA, r.syncCodeA, owner);
    const float f = SweepRate(r, r.rateB, r.syncCodeB, owner);
    // Serves two ends: as a phase lead for B's sine, up to half a turn (0.5 gives a quarter turn),
    // or as the mix between B's own noise and A's sweep.
    const float lambda = UnitValue(r.offsetB);
    // A's sweep has to be worked out before B's, whose noise branch blends it in.
    const float h = SweepValue(a, r.modulationA != 0, e, 0.0f, fs);
    // In the noise branch an offset of 0 makes B follow A exactly and 1 leaves only B's noise.
    // Next is called even at 0, so the noise keeps running.
    float l;
    if (r.modulationB != 0)
        l = 10.0f * lambda * b.noise.Next(MakeNoiseLowPass(15.0f * f + 0.3f, fs)) + (1.0f - lambda) * h;
    else
        l = SweepValue(b, false, f, lambda * kPi, fs);
    const float depthA = UnitValue(r.depthA);
    const float depthB = UnitValue(r.depthB);
    // The sweep moves the corner in semitones around 520 Hz: at a sine peak with depth 0.12 that
    // is 12 semitones, one octave, or 1040 Hz. Large depths run far beyond the audible range, and
    // SweepCoefficient clamps them.
    a.coefficient = SweepCoefficient(kPhaserCentreHz * SemitonesToRatio(100.0f * h * depthA), fs);
    b.coefficient = SweepCoefficient(kPhaserCentreHz * SemitonesToRatio(100.0f * l * depthB), fs);

    // 6.
    const float m = UnitValue(r.shape);
    // An output gain that is 1 at both ends of the setting and peaks at 1.5 in the middle, m =
    // 0.5.
    const float shape = 1.0f + 2.0f * m - 2.0f * m * m;
    // In series the summed inputs pass through A and then B, and both outputs carry B. In parallel
    // left goes through A and right through B.
    const bool serial = r.routing != 0;
    const float feedbackA = UnitValue(r.feedbackA);
    const float feedbackB = UnitValue(r.feedbackB);

    // 7. Per sample; both output blocks are written last, so they may be the input blocks.
    EffectBlocks blocks;
    // Fade scales the feedback alone, never the direct output. It closes 8 percent of the
    // remaining gap per sample, so it stands near 0.93 after 32 samples.
    float fade = p.fade;
    for (int i = 0; i < kBlock; ++i)
    {
        const float x0 = g0 * inputs.left[i];
        const float x1 = g1 * inputs.right[i];
        const float outA = RunChain(a, feedbackA, serial ? x0 + x1 : x0);
        // Set after RunChain has used the old value; set earlier, the feedback would lose its
        // one-sample delay.
        a.last = fade * outA;
        const float outB = RunChain(b, feedbackB, serial ? outA : x1);
        b.last = fade * outB;
        fade += (1.0f - fade) * 0.08f; // per sample on purpose, as the kind is defined
        blocks.left[i] = shape * (serial ? outB : outA);
        blocks.right[i] = shape * outB;
    }
    p.fade = fade;
    // Done once per block, as the states would otherwise sink into denormals after the input falls
    // silent and slow the stages down.
    for (PhaserChain& chain : p.chains)
    {
        chain.last = FlushDenormal(chain.last);
        for (float& s : chain.stages)
            s = FlushDenormal(s);
    }
    blocks.WriteTo(p.outputs);
}

void AnalogDualPhaserModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                          std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                          KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyPhaserParameter(stored, parameter, report, *static_cast<PhaserRecord*>(record), false);
}

void AnalogDualPhaserModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    // Going through the setter's code keeps loaded and edited values under the same conversions,
    // apart from the modulation choices noted there.
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<PhaserRecord*>(record);
    // The sync flag first: the rates' display follows it. Words 23, 24 and 27 keep their
    // content.
    for (const int parameter : {22, 7, 10, 12, 13, 14, 15, 17, 18, 19, 23, 27})
        ApplyPhaserParameter(in.Word(parameter), parameter, ignored, r, true);
}

// --- Flanger -------------------------------------------------------------------------------

void FlangerModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& f = *reinterpret_cast<FlangerInstance*>(instance);
    // The fields from rateStep to depthOffset are worked out again in every block. What truly
    // carries over is the phase, the last reads, the position and the lines.
    f.rateStep = 0.0f;
    f.depth = 0.0f;
    f.wet = 1.0f;
    f.dry = 0.0f;
    f.feedback = 0.0f;
    f.depthOffset = 0.0f;
    f.phase = 0.0f;
    f.lastLeft = 0.0f;
    f.lastRight = 0.0f;
    f.position = 0;
    // Cleared lines make delays that reach back before the first block read silence.
    std::memset(f.lines, 0, sizeof(f.lines));
}

namespace {

// The per-sample state of the flanger's loop, carried from block to block.
struct FlangerRun
{
    float phase;
    float lastLeft;
    float lastRight;
    int position;
};

// The sweep's phase after each sample of the block, stepped as the sample loop steps it.
inline void FillSweepPhases(float phase, float rateStep, float* phases)
{
    // Repeated addition, not start + i * step, so that rounding matches the scalar loop exactly.
    // The single subtraction is enough while a step stays below 2.
    for (int i = 0; i < kBlock; ++i)
    {
        phase += rateStep;
        if (phase > 1.0f)
            phase -= 2.0f;
        phases[i] = phase;
    }
}

#if defined(KELTO_EIGHT_LANES)

// FastFloor for eight lanes, comparison for comparison.
KELTO_EIGHT_LANE_TARGET inline __m256 FastFloor8(__m256 x)
{
    // Floats from 2^23 up have no fraction, so they pass through unchanged, as does NaN, which
    // fails the comparison. This also discards lanes too large for the integer conversion.
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    const __m256 small = _mm256_cmp_ps(magnitude, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ);
    __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    // Truncation goes toward zero, so negative fractions land one too high: -1.5 gives -1, which
    // is greater than x and becomes -2.
    t = _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, x, _CMP_GT_OQ), _mm256_set1_ps(1.0f)));
    return _mm256_blendv_ps(x, t, small);
}

// The block's loop eight samples at a time, where every read lies in what earlier blocks
// wrote: sample i reads whole_i and whole_i + 1 behind its write, so whole_i > i keeps it off
// this block's writes, and whole_i + 1 < kLineLength - 31 off the ones still to come round
// the line. Then no read waits for a write, and the writes (input plus feedback of the sample
// before) follow the reads. False, with nothing changed, where a sweep comes closer.
KELTO_EIGHT_LANE_TARGET bool RunFlangerLanes8(FlangerInstance& f, const EffectInputPair& inputs, FlangerRun& run,
                                              EffectBlocks& blocks, float rateStep, float feedback,
                                              float depthOffset, float sweep)
{
    alignas(32) float phases[kBlock];
    // Phases go to a local array, because run must stay unchanged until the block is accepted.
    FillSweepPhases(run.phase, rateStep, phases);
    __m256i wholes[kBlock / 8];
    __m256 fractions[kBlock / 8];
    __m256i near = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int g = 0; g < kBlock / 8; ++g)
    {
        const __m256 x = _mm256_load_ps(phases + 8 * g);
        const __m256 delay = _mm256_add_ps(
            _mm256_set1_ps(depthOffset),
            _mm256_mul_ps(_mm256_set1_ps(sweep), _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(x, x))));
        const __m256 whole = FastFloor8(delay);
        fractions[g] = _mm256_sub_ps(delay, whole);
        wholes[g] = _mm256_cvttps_epi32(whole);
        const __m256i index = _mm256_add_epi32(lane, _mm256_set1_epi32(8 * g));
        // Marks lanes where whole <= i. With whole = 6, sample 5 reads the cell at run.position,
        // the newest one of the block before; with 5 it would need a cell this block has yet to
        // write. A NaN delay converts to the smallest integer and is marked too.
        near = _mm256_or_si256(near, _mm256_cmpgt_epi32(_mm256_add_epi32(index, _mm256_set1_epi32(1)), wholes[g]));
        near = _mm256_or_si256(near,
                               _mm256_cmpgt_epi32(wholes[g], _mm256_set1_epi32(kFlangerLineLength - kBlock - 1)));
    }
    // One marked lane turns down the whole block. This comes before the first store to f, run or
    // blocks, which is what lets the caller fall back to its loop.
    if (!_mm256_testz_si256(near, near))
        return false;

    float* left = f.lines[0];
    float* right = f.lines[1];
    // last[i + 1] is sample i's read, last[0] the block before's.
    alignas(32) float lastLeft[kBlock + 8];
    alignas(32) float lastRight[kBlock + 8];
    // As indexed here, sample i's read sits at element 8 + i and the previous block's last read at
    // element 7. Loading from 7 + 8 * g thus gives every lane the read of the sample before it.
    lastLeft[7] = run.lastLeft;
    lastRight[7] = run.lastRight;
    const __m256i mask = _mm256_set1_epi32(kLineMask);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int g = 0; g < kBlock / 8; ++g)
    {
        // Sample i writes at position - 1 - i.
        const __m256i at = _mm256_sub_epi32(_mm256_set1_epi32(run.position - 1 - 8 * g), lane);
        const __m256i j = _mm256_and_si256(_mm256_add_epi32(at, wholes[g]), mask);
        const __m256i k = _mm256_and_si256(_mm256_add_epi32(j, _mm256_set1_epi32(1)), mask);
        const __m256 lj = _mm256_i32gather_ps(left, j, 4);
        const __m256 rj = _mm256_i32gather_ps(right, j, 4);
        const __m256 l = _mm256_add_ps(lj, _mm256_mul_ps(fractions[g], _mm256_sub_ps(_mm256_i32gather_ps(left, k, 4), lj)));
        const __m256 r = _mm256_add_ps(rj, _mm256_mul_ps(fractions[g], _mm256_sub_ps(_mm256_i32gather_ps(right, k, 4), rj)));
        _mm256_storeu_ps(lastLeft + 8 + 8 * g, l);
        _mm256_storeu_ps(lastRight + 8 + 8 * g, r);
        // Flipping the sign bit is the scalar loop's negation, zeros included.
        _mm256_storeu_ps(blocks.left + 8 * g, _mm256_xor_ps(l, sign));
        _mm256_storeu_ps(blocks.right + 8 * g, _mm256_xor_ps(r, sign));
    }
    alignas(32) float writeLeft[kBlock];
    alignas(32) float writeRight[kBlock];
    const __m256 fb = _mm256_set1_ps(feedback);
    // All reads are known by now, so the feedback no longer forms a chain from sample to sample
    // and can be added eight at a time.
    for (int g = 0; g < kBlock / 8; ++g)
    {
        _mm256_store_ps(writeLeft + 8 * g, _mm256_add_ps(_mm256_loadu_ps(inputs.left + 8 * g),
                                                         _mm256_mul_ps(fb, _mm256_loadu_ps(lastLeft + 7 + 8 * g))));
        _mm256_store_ps(writeRight + 8 * g, _mm256_add_ps(_mm256_loadu_ps(inputs.right + 8 * g),
                                                          _mm256_mul_ps(fb, _mm256_loadu_ps(lastRight + 7 + 8 * g))));
    }
    int position = run.position;
    // Stored singly because the ring may wrap in the middle of a block. These stores must follow
    // the gathers above, which expect the lines as earlier blocks left them.
    for (int i = 0; i < kBlock; ++i)
    {
        position = (position - 1) & kLineMask;
        left[position] = writeLeft[i];
        right[position] = writeRight[i];
    }
    run.phase = phases[kBlock - 1];
    run.lastLeft = lastLeft[kBlock + 7];
    run.lastRight = lastRight[kBlock + 7];
    run.position = position;
    return true;
}

#endif

// The block with no depth at all (every delay +0, checked as the loop computes it): each read
// is the sample just written plus 0 x (the one written before it - it), which is that sample
// itself unless it is -0 or the difference is not finite. The recursion runs on the written
// samples alone (the store, its reload and the interpolation off the chain), then each read
// is taken as the loop takes it and compared to the bit: if any differs, nothing has been kept
// and the caller runs its own loop.
bool RunStillFlanger(FlangerInstance& f, const EffectInputPair& inputs, FlangerRun& run, EffectBlocks& blocks,
                     float rateStep, float feedback, float depthOffset, float sweep)
{
    float phases[kBlock];
    FillSweepPhases(run.phase, rateStep, phases);
    float writeLeft[kBlock];
    float writeRight[kBlock];
    float l = run.lastLeft;
    float r = run.lastRight;
    for (int i = 0; i < kBlock; ++i)
    {
        // With delay 0 a read is the value just written, so the flanger shrinks to y = x +
        // feedback * y. At a feedback of 0.95 a constant input of 1 settles toward 20.
        l = inputs.left[i] + feedback * l;
        r = inputs.right[i] + feedback * r;
        writeLeft[i] = l;
        writeRight[i] = r;
    }
    const float* left = f.lines[0];
    const float* right = f.lines[1];
    bool same = true;
    for (int i = 0; i < kBlock; ++i)
    {
        const float delay = depthOffset + sweep * (1.0f - phases[i] * phases[i]);
        const float fraction = delay - 0.0f;
        // The first sample's older neighbour is the newest cell of the earlier block. It is still
        // at run.position, since the lines have not been touched.
        const float beforeLeft = i == 0 ? left[run.position] : writeLeft[i - 1];
        const float beforeRight = i == 0 ? right[run.position] : writeRight[i - 1];
        const float readLeft = writeLeft[i] + fraction * (beforeLeft - writeLeft[i]);
        const float readRight = writeRight[i] + fraction * (beforeRight - writeRight[i]);
        // Compared as bits because == would let -0 pass for 0.
        same &= std::bit_cast<std::uint32_t>(delay) == 0u;
        same &= std::bit_cast<std::uint32_t>(readLeft) == std::bit_cast<std::uint32_t>(writeLeft[i]);
        same &= std::bit_cast<std::uint32_t>(readRight) == std::bit_cast<std::uint32_t>(writeRight[i]);
    }
    if (!same)
        return false;
    // From here on the block is accepted, and the lines, run and blocks may be changed.
    int position = run.position;
    for (int i = 0; i < kBlock; ++i)
    {
        position = (position - 1) & kLineMask;
        f.lines[0][position] = writeLeft[i];
        f.lines[1][position] = writeRight[i];
        blocks.left[i] = -writeLeft[i];
        blocks.right[i] = -writeRight[i];
    }
    run.phase = phases[kBlock - 1];
    run.lastLeft = l;
    run.lastRight = r;
    run.position = position;
    return true;
}

// Library marks the reference: the delay's whole part by std::floor.
template <bool Library>
void ProcessFlanger(ModuleInstance* instance, const EffectInputPair& inputs)
{
    auto& f = *reinterpret_cast<FlangerInstance*>(instance);
    const auto& r = *reinterpret_cast<const FlangerRecord*>(instance->parameters);
    const float fs = SampleRateOf(instance->owner);

    // 1. Per block.
    const float rate = UnitValue(r.rate);
    const float depthValue = UnitValue(r.depth);
    // The phase spans 2, from -1 to 1, so a step of 2 * hz / fs sweeps at hz. The rate maps to
    // 10^(3 * rate - 2): 0.01 Hz at 0, 1 Hz at two thirds and 10 Hz at 1.
    f.rateStep = 2.0f * std::pow(10.0f, 3.0f * rate - 2.0f) / fs;
    // In samples, squared for finer control of short delays: 0.5 gives 500 and 1 gives 2000. The
    // line must be longer than the greatest depth plus the extra cell used for interpolation.
    const float depth = 2000.0f * depthValue * depthValue;
    // The modulation splits the depth into a fixed and a swept part whose sum stays the full
    // depth. A depth of 500 with modulation 0.5 moves between 250 and 500 samples.
    f.depthOffset = depth - depth * UnitValue(r.depthModulation);
    f.depth = depth - f.depthOffset;
    f.wet = 1.0f;
    f.dry = 0.0f;
    // At the bottom of the knob the sweep stops. Phase 0 is the top of the parabola, so the delay
    // then rests at the full depth.
    if (rate < 0.01f)
    {
        f.rateStep = 0.0f;
        f.phase = 0.0f;
    }
    // Kept within 0.95 either way, so what circulates in the line dies out.
    f.feedback = 1.9f * UnitValue(r.feedback) - 0.95f;

    // 2. Per sample: write the input (with feedback), read the swept delay, negated.
    EffectBlocks blocks;
    float phase = f.phase;
    float lastLeft = f.lastLeft;
    float lastRight = f.lastRight;
    // Masked up front because RunStillFlanger indexes the lines with this position directly.
    int position = f.position & kLineMask;
    float* left = f.lines[0];
    float* right = f.lines[1];
    // In locals: the lines' stores would otherwise send each sample back to the instance for them.
    const float rateStep = f.rateStep;
    const float feedback = f.feedback;
    const float depthOffset = f.depthOffset;
    const float sweep = f.depth;
    // The block forms leave the run as it was when they decline the block.
    FlangerRun run{phase, lastLeft, lastRight, position};
    bool done = false;
    if (!Library && depthOffset == 0.0f && sweep == 0.0f)
        done = RunStillFlanger(f, inputs, run, blocks, rateStep, feedback, depthOffset, sweep);
#if defined(KELTO_EIGHT_LANES)
    // The longest delay of the sweep, at its middle, must reach past the block's last sample.
    if (!Library && !done && depthOffset + sweep > static_cast<float>(kBlock) && EightLaneVectors())
        done = RunFlangerLanes8(f, inputs, run, blocks, rateStep, feedback, depthOffset, sweep);
#endif
    // Either the finished block's end state or, if both forms declined, the starting values, from
    // which the loop below does the block from its first sample.
    phase = run.phase;
    lastLeft = run.lastLeft;
    lastRight = run.lastRight;
    position = run.position;
    for (int i = 0; i < kBlock && !done; ++i)
    {
        phase += rateStep;
        if (phase > 1.0f)
            phase -= 2.0f;
        // The position runs downward, so adding to it reaches older samples.
        position = (position - 1) & kLineMask;
        // The write must precede the read: with a delay under 1, j is this very cell. The feedback
        // is the read before negation.
        left[position] = inputs.left[i] + feedback * lastLeft;
        right[position] = inputs.right[i] + feedback * lastRight;
        // A parabola over the phase: no sweep at -1 and 1, all of it at 0. Both ends give the same
        // delay, so the wrap from 1 to -1 causes no jump.
        const float delay = depthOffset + sweep * (1.0f - phase * phase);
        // The delay is never -0, where FastFloor alone differs from std::floor.
        const float whole = Library ? std::floor(delay) : FastFloor(delay);
        const float fraction = delay - whole;
        const int j = (position + static_cast<int>(whole)) & kLineMask;
        const int k = (j + 1) & kLineMask;
        // k is one sample older than j. A delay of 2.25 takes three quarters of the sample 2 back
        // and one quarter of the one 3 back.
        lastLeft = left[j] + fraction * (left[k] - left[j]);
        lastRight = right[j] + fraction * (right[k] - right[j]);
        blocks.left[i] = -lastLeft;
        blocks.right[i] = -lastRight;
    }

    // 3.
    if (std::fabs(lastLeft) <= 1e-10f)
    {
        lastLeft = 0.0f;
        lastRight = 0.0f;
    }
    f.phase = phase;
    f.lastLeft = lastLeft;
    f.lastRight = lastRight;
    f.position = position;
    blocks.WriteTo(f.outputs);
}

} // namespace

void FlangerModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    ProcessFlanger<false>(instance, inputs);
}

void FlangerModule::ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs)
{
    // Skips both block forms and runs the plain loop for every sample, giving a result to compare
    // ProcessEffect against. It advances the same instance state, so a comparison needs two
    // instances or a saved copy.
    ProcessFlanger<true>(instance, inputs);
}

void FlangerModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyFlangerParameter(stored, parameter, report, *static_cast<FlangerRecord*>(record));
}

void FlangerModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    // Writes the words directly: parameters 7 to 10 go to words 6 to 9, the numbers
    // ApplyFlangerParameter reports. The two must stay in step if the record's layout changes.
    for (int parameter = 7; parameter <= 10; ++parameter)
        RecordWord<float>(record, parameter - 1) = StoredToUnitValue(in.Word(parameter));
}

} // namespace Morvane::Kelto
