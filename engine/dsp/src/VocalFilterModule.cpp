/*
 * Shapes a stereo signal with parallel band-pass filters whose frequencies are blended from vowel
 * points on a square pad, according to where a cursor lies. LoadParameters and SetParameter write
 * the record; ProcessEffect reads it afresh each block and keeps the cursor, smoothed weights and
 * filter histories in the instance. The pad position crosses over through changeCounter: code that
 * writes padX or padY must also raise it, or the next block carries on from the old cursor. Init
 * has to run before the first block and needs a valid record, since it reads that counter.
 */
#include "dsp/VocalFilterModule.h"

#include "dsp/EffectModule.h"

#include "engine/kernel/KernelBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Morvane::Kelto {

// The methods below cast raw storage to these two types, so a struct that outgrows its slot has to
// stop the build here.
static_assert(sizeof(VocalFilterInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(VocalFilterRecord) <= kEffectInnerRecordBytes);

namespace {

// Each gain is 0.6 of the one before: 5, 3, 1.8 and so on.
constexpr float kFormantGains[kFormants] = {5.0f, 3.0f, 1.8f, 1.08f, 0.648f};
constexpr double kTenthHalfLn2 = 0.03465736; // ln 2 / 2 per tenth of the bandwidth value
// Both approaches are fractions of the remaining distance covered per block: 0.01 needs about 69
// blocks to get halfway, 0.5 needs one.
constexpr float kMixApproach = 0.01f;
constexpr float kCoefficientApproach = 0.5f;

// A null owner or a period that is not positive falls back to 44100 Hz, so callers can divide by
// the result.
float PeriodOf(const KernelGlobals* owner)
{
    return owner != nullptr && owner->samplePeriod > 0.0f ? owner->samplePeriod : 1.0f / 44100.0f;
}

void SetLfoRate(VocalFilterRecord& r, float x, const KernelGlobals* owner)
{
    r.lfoRate = x;
    // The sine and cosine are worked out here once, so a block only multiplies. The angle is the
    // turn made in 32 samples at x turns a second: x = 1 at 44100 Hz gives about 0.00456 radians.
    const double angle = 2.0 * std::numbers::pi * x * 32.0 * PeriodOf(owner);
    r.lfoCos = static_cast<float>(std::cos(angle));
    r.lfoSin = static_cast<float>(std::sin(angle));
}

void ApplyVocalParameter(std::int32_t stored, int parameter, SetterReport& report, VocalFilterRecord& r,
                         const KernelGlobals* owner)
{
    const float x = StoredToValue(stored);
    if (parameter >= 9 && parameter < 9 + 3 * kVowelPoints)
    {
        // Three parameters belong to each point, in the order flag, x, y. Parameter 13 gives v = 1
        // and field = 1, the x of the second point, reported as index 14 + 3 + 1 = 18.
        const int v = (parameter - 9) / 3;
        const int field = (parameter - 9) % 3;
        VowelPointWords& point = r.points[v];
        if (field == 0)
        {
            point.flag = stored;
            report.Display(static_cast<float>(stored), kUnitOnOff);
        }
        else
        {
            (field == 1 ? point.x : point.y) = x;
            report.Display(x, kUnitBipolar);
        }
        report.Changed(&r, 14 + 3 * v + field);
        return;
    }
    switch (parameter)
    {
    case 3:
        r.mix = x;
        report.Display(x, kUnitNumber);
        report.Changed(&r, 6);
        break;
    case 4:
        r.sharpness = x;
        report.Display(x, kUnitBipolar);
        report.Changed(&r, 7);
        break;
    case 5:
        r.lfoOn = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 8);
        break;
    case 6:
        SetLfoRate(r, x, owner);
        report.Display(0.01f + 9.99f * x, kUnitFrequency);
        // One parameter changes three fields, the rate and its cosine and sine, so three indices
        // are reported.
        report.Changed(&r, 9);
        report.Changed(&r, 10);
        report.Changed(&r, 11);
        break;
    case 7:
    case 8:
        (parameter == 7 ? r.padX : r.padY) = x;
        // ProcessEffect takes the pad only when this counter differs from the one it saw last, so
        // the counter is raised and reported along with the coordinate.
        ++r.changeCounter;
        report.Display(x, kUnitBipolar);
        report.Changed(&r, parameter == 7 ? 12 : 13);
        report.Changed(&r, 29);
        break;
    default:
        break;
    }
}

// One band-pass step (b1 = 0, b2 = -b0) on a history of x1, x2, y1, y2.
inline float BandPass(const VocalFormant& f, float* h, float x)
{
    // The history is ordered x1, x2, y1, y2. The older value of each pair must be overwritten
    // first, or the newer one would be lost.
    const float y = f.b0 * (x - h[1]) - f.a1 * h[2] - f.a2 * h[3];
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    h[2] = y;
    return y;
}

// Writes three header words and two floats, 20 bytes in all, into a message from the kernel. It
// reads the parameter header without a null check; ProcessEffect has already returned by then if
// there are no parameters.
void PostCursor(const ModuleInstance* instance, float x, float y)
{
    KernelGlobals* owner = instance->owner;
    if (owner == nullptr || owner->kernelBase == nullptr)
        return;
    auto* event = static_cast<std::uint8_t*>(owner->kernelBase->AllocateOutgoingMessage(kVocalCursorEventBytes));
    if (event == nullptr)
        return; // outbox full: this report is dropped
    const auto& h = *reinterpret_cast<const ModuleParamHeader*>(instance->parameters);
    // The third word packs the instance above the low eight bits and the part into them: instance
    // 2, part 3 gives 515.
    const std::int32_t words[3] = {kVocalCursorEventBytes, kVocalCursorEventCode,
                                   static_cast<std::int32_t>((static_cast<std::uint32_t>(h.instance) << 8) | h.part)};
    std::memcpy(event, words, sizeof(words));
    std::memcpy(event + 12, &x, sizeof(x));
    std::memcpy(event + 16, &y, sizeof(y));
}

} // namespace

void VocalFilterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& v = *reinterpret_cast<VocalFilterInstance*>(instance);
    const auto& r = *static_cast<const VocalFilterRecord*>(record);
    v.countdown = kVocalReportBlocks;
    // The cursor stays within about 0.71 of the centre, so it can never equal -2 and the first
    // report always goes out.
    v.reportedX = -2.0f;
    v.reportedY = -2.0f;
    // The share of the distance covered per block shrinks as the sample rate grows: 0.9 at 44100
    // Hz, about 0.83 at 48000 Hz.
    v.weightSmoothing = 39690.0f * PeriodOf(owner);
    // With all coefficients at zero the filters start silent and reach half their target in the
    // first block.
    for (VocalFormant& f : v.formants)
        f = VocalFormant{20.0f, 0.0f, 0.0f, 0.0f, {}, {}};
    v.bandwidth = 0.5f;
    v.targetMix = 0.5f;
    v.mix = 0.5f;
    for (int i = 0; i < kVowelPoints; ++i)
    {
        v.pointX[i] = kVowelStartX[i];
        v.pointY[i] = kVowelStartY[i];
        v.weights[i] = 0.0f;
        v.smoothedWeights[i] = 0.0f;
    }
    v.cursorX = 0.5f;
    v.cursorY = 0.5f;
    v.radius = 0.0f;
    // The first block takes the pad's position.
    v.lastCounter = r.changeCounter - 1;
}

void VocalFilterModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                      std::uint32_t)
{
    const EffectOutputs out = OutputsOf(instance);
    // Without complete outputs nothing advances: cursor, smoothing and report countdown all stay
    // where they are.
    if (!out.Complete())
        return;
    if (instance->parameters == nullptr)
    {
        out.Clear();
        return;
    }
    auto& v = *reinterpret_cast<VocalFilterInstance*>(instance);
    const auto& r = *reinterpret_cast<const VocalFilterRecord*>(instance->parameters);
    const float period = PeriodOf(instance->owner);

    // 1. Points, bandwidth and mix from the record.
    for (int i = 0; i < kVowelPoints; ++i)
    {
        v.pointX[i] = SafeClamp(r.points[i].x, 0.0f, 1.0f);
        v.pointY[i] = SafeClamp(r.points[i].y, 0.0f, 1.0f);
    }
    // Sharpness 0 gives 5.05 and sharpness 1 gives 0.05; the added 0.05 keeps the bandwidth above
    // zero.
    v.bandwidth = (1.0f - SafeClamp(r.sharpness, 0.0f, 1.0f)) * 5.0f + 0.05f;
    v.targetMix = SafeClamp(r.mix, 0.0f, 1.0f);

    // 2. The cursor: turned by the Lfo, kept at its radius, or moved to the pad.
    float e = v.cursorX - 0.5f;
    float f = v.cursorY - 0.5f;
    if (r.lfoOn != 0)
    {
        const float c = SafeClamp(r.lfoCos, -1.0f, 1.0f);
        const float s = SafeClamp(r.lfoSin, -1.0f, 1.0f);
        e = c * e - s * f;
        f = s * e + c * f;
    }
    const float length = std::sqrt(e * e + f * f);
    // Scaling back to the stored radius keeps rounding in the turn from making the circle drift. A
    // cursor exactly at the centre has length 0, and factor 1 avoids the division.
    const float factor = length > 0.0f ? v.radius / length : 1.0f;
    // A raised counter discards this block's turn and puts the cursor on the pad; changes to other
    // parameters leave the counter alone, so the Lfo runs on undisturbed.
    if (r.changeCounter == v.lastCounter)
    {
        v.cursorX = e * factor + 0.5f;
        v.cursorY = f * factor + 0.5f;
    }
    else
    {
        v.lastCounter = r.changeCounter;
        v.cursorX = SafeClamp(r.padX, 0.0f, 1.0f);
        v.cursorY = SafeClamp(r.padY, 0.0f, 1.0f);
    }
    if (!std::isfinite(v.cursorX) || !std::isfinite(v.cursorY))
    {
        v.cursorX = 0.5f;
        v.cursorY = 0.5f;
    }
    v.radius = std::hypot(v.cursorX - 0.5f, v.cursorY - 0.5f);
    // The stored cursor may leave the square while turning, as a corner's radius is about 0.71.
    // Only these copies are clamped, so the circle keeps its size.
    const float x = SafeClamp(v.cursorX, 0.0f, 1.0f);
    const float y = SafeClamp(v.cursorY, 0.0f, 1.0f);

    // 3. Weights: (1 - d^2)^16 of each point, normalised, then smoothed.
    float sum = 0.0f;
    for (int i = 0; i < kVowelPoints; ++i)
    {
        const float dx = x - v.pointX[i];
        const float dy = y - v.pointY[i];
        // Four squarings make the sixteenth power, so influence falls off steeply: at distance 0.5
        // the weight is 0.75^16, about 0.01.
        float w = 1.0f - (dy * dy + dx * dx);
        w *= w;
        w *= w;
        w *= w;
        w *= w;
        v.weights[i] = w;
        sum += w;
    }
    for (int i = 0; i < kVowelPoints; ++i)
    {
        const float w = v.weights[i] / sum;
        float& smoothed = v.smoothedWeights[i];
        smoothed += (w - smoothed) * v.weightSmoothing;
        // If all weights are 0 the division gives NaN, which would otherwise stay in the smoother
        // for good.
        if (std::isnan(smoothed))
            smoothed = 1.0f;
    }

    // 4. Formant frequencies and their band-passes.
    const float top = 0.45f / period;
    float b0[kFormants];
    float a1[kFormants];
    float a2[kFormants];
    for (int j = 0; j < kFormants; ++j)
    {
        float hz = 0.0f;
        for (int i = 0; i < kVowelPoints; ++i)
            hz += v.smoothedWeights[i] * kVowelFormants[i][j];
        hz = SafeClamp(hz, 20.0f, top);
        v.formants[j].frequency = hz;
        const double w0 = 2.0 * std::numbers::pi * hz * period;
        const double sn = std::sin(w0);
        // The bandwidth counts tenths of an octave, so 5.05 is about half an octave. Dividing by 1
        // + alpha gives each filter a gain of 1 at its centre, which leaves loudness to
        // kFormantGains.
        const double alpha = sn * std::sinh(kTenthHalfLn2 * v.bandwidth * w0 / sn);
        b0[j] = static_cast<float>(alpha / (1.0 + alpha));
        a1[j] = static_cast<float>(-2.0 * std::cos(w0) / (1.0 + alpha));
        a2[j] = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
    }

    // 5. The bank: five band-passes in parallel on each channel, mixed with the input.
    v.mix += (v.targetMix - v.mix) * kMixApproach;
    const float m = v.mix;
    float gains[kFormants];
    for (int j = 0; j < kFormants; ++j)
    {
        VocalFormant& formant = v.formants[j];
        for (float* h : {formant.left, formant.right})
            for (int k = 0; k < 4; ++k)
                h[k] = FlushDenormal(h[k]);
        // Stable a1, a2 pairs form a convex region, so a point between two stable pairs is stable
        // too and the glide cannot make a filter run away.
        formant.b0 += (b0[j] - formant.b0) * kCoefficientApproach;
        formant.a1 += (a1[j] - formant.a1) * kCoefficientApproach;
        formant.a2 += (a2[j] - formant.a2) * kCoefficientApproach;
        gains[j] = m * kFormantGains[j];
    }
    for (int n = 0; n < kEffectBlock; ++n)
    {
        // Both inputs are read before either output is written, so an output may share its buffer
        // with an input. The channels share coefficients but not histories.
        const float inL = inputs.left[n];
        const float inR = inputs.right[n];
        float sumL = (1.0f - m) * inL;
        float sumR = (1.0f - m) * inR;
        for (int j = 0; j < kFormants; ++j)
        {
            sumL += gains[j] * BandPass(v.formants[j], v.formants[j].left, inL);
            sumR += gains[j] * BandPass(v.formants[j], v.formants[j].right, inR);
        }
        out.left[n] = sumL;
        out.right[n] = sumR;
    }

    // 6. A report every 80 blocks while the cursor moves.
    if (--v.countdown <= 0)
    {
        v.countdown = kVocalReportBlocks;
        if (v.cursorX != v.reportedX || v.cursorY != v.reportedY)
        {
            PostCursor(instance, v.cursorX, v.cursorY);
            v.reportedX = v.cursorX;
            v.reportedY = v.cursorY;
        }
    }
}

void VocalFilterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                     std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                     KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyVocalParameter(stored, parameter, report, *static_cast<VocalFilterRecord*>(record), owner);
}

void VocalFilterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<VocalFilterRecord*>(record);
    r.mix = in.Value(3);
    r.sharpness = in.Value(4);
    r.lfoOn = in.Word(5);
    SetLfoRate(r, in.Value(6), owner);
    r.padX = in.Value(7);
    r.padY = in.Value(8);
    // Raised so that the next block moves the cursor to the loaded pad position.
    ++r.changeCounter;

    // The vowel points: four stored words apart in the older files, three apart (as the
    // setter numbers them) in records of the setter's layout or too short for four.
    const std::int32_t ownLength = in.Word(2);
    // The record's own length counts only if it exceeds 3 and fits the words supplied; otherwise
    // the supplied count is used.
    const int length = ownLength > 3 && ownLength <= in.Count() ? ownLength : in.Count();
    const bool fourApart = in.Version() < kVocalSetterLayoutVersion && length >= 9 + 4 * kVowelPoints;
    for (int v = 0; v < kVowelPoints; ++v)
    {
        VowelPointWords& point = r.points[v];
        if (fourApart)
        {
            // Here the flag is stored as a scaled value and the cast truncates, so 0.5 becomes 0
            // and 1.0 becomes 1. The second point starts at word 13 in this layout and at word 12
            // in the other; the fourth word of each point is not read.
            point.flag = static_cast<std::int32_t>(in.Value(9 + 4 * v));
            point.x = in.Value(10 + 4 * v);
            point.y = in.Value(11 + 4 * v);
        }
        else
        {
            point.flag = in.Word(9 + 3 * v);
            point.x = in.Value(10 + 3 * v);
            point.y = in.Value(11 + 3 * v);
        }
    }
}

} // namespace Morvane::Kelto
