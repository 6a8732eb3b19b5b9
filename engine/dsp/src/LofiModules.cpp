/*
 * Two effects that roughen a signal, each working on one block of stereo input at a time.
 * BitCrusher resamples both channels as linear ramps and then truncates them onto a coarse grid;
 * Degrade mixes the channels to one, holds, quantises, bends and clips that signal, and smooths it
 * with two four-stage low-pass chains. Setters and loaders fill a record through one shared
 * function per effect, and ProcessEffect reads that record. Degrade also keeps a copy of the
 * values it last used and derives its coefficients from the copy, so Init has to fill it before
 * the first block.
 */
#include "dsp/LofiModules.h"

#include "dsp/EffectKindSupport.h"
#include "dsp/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

static_assert(sizeof(BitCrusherRecord) <= 120);
static_assert(sizeof(DegradeRecord) <= 120);
static_assert(sizeof(BitCrusherInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(DegradeInstance) <= ModulePoolPayloadBytes(4));

namespace {

constexpr int kBlock = kEffectBlock;

// --- BitCrusher ----------------------------------------------------------------------------

void ApplyBitCrusherParameter(std::int32_t stored, int parameter, SetterReport& report, BitCrusherRecord& r)
{
    // The index passed to Changed is not the parameter number: 9 reports 6 and 10 reports 7, for
    // example. Keep the pairs together when adding a case.
    switch (parameter)
    {
    case 7:
        r.setting7 = StoredToUnitValue(stored);
        report.Display(r.setting7, kUnitPercent);
        report.Changed(&r, 8);
        break;
    case 8:
        r.setting8 = StoredToUnitValue(stored);
        report.Display(r.setting8, kUnitPercent);
        report.Changed(&r, 11);
        break;
    case 9:
        // The grid has 2^B + 8 steps: B outside 1..16 would give no step or an endless one.
        r.bits = std::clamp(stored, 0, kBitCrusherMaxBits - 1) + 1;
        report.Display(static_cast<float>(r.bits), kUnitSetting);
        report.Changed(&r, 6);
        break;
    case 10:
        // Zero is valid and means no rate reduction, as ProcessEffect then gets a step count of 1.
        r.divider = std::max(stored, 0);
        report.Display(static_cast<float>(r.divider), kUnitSetting);
        report.Changed(&r, 7);
        break;
    case 11:
        r.setting11 = stored;
        report.Display(static_cast<float>(stored), kUnitPercent);
        report.Changed(&r, 9);
        break;
    default:
        break;
    }
}

// --- Degrade -------------------------------------------------------------------------------

float DegradeDisplay(int parameter, float v, float fs)
{
    switch (parameter)
    {
    case 7:
        // At 0.8 this shows -6 dB, matching the clip level 10^(1.5 * 0.8 - 1.5), about 0.5.
        return -30.0f * (1.0f - v);
    case 8:
        return std::floor(12.0f * v + 4.0f);
    case 9:
        // Equals the sample rate divided by the unrounded hold length: v = 0.25 at 48000 Hz shows
        // about 533 Hz, for a hold of 90 samples.
        return fs * std::exp(-9.0f * std::fabs(2.0f * v - 1.0f));
    case 10:
        return std::pow(10.0f, 2.0f * v + 2.30104f);
    case 11:
        return 100.0f * v;
    default:
        // Parameter 12: 0.5 shows 0 dB, where the output gain 10^(2 * 0.5 - 1) is 1.
        return 40.0f * v - 20.0f;
    }
}

constexpr std::int32_t kDegradeUnits[kDegradeValues] = {kUnitDecibels, kUnitSetting, kUnitFrequency,
                                                         kUnitFrequency, kUnitPercent, kUnitDecibels};

void ApplyDegradeParameter(std::int32_t stored, int parameter, SetterReport& report, DegradeRecord& r, float fs)
{
    if (parameter < 7 || parameter > 12)
        return;
    const int index = parameter - 7;
    float v = StoredToUnitValue(stored);
    // Halved before storing, so the display and the record both work on the halved value: a unit
    // value of 0.5 is kept as 0.25.
    if (parameter == 9)
        v = std::min(0.5f * v, kDegradeRateTop);
    r.values[index] = v;
    report.Display(DegradeDisplay(parameter, v, fs), kDegradeUnits[index]);
    report.Changed(&r, 6 + index);
}

// Works from lastUsed alone, so the caller copies the new values there first. The filter state in
// b is left untouched and carries on across a change.
void ComputeDegradeCoefficients(DegradeInstance& d, float fs)
{
    const float clip = UnitValue(d.lastUsed[0]);
    const float bits = UnitValue(d.lastUsed[1]);
    // Clamped before the hold length: a negative rate would overflow it.
    const float rate = SafeClamp(d.lastUsed[2], 0.0f, kDegradeRateTop);
    const float post = UnitValue(d.lastUsed[3]);
    const float bend = UnitValue(d.lastUsed[4]);
    const float level = UnitValue(d.lastUsed[5]);

    d.accumulate = rate > 0.5f ? 1.0f : 0.0f;
    // The hold grows with the distance of rate from 0.5: exactly 0.5 gives 1 sample, 0.25 gives
    // exp(4.5), cut to 90.
    d.holdLength = std::max(1, static_cast<std::int32_t>(std::exp(18.0f * std::fabs(rate - 0.5f))));
    d.savedHold = 1;
    d.runningHold = 1;
    d.blockSamples = 0;

    d.clipLevel = std::pow(10.0f, 1.5f * clip - 1.5f);

    const double f = std::pow(10.0, 2.0 * post + 2.30104);
    const double k = 2.0 - 1.996002051446915 * std::cos(0.647 * f / fs);
    // For low f the product k * k nearly equals the constant, so rounding could push the
    // difference below zero; the max keeps the root real. Float would lose too many digits here.
    const double o2 = (std::sqrt(std::max(k * k - 1.5983593e-5, 0.0)) - k) * -250.12828;
    d.pole = static_cast<float>(o2);
    // Each of the four stages has a gain of 1 / (1 - pole) at zero frequency; this factor cancels
    // all four, so a chain passes a steady level unchanged.
    d.inputGain = static_cast<float>((1.0 - o2) * (1.0 - o2) * (1.0 - o2) * (1.0 - o2));

    const float g = std::exp2(std::floor(12.0f * bits) + 2.0f);
    // The step is half of 1 / g because b[0] holds left plus right: with g = 256, inputs of 0.5
    // and 0.5 give trunc(-256) / 512 = -0.5, the inverted mean.
    d.quantiserStep = 1.0f / (2.0f * g);
    // Above 0.5 the input is summed over the whole hold, so dividing by its length turns the sum
    // into an average.
    d.quantiserGain = rate <= 0.5f ? -g : -g / static_cast<float>(d.holdLength);
    d.outputGain = std::pow(10.0f, 2.0f * level - 1.0f);
    // Exponents below 1 lift quiet samples. Above 0.5 both signs are bent, below it only the
    // non-positive side, and at 0.5 both exponents are 1 and the curve is straight.
    if (bend > 0.5f)
    {
        d.lin = d.lin2 = std::pow(10.0f, 0.3f * (0.5f - bend));
    }
    else
    {
        d.lin = std::pow(10.0f, 0.3f * (bend - 0.5f));
        d.lin2 = 1.0f;
    }
}

// In the order of parameters 7 to 12, in the form the record stores.
constexpr float kDegradeDefaults[kDegradeValues] = {0.8f, 0.5f, 0.65f, 0.9f, 0.58f, 0.5f};

} // namespace

// --- BitCrusher ----------------------------------------------------------------------------

void BitCrusherModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& c = *reinterpret_cast<BitCrusherInstance*>(instance);
    c.counter = 0.0f;
    std::memset(c.held, 0, sizeof(c.held));
    std::memset(c.current, 0, sizeof(c.current));
    std::memset(c.slope, 0, sizeof(c.slope));
    c.setting7AtInit = static_cast<const BitCrusherRecord*>(record)->setting7;
}

void BitCrusherModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                     std::uint32_t)
{
    auto& c = *reinterpret_cast<BitCrusherInstance*>(instance);
    const auto& r = *reinterpret_cast<const BitCrusherRecord*>(instance->parameters);
    // Clamped again although the setter does so, since steps and grid depend on these limits and
    // steps is a divisor.
    const std::int32_t bits = std::clamp(r.bits, 1, kBitCrusherMaxBits);
    // A divider of 0 gives 1 sample, 1 gives 9 and 3 gives 25.
    const float steps = static_cast<float>(std::max(r.divider, 0)) * 8.0f + 1.0f;

    // 1. Rate reduction: a ramp from each held sample to the next over `steps` samples.
    EffectBlocks blocks;
    float* const out[2] = {blocks.left, blocks.right};
    const float* const in[2] = {inputs.left, inputs.right};
    for (int i = 0; i < kBlock; ++i)
    {
        c.counter += 1.0f;
        if (c.counter > steps)
        {
            c.counter -= steps;
            for (int ch = 0; ch < 2; ++ch)
            {
                // The ramp starts at the previous capture and aims at the new one, so the output
                // lags by one interval. With 9 steps, held 0 and input 0.9 it plays 0, 0.1 up to
                // 0.8, and the next ramp starts at 0.9.
                c.current[ch] = c.held[ch];
                c.slope[ch] = (in[ch][i] - c.held[ch]) / steps;
                c.held[ch] = in[ch][i];
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            out[ch][i] = c.current[ch];
            c.current[ch] += c.slope[ch];
        }
    }

    // 2. Bits: the clean and the saturated signal blended, then truncated onto the grid.
    const float b = static_cast<float>(bits) / 16.0f;
    const float grid = std::exp2(static_cast<float>(bits)) + 8.0f;
    // At 16 bits b is 1 and the saturated share vanishes; at 8 bits the mix is 0.5 clean and 0.15
    // saturated.
    const float saturated = (1.0f - b) * 0.3f;
    for (float* channel : out)
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = channel[i];
            // Truncation goes towards zero, so anything smaller than one grid step becomes
            // silence. At 1 bit the grid is 10: x = 1 blends to about 0.34 and comes out as 0.3.
            channel[i] = std::trunc((saturated * FastTanh(3.0f * x) + b * x) * grid) / grid;
        }
    blocks.WriteTo(c.outputs);
}

void BitCrusherModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                    std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                    KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyBitCrusherParameter(stored, parameter, report, *static_cast<BitCrusherRecord*>(record));
}

void BitCrusherModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    // The order is free here, as no parameter reads a field set by another.
    for (int parameter = 7; parameter <= 11; ++parameter)
        ApplyBitCrusherParameter(in.Word(parameter), parameter, ignored, *static_cast<BitCrusherRecord*>(record));
}

// --- Degrade -------------------------------------------------------------------------------

void DegradeModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& d = *reinterpret_cast<DegradeInstance*>(instance);
    // Gives valid coefficients from the start; the first block replaces them if the record holds
    // other values.
    std::memcpy(d.lastUsed, kDegradeDefaults, sizeof(d.lastUsed));
    std::memset(d.b, 0, sizeof(d.b));
    ComputeDegradeCoefficients(d, SampleRateOf(owner));
}

void DegradeModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    auto& d = *reinterpret_cast<DegradeInstance*>(instance);
    const auto& r = *reinterpret_cast<const DegradeRecord*>(instance->parameters);

    // 1. New coefficients only when a value changed.
    if (std::memcmp(d.lastUsed, r.values, sizeof(d.lastUsed)) != 0)
    {
        std::memcpy(d.lastUsed, r.values, sizeof(d.lastUsed));
        ComputeDegradeCoefficients(d, SampleRateOf(instance->owner));
    }

    // 2.
    d.blockSamples += kBlock;
    // While the signal is live, savedHold already equals runningHold and this changes nothing.
    // After silent blocks it brings back the count from the last live one.
    if (d.blockSamples >= d.holdLength)
    {
        d.runningHold = d.savedHold;
        d.blockSamples = 0;
    }

    // 3.
    float b[10];
    std::memcpy(b, d.b, sizeof(b));
    const float i2 = d.inputGain;
    const float o2 = d.pole;
    EffectBlocks blocks;
    for (int i = 0; i < kBlock; ++i)
    {
        // With accumulate at 0 this is just the current sum of both channels; with 1 it adds up
        // until the hold ends and b[0] is cleared.
        b[0] = inputs.left[i] + inputs.right[i] + d.accumulate * b[0];
        // A hold length of 1 passes on every sample, because the count is reset to 0 and raised to
        // 1 again below.
        if (d.runningHold >= d.holdLength)
        {
            d.runningHold = 0;
            const float y = d.quantiserStep * std::trunc(b[0] * d.quantiserGain);
            // The signs are handled apart because std::pow of a negative base with a fractional
            // exponent is NaN. Zero takes the second branch and stays zero.
            if (y > 0.0f)
                b[5] = std::min(std::pow(y, d.lin2), d.clipLevel);
            else
                b[5] = std::max(-std::pow(-y, d.lin), -d.clipLevel);
            b[0] = 0.0f;
        }
        ++d.runningHold;
        // First chain, b[1] to b[4], then a second one, b[6] to b[9]. Each stage uses the value
        // its predecessor got for this same sample, so the order of the lines matters.
        b[1] = i2 * (b[5] * d.outputGain) + o2 * b[1];
        b[2] = b[1] + o2 * b[2];
        b[3] = b[2] + o2 * b[3];
        b[4] = b[3] + o2 * b[4];
        b[6] = i2 * b[4] + o2 * b[6];
        b[7] = b[6] + o2 * b[7];
        b[8] = b[7] + o2 * b[8];
        b[9] = b[8] + o2 * b[9];
        blocks.left[i] = b[9];
        blocks.right[i] = b[9];
    }

    // 4.
    if (std::fabs(b[1]) < 1e-10f)
        std::memset(b, 0, sizeof(b));
    else
        d.savedHold = d.runningHold;
    std::memcpy(d.b, b, sizeof(b));
    blocks.WriteTo(d.outputs);
}

void DegradeModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyDegradeParameter(stored, parameter, report, *static_cast<DegradeRecord*>(record), SampleRateOf(owner));
}

void DegradeModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int parameter = 7; parameter <= 12; ++parameter)
        ApplyDegradeParameter(in.Word(parameter), parameter, ignored, *static_cast<DegradeRecord*>(record),
                              SampleRateOf(owner));
}

} // namespace Morvane::Kelto
