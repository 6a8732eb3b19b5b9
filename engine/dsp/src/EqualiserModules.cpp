/*
 * Runs two stereo equalisers, one of four switchable bands and one of ten bands at fixed
 * frequencies, on a shared band filter. Setting or loading parameters writes the effect's record
 * and nothing else. The block call copies the input to the output, reads the record, hands the
 * bands their targets and lets them filter the output in place, one after the other. A band glides
 * towards its targets once per block and keeps its own coefficients and sample histories, so an
 * instance must go through Init before its first block.
 */
#include "dsp/EqualiserModules.h"

#include "dsp/EffectModule.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Morvane::Kelto {

// The Init methods reinterpret the module instance as these larger types, so a type that outgrows
// its pool payload would write past it. These checks turn that into a build error.
static_assert(sizeof(ParamEQInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(ParamEq10Instance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(ParamEQRecord) <= kEffectInnerRecordBytes);
static_assert(sizeof(ParamEq10Record) <= kEffectInnerRecordBytes);

namespace {

constexpr double kHalfLn2 = 0.34657359027997264; // ln 2 / 2
// The random word read as a signed 32-bit number spans about -2^31 to 2^31, so the product stays
// within about 1e-20 either way.
constexpr float kDitherScale = 4.656613e-10f * 1e-20f; // 2^-31 x 1e-20
// Share of the remaining distance a band covers per Process call: from 1000 Hz towards 2000 Hz it
// reaches 1100, then 1190, and after ten calls about 35% of the way is left.
constexpr float kApproach = 0.1f;

float PeriodOf(const KernelGlobals* owner)
{
    // A missing owner or a period of zero or less falls back to 44.1 kHz, which keeps the period a
    // usable divisor in SetFrequency.
    return owner != nullptr && owner->samplePeriod > 0.0f ? owner->samplePeriod : 1.0f / 44100.0f;
}

// --- ParamEQ -----------------------------------------------------------------------------------

void ApplyParamEqParameter(std::int32_t stored, int parameter, SetterReport& report, ParamEQRecord& r)
{
    const float x = StoredToValue(stored);
    auto frequency = [&](float& word, int index) {
        word = ParamEqFrequencyFromValue(x);
        report.Display(word, kUnitFrequencyWide);
        report.Changed(&r, index);
    };
    // The record word and the displayed figure come from two separate conversions of the same x,
    // so a change to the gain curve has to be made in both.
    auto gain = [&](float& word, int index) {
        word = ParamEqGainFromValue(x);
        report.Display(ParamEqGainDisplay(x), kUnitDecibels);
        report.Changed(&r, index);
    };
    auto bandwidth = [&](float& word, int index) {
        word = ParamEqBandwidthFromValue(x);
        report.Display(word, kUnitNumber);
        report.Changed(&r, index);
    };
    switch (parameter)
    {
    case 9:
        frequency(r.lowShelfHz, 6);
        break;
    case 10:
        gain(r.lowShelfGain, 7);
        break;
    case 11:
        frequency(r.peak1Hz, 8);
        break;
    case 12:
        gain(r.peak1Gain, 9);
        break;
    case 13:
        bandwidth(r.peak1Bandwidth, 10);
        break;
    case 14:
        frequency(r.peak2Hz, 11);
        break;
    case 15:
        gain(r.peak2Gain, 12);
        break;
    case 16:
        bandwidth(r.peak2Bandwidth, 13);
        break;
    case 17:
        frequency(r.highShelfHz, 14);
        break;
    case 18:
        gain(r.highShelfGain, 15);
        break;
    case 19:
    case 20:
    case 21:
    case 22:
    {
        // Parameter 20, for example, is band 1: it writes on[1] and reports word 19.
        const int band = parameter - 19;
        r.on[band] = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.on[band]), kUnitFrequencyWide);
        report.Changed(&r, 18 + band);
        break;
    }
    // Other parameter numbers leave both the record and the report untouched.
    default:
        break;
    }
}

// --- ParamEq10 ---------------------------------------------------------------------------------

// Record word of each band's gain by parameter: 5 -> band 0, 7-14 -> bands 1-8, 6 -> band 9.
int Eq10BandOf(int parameter)
{
    if (parameter == 5)
        return 0;
    if (parameter == 6)
        return 9;
    if (parameter >= 7 && parameter <= 14)
        return parameter - 6;
    // The caller tests for a negative band before it indexes the gains.
    return -1;
}

// The loading flag matters to parameter 4 alone: with x = 0.5 a load writes 0.5 and a set writes
// 1.0.
void ApplyParamEq10Parameter(std::int32_t stored, int parameter, SetterReport& report, ParamEq10Record& r,
                             bool loading)
{
    const float x = StoredToValue(stored);
    const int band = Eq10BandOf(parameter);
    if (band >= 0)
    {
        // The middle of the range is unity: x = 0.5 gives 1.0 and x = 1 gives 2.0, which an inner
        // band shows as about 6 dB.
        const float g = 2.0f * x;
        r.gains[band] = g;
        float display;
        // The two outer bands show a linear scale cut to whole numbers, so x = 0.75 reads 20. The
        // inner bands show the logarithm of the gain, with -70 standing in at zero, where the
        // logarithm has no finite value.
        if (band == 0 || band == 9)
            display = std::trunc(80.0f * x - 40.0f);
        else
            display = g > 0.0f ? 20.0f * std::log10(g) : -70.0f;
        report.Display(display, kUnitDecibels);
        report.Changed(&r, 6 + band);
        return;
    }
    if (parameter == 3)
    {
        r.setting16 = x;
        report.Display(x, kUnitNumber);
        report.Changed(&r, 16);
    }
    else if (parameter == 4)
    {
        r.setting17 = loading ? x : 2.0f * x;
        report.Display(r.setting17, kUnitNumber);
        report.Changed(&r, 17);
    }
}

} // namespace

// --- band ----------------------------------------------------------------------------------------

void EqBand::Init(float period)
{
    // Present and target values start equal, so nothing glides until a setter moves a target. The
    // random word is left alone here; the module's Init seeds it afterwards.
    type = kEqPeak;
    samplePeriod = period;
    frequency = targetFrequency = 1000.0f;
    bandwidth = targetBandwidth = 0.5f;
    gain = targetGain = 0.1f;
    left = EqHistory{};
    right = EqHistory{};
    UpdateCoefficients(true, true);
}

// Moves the target only; Process glides there and redesigns the coefficients. At 32 kHz the upper
// bound is 0.49 x 32000 = 15680 Hz instead of 20 kHz.
void EqBand::SetFrequency(float hz)
{
    // Below half the rate whatever the rate: at 44.1 kHz 20 kHz is still inside.
    const float top = std::min(20000.0f, 0.49f / samplePeriod);
    targetFrequency = SafeClamp(hz, 10.0f, top);
}

// The lower bound doubles as the distance at which Process counts the gain as arrived.
void EqBand::SetGain(float a)
{
    targetGain = SafeClamp(a, kEqLowestGain, 1e4f);
}

void EqBand::SetBandwidth(float octaves)
{
    targetBandwidth = SafeClamp(octaves, 0.1f, 15.0f);
}

// The flags say which cached values are stale. The angle depends on the frequency, and alpha on
// both angle and bandwidth, so a new frequency renews both. Passing false for both is valid only
// once an earlier call has filled them in, which Init does.
void EqBand::UpdateCoefficients(bool frequencyChanged, bool bandwidthChanged)
{
    if (frequencyChanged)
    {
        const EqAngle angle = EqAngleOf(frequency, samplePeriod);
        w0 = angle.w0;
        sinW0 = angle.sinW0;
        cosW0 = angle.cosW0;
    }
    const EqAngle angle{w0, sinW0, cosW0};
    if (frequencyChanged || bandwidthChanged)
        alpha = EqAlphaOf(angle, bandwidth);
    // Designed again on every call, because the gain enters here and has no flag of its own.
    const EqCoefficients c = EqDesignBand(type, gain, angle, alpha);
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
    a1 = c.a1;
    a2 = c.a2;
}

// The glide advances once per call whatever the count, so its speed in time depends on the block
// length. The coefficients then hold still for the whole block.
void EqBand::Process(float* leftSamples, float* rightSamples, int count)
{
    frequency += (targetFrequency - frequency) * kApproach;
    bandwidth += (targetBandwidth - bandwidth) * kApproach;
    gain += (targetGain - gain) * kApproach;
    const bool frequencyMoving = std::fabs(frequency - targetFrequency) >= 0.01f;
    const bool bandwidthMoving = std::fabs(bandwidth - targetBandwidth) >= 0.001f;
    const bool gainMoving = std::fabs(gain - targetGain) >= kEqLowestGain;
    // Once everything has arrived the last design stays in use. For a frequency left alone that
    // design was made less than 0.012 Hz from the target, since the step before fell short of the
    // 0.01 Hz threshold by at most a tenth of the way.
    if (frequencyMoving || bandwidthMoving || gainMoving)
        UpdateCoefficients(frequencyMoving, bandwidthMoving);

    // Worked on as locals, because writes through the sample pointers could otherwise be taken to
    // change the members, forcing a reload for each sample.
    EqHistory l = left;
    EqHistory r = right;
    for (int n = 0; n < count; ++n)
    {
        // A dither far below hearing keeps the histories clear of denormal numbers.
        random = NextRandom(random);
        const float dither = static_cast<float>(static_cast<std::int32_t>(random)) * kDitherScale;
        const float xl = leftSamples[n] + dither;
        // The difference equation on the last two inputs and outputs. It has no a0 term, so the
        // design must deliver coefficients already divided by it.
        const float yl = b0 * xl + b1 * l.x1 + b2 * l.x2 - a1 * l.y1 - a2 * l.y2;
        l = EqHistory{xl, l.x1, yl, l.y1};
        leftSamples[n] = yl;
        const float xr = rightSamples[n] + dither;
        const float yr = b0 * xr + b1 * r.x1 + b2 * r.x2 - a1 * r.y1 - a2 * r.y2;
        r = EqHistory{xr, r.x1, yr, r.y1};
        rightSamples[n] = yr;
    }
    left = l;
    right = r;
}

// --- ParamEQ ------------------------------------------------------------------------------------

void ParamEQModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& e = *reinterpret_cast<ParamEQInstance*>(instance);
    const float period = PeriodOf(owner);
    const std::int32_t types[kParamEqBands] = {kEqLowShelf, kEqPeak, kEqPeak, kEqHighShelf};
    const std::uint32_t seed = SeedFromPerformanceCounter(owner);
    for (int b = 0; b < kParamEqBands; ++b)
    {
        // The band's Init resets the type to a peak, so SetType has to come after it. Adding the
        // band number to the seed starts each band's dither from a different word.
        e.bands[b].Init(period);
        e.bands[b].random = seed + static_cast<std::uint32_t>(b);
        e.bands[b].SetType(types[b]);
    }
}

void ParamEQModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    const EffectOutputs out = OutputsOf(instance);
    // With an output missing nothing is written and no band advances.
    if (!out.Complete())
        return;
    // The bands work in place, so the copy comes first. It also means the signal passes through
    // unchanged when there is no record or when all bands are off.
    std::copy(inputs.left, inputs.left + kEffectBlock, out.left);
    std::copy(inputs.right, inputs.right + kEffectBlock, out.right);
    if (instance->parameters == nullptr)
        return;
    auto& e = *reinterpret_cast<ParamEQInstance*>(instance);
    const auto& r = *reinterpret_cast<const ParamEQRecord*>(instance->parameters);
    const float hz[kParamEqBands] = {r.lowShelfHz, r.peak1Hz, r.peak2Hz, r.highShelfHz};
    const float gains[kParamEqBands] = {r.lowShelfGain, r.peak1Gain, r.peak2Gain, r.highShelfGain};
    for (int b = 0; b < kParamEqBands; ++b)
    {
        // A band that is off is frozen, not reset: its histories and glides resume from where they
        // stood when it is switched on again.
        if (r.on[b] == 0)
            continue;
        EqBand& band = e.bands[b];
        band.SetFrequency(hz[b]);
        band.SetGain(gains[b]);
        // Only the two peaks have a bandwidth in the record; the shelves keep the 0.5 from Init.
        if (b == 1)
            band.SetBandwidth(r.peak1Bandwidth);
        else if (b == 2)
            band.SetBandwidth(r.peak2Bandwidth);
        band.Process(out.left, out.right, kEffectBlock);
    }
}

void ParamEQModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyParamEqParameter(stored, parameter, report, *static_cast<ParamEQRecord*>(record));
}

void ParamEQModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    // A load has no display to fill and no changed words to hand back, so the report gets no
    // destinations.
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    // Covers exactly the range the switch handles, so a new parameter needs both places extended.
    for (int parameter = 9; parameter <= 22; ++parameter)
        ApplyParamEqParameter(in.Word(parameter), parameter, none, *static_cast<ParamEQRecord*>(record));
}

// --- ParamEq10 ------------------------------------------------------------------------------------

void ParamEq10Module::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& e = *reinterpret_cast<ParamEq10Instance*>(instance);
    const float period = PeriodOf(owner);
    const std::uint32_t seed = SeedFromPerformanceCounter(owner);
    for (int b = 0; b < kParamEq10Bands; ++b)
    {
        EqBand& band = e.bands[b];
        band.Init(period);
        band.random = seed + static_cast<std::uint32_t>(b);
        band.SetType(b == 0 ? kEqLowShelf : (b == kParamEq10Bands - 1 ? kEqHighShelf : kEqPeak));
        // The value one octave gives in the cookbook's conversion, passed on as the bandwidth.
        const double w0 = 2.0 * std::numbers::pi * kParamEq10Frequencies[b] * period;
        // For low frequencies w0 / sin(w0) is close to 1, and the result is 0.5 / sinh(0.3466),
        // about 1.414. It falls as the band nears half the rate, which is why it depends on the
        // period and is worked out once here.
        e.bandwidths[b] = static_cast<float>(0.5 / std::sinh(kHalfLn2 * w0 / std::sin(w0)));
    }
}

void ParamEq10Module::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                    std::uint32_t)
{
    const EffectOutputs out = OutputsOf(instance);
    if (!out.Complete())
        return;
    std::copy(inputs.left, inputs.left + kEffectBlock, out.left);
    std::copy(inputs.right, inputs.right + kEffectBlock, out.right);
    if (instance->parameters == nullptr)
        return;
    auto& e = *reinterpret_cast<ParamEq10Instance*>(instance);
    const auto& r = *reinterpret_cast<const ParamEq10Record*>(instance->parameters);
    for (int b = 0; b < kParamEq10Bands; ++b)
    {
        EqBand& band = e.bands[b];
        // Frequency and bandwidth do not change between blocks, yet they must be set: Init leaves
        // each band at 1000 Hz and 0.5, and the first blocks glide from there to the band's own
        // values.
        band.SetFrequency(kParamEq10Frequencies[b]);
        band.SetBandwidth(e.bandwidths[b]);
        band.SetGain(r.gains[b]);
        band.Process(out.left, out.right, kEffectBlock);
    }
}

void ParamEq10Module::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                   std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                   KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyParamEq10Parameter(stored, parameter, report, *static_cast<ParamEq10Record*>(record), false);
}

void ParamEq10Module::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    // Takes in the two settings, 3 and 4, and the ten gains, 5 to 14.
    for (int parameter = 3; parameter <= 14; ++parameter)
        ApplyParamEq10Parameter(in.Word(parameter), parameter, none, *static_cast<ParamEq10Record*>(record), true);
}

} // namespace Morvane::Kelto
