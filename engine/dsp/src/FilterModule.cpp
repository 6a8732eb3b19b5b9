/*
 * Filters one block of audio per call through one of three structures picked by the record's type
 * and mode: two second-order sections, four one-pole stages behind a saturator, or a ladder run in
 * two half-steps per sample. A shared front part reads the control inputs, smooths cutoff and
 * resonance, adds drift and renders the first two structures outright. For a ladder it fills a job
 * instead, which is given its coefficient ramps, run, and written back to the instance, in that
 * order. One filter can run alone, or many can be batched so that their ladders share vector
 * registers.
 */
#include "dsp/FilterModule.h"

#include "dsp/ControlInputs.h"
#include "dsp/FastTanh.h"
#include "dsp/ProgramRecords.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

// AsFilter reinterprets a pool slot as this type, so the type must fit the payload.
static_assert(sizeof(FilterInstance) <= ModulePoolPayloadBytes(3));

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;
constexpr int kBlock = kSignalBlockSamples;

// One-pole steps per block on purpose: the filter is defined by these steps, not by times.
constexpr float kCutoffSmoothing = 0.04036965f;
// Share of the gap closed per block: the resonance is nearly there after one block, while the
// cutoff covers only about 4% of its way.
constexpr float kResonanceSmoothing = 0.9443697f;
constexpr float kDriftRate = 1.28f; // Hz of the slow drift phase
// 80 dB above full scale: beyond what the dual-band sections give any signal.
constexpr float kDualBandBound = 1e4f;

// Cutoff curves in Hz over the record's cutoff position, read by interpolation in GetCutoffCurve.
// The point counts are repeated at the calls and must be kept in step.
constexpr float kCurveTypeZero[11] = {8.3f, 8.8f, 15.5f, 38.1f, 76.4f, 227.1f, 470.1f, 1278.0f, 3040.0f, 10017.0f, 17070.0f};
constexpr float kCurveTypeTwo[13] = {13.9f, 39.02f, 62.2f, 125.0f, 235.0f, 451.0f, 814.0f,
                                     1800.0f, 3259.559f, 6456.0f, 12186.85f, 16050.0f, 16050.0f};
// Equal to the type 2 table except for the last point, which goes on to 23050 Hz where the other
// stays flat at 16050 Hz.
constexpr float kCurveTypeSeven[13] = {13.9f, 39.02f, 62.2f, 125.0f, 235.0f, 451.0f, 814.0f,
                                       1800.0f, 3259.559f, 6456.0f, 12186.85f, 16050.0f, 23050.0f};
constexpr float kCurveTypeSevenMode6[7] = {3.0f, 229.192f, 696.2393f, 1263.0f, 1701.0f, 2529.0f, 2914.0f};

// Weights of the input (or saturated input) and stages 1-4, by tap table.
constexpr float kTaps[7][5] = {
    {0, 0, 1, 0, 0},    // 0: two-pole low-pass
    {0, 0, 0, 0, 1},    // 1: four-pole low-pass
    {0, 2, -3, 0, 0},   // 2
    {0, 0, 4, -8, 4},   // 3: band-pass
    {1, -2, 1, 0, 0},   // 4: two-pole high-pass
    {1, -4, 6, -4, 1},  // 5: four-pole high-pass
    {1, -1, 0, 0, 0},   // 6: one-pole high-pass
};

// The circuit a type runs; every type not named behaves as type 0 with its own gains.
enum class Circuit
{
    FourStage, // types 0 and others
    Ladder1,
    Ladder2,
    Ladder3,
    Ladder7,
};

// PrepareFront asks only whether the answer is FourStage. The ladders share one algorithm and
// differ through their tuning, gains and base resonance.
Circuit CircuitOf(std::int32_t type)
{
    switch (type)
    {
    case 1:
        return Circuit::Ladder1;
    case 2:
        return Circuit::Ladder2;
    case 3:
        return Circuit::Ladder3;
    case 7:
        return Circuit::Ladder7;
    default:
        return Circuit::FourStage;
    }
}

// Type 3 plays in mode 1 whatever the record says.
int EffectiveMode(const FilterRecord& r)
{
    return r.type == 3 ? 1 : StoredToChoice(r.mode, 0, kFilterModeCount - 1);
}

int TapTable(const FilterRecord& r, int mode)
{
    // Type 2 knows just low-pass and high-pass, with the variant choosing two or four poles. Any
    // mode other than 0 is a high-pass.
    if (r.type == 2)
    {
        if (mode == 0)
            return r.variant == 0 ? 0 : 1;
        return r.variant == 0 ? 4 : 5;
    }
    // The dual-band mode has no use for taps but the lookup happens before the branch, so it gets
    // a valid row. Other modes index the seven rows directly, so a new mode needs a row or a case
    // here.
    return mode == kFilterDualBandMode ? 0 : mode;
}

// Despite the name, the four-stage circuit and the ladder apply this to the input, ahead of the
// saturator, so raising it adds distortion as well as level. The dual-band sections do not use it.
float OutputGain(std::int32_t type)
{
    switch (type)
    {
    case 0:
        return 0.5f;
    case 1:
        return 1.7f;
    case 2:
        return 1.6f;
    case 3:
        return 0.8f;
    case 7:
        return 0.5f;
    default:
        return 1.0f;
    }
}

// Base resonance r0 of the record's type and mode.
float BaseResonance(const FilterRecord& r, int mode)
{
    // This is only a starting point: PrepareFront adds the resonance input and drift and then
    // clamps. Type 0 in mode 1 at q = 1 gives 3.3, for instance, which its ceiling cuts to 2.95.
    const float q = r.resonance;
    switch (r.type)
    {
    case 0:
        return q * (mode == 0 ? 2.9f : (mode == 1 ? 3.3f : 3.2f));
    case 1:
        return q * (mode == 0 ? 1.3f : 2.2f);
    case 2:
        if (mode == 0)
            return q * 1.8f;
        return r.variant == 0 ? q : 0.0f;
    case 3:
        return q * 2.9f;
    case 7:
        return (mode == 0 || mode == 1) ? q * 2.0f : 0.01f;
    default:
        return 0.0f;
    }
}

struct Tuning
{
    // Coefficients in rising powers of the cutoff, with b as the constant: limit = b + k1 c + k2
    // c^2 + k3 c^3 + k4 c^4.
    float k1, k2, k3, k4, b; // resonance-limit polynomial
    float q;                 // output level
    float driftCutoff;       // Wc
    float driftResonance;    // Wr
    float ceiling;           // G
    float low, high;         // ladder cutoff range
};

// The polynomial, the output level and the cutoff range are read on the ladder path. The drift
// amounts and the ceiling apply to every circuit, because the front part uses them before it
// branches.
Tuning TuningOf(std::int32_t type, int mode)
{
    switch (type)
    {
    case 1:
        // Mode 4 has a polynomial of its own. At 1000 Hz it gives 3.5998 + 0.1 - 0.006, about
        // 3.694.
        if (mode == 4)
            return {1e-4f, -6e-9f, 0.0f, 0.0f, 3.5998f, 0.7f, 0.004f, 0.005f, 2.4f, 8.0f, 16870.0f};
        return {3.6078e-5f, -8.6346e-10f, 1.90062e-14f, -1.614492e-17f, 3.999f, 0.5f, 0.004f, 0.005f, 2.4f, 8.0f, 16870.0f};
    case 2:
        if (mode == 4)
            return {1e-4f, -6e-9f, 0.0f, 0.0f, 3.5998f, 0.55f, 0.016f, 0.02f, 1.85f, 20.0f, 20500.0f};
        return {1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -2.7246e-19f, 1.9995f, 0.55f, 0.016f, 0.02f, 1.85f, 20.0f, 20500.0f};
    case 3:
        return {1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -3.67246e-18f, 1.9995f, 1.0f, 0.0f, 0.0f, 2.85f, 20.0f, 21000.0f};
    case 7:
        return {1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -4.09246e-18f, 1.9995f, 1.3f, 0.0f, 0.0f, 2.05f, 10.0f, 21000.0f};
    default:
        return {0.9734f, 0.0927f, -0.1014f, 0.0124f, -1.3903f, 0.0f, 0.0f, 0.0f, 2.95f, 5.0f, 13000.0f};
    }
}

FilterInstance& AsFilter(ModuleInstance* instance)
{
    return *reinterpret_cast<FilterInstance*>(instance);
}

// Writes the record word, then whatever is derived from it, then reports. UpdateType reads type
// and mode from the record, so it has to follow the write.
void ApplyFilterParameter(std::int32_t stored, int parameter, SetterReport& report, FilterRecord& r)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 5:
        r.type = stored;
        FilterModule::UpdateType(r, true);
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 6);
        report.Changed(&r, 18);
        break;
    case 7:
        r.cutoff = x;
        // Shows the cutoff in Hz as the curve gives it, so the same x displays differently from
        // type to type.
        report.Display(FilterModule::GetCutoffCurve(r), kUnitFrequencyWide);
        report.Changed(&r, 7);
        break;
    case 8:
        r.resonance = x;
        FilterModule::UpdateType(r, false);
        report.Display(x, kUnitNumber);
        report.Changed(&r, 8);
        report.Changed(&r, 18);
        report.Changed(&r, 13);
        break;
    case 9:
        // Spans 0.9 to 1.1 with x = 0.5 at exactly neutral. PrepareFront applies it to type 1
        // only.
        r.trim = 0.9f + 0.2f * x;
        report.Display(r.trim, 13);
        report.Changed(&r, 9);
        break;
    case 10:
        r.offset = x;
        report.Display(x, kUnitFrequencyWide);
        report.Changed(&r, 10);
        break;
    case 11:
        r.mode = StoredToChoice(stored, 0, kFilterModeCount - 1);
        FilterModule::UpdateType(r, false);
        report.Display(static_cast<float>(r.mode), kUnitSetting);
        report.Changed(&r, 11);
        break;
    case 12:
        r.variant = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 12);
        report.Changed(&r, 11);
        break;
    // Read only: the words as they stand.
    case 13:
        // The floor keeps the logarithm finite: a gain of zero shows as -120 dB.
        report.Display(20.0f * std::log10(std::max(r.outputGain, 1e-6f)), kUnitDecibels);
        report.Changed(&r, 13);
        break;
    case 14:
        report.Display(r.word14, kUnitSetting);
        report.Changed(&r, 14);
        break;
    case 15:
        report.Display(static_cast<float>(r.word15), kUnitOnOff);
        report.Changed(&r, 15);
        break;
    case 16:
        report.Display(r.word16, kUnitFrequencyWide);
        report.Changed(&r, 16);
        break;
    case 17:
        report.Display(static_cast<float>(r.word17), kUnitNumber);
        report.Changed(&r, 17);
        break;
    default:
        break;
    }
}

} // namespace

// Maps the record's cutoff position to Hz. The display, Init and every block go through here, so
// what is shown is what the filter aims for before trim, drift and modulation.
float FilterModule::GetCutoffCurve(const FilterRecord& r)
{
    const float x = r.cutoff;
    switch (r.type)
    {
    case 2:
        return InterpolateTable(x, kCurveTypeTwo, 13);
    case 3:
        return InterpolateTable(x, kStereoFilterCutoffTable, kStereoFilterCutoffPointCount);
    case 7:
        switch (EffectiveMode(r))
        {
        case 0:
        case 1:
            return InterpolateTable(x, kCurveTypeSeven, 13);
        case 4:
            // An exponential curve from 5 Hz at x = 0 to about 550 Hz at x = 1. The clamp bounds
            // the power for positions far outside that range.
            return 5.0f * std::pow(1.059f, 82.0f * SafeClamp(x, -2.0f, 2.0f));
        case 6:
            return InterpolateTable(x, kCurveTypeSevenMode6, 7);
        default:
            return 0.0f;
        }
    default:
        return InterpolateTable(x, kCurveTypeZero, 11);
    }
}

// Refreshes the words that follow from type and mode. The flag matters for type 1 alone, which
// gets 0.2 after a change of type and 0.02 otherwise. This character word is not the part header's
// character that PrepareFront reads.
void FilterModule::UpdateType(FilterRecord& r, bool typeChanged)
{
    const int mode = EffectiveMode(r);
    r.outputGain = OutputGain(r.type);
    switch (r.type)
    {
    case 0:
        r.character = 0.01f;
        break;
    case 1:
        r.character = typeChanged ? 0.2f : 0.02f;
        break;
    case 2:
        r.character = 0.04f;
        break;
    case 3:
        r.character = -0.2f;
        break;
    case 7:
        r.character = (mode == 0 || mode == 1 || mode == 4) ? 0.1f : 0.01f;
        break;
    default:
        r.character = 0.01f;
        break;
    }
}

void FilterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    FilterInstance& f = AsFilter(instance);
    const auto& r = *static_cast<const FilterRecord*>(record);
    // Starting on the record's own cutoff and resonance spares a new voice a sweep up from zero.
    f.cutoff = GetCutoffCurve(r);
    f.resonance = BaseResonance(r, EffectiveMode(r));
    f.ladderResonance = f.resonance;
    std::fill(std::begin(f.stage), std::end(f.stage), 0.0f);
    std::fill(std::begin(f.stageInput), std::end(f.stageInput), 0.0f);
    std::fill(std::begin(f.fourthStage), std::end(f.fourthStage), 0.0f);
    for (auto& section : f.section)
        std::fill(std::begin(section), std::end(section), 0.0f);
    f.coefficient = 0.0f;
    f.limit = 0.0f;
    f.fastCutoff = f.cutoff;
    f.modulation = 0.0f;
    f.driftPhase = 0.0f;
    f.level = 0.0f;
    f.random = NextRandom(SeedFromPerformanceCounter(owner));
    // Tells the first block to take its values directly instead of ramping from the cleared
    // coefficient and limit above.
    f.firstBlock = 1;
    f.cutoffRatio = {};
}

namespace {

// The sine of the slow drift phase, kept while the phase repeats bit for bit: filters of voices
// started in the same block share their phase.
struct DriftSineMemo
{
    std::uint32_t phaseBits = 0;
    float value = 0.0f;
    // Needed because the bits of phase 0 are themselves zero and would match the initial phaseBits
    // before a sine had been computed.
    bool held = false;

    float Of(float phase)
    {
        // Bits are compared, not values, so a reused sine is exactly the one that would have been
        // computed.
        const auto bits = std::bit_cast<std::uint32_t>(phase);
        if (!held || bits != phaseBits)
        {
            phaseBits = bits;
            value = std::sin(phase);
            held = true;
        }
        return value;
    }
};

// What the ladder's coefficient and resonance limit are worked out from, and the two.
struct LadderSetUp
{
    float cutoff; // clamped to the type's range, Hz
    float k1, k2, k3, k4, b;
    std::int32_t lowCutoffLimit; // type 3 lowers the limit below 200 Hz
    float period;
    float rate;
    float coefficient;
    float limit;
};

// One filter's coefficient and limit: the form Process runs, and the reference of the form
// below.
void LadderCoefficients(LadderSetUp& s)
{
    // Works out how far one half-step moves a stage (the coefficient) and how much feedback the
    // ladder may take (the limit). At 1000 Hz and a 48 kHz rate p is about 0.986, xs about 0.0645
    // and the coefficient about 0.0625.
    const float cc = s.cutoff;
    float limit = (((s.k4 * cc + s.k3) * cc + s.k2) * cc + s.k1) * cc + s.b;
    // Joins up smoothly with the unchanged limit: the factor is 0.7 at 100 Hz and reaches 1.0 at
    // 200 Hz.
    if (s.lowCutoffLimit != 0 && cc <= 200.0f)
        limit *= 0.003f * cc + 0.4f;
    const float t = cc * s.period;
    const float p = 1.873f * t * t * t + 0.4955f * t * t - 0.649f * t + 0.9988f;
    // The divisor is twice the rate because the ladder takes two half-steps per sample; p bends
    // the cutoff slightly before it is converted.
    const float xs = kTwoPi * p * cc / (2.0f * s.rate);
    // The series of 1 - e^-xs up to the fifth power, the step of a one-pole stage. The vector form
    // repeats these terms in the same order, so the two must be edited together.
    const float u = xs - xs * xs / 2.0f + xs * xs * xs / 6.0f - xs * xs * xs * xs / 24.0f +
                    xs * xs * xs * xs * xs / 120.0f;
    s.coefficient = u;
    s.limit = limit;
}

#if defined(__SSE2__)
// Four filters' coefficients and limits in the lanes of one register: each lane the
// operations of LadderCoefficients in its order.
void LadderCoefficients4(LadderSetUp* s)
{
    // Gathers one field from four set-ups, with s[0] in the lowest lane.
    const auto lanes = [s](float LadderSetUp::*field) {
        return _mm_setr_ps(s[0].*field, s[1].*field, s[2].*field, s[3].*field);
    };
    const auto constant = [](float v) { return _mm_set1_ps(v); };
    const __m128 cc = lanes(&LadderSetUp::cutoff);
    __m128 limit = _mm_add_ps(_mm_mul_ps(lanes(&LadderSetUp::k4), cc), lanes(&LadderSetUp::k3));
    limit = _mm_add_ps(_mm_mul_ps(limit, cc), lanes(&LadderSetUp::k2));
    limit = _mm_add_ps(_mm_mul_ps(limit, cc), lanes(&LadderSetUp::k1));
    limit = _mm_add_ps(_mm_mul_ps(limit, cc), lanes(&LadderSetUp::b));
    // Computed for all four lanes whether they need it or not; the mask below decides which ones
    // keep it.
    const __m128 lowered = _mm_mul_ps(limit, _mm_add_ps(_mm_mul_ps(constant(0.003f), cc), constant(0.4f)));
    const __m128i low = _mm_setr_epi32(s[0].lowCutoffLimit, s[1].lowCutoffLimit, s[2].lowCutoffLimit,
                                       s[3].lowCutoffLimit);
    // A lane is lowered when its flag is not zero and its cutoff is at most 200 Hz, the same test
    // as the scalar branch.
    const __m128 lower = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, _mm_setzero_si128())),
                                       _mm_cmple_ps(cc, constant(200.0f)));
    // SSE2 has no blend instruction, so the choice is made with masks: lowered where the mask is
    // set, the plain limit elsewhere.
    limit = _mm_or_ps(_mm_and_ps(lower, lowered), _mm_andnot_ps(lower, limit));

    const __m128 t = _mm_mul_ps(cc, lanes(&LadderSetUp::period));
    __m128 p = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(constant(1.873f), t), t), t);
    p = _mm_add_ps(p, _mm_mul_ps(_mm_mul_ps(constant(0.4955f), t), t));
    p = _mm_sub_ps(p, _mm_mul_ps(constant(0.649f), t));
    p = _mm_add_ps(p, constant(0.9988f));
    const __m128 xs = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(constant(kTwoPi), p), cc),
                                 _mm_mul_ps(constant(2.0f), lanes(&LadderSetUp::rate)));
    // Powers are built up one factor at a time, as the scalar products are evaluated from left to
    // right. Forming x4 as x2 times x2 could round differently.
    const __m128 x2 = _mm_mul_ps(xs, xs);
    const __m128 x3 = _mm_mul_ps(x2, xs);
    const __m128 x4 = _mm_mul_ps(x3, xs);
    const __m128 x5 = _mm_mul_ps(x4, xs);
    __m128 u = _mm_sub_ps(xs, _mm_div_ps(x2, constant(2.0f)));
    u = _mm_add_ps(u, _mm_div_ps(x3, constant(6.0f)));
    u = _mm_sub_ps(u, _mm_div_ps(x4, constant(24.0f)));
    u = _mm_add_ps(u, _mm_div_ps(x5, constant(120.0f)));

    alignas(16) float coefficients[4];
    alignas(16) float limits[4];
    _mm_store_ps(coefficients, u);
    _mm_store_ps(limits, limit);
    for (int l = 0; l < 4; ++l)
    {
        s[l].coefficient = coefficients[l];
        s[l].limit = limits[l];
    }
}
#endif

// The ladder's block from its coefficient and limit: ramps from the last block's values.
void CompleteLadderJob(FilterLadderJob& job, const LadderSetUp& s)
{
    // Must run exactly once per prepared ladder job, after its coefficient and limit are known,
    // since it both reads and advances the instance's ramp state.
    FilterInstance& f = *job.filter;
    // With the old values set to the new ones, all three steps come out as zero and the first
    // block runs on constant values.
    if (f.firstBlock != 0)
    {
        f.coefficient = s.coefficient;
        f.limit = s.limit;
        f.ladderResonance = f.resonance;
    }
    // The block starts at the previous target and moves by 1/kBlock of the difference per sample,
    // so the new target itself is first used by the next block's first sample.
    job.block.coefficient = f.coefficient;
    job.block.coefficientStep = (s.coefficient - f.coefficient) / static_cast<float>(kBlock);
    job.block.limit = f.limit;
    job.block.limitStep = (s.limit - f.limit) / static_cast<float>(kBlock);
    job.block.resonance = f.ladderResonance;
    job.block.resonanceStep = (f.resonance - f.ladderResonance) / static_cast<float>(kBlock);
    // Stores the exact targets, not the values summed up sample by sample, so rounding in the
    // ramps does not build up over blocks.
    f.coefficient = s.coefficient;
    f.limit = s.limit;
    f.ladderResonance = f.resonance;
    // PrepareFront leaves this flag set on its ladder path, because the test above still needs it.
    f.firstBlock = 0;
}

// Process up to the ladder's coefficient: all of the block for the other circuits and after
// an error (then false); for a ladder the job without its ramps, and what they come from.
bool PrepareFront(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                  const std::int32_t* inputCounts, FilterLadderJob& job, LadderSetUp& setUp, DriftSineMemo& sine)
{
    FilterInstance& f = AsFilter(instance);
    auto& r = *reinterpret_cast<FilterRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    SignalBuffer* output = f.output;
    // Without an output the error is noted on the owner and the filter's state stays as it was.
    if (output == nullptr)
    {
        owner->moduleError = -1;
        return false;
    }
    const float fs = static_cast<float>(owner->sampleRate);
    const float period = owner->samplePeriod;

    // 1. Control inputs, base resonance and the smoothed cutoff.
    output->offset = 0.0f;
    float control[3] = {0.0f, 0.0f, 0.0f};
    // Inputs 1 to 3 land in control[0] to control[2]: cutoff modulation, resonance and level.
    GatherLaneZero(instance, connections, buffers, inputCounts, 1, 3, control);
    // An unconnected level input means full level. Leaving it at zero would silence the filter.
    const float levelInput = IsInputConnected(inputCounts, 3) ? control[2] : 1.0f;
    const AudioInput in = ReadAudioInput(connections, buffers, inputCounts, 0);
    // The silent block lets the loops read x without a test per sample. in.samples stays null,
    // which is how the excitation below tells that no audio is connected.
    const float* x = in.samples != nullptr ? in.samples : owner->silentBlock.data;

    const int mode = EffectiveMode(r);
    const Circuit circuit = CircuitOf(r.type);
    const Tuning tuning = TuningOf(r.type, mode);
    const float r0 = BaseResonance(r, mode);
    float target = FilterModule::GetCutoffCurve(r);
    if (r.type == 1)
        target *= r.trim;
    // One step per block: from 1000 Hz towards 2000 Hz the first block gets to about 1040 Hz.
    f.cutoff += (target - f.cutoff) * kCutoffSmoothing;

    // 2. Drift by voice, by instance and slowly over time.
    const ProgramHeaderRecord* part = FindPartProgramHeader(owner, r.header.part);
    // A part without a header gets no drift and no character, which leaves just the small fixed
    // sine and noise in y.
    const float driftAmount = part != nullptr ? part->drift : 0.0f;
    const float characterAmount = part != nullptr ? part->character : 0.0f;
    const int voice = ModuleStateBits::OwnerVoice(instance->state);
    // A fixed detune per voice. Multiplying by 7 scatters neighbours across the range: voices 0,
    // 1, 2 and 3 give -16, -9, -2 and 5.
    const float n = static_cast<float>((voice * 7) % 32 - 16) * 0.0145625f * driftAmount;
    const float o = 3.5f * characterAmount;
    // The same idea per module instance, with whole steps from -2 to 2: instances 0 to 4 give -2,
    // 0, 2, -1 and 1.
    const float semitones = static_cast<float>((r.header.instance * 7) % 5 - 2) * 0.026663998f * o + n;
    f.random = NextRandom(f.random);
    f.driftPhase += kTwoPi * kDriftRate * period;
    // One subtraction is enough, as the phase grows by far less than a full turn per call.
    if (f.driftPhase >= kTwoPi)
        f.driftPhase -= kTwoPi;
    // The scaled random word lies within about 4 either way. With no character its weight is 0.01,
    // so y stays within 0.05 + 0.04 = 0.09.
    const float y = 0.05f * sine.Of(f.driftPhase) +
                    (0.06f * o + 0.01f) * static_cast<float>(static_cast<std::int32_t>(f.random)) * 1.8626451e-9f;
    // The drift is added to the smoothed cutoff itself, so it carries over into later blocks while
    // the smoothing above keeps pulling it back towards the target.
    f.cutoff = FlushDenormal(f.cutoff + y * tuning.driftCutoff);

    // 3. Fast cutoff and modulation.
    if (f.firstBlock != 0)
    {
        // A new voice takes cutoff and modulation at once, so a note begins at its modulated
        // cutoff instead of sliding to it.
        f.fastCutoff = f.cutoff;
        f.modulation = control[0];
    }
    else
    {
        // Leaves 4% of the gap after one block and 0.16% after two, so changes are softened
        // without lagging audibly behind the slower smoothed cutoff.
        f.fastCutoff -= (f.fastCutoff - f.cutoff) * 0.96f;
        f.modulation -= (f.modulation - control[0]) * 0.95f;
    }
    // The modulation and the fixed detunes scale the cutoff as a ratio, while the drift phase
    // shifts it by at most 0.2 x 2 pi, about 1.26 Hz.
    const float c = f.cutoffRatio.Ratio(192.0f * f.modulation + semitones) * f.fastCutoff + 0.2f * f.driftPhase;

    // 4. Resonance and the self-excitation of an unconnected filter.
    const float d = SafeClamp(4.0f * control[1] + r0 + y * tuning.driftResonance, 0.001f, tuning.ceiling);
    // Reaches about 94% of the way to d in one block. The four-stage circuit goes on towards d
    // sample by sample from here.
    f.resonance = FlushDenormal(f.resonance - (f.resonance - d) * kResonanceSmoothing);
    // Zero as soon as audio is connected. Otherwise it grows with resonance and shrinks with
    // cutoff: resonance 2 at 1000 Hz gives 40. The lower clamp keeps the divisor away from zero.
    const float excitation = (in.samples == nullptr ? 1.0f : 0.0f) * f.resonance * 20000.0f / SafeClamp(c, 1.0f, 1e6f);

    // 5.
    r.word17 = r.type != 0 ? 1 : 0;
    // Writes the mode that type 3 is forced to back into the record, once per voice, so the record
    // agrees with what is heard.
    if (r.type == 3 && f.firstBlock != 0)
        r.mode = 1;

    float* out = output->data;
    // The high-pass rows are powers of (1 - stage): 1, -2, 1 sums to zero, so a constant level
    // that passes the stages unchanged cancels at the output.
    const float* taps = kTaps[TapTable(r, mode)];
    const float gain = OutputGain(r.type);

    // Tested before the circuit, so this mode runs the same two sections whatever the type.
    if (mode == kFilterDualBandMode)
    {
        // 6. Two second-order sections (the table tanh stands in for the tangent).
        const float q = 25.0f * f.resonance + 1.2f;
        // The offset moves the first section against the second: 0.5 leaves both on c, 0 raises
        // the first by 30% and 1 lowers it by 30%.
        const float c2 = SafeClamp(c * (1.0f + 0.6f * (0.5f - r.offset)), 20.0f, 17000.0f);
        const float k1 = FastTanh(kPi * c2 * period);
        const float l1 = k1 / q;
        // Every coefficient of the section is divided by n1, which is why the recursion below has
        // no divisor. The second section does the same with n2.
        const float n1 = 1.0f + 80.0f * l1 + k1 * k1;
        const float a1 = (1.0f + l1 + k1 * k1) / n1;
        const float b1 = 2.0f * (k1 * k1 - 1.0f) / n1;
        const float c1 = (1.0f - l1 + k1 * k1) / n1;
        const float e1 = (1.0f - 80.0f * l1 - k1 * k1) / n1;
        const float k2 = FastTanh(kPi * SafeClamp(c, 20.0f, 17000.0f) * period);
        const float l2 = k2 / q;
        const float n2 = 1.0f + l2 + k2 * k2;
        const float a2 = (1.0f + 0.5f * k2 + k2 * k2) / n2;
        const float b2 = 2.0f * (k2 * k2 - 1.0f) / n2;
        const float c2n = (1.0f - 0.5f * k2 - k2 * k2) / n2;
        const float e2 = (1.0f - l2 + k2 * k2) / n2;
        // The states in locals while the block runs: the output block could alias them.
        float s1[4] = {f.section[0][0], f.section[0][1], f.section[0][2], f.section[0][3]};
        // Both arrays hold the last two inputs, then the last two outputs. The second section's
        // inputs are the first one's outputs.
        float s2[4] = {f.section[1][0], f.section[1][1], f.section[1][2], f.section[1][3]};
        for (int i = 0; i < kBlock; ++i)
        {
            const float v = a1 * x[i] + b1 * s1[0] + c1 * s1[1] - b1 * s1[2] - e1 * s1[3];
            // The older entry is moved before the newer one is overwritten; the other order would
            // store the same sample twice.
            s1[1] = s1[0];
            s1[0] = x[i];
            s1[3] = s1[2];
            s1[2] = v;
            const float w = a2 * v + b2 * s2[0] + c2n * s2[1] - b2 * s2[2] - e2 * s2[3];
            s2[1] = s2[0];
            s2[0] = v;
            s2[3] = s2[2];
            s2[2] = w;
            out[i] = w;
        }
        for (int k = 0; k < 4; ++k)
        {
            f.section[0][k] = FlushDenormal(s1[k]);
            f.section[1][k] = FlushDenormal(s2[k]);
        }
        // A cutoff that jumps from block to block (stepped or noisy modulation) pumps the
        // sections up without bound, and a NaN at the input stays in them: sections past any
        // level a signal reaches (or not numbers) start again at rest, their block silent.
        bool bounded = true;
        // Looking at the output histories suffices, because a NaN or runaway value circulates
        // through the feedback terms. A comparison with NaN is false, so NaN fails the test as
        // well.
        for (int k = 2; k < 4; ++k)
            bounded = bounded && std::fabs(s1[k]) < kDualBandBound && std::fabs(s2[k]) < kDualBandBound;
        if (!bounded)
        {
            // Both sections are cleared together: a bad value left in one would spread to the
            // other in the next block.
            for (auto& section : f.section)
                std::fill(std::begin(section), std::end(section), 0.0f);
            std::memset(out, 0, sizeof(float) * kBlock);
        }
    }
    else if (circuit == Circuit::FourStage)
    {
        // 7. Four stages behind the input saturator.
        const float cc = SafeClamp(c, 5.0f, 13000.0f);
        const float w = kTwoPi * cc * period;
        // A polynomial in the angular cutoff for the stage coefficient. At 1000 Hz and 48 kHz w is
        // about 0.131 and a about 0.122.
        const float a = 0.9892f * w - 0.4342f * w * w + 0.1381f * w * w * w - 0.0202f * w * w * w * w;
        // Feedback weakens as the cutoff rises, from about 1.8 at the bottom of the range to about
        // 1.07 at 13000 Hz.
        const float kf = 1.8000001f - 5.6250006e-5f * cc;
        if (f.firstBlock != 0)
            f.coefficient = a;
        // On the first block the coefficient already equals a, so the step is zero.
        const float step = (a - f.coefficient) / static_cast<float>(kBlock);
        float coefficient = f.coefficient;
        const float levelTarget = 2.8f * levelInput;
        if (f.firstBlock != 0)
            f.level = levelTarget;
        // Drift noise fed into the saturator gives a resonant filter with no audio connected
        // something to start oscillating from.
        const float drive = 0.005f * y * excitation;
        float rs = f.resonance;
        float level = f.level;
        float stage[4] = {f.stage[0], f.stage[1], f.stage[2], f.stage[3]};
        float stageInput[4] = {f.stageInput[0], f.stageInput[1], f.stageInput[2], f.stageInput[3]};
        for (int i = 0; i < kBlock; ++i)
        {
            rs += (d - rs) * 0.05f;
            // The feedback is the fourth stage as the previous sample left it. Taking it inside
            // the saturator bounds what enters the stages, however high the resonance.
            const float g0 = FastTanh(gain * x[i] + drive - rs * stage[3] * kf);
            // s += (0.7692308 in + 0.23076923 previous in - s) a, arranged so that only one
            // multiply and one add wait for the stage before.
            const float now = 0.7692308f * coefficient;
            const float before = 0.23076923f * coefficient;
            const float keep = 1.0f - coefficient;
            float input = g0;
            for (int k = 0; k < 4; ++k)
            {
                // Must read the stored input before the next line replaces it. The two input
                // weights add up to 1, so a constant input passes a stage at its own level.
                const float rest = stage[k] * keep + stageInput[k] * before;
                stageInput[k] = input;
                stage[k] = input * now + rest;
                input = stage[k];
            }
            const float y0 =
                taps[0] * g0 + taps[1] * stage[0] + taps[2] * stage[1] + taps[3] * stage[2] + taps[4] * stage[3];
            // The level closes 5% of its gap per sample, so a level input that changes once per
            // block does not produce a step in the output.
            level += (levelTarget - level) * 0.05f;
            out[i] = y0 * level;
            coefficient += step;
        }
        // Keeps the exact target instead of the ramped sum, like the ladder does.
        f.coefficient = a;
        f.resonance = rs;
        f.level = level;
        for (int k = 0; k < 4; ++k)
        {
            f.stage[k] = FlushDenormal(stage[k]);
            f.stageInput[k] = FlushDenormal(stageInput[k]);
        }
    }
    else
    {
        // 8. The ladder, two half-steps per sample.
        setUp.cutoff = SafeClamp(c, tuning.low, tuning.high);
        // The set-up is filled here but evaluated by the caller, which lets four filters'
        // coefficients be worked out in one go.
        setUp.k1 = tuning.k1;
        setUp.k2 = tuning.k2;
        setUp.k3 = tuning.k3;
        setUp.k4 = tuning.k4;
        setUp.b = tuning.b;
        setUp.lowCutoffLimit = r.type == 3 ? 1 : 0;
        setUp.period = period;
        setUp.rate = fs;
        FilterLadderBlock block;
        block.input = x;
        block.output = out;
        block.taps = taps;
        block.gain = gain;
        // The character raises the drive and pulls the output down to make up for some of it. A
        // character of 1 gives o = 3.5: drive 2.4, feedback 1.35 and level 0.825 times its normal
        // value.
        block.drive = 1.0f + 0.4f * o;
        block.excitation = 0.005f * y * excitation;
        block.feedbackDrive = 1.0f + 0.1f * o;
        block.level = tuning.q * (1.0f - 0.05f * o) * levelInput;
        job.block = block;
        // The job carries a copy of the stages. The instance keeps its old ones until Finish, so
        // the same filter must not be prepared twice in between.
        job.state = {{f.stage[0], f.stage[1], f.stage[2], f.stage[3]}, {f.fourthStage[0], f.fourthStage[1]}};
        job.filter = &f;
        return true;
    }

    // 9.
    f.firstBlock = 0;
    return false;
}

} // namespace

// On true the caller still has to run the ladder and then call Finish. On false nothing is left to
// do: the block was rendered, or there was no output to render to.
bool FilterModule::Prepare(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                           const std::int32_t* inputCounts, FilterLadderJob& job)
{
    LadderSetUp setUp;
    DriftSineMemo sine;
    if (!PrepareFront(instance, connections, buffers, inputCounts, job, setUp, sine))
        return false;
    LadderCoefficients(setUp);
    CompleteLadderJob(job, setUp);
    return true;
}

// Flushing here, once per block, keeps tiny leftovers of a decaying note from slowing later
// blocks. The ramp values were already saved when the job was completed.
void FilterModule::Finish(const FilterLadderJob& job)
{
    FilterInstance& f = *job.filter;
    for (int k = 0; k < 4; ++k)
        f.stage[k] = FlushDenormal(job.state.stage[k]);
    f.fourthStage[0] = FlushDenormal(job.state.fourth[0]);
    f.fourthStage[1] = FlushDenormal(job.state.fourth[1]);
}

// The single-filter path, which shares its front part and scalar ladder with the batched path.
void FilterModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                           const std::int32_t* inputCounts)
{
    FilterLadderJob job;
    if (!Prepare(instance, connections, buffers, inputCounts, job))
        return;
    RunFilterLadder(job.state, job.block);
    Finish(job);
}

namespace {

// 4 G jobs' ladders: G groups of four side by side in SIMD lanes (one after another where the
// target has no SSE2).
template <int G>
void RunFilterLadderGroups(FilterLadderJob* jobs);

#if defined(KELTO_EIGHT_LANES)
// 8 G jobs' ladders: G groups of eight, with AVX2.
template <int G>
KELTO_EIGHT_LANE_TARGET void RunFilterLadderGroups8(FilterLadderJob* jobs);
// The same where two-register permutes are chosen, with a saturator that waits less.
template <int G>
KELTO_TWO_TABLE_PERMUTE_TARGET void RunFilterLadderGroups8ByReduction(FilterLadderJob* jobs);
#endif

} // namespace

// Non-ladder filters are rendered as their call is reached, while ladders wait until a group is
// full or the calls run out. A ladder's output is therefore not ready when the next call is
// prepared, so calls in one batch must not read each other's outputs or repeat an instance.
void FilterModule::ProcessTogether(ModuleCall* calls, int count)
{
    // Ladders wait for their jobs in groups of eight, or sixteen with eight lanes to a
    // register; a rest of eight or four or more runs that many at once.
    constexpr int kMostWaiting = 16;
    const bool eightLanes = EightLaneVectors();
    // Must not exceed kMostWaiting, the size of the two arrays below.
    const int group = eightLanes ? 16 : 8;
    FilterLadderJob jobs[kMostWaiting];
    LadderSetUp setUps[kMostWaiting];
    // One memo for the whole batch, so filters with the same drift phase share one sine.
    DriftSineMemo sine;
    int waiting = 0;
    const auto runWaiting = [&] {
        // The waiting ladders' coefficients four at a time, then their ramps.
        int done = 0;
#if defined(__SSE2__)
        for (; done + 4 <= waiting; done += 4)
            LadderCoefficients4(setUps + done);
#endif
        for (; done < waiting; ++done)
            LadderCoefficients(setUps[done]);
        for (int n = 0; n < waiting; ++n)
            CompleteLadderJob(jobs[n], setUps[n]);
        // Counts the jobs already run. With eight lanes and 13 waiting, eight go first, then four,
        // and the last runs by itself.
        int alone = 0;
#if defined(KELTO_EIGHT_LANES)
        if (eightLanes)
        {
            const bool byReduction = TwoTablePermutes();
            if (waiting == 16)
            {
                if (byReduction)
                    RunFilterLadderGroups8ByReduction<2>(jobs);
                else
                    RunFilterLadderGroups8<2>(jobs);
                alone = 16;
            }
            else if (waiting >= 8)
            {
                if (byReduction)
                    RunFilterLadderGroups8ByReduction<1>(jobs);
                else
                    RunFilterLadderGroups8<1>(jobs);
                alone = 8;
            }
        }
#endif
        // Reached with eight left only when no eight-lane group has run; otherwise fewer than
        // eight remain and at most one group of four follows.
        if (waiting - alone == 8)
        {
            RunFilterLadderGroups<2>(jobs + alone);
            alone += 8;
        }
        else if (waiting - alone >= 4)
        {
            RunFilterLadderGroups<1>(jobs + alone);
            alone += 4;
        }
        for (; alone < waiting; ++alone)
            RunFilterLadder(jobs[alone].state, jobs[alone].block);
        // Comes after all the ladders have run, since it reads the states they leave in the jobs.
        for (int n = 0; n < waiting; ++n)
            Finish(jobs[n]);
        waiting = 0;
    };
    for (int n = 0; n < count; ++n)
    {
        ModuleCall& call = calls[n];
        // The job is written to the next free slot. When no ladder comes back the slot is not
        // counted and the next call uses it again.
        const bool ladder = RunWithOwnError(call, [&] {
            return PrepareFront(call.instance, call.connections, call.buffers, call.inputCounts, jobs[waiting],
                                setUps[waiting], sine);
        });
        if (!ladder)
            continue;
        if (++waiting == group)
            runWaiting();
    }
    // Runs the incomplete last group. With nothing waiting each of its loops does nothing.
    runWaiting();
}

// The ladder written out plainly, stage after stage, as a yardstick for the faster forms. Starting
// from rest with u = 0.1 and g1 = 1, the first half-step leaves 0.1, 0.01, 0.001 and 0.0001 in the
// stages.
void RunFilterLadderReference(FilterLadderState& state, const FilterLadderBlock& block)
{
    const float* taps = block.taps;
    float uNow = block.coefficient;
    float limitNow = block.limit;
    float rsNow = block.resonance;
    float s[4] = {state.stage[0], state.stage[1], state.stage[2], state.stage[3]};
    float fourth[2] = {state.fourth[0], state.fourth[1]};
    for (int i = 0; i < kBlock; ++i)
    {
        // The factor 0.5 turns the sum of two fourth-stage outputs into their mean. The feedback
        // is spread over two half-steps this way instead of following just the latest one.
        const float halfK = 0.5f * limitNow * rsNow * block.feedbackDrive;
        const float driven = block.gain * block.input[i] * block.drive + block.excitation;

        // s += (in - s) u as s (1 - u) + in u, and the feedback means split in two.
        const float keep = 1.0f - uNow;
        const float g1 = FastTanh((driven - halfK * fourth[0]) - halfK * fourth[1]);
        s[0] = s[0] * keep + g1 * uNow;
        s[1] = s[1] * keep + s[0] * uNow;
        s[2] = s[2] * keep + s[1] * uNow;
        s[3] = s[3] * keep + s[2] * uNow;
        const float first[4] = {s[0], s[1], s[2], s[3]};

        // Moves the pair along by one half-step: the newer old output and the one just computed.
        // fourth must therefore not be updated until after this line.
        const float g2 = FastTanh((driven - halfK * fourth[1]) - halfK * first[3]);
        s[0] = s[0] * keep + g2 * uNow;
        s[1] = s[1] * keep + s[0] * uNow;
        s[2] = s[2] * keep + s[1] * uNow;
        s[3] = s[3] * keep + s[2] * uNow;
        fourth[0] = first[3];
        fourth[1] = s[3];

        // Taps are applied to the sum of both half-steps, not to their mean, so the level has to
        // be chosen with that doubling in mind.
        block.output[i] = block.level * (taps[0] * (g1 + g2) + taps[1] * (first[0] + s[0]) + taps[2] * (first[1] + s[1]) +
                                         taps[3] * (first[2] + s[2]) + taps[4] * (first[3] + s[3]));
        // The ramps advance after the output is formed, so the first sample uses the block's
        // starting values.
        uNow += block.coefficientStep;
        limitNow += block.limitStep;
        rsNow += block.resonanceStep;
    }
    for (int k = 0; k < 4; ++k)
        state.stage[k] = s[k];
    state.fourth[0] = fourth[0];
    state.fourth[1] = fourth[1];
}

namespace {

// One half-step: the stages' shares of their old values (which do not wait on the
// saturator), then the saturator's output g times u, u^2, u^3, u^4 added to them.
inline void HalfStep(float (&s)[4], float g, float keep, const float (&powers)[4])
{
    // Gives the same result as updating the stages in turn, apart from rounding. With u = 0.1, g =
    // 1 and old stages 0.1 and 0.01, a1 is 0.009 + 0.009 = 0.018, and adding 0.01 gives 0.028,
    // just as 0.01 x 0.9 + 0.19 x 0.1 does.
    const float a0 = s[0] * keep;
    const float a1 = s[1] * keep + a0 * powers[0];
    const float a2 = s[2] * keep + a1 * powers[0];
    const float a3 = s[3] * keep + a2 * powers[0];
    s[0] = a0 + g * powers[0];
    s[1] = a1 + g * powers[1];
    s[2] = a2 + g * powers[2];
    s[3] = a3 + g * powers[3];
}

} // namespace

// The form used for single filters and leftovers. The vector versions repeat its operations in the
// same order, so a change here has to be made in the four-lane and eight-lane code too, or a voice
// would sound different depending on how it was grouped.
void RunFilterLadder(FilterLadderState& state, const FilterLadderBlock& block)
{
    const float* taps = block.taps;
    float uNow = block.coefficient;
    float limitNow = block.limit;
    float rsNow = block.resonance;
    float s[4] = {state.stage[0], state.stage[1], state.stage[2], state.stage[3]};
    float fourth[2] = {state.fourth[0], state.fourth[1]};
    for (int i = 0; i < kBlock; ++i)
    {
        const float halfK = 0.5f * limitNow * rsNow * block.feedbackDrive;
        const float driven = block.gain * block.input[i] * block.drive + block.excitation;
        const float keep = 1.0f - uNow;
        const float u2 = uNow * uNow;
        const float powers[4] = {uNow, u2, u2 * uNow, u2 * u2};

        const float g1 = FastTanh((driven - halfK * fourth[0]) - halfK * fourth[1]);
        HalfStep(s, g1, keep, powers);
        // Copied because the second half-step overwrites s, while the second feedback and the
        // output still need these values.
        const float first[4] = {s[0], s[1], s[2], s[3]};
        const float g2 = FastTanh((driven - halfK * fourth[1]) - halfK * first[3]);
        HalfStep(s, g2, keep, powers);
        fourth[0] = first[3];
        fourth[1] = s[3];

        block.output[i] = block.level * (taps[0] * (g1 + g2) + taps[1] * (first[0] + s[0]) + taps[2] * (first[1] + s[1]) +
                                         taps[3] * (first[2] + s[2]) + taps[4] * (first[3] + s[3]));
        uNow += block.coefficientStep;
        limitNow += block.limitStep;
        rsNow += block.resonanceStep;
    }
    for (int k = 0; k < 4; ++k)
        state.stage[k] = s[k];
    state.fourth[0] = fourth[0];
    state.fourth[1] = fourth[1];
}

#if defined(__SSE2__)

namespace {

// Lane l of group g holds job 4 g + l; the groups' chains are independent, so with two of
// them neither waits as long on its own saturators.
template <int G>
void RunFilterLadderGroups(FilterLadderJob* jobs)
{
    // Holds each quantity for four jobs side by side. Taps are per lane as well, so filters of
    // different modes and types can share a group.
    struct Group
    {
        __m128 coefficientStep, limitStep, resonanceStep, feedbackDrive, gain, drive, excitation, level;
        __m128 taps[5];
        __m128 uNow, limitNow, rsNow;
        __m128 s[4];
        __m128 fourth[2];
    };
    Group groups[G];
    for (int gi = 0; gi < G; ++gi)
    {
        FilterLadderJob* const group = jobs + 4 * gi;
        Group& g = groups[gi];
        // Calls the getter once per lane, job 0 in the lowest. The write-back at the end relies on
        // the same order.
        auto lanes = [&](auto get) { return _mm_setr_ps(get(0), get(1), get(2), get(3)); };
        g.coefficientStep = lanes([&](int l) { return group[l].block.coefficientStep; });
        g.limitStep = lanes([&](int l) { return group[l].block.limitStep; });
        g.resonanceStep = lanes([&](int l) { return group[l].block.resonanceStep; });
        g.feedbackDrive = lanes([&](int l) { return group[l].block.feedbackDrive; });
        g.gain = lanes([&](int l) { return group[l].block.gain; });
        g.drive = lanes([&](int l) { return group[l].block.drive; });
        g.excitation = lanes([&](int l) { return group[l].block.excitation; });
        g.level = lanes([&](int l) { return group[l].block.level; });
        for (int t = 0; t < 5; ++t)
            g.taps[t] = lanes([&](int l) { return group[l].block.taps[t]; });
        g.uNow = lanes([&](int l) { return group[l].block.coefficient; });
        g.limitNow = lanes([&](int l) { return group[l].block.limit; });
        g.rsNow = lanes([&](int l) { return group[l].block.resonance; });
        for (int k = 0; k < 4; ++k)
            g.s[k] = lanes([&](int l) { return group[l].state.stage[k]; });
        for (int k = 0; k < 2; ++k)
            g.fourth[k] = lanes([&](int l) { return group[l].state.fourth[k]; });
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);

    // The scalar form's operations in its order, lane by lane.
    const auto halfStep = [](__m128 (&s)[4], __m128 g, __m128 keep, const __m128 (&powers)[4]) {
        const __m128 a0 = _mm_mul_ps(s[0], keep);
        const __m128 a1 = _mm_add_ps(_mm_mul_ps(s[1], keep), _mm_mul_ps(a0, powers[0]));
        const __m128 a2 = _mm_add_ps(_mm_mul_ps(s[2], keep), _mm_mul_ps(a1, powers[0]));
        const __m128 a3 = _mm_add_ps(_mm_mul_ps(s[3], keep), _mm_mul_ps(a2, powers[0]));
        s[0] = _mm_add_ps(a0, _mm_mul_ps(g, powers[0]));
        s[1] = _mm_add_ps(a1, _mm_mul_ps(g, powers[1]));
        s[2] = _mm_add_ps(a2, _mm_mul_ps(g, powers[2]));
        s[3] = _mm_add_ps(a3, _mm_mul_ps(g, powers[3]));
    };

    // Steps by four samples, so the block length must be a multiple of four.
    for (int i = 0; i < kBlock; i += 4)
    {
        // Four samples of each lane's input, turned into four samples of four lanes.
        __m128 x[G][4];
        __m128 out[G][4];
        for (int gi = 0; gi < G; ++gi)
        {
            // Loaded unaligned, so the input buffers need no particular alignment; the stores
            // below do the same for the outputs.
            for (int l = 0; l < 4; ++l)
                x[gi][l] = _mm_loadu_ps(jobs[4 * gi + l].block.input + i);
            _MM_TRANSPOSE4_PS(x[gi][0], x[gi][1], x[gi][2], x[gi][3]);
        }
        // The groups take turns within each sample instead of running one whole block after
        // another, so the processor can overlap their independent chains.
        for (int j = 0; j < 4; ++j)
            for (int gi = 0; gi < G; ++gi)
            {
                Group& g = groups[gi];
                const __m128 halfK = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, g.limitNow), g.rsNow), g.feedbackDrive);
                const __m128 driven = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(g.gain, x[gi][j]), g.drive), g.excitation);
                const __m128 keep = _mm_sub_ps(one, g.uNow);
                const __m128 u2 = _mm_mul_ps(g.uNow, g.uNow);
                const __m128 powers[4] = {g.uNow, u2, _mm_mul_ps(u2, g.uNow), _mm_mul_ps(u2, u2)};

                const __m128 g1 = FastTanh4(
                    _mm_sub_ps(_mm_sub_ps(driven, _mm_mul_ps(halfK, g.fourth[0])), _mm_mul_ps(halfK, g.fourth[1])));
                halfStep(g.s, g1, keep, powers);
                const __m128 first[4] = {g.s[0], g.s[1], g.s[2], g.s[3]};
                const __m128 g2 = FastTanh4(
                    _mm_sub_ps(_mm_sub_ps(driven, _mm_mul_ps(halfK, g.fourth[1])), _mm_mul_ps(halfK, first[3])));
                halfStep(g.s, g2, keep, powers);
                g.fourth[0] = first[3];
                g.fourth[1] = g.s[3];

                __m128 sum = _mm_mul_ps(g.taps[0], _mm_add_ps(g1, g2));
                for (int k = 0; k < 4; ++k)
                    sum = _mm_add_ps(sum, _mm_mul_ps(g.taps[k + 1], _mm_add_ps(first[k], g.s[k])));
                out[gi][j] = _mm_mul_ps(g.level, sum);
                g.uNow = _mm_add_ps(g.uNow, g.coefficientStep);
                g.limitNow = _mm_add_ps(g.limitNow, g.limitStep);
                g.rsNow = _mm_add_ps(g.rsNow, g.resonanceStep);
            }
        for (int gi = 0; gi < G; ++gi)
        {
            // Back from four samples of four lanes to one register per job, the reverse of the
            // input step.
            _MM_TRANSPOSE4_PS(out[gi][0], out[gi][1], out[gi][2], out[gi][3]);
            for (int l = 0; l < 4; ++l)
                _mm_storeu_ps(jobs[4 * gi + l].block.output + i, out[gi][l]);
        }
    }

    alignas(16) float values[4];
    for (int gi = 0; gi < G; ++gi)
    {
        // Only the jobs' states are updated here. Finish still has to flush them and move them to
        // the instances.
        FilterLadderJob* const group = jobs + 4 * gi;
        for (int k = 0; k < 4; ++k)
        {
            _mm_store_ps(values, groups[gi].s[k]);
            for (int l = 0; l < 4; ++l)
                group[l].state.stage[k] = values[l];
        }
        for (int k = 0; k < 2; ++k)
        {
            _mm_store_ps(values, groups[gi].fourth[k]);
            for (int l = 0; l < 4; ++l)
                group[l].state.fourth[k] = values[l];
        }
    }
}

#if defined(KELTO_EIGHT_LANES)

// The same with eight jobs to a register: lane l of group g holds job 8 g + l.
struct EightVoiceGroup
{
    // Matches the four-lane Group field by field; a value added to one is needed in the other.
    __m256 coefficientStep, limitStep, resonanceStep, feedbackDrive, gain, drive, excitation, level;
    __m256 taps[5];
    __m256 uNow, limitNow, rsNow;
    __m256 s[4];
    __m256 fourth[2];
};

KELTO_EIGHT_LANE_TARGET inline __m256 EightLanesOf(const FilterLadderJob* group, float FilterLadderBlock::*field)
{
    return _mm256_setr_ps(group[0].block.*field, group[1].block.*field, group[2].block.*field, group[3].block.*field,
                          group[4].block.*field, group[5].block.*field, group[6].block.*field, group[7].block.*field);
}

// For elements of the taps, stage and fourth arrays, which a pointer to member cannot name one by
// one.
KELTO_EIGHT_LANE_TARGET inline __m256 EightLanesOf(const float* const (&values)[8])
{
    return _mm256_setr_ps(*values[0], *values[1], *values[2], *values[3], *values[4], *values[5], *values[6],
                          *values[7]);
}

KELTO_EIGHT_LANE_TARGET inline void HalfStep8(__m256 (&s)[4], __m256 g, __m256 keep, const __m256 (&powers)[4])
{
    // Multiplies and adds are kept apart, as in the scalar form. A fused instruction would skip a
    // rounding and give slightly different stages.
    const __m256 a0 = _mm256_mul_ps(s[0], keep);
    const __m256 a1 = _mm256_add_ps(_mm256_mul_ps(s[1], keep), _mm256_mul_ps(a0, powers[0]));
    const __m256 a2 = _mm256_add_ps(_mm256_mul_ps(s[2], keep), _mm256_mul_ps(a1, powers[0]));
    const __m256 a3 = _mm256_add_ps(_mm256_mul_ps(s[3], keep), _mm256_mul_ps(a2, powers[0]));
    s[0] = _mm256_add_ps(a0, _mm256_mul_ps(g, powers[0]));
    s[1] = _mm256_add_ps(a1, _mm256_mul_ps(g, powers[1]));
    s[2] = _mm256_add_ps(a2, _mm256_mul_ps(g, powers[2]));
    s[3] = _mm256_add_ps(a3, _mm256_mul_ps(g, powers[3]));
}

// The saturators of the eight-lane groups: FastTanh8, or FastTanhByReduction8 where two-register
// permutes are chosen. The same values to the bit.
struct TableSaturator8
{
    KELTO_EIGHT_LANE_TARGET static __m256 Apply(__m256 x) { return FastTanh8(x); }
};

// Its target differs from the table version's, so it may only be called where TwoTablePermutes has
// said yes, as ProcessTogether does.
struct ReducingSaturator8
{
    KELTO_TWO_TABLE_PERMUTE_TARGET static __m256 Apply(__m256 x) { return FastTanhByReduction8(x); }
};

// The eight-lane groups' block with the given saturator, inlined into a caller built for it.
template <int G, class Saturator>
[[gnu::always_inline]] KELTO_EIGHT_LANE_TARGET inline void RenderFilterLadderGroups8(FilterLadderJob* jobs)
{
    EightVoiceGroup groups[G];
    for (int gi = 0; gi < G; ++gi)
    {
        FilterLadderJob* const group = jobs + 8 * gi;
        EightVoiceGroup& g = groups[gi];
        g.coefficientStep = EightLanesOf(group, &FilterLadderBlock::coefficientStep);
        g.limitStep = EightLanesOf(group, &FilterLadderBlock::limitStep);
        g.resonanceStep = EightLanesOf(group, &FilterLadderBlock::resonanceStep);
        g.feedbackDrive = EightLanesOf(group, &FilterLadderBlock::feedbackDrive);
        g.gain = EightLanesOf(group, &FilterLadderBlock::gain);
        g.drive = EightLanesOf(group, &FilterLadderBlock::drive);
        g.excitation = EightLanesOf(group, &FilterLadderBlock::excitation);
        g.level = EightLanesOf(group, &FilterLadderBlock::level);
        g.uNow = EightLanesOf(group, &FilterLadderBlock::coefficient);
        g.limitNow = EightLanesOf(group, &FilterLadderBlock::limit);
        g.rsNow = EightLanesOf(group, &FilterLadderBlock::resonance);
        for (int t = 0; t < 5; ++t)
        {
            // Points at tap t of eight jobs. The pointed-to values are copied into the register at
            // once, so the pointers are not kept.
            const float* const values[8] = {group[0].block.taps + t, group[1].block.taps + t, group[2].block.taps + t,
                                            group[3].block.taps + t, group[4].block.taps + t, group[5].block.taps + t,
                                            group[6].block.taps + t, group[7].block.taps + t};
            g.taps[t] = EightLanesOf(values);
        }
        for (int k = 0; k < 4; ++k)
        {
            const float* const values[8] = {group[0].state.stage + k, group[1].state.stage + k, group[2].state.stage + k,
                                            group[3].state.stage + k, group[4].state.stage + k, group[5].state.stage + k,
                                            group[6].state.stage + k, group[7].state.stage + k};
            g.s[k] = EightLanesOf(values);
        }
        for (int k = 0; k < 2; ++k)
        {
            const float* const values[8] = {group[0].state.fourth + k, group[1].state.fourth + k,
                                            group[2].state.fourth + k, group[3].state.fourth + k,
                                            group[4].state.fourth + k, group[5].state.fourth + k,
                                            group[6].state.fourth + k, group[7].state.fourth + k};
            g.fourth[k] = EightLanesOf(values);
        }
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);

    // The buffer pointers are collected once, in lane order, because the transposing loads and
    // stores take eight of them together.
    const float* inputs[G][8];
    float* outputs[G][8];
    for (int gi = 0; gi < G; ++gi)
        for (int l = 0; l < 8; ++l)
        {
            inputs[gi][l] = jobs[8 * gi + l].block.input;
            outputs[gi][l] = jobs[8 * gi + l].block.output;
        }
    // The loop below steps by eight, so any other length would read and write beyond the end of
    // the buffers.
    static_assert(kBlock % 8 == 0);
    for (int i = 0; i < kBlock; i += 8)
    {
        // Eight samples of each lane's input, turned into eight samples of eight lanes (fewer
        // shuffles a sample than four at a time).
        __m256 x[G][8];
        __m256 out[G][8];
        for (int gi = 0; gi < G; ++gi)
            LoadTransposed8(inputs[gi], i, x[gi]);
        for (int j = 0; j < 8; ++j)
        {
            // Each group's saturators with their own choice of table rows: a quiet group reads
            // the first row however loud the other, and neither waits on the other's choice.
            __m256 halfK[G];
            __m256 driven[G];
            __m256 keep[G];
            __m256 powers[G][4];
            __m256 g1[G];
            // The sample is split into passes over the groups: first the saturator arguments, then
            // the saturators, then the stages. g1 holds the argument until the next pass replaces
            // it with the result.
            for (int gi = 0; gi < G; ++gi)
            {
                EightVoiceGroup& g = groups[gi];
                halfK[gi] = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(half, g.limitNow), g.rsNow), g.feedbackDrive);
                driven[gi] = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(g.gain, x[gi][j]), g.drive), g.excitation);
                keep[gi] = _mm256_sub_ps(one, g.uNow);
                const __m256 u2 = _mm256_mul_ps(g.uNow, g.uNow);
                powers[gi][0] = g.uNow;
                powers[gi][1] = u2;
                powers[gi][2] = _mm256_mul_ps(u2, g.uNow);
                powers[gi][3] = _mm256_mul_ps(u2, u2);
                g1[gi] = _mm256_sub_ps(_mm256_sub_ps(driven[gi], _mm256_mul_ps(halfK[gi], g.fourth[0])),
                                       _mm256_mul_ps(halfK[gi], g.fourth[1]));
            }
            for (int gi = 0; gi < G; ++gi)
                g1[gi] = Saturator::Apply(g1[gi]);
            __m256 first[G][4];
            __m256 g2[G];
            // The second argument needs the fourth stage after the first half-step, so it can only
            // be formed once HalfStep8 has run.
            for (int gi = 0; gi < G; ++gi)
            {
                EightVoiceGroup& g = groups[gi];
                HalfStep8(g.s, g1[gi], keep[gi], powers[gi]);
                for (int k = 0; k < 4; ++k)
                    first[gi][k] = g.s[k];
                g2[gi] = _mm256_sub_ps(_mm256_sub_ps(driven[gi], _mm256_mul_ps(halfK[gi], g.fourth[1])),
                                       _mm256_mul_ps(halfK[gi], first[gi][3]));
            }
            for (int gi = 0; gi < G; ++gi)
                g2[gi] = Saturator::Apply(g2[gi]);
            for (int gi = 0; gi < G; ++gi)
            {
                EightVoiceGroup& g = groups[gi];
                HalfStep8(g.s, g2[gi], keep[gi], powers[gi]);
                // Delayed until here because the second argument above still read the old
                // fourth[1].
                g.fourth[0] = first[gi][3];
                g.fourth[1] = g.s[3];

                __m256 sum = _mm256_mul_ps(g.taps[0], _mm256_add_ps(g1[gi], g2[gi]));
                for (int k = 0; k < 4; ++k)
                    sum = _mm256_add_ps(sum, _mm256_mul_ps(g.taps[k + 1], _mm256_add_ps(first[gi][k], g.s[k])));
                out[gi][j] = _mm256_mul_ps(g.level, sum);
                g.uNow = _mm256_add_ps(g.uNow, g.coefficientStep);
                g.limitNow = _mm256_add_ps(g.limitNow, g.limitStep);
                g.rsNow = _mm256_add_ps(g.rsNow, g.resonanceStep);
            }
        }
        for (int gi = 0; gi < G; ++gi)
            StoreTransposed8(out[gi], outputs[gi], i);
    }

    // The alignment is required: the store used below faults on an address that is not a multiple
    // of 32.
    alignas(32) float values[8];
    for (int gi = 0; gi < G; ++gi)
    {
        FilterLadderJob* const group = jobs + 8 * gi;
        for (int k = 0; k < 4; ++k)
        {
            _mm256_store_ps(values, groups[gi].s[k]);
            for (int l = 0; l < 8; ++l)
                group[l].state.stage[k] = values[l];
        }
        for (int k = 0; k < 2; ++k)
        {
            _mm256_store_ps(values, groups[gi].fourth[k]);
            for (int l = 0; l < 8; ++l)
                group[l].state.fourth[k] = values[l];
        }
    }
}

template <int G>
KELTO_EIGHT_LANE_TARGET void RunFilterLadderGroups8(FilterLadderJob* jobs)
{
    // The wrapper fixes the saturator and brings the target attribute under which the inlined body
    // is compiled.
    RenderFilterLadderGroups8<G, TableSaturator8>(jobs);
}

template <int G>
KELTO_TWO_TABLE_PERMUTE_TARGET void RunFilterLadderGroups8ByReduction(FilterLadderJob* jobs)
{
    RenderFilterLadderGroups8<G, ReducingSaturator8>(jobs);
}

#endif

} // namespace

#else

namespace {

template <int G>
void RunFilterLadderGroups(FilterLadderJob* jobs)
{
    // Takes the same 4 G jobs in order, so ProcessTogether can group its ladders the same way
    // without SSE2.
    for (int n = 0; n < 4 * G; ++n)
        RunFilterLadder(jobs[n].state, jobs[n].block);
}

} // namespace

#endif

void FilterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyFilterParameter(stored, parameter, report, *static_cast<FilterRecord*>(record));
}

void FilterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<FilterRecord*>(record);
    r.type = in.Word(5);
    r.cutoff = in.Value(7, 1.0f);
    r.resonance = in.Value(8);
    // The 0.5 is neutral in both places: it gives a trim of 1.0 here, and as the offset on the
    // next line it leaves the two dual-band sections on the same cutoff.
    r.trim = 0.9f + 0.2f * in.Value(9, 0.5f);
    r.offset = in.Value(10, 0.5f);
    r.mode = StoredToChoice(in.Word(11), 0, kFilterModeCount - 1);
    r.variant = in.Word(12);
    r.word14 = static_cast<float>(in.Word(14)) / (kStoredWordOne * kStoredWordOne);
    r.word15 = in.Word(15);
    r.word16 = in.Value(16);
    r.word17 = in.Word(17);
    // Comes last because it derives its words from the type and mode just loaded. Passing true
    // treats the load as a change of type.
    UpdateType(r, true);
}

} // namespace Morvane::Kelto
