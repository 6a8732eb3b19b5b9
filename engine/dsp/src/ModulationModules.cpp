#include "dsp/ModulationModules.h"

#include "dsp/ControlInputs.h"
#include "dsp/ValueCurves.h"

#include "engine/filters/VectorMath.h"
#include "engine/modules/ModuleDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {

static_assert(sizeof(RingModInstance) <= ModulePoolPayloadBytes(2));
static_assert(sizeof(BodShiftInstance) <= ModulePoolPayloadBytes(3));

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;
constexpr int kBlock = kSignalBlockSamples;
constexpr int kOversampled = 2 * kBlock;

// --- RingMod -----------------------------------------------------------------------------

constexpr float kCarrierTable[11] = {0.02f, 1.0f, 6.0f, 60.0f, 180.0f, 600.0f, 1200.0f, 2400.0f, 4000.0f, 5400.0f, 6000.0f};
// Scales the random step into a frequency jitter of up to 20 Hz per oversampled sample.
constexpr float kJitter = 5.8516726e-8f;

void ApplyRingModParameter(std::int32_t stored, int parameter, SetterReport& report, RingModRecord& r)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 7:
        r.mix = x;
        report.Display(x * 100.0f, kUnitPercent);
        report.Changed(&r, 7);
        break;
    case 13:
        r.carrierHz = InterpolateTable(x, kCarrierTable, 11);
        report.Display(r.carrierHz, kUnitFrequencyWide);
        report.Changed(&r, 8);
        break;
    default:
        break;
    }
}

// --- BodShift ----------------------------------------------------------------------------

constexpr float kChainA[kAllPassSections] = {0.99817383f, 0.9833371f, 0.91392684f, 0.6156687f, -0.15356608f};
constexpr float kChainB[kAllPassSections] = {-0.67135006f, 0.28765342f, 0.81266415f, 0.96167177f, 0.9932025f};
constexpr float kMaxShiftHz = 5000.0f;

float BaseShiftHz(float range, float shift)
{
    if (range == 0.0f)
        return std::exp2(10.0f * shift);
    if (range == 1.0f)
        return (shift - 0.5f) * 10.0f;
    if (range == 2.0f)
        return (shift - 0.5f) * 100.0f;
    if (range == 3.0f)
        return (shift - 0.5f) * 1000.0f;
    if (range == 4.0f)
        return (shift - 0.5f) * 10000.0f;
    return 0.0f;
}

void ApplyBodShiftParameter(std::int32_t stored, int parameter, SetterReport& report, BodShiftRecord& r)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 9:
        r.range = static_cast<float>(stored);
        r.baseShiftHz = BaseShiftHz(r.range, r.shift);
        report.Display(r.range, kUnitSetting);
        report.Changed(&r, 6);
        report.Changed(&r, 8);
        break;
    case 10:
        r.shift = x;
        r.baseShiftHz = BaseShiftHz(r.range, r.shift);
        report.Display(r.baseShiftHz, r.range == 1.0f ? kUnitFrequency : kUnitFrequencyWide);
        report.Changed(&r, 7);
        report.Changed(&r, 8);
        break;
    case 11:
        r.mix = x;
        report.Display(x, kUnitNumber);
        report.Changed(&r, 9);
        break;
    default:
        break;
    }
}

inline float AllPass(float (&section)[2], float c, float x)
{
    const float y = c * (x + section[1]) - section[0];
    section[0] = x;
    section[1] = y;
    return y;
}

} // namespace

// --- RingMod -------------------------------------------------------------------------------

void RingModModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    if ((instance->flags & kModuleWarmFlag) != 0)
        return;
    auto& m = *reinterpret_cast<RingModInstance*>(instance);
    const auto& r = *static_cast<const RingModRecord*>(record);
    m.carrierPhase = 0.0f;
    m.carrierNow = r.carrierHz * 0.5f;
    m.mixNow = r.mix;
    ClearOversamplingFilter(m.up);
    ClearOversamplingFilter(m.upSecond);
    ClearOversamplingFilter(m.down);
}

void RingModModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                            SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& m = *reinterpret_cast<RingModInstance*>(instance);
    const auto& r = *reinterpret_cast<const RingModRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    const bool hasSignal = IsInputConnected(inputCounts, 1);
    SignalBuffer* output = m.output;
    if (output == nullptr)
    {
        KernelFatalError(owner->errors, 28, hasSignal ? 15 : 14);
        return;
    }
    const AudioInput signal = ReadAudioInput(connections, buffers, inputCounts, 1);
    if (signal.samples == nullptr)
    {
        std::memset(output->data, 0, sizeof(output->data));
        return;
    }

    float up[kOversampled];
    float product[kOversampled];
    Upsample2x(m.up, signal.samples, kBlock, up, 1.0f);
    const AudioInput second = ReadAudioInput(connections, buffers, inputCounts, 2);
    if (second.samples == nullptr)
    {
        // The internal carrier, jittered a little on every oversampled step.
        const float fs = static_cast<float>(owner->sampleRate);
        const float target = r.carrierHz * 0.5f;
        for (int k = 0; k < kOversampled; ++k)
        {
            m.carrierNow += (target - m.carrierNow) * 0.001f;
            m.mixNow += (r.mix - m.mixNow) * 0.001f;
            m.noiseSeed = NextRandom(m.noiseSeed);
            m.carrierPhase +=
                (static_cast<float>(static_cast<std::int32_t>(m.noiseSeed)) * kJitter + kTwoPi * m.carrierNow) / fs;
            product[k] = (std::sin(m.carrierPhase) * m.mixNow + (1.0f - m.mixNow)) * up[k];
        }
        m.carrierPhase = std::fmod(m.carrierPhase, kTwoPi);
        if (!(m.carrierPhase >= 0.0f))
            m.carrierPhase = m.carrierPhase < 0.0f ? m.carrierPhase + kTwoPi : 0.0f; // not a number: restart
    }
    else
    {
        float upSecond[kOversampled];
        Upsample2x(m.upSecond, second.samples, kBlock, upSecond, 1.0f);
        m.mixNow += (r.mix - m.mixNow) * 0.05f;
        for (int k = 0; k < kOversampled; ++k)
            product[k] = up[k] * (upSecond[k] * m.mixNow + (1.0f - m.mixNow));
    }
    m.mixNow = FlushDenormal(m.mixNow);
    Downsample2x(m.down, product, kBlock, output->data, 1.0f);
}

void RingModModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyRingModParameter(stored, parameter, report, *static_cast<RingModRecord*>(record));
}

void RingModModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<RingModRecord*>(record);
    ApplyRingModParameter(in.Word(7), 7, ignored, r);
    ApplyRingModParameter(in.Word(13), 13, ignored, r);
}

// --- BodShift ------------------------------------------------------------------------------

void BodShiftModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    if ((instance->flags & kModuleWarmFlag) != 0)
        return;
    auto& b = *reinterpret_cast<BodShiftInstance*>(instance);
    std::memset(b.chainA, 0, sizeof(b.chainA));
    std::memset(b.chainB, 0, sizeof(b.chainB));
    b.sine = 0.5f;
    b.cosine = 0.0f;
    b.stepShiftHz = std::numeric_limits<float>::quiet_NaN();
    b.stepRate = 0.0f;
    b.step = 0.0f;
}

namespace {

// One instance's block once its shift is known: what the all-pass chains and the oscillator
// need, in the order Process reads it.
struct ShifterJob
{
    BodShiftInstance* shifter;
    const float* input;
    float amount;
    float d;
    float mix;
    float* sum;
    float* difference;
    float* mixed;
};

// The block up to the chains; false when it is done already (silent or missing input).
bool PrepareShifter(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                    const std::int32_t* inputCounts, ShifterJob& job)
{
    auto& b = *reinterpret_cast<BodShiftInstance*>(instance);
    const auto& r = *reinterpret_cast<const BodShiftRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;

    // 1.
    if (inputCounts == nullptr)
    {
        for (SignalBuffer* out : b.outputs)
            if (out != nullptr)
                SetModuleOutputValue(*out, 0.0f, owner->errors);
        return false;
    }
    const AudioInput in = ReadAudioInput(connections, buffers, inputCounts, 0);
    if (in.samples == nullptr)
    {
        for (SignalBuffer* out : b.outputs)
            if (out != nullptr)
                std::memset(out->data, 0, sizeof(out->data));
        return false;
    }

    // 2 and 3. The shift, modulated when inputs 1 or 2 have connections. Input 2 lends only its
    // first connection's amount, so only input 1's sum is read.
    const bool modulated = IsInputConnected(inputCounts, 1) || IsInputConnected(inputCounts, 2);
    float l = 0.0f;
    if (IsInputConnected(inputCounts, 1))
    {
        float control;
        GatherLaneZero(instance, connections, buffers, inputCounts, 1, 1, &control);
        const InputSpan scale = SpanOfInput(inputCounts, 2);
        const float amount =
            scale.count > 0 ? static_cast<float>(connections[scale.first].amount) * kConnectionAmountScale : 0.0f;
        l = amount * control;
    }
    float m = r.baseShiftHz;
    if (modulated)
    {
        if (r.range == 0.0f)
            m = std::pow(1024.0f, l) * r.baseShiftHz;
        else if (r.range == 1.0f)
            m = 5.0f * l + r.baseShiftHz;
        else if (r.range == 2.0f)
            m = 50.0f * l + r.baseShiftHz;
        else if (r.range == 3.0f)
            m = 500.0f * l + r.baseShiftHz;
        else if (r.range == 4.0f)
            m = 5000.0f * l + r.baseShiftHz;
        else
            m = 0.0f;
    }
    // Also unmodulated: a shift near half the rate would stall the quadrature oscillator.
    m = m == m ? std::clamp(m, -kMaxShiftHz, kMaxShiftHz) : 0.0f;

    job.shifter = &b;
    job.input = in.samples;
    job.amount = in.amount;
    // The shift mostly holds from block to block: its sine only when it or the rate moves.
    const float rate = static_cast<float>(owner->sampleRate);
    if (m != b.stepShiftHz || rate != b.stepRate)
    {
        b.stepShiftHz = m;
        b.stepRate = rate;
        b.step = 2.0f * std::sin(kPi * m / rate);
    }
    job.d = b.step;
    job.mix = r.mix;
    job.sum = b.outputs[0] != nullptr ? b.outputs[0]->data : nullptr;
    job.difference = b.outputs[1] != nullptr ? b.outputs[1]->data : nullptr;
    job.mixed = b.outputs[2] != nullptr ? b.outputs[2]->data : nullptr;
    return true;
}

// 4 and 5: the chains and the oscillator, one sample after another. The reference the lane
// forms are held to.
void RunShifter(const ShifterJob& job)
{
    BodShiftInstance& b = *job.shifter;
    const float d = job.d;
    const float mix = job.mix;
    float* sum = job.sum;
    float* difference = job.difference;
    float* mixed = job.mixed;
    // The running values in locals: the output blocks could alias them.
    float chainA[kAllPassSections][2];
    float chainB[kAllPassSections][2];
    std::memcpy(chainA, b.chainA, sizeof(chainA));
    std::memcpy(chainB, b.chainB, sizeof(chainB));
    float sine = b.sine;
    float cosine = b.cosine;
    for (int n = 0; n < kBlock; ++n)
    {
        const float x = job.input[n] * job.amount;
        float a = x;
        float c = x;
        for (int s = 0; s < kAllPassSections; ++s)
        {
            a = AllPass(chainA[s], kChainA[s], a);
            c = AllPass(chainB[s], kChainB[s], c);
        }
        sine -= d * cosine;
        cosine += d * sine;
        const float p = c * cosine;
        const float q = a * sine;
        if (sum != nullptr)
            sum[n] = p + q;
        if (difference != nullptr)
            difference[n] = q - p;
        if (mixed != nullptr)
            mixed[n] = (1.0f - mix) * (p + q) + mix * (q - p);
    }
    b.sine = sine;
    b.cosine = cosine;
    for (int s = 0; s < kAllPassSections; ++s)
        for (int k = 0; k < 2; ++k)
        {
            b.chainA[s][k] = FlushDenormal(chainA[s][k]);
            b.chainB[s][k] = FlushDenormal(chainB[s][k]);
        }
}

// W floats of a row aligned to 32 bytes as one vector (V may alias float).
template <typename V>
[[gnu::always_inline]] inline V& LanesAt(float* row)
{
    return *reinterpret_cast<V*>(row);
}

// RunShifter for up to W instances side by side, instance k in lane k (lanes past count run
// on silence and are dropped). Every lane takes RunShifter's operations in RunShifter's order,
// one rounding each (separate statements, so nothing is fused), so each gives its samples to
// the bit. The inputs are all read before any output is written, as for instances run one
// after another whose outputs feed none of the others. Past the first sample a section's
// previous input is the previous section's previous output, so only the outputs are carried.
// The lanes' blocks sample by sample (sample n of lane k at [n][k]), the way the lane forms
// read their inputs and write their outputs.
template <int W>
struct LaneBlocks
{
    alignas(32) float x[kBlock][W];
    alignas(32) float sums[kBlock][W];
    alignas(32) float differences[kBlock][W];
    alignas(32) float mixes[kBlock][W];
};

// The running values of the lanes' instances (zeros past count), a row of W lanes each in the
// instance's order: sine, cosine, then each chain's sections' previous input and output.
constexpr int kShifterRunning = 2 + 4 * kAllPassSections;
constexpr int kSineRow = 0;
constexpr int kCosineRow = 1;
constexpr int ChainRow(int chain, int section, int output)
{
    return 2 + 2 * kAllPassSections * chain + 2 * section + output;
}
static_assert(offsetof(BodShiftInstance, cosine) == offsetof(BodShiftInstance, sine) + sizeof(float));
static_assert(offsetof(BodShiftInstance, chainA) == offsetof(BodShiftInstance, sine) + 2 * sizeof(float));
static_assert(offsetof(BodShiftInstance, chainB) ==
              offsetof(BodShiftInstance, chainA) + 2 * kAllPassSections * sizeof(float));

// With the block's d and mix.
template <int W>
struct LaneState
{
    alignas(32) float running[kShifterRunning][W];
    alignas(32) float d[W];
    alignas(32) float mix[W];
};

// Where a lane past count reads its running values.
constexpr float kShifterAtRest[kShifterRunning] = {};

// Four floats from each of four instances turned over are four running values in four lanes:
// each lane written with one store instead of four, so the block reads them back without
// waiting on four narrow stores each. Rows from 0, 4, ..., 16 and 18 cover all 22 without
// reading past them (18 and 19 twice).
constexpr int kShifterQuarterStarts[6] = {0, 4, 8, 12, 16, kShifterRunning - 4};

void LoadLaneState4(const ShifterJob* jobs, int count, LaneState<4>& state)
{
    const float* from[4];
    float d[4];
    float mix[4];
    for (int k = 0; k < 4; ++k)
    {
        from[k] = k < count ? &jobs[k].shifter->sine : kShifterAtRest;
        d[k] = k < count ? jobs[k].d : 0.0f;
        mix[k] = k < count ? jobs[k].mix : 0.0f;
    }
    _mm_store_ps(state.d, _mm_setr_ps(d[0], d[1], d[2], d[3]));
    _mm_store_ps(state.mix, _mm_setr_ps(mix[0], mix[1], mix[2], mix[3]));
    for (const int start : kShifterQuarterStarts)
    {
        __m128 r0 = _mm_loadu_ps(from[0] + start);
        __m128 r1 = _mm_loadu_ps(from[1] + start);
        __m128 r2 = _mm_loadu_ps(from[2] + start);
        __m128 r3 = _mm_loadu_ps(from[3] + start);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(state.running[start], r0);
        _mm_store_ps(state.running[start + 1], r1);
        _mm_store_ps(state.running[start + 2], r2);
        _mm_store_ps(state.running[start + 3], r3);
    }
}

void StoreLaneState4(const ShifterJob* jobs, int count, const LaneState<4>& state)
{
    for (const int start : kShifterQuarterStarts)
    {
        __m128 r0 = _mm_load_ps(state.running[start]);
        __m128 r1 = _mm_load_ps(state.running[start + 1]);
        __m128 r2 = _mm_load_ps(state.running[start + 2]);
        __m128 r3 = _mm_load_ps(state.running[start + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 lane[4] = {r0, r1, r2, r3};
        for (int k = 0; k < count; ++k)
            _mm_storeu_ps(&jobs[k].shifter->sine + start, lane[k]);
    }
}

// The lanes' running values are in `state` before and after.
template <typename V, int W>
[[gnu::always_inline]] inline void RunShifterLanes(LaneBlocks<W>& blocks, LaneState<W>& state)
{
    constexpr int kSections = kAllPassSections;
    auto& x = blocks.x;
    auto& sums = blocks.sums;
    auto& differences = blocks.differences;
    auto& mixes = blocks.mixes;
    auto& running = state.running;
    V outA[kSections];
    V outB[kSections];
    for (int s = 0; s < kSections; ++s)
    {
        outA[s] = LanesAt<V>(running[ChainRow(0, s, 1)]);
        outB[s] = LanesAt<V>(running[ChainRow(1, s, 1)]);
    }
    V sine = LanesAt<V>(running[kSineRow]);
    V cosine = LanesAt<V>(running[kCosineRow]);
    const V d = LanesAt<V>(state.d);
    const V mix = LanesAt<V>(state.mix);
    const V one = V{} + 1.0f;
    const V keep = one - mix;
    V before = LanesAt<V>(x[0]); // the first section's previous input
    for (int n = 0; n < kBlock; ++n)
    {
        const V in = LanesAt<V>(x[n]);
        V a = in;
        V c = in;
        V inA = before;
        V inB = before;
        for (int s = 0; s < kSections; ++s)
        {
            if (n == 0)
            {
                inA = LanesAt<V>(running[ChainRow(0, s, 0)]);
                inB = LanesAt<V>(running[ChainRow(1, s, 0)]);
            }
            const V heldA = outA[s];
            const V heldB = outB[s];
            const V openA = a + heldA;
            const V openB = c + heldB;
            const V scaledA = openA * kChainA[s];
            const V scaledB = openB * kChainB[s];
            a = scaledA - inA;
            c = scaledB - inB;
            outA[s] = a;
            outB[s] = c;
            inA = heldA;
            inB = heldB;
        }
        before = in;
        const V turnS = d * cosine;
        sine = sine - turnS;
        const V turnC = d * sine;
        cosine = cosine + turnC;
        const V p = c * cosine;
        const V q = a * sine;
        const V plus = p + q;
        const V minus = q - p;
        const V kept = keep * plus;
        const V moved = mix * minus;
        LanesAt<V>(sums[n]) = plus;
        LanesAt<V>(differences[n]) = minus;
        LanesAt<V>(mixes[n]) = kept + moved;
    }
    for (int s = 0; s < kSections; ++s)
    {
        // Each section's input is now the previous section's output (the block's last sample
        // for the first).
        LanesAt<V>(running[ChainRow(0, s, 0)]) = s == 0 ? before : outA[s - 1];
        LanesAt<V>(running[ChainRow(0, s, 1)]) = outA[s];
        LanesAt<V>(running[ChainRow(1, s, 0)]) = s == 0 ? before : outB[s - 1];
        LanesAt<V>(running[ChainRow(1, s, 1)]) = outB[s];
        for (int chain = 0; chain < 2; ++chain)
            for (int o = 0; o < 2; ++o)
            {
                // FlushDenormal lane by lane: the same two roundings.
                V& v = LanesAt<V>(running[ChainRow(chain, s, o)]);
                v = v + 1e-25f;
                v = v - 1e-25f;
            }
    }
    LanesAt<V>(running[kSineRow]) = sine;
    LanesAt<V>(running[kCosineRow]) = cosine;
}

using FourFloats = float __attribute__((vector_size(16), may_alias));

// The first samples' rows of the blocks, a silent one for the lanes past count.
const float* InputRow(const ShifterJob* jobs, int count, int k)
{
    static constexpr float kSilence[kBlock] = {};
    return k < count ? jobs[k].input : kSilence;
}

float* OutputRow(const ShifterJob& job, int output)
{
    return output == 0 ? job.sum : output == 1 ? job.difference : job.mixed;
}

bool AnyOutput(const ShifterJob* jobs, int count, int output)
{
    for (int k = 0; k < count; ++k)
        if (OutputRow(jobs[k], output) != nullptr)
            return true;
    return false;
}

void RunShifters4(const ShifterJob* jobs, int count)
{
    LaneBlocks<4> blocks;
    // Four samples of four lanes at a time, turned over; each lane scaled as RunShifter does.
    const __m128 amounts = _mm_setr_ps(count > 0 ? jobs[0].amount : 0.0f, count > 1 ? jobs[1].amount : 0.0f,
                                       count > 2 ? jobs[2].amount : 0.0f, count > 3 ? jobs[3].amount : 0.0f);
    const float* rows[4] = {InputRow(jobs, count, 0), InputRow(jobs, count, 1), InputRow(jobs, count, 2),
                            InputRow(jobs, count, 3)};
    for (int n = 0; n < kBlock; n += 4)
    {
        __m128 r0 = _mm_loadu_ps(rows[0] + n);
        __m128 r1 = _mm_loadu_ps(rows[1] + n);
        __m128 r2 = _mm_loadu_ps(rows[2] + n);
        __m128 r3 = _mm_loadu_ps(rows[3] + n);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(blocks.x[n], _mm_mul_ps(r0, amounts));
        _mm_store_ps(blocks.x[n + 1], _mm_mul_ps(r1, amounts));
        _mm_store_ps(blocks.x[n + 2], _mm_mul_ps(r2, amounts));
        _mm_store_ps(blocks.x[n + 3], _mm_mul_ps(r3, amounts));
    }
    LaneState<4> state;
    LoadLaneState4(jobs, count, state);
    RunShifterLanes<FourFloats, 4>(blocks, state);
    StoreLaneState4(jobs, count, state);
    const float (*outputs[3])[4] = {blocks.sums, blocks.differences, blocks.mixes};
    for (int o = 0; o < 3; ++o)
    {
        if (!AnyOutput(jobs, count, o))
            continue;
        for (int n = 0; n < kBlock; n += 4)
        {
            __m128 r0 = _mm_load_ps(outputs[o][n]);
            __m128 r1 = _mm_load_ps(outputs[o][n + 1]);
            __m128 r2 = _mm_load_ps(outputs[o][n + 2]);
            __m128 r3 = _mm_load_ps(outputs[o][n + 3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 lane[4] = {r0, r1, r2, r3};
            for (int k = 0; k < count; ++k)
                if (float* to = OutputRow(jobs[k], o))
                    _mm_storeu_ps(to + n, lane[k]);
        }
    }
}

#if defined(KELTO_EIGHT_LANES)
using EightFloats = float __attribute__((vector_size(32), may_alias));

// Eight floats from each of eight instances turned over are eight running values in eight
// lanes. Rows from 0, 8 and 14 cover all 22 without reading past them (14 and 15 twice).
constexpr int kShifterRowStarts[3] = {0, 8, kShifterRunning - 8};

// LoadLaneState4 on eight lanes.
KELTO_EIGHT_LANE_TARGET void LoadLaneState8(const ShifterJob* jobs, int count, LaneState<8>& state)
{
    const float* from[8];
    float d[8];
    float mix[8];
    for (int k = 0; k < 8; ++k)
    {
        from[k] = k < count ? &jobs[k].shifter->sine : kShifterAtRest;
        d[k] = k < count ? jobs[k].d : 0.0f;
        mix[k] = k < count ? jobs[k].mix : 0.0f;
    }
    _mm256_store_ps(state.d, _mm256_setr_ps(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]));
    _mm256_store_ps(state.mix, _mm256_setr_ps(mix[0], mix[1], mix[2], mix[3], mix[4], mix[5], mix[6], mix[7]));
    for (const int start : kShifterRowStarts)
    {
        __m256 r[8];
        LoadTransposed8(from, start, r);
        for (int j = 0; j < 8; ++j)
            _mm256_store_ps(state.running[start + j], r[j]);
    }
}

KELTO_EIGHT_LANE_TARGET void StoreLaneState8(const ShifterJob* jobs, int count, const LaneState<8>& state)
{
    float* to[8];
    for (int k = 0; k < 8; ++k)
        to[k] = k < count ? &jobs[k].shifter->sine : nullptr;
    for (const int start : kShifterRowStarts)
    {
        __m256 r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_load_ps(state.running[start + j]);
        StoreTransposed8(r, to, start);
    }
}

KELTO_EIGHT_LANE_TARGET void RunShifters8(const ShifterJob* jobs, int count)
{
    LaneBlocks<8> blocks;
    alignas(32) float scales[8] = {};
    const float* rows[8];
    for (int k = 0; k < 8; ++k)
    {
        scales[k] = k < count ? jobs[k].amount : 0.0f;
        rows[k] = InputRow(jobs, count, k);
    }
    const __m256 amounts = _mm256_load_ps(scales);
    for (int n = 0; n < kBlock; n += 8)
    {
        __m256 r[8];
        LoadTransposed8(rows, n, r);
        for (int j = 0; j < 8; ++j)
            _mm256_store_ps(blocks.x[n + j], _mm256_mul_ps(r[j], amounts));
    }
    LaneState<8> state;
    LoadLaneState8(jobs, count, state);
    RunShifterLanes<EightFloats, 8>(blocks, state);
    StoreLaneState8(jobs, count, state);
    const float (*outputs[3])[8] = {blocks.sums, blocks.differences, blocks.mixes};
    for (int o = 0; o < 3; ++o)
    {
        if (!AnyOutput(jobs, count, o))
            continue;
        float* to[8];
        for (int k = 0; k < 8; ++k)
            to[k] = k < count ? OutputRow(jobs[k], o) : nullptr;
        for (int n = 0; n < kBlock; n += 8)
        {
            __m256 r[8];
            for (int j = 0; j < 8; ++j)
                r[j] = _mm256_load_ps(outputs[o][n + j]);
            StoreTransposed8(r, to, n);
        }
    }
}
#endif

} // namespace

void BodShiftModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                             SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    ShifterJob job;
    if (PrepareShifter(instance, connections, buffers, inputCounts, job))
        RunShifter(job);
}

void BodShiftModule::ProcessTogether(ModuleCall* calls, int count)
{
    const bool eightLanes = EightLaneVectors();
    const int widest = eightLanes ? 8 : 4;
    ShifterJob jobs[8];
    int waiting = 0;
    const auto runWaiting = [&] {
        if (waiting == 1)
            RunShifter(jobs[0]);
#if defined(KELTO_EIGHT_LANES)
        else if (waiting > 4)
            RunShifters8(jobs, waiting);
#endif
        else if (waiting > 1)
            RunShifters4(jobs, waiting);
        waiting = 0;
    };
    for (int n = 0; n < count; ++n)
    {
        ModuleCall& call = calls[n];
        const bool chains = RunWithOwnError(call, [&] {
            return PrepareShifter(call.instance, call.connections, call.buffers, call.inputCounts, jobs[waiting]);
        });
        if (chains && ++waiting == widest)
            runWaiting();
    }
    runWaiting();
}

void BodShiftModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                  std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                  KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyBodShiftParameter(stored, parameter, report, *static_cast<BodShiftRecord*>(record));
}

void BodShiftModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<BodShiftRecord*>(record);
    r.range = static_cast<float>(in.Word(9));
    r.shift = in.Value(10);
    r.mix = in.Value(11);
    r.baseShiftHz = BaseShiftHz(r.range, r.shift);
}

} // namespace Morvane::Kelto
