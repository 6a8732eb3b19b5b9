/*
 * Two modules that turn an audio excitation into a ringing sound: a recirculating delay line with
 * feedback, saturation and noise, and a chain of five masses held between two walls by six
 * springs. Setting and loading share the conversion functions that turn stored words into the
 * values of a record. Process reads that record each block and advances the state kept in the
 * instance. The delay line lies in the owner's work buffer, so Init has to find it first; without
 * a line or an excitation the block is silent.
 */
#include "dsp/ResonatorModules.h"

#include "dsp/ControlInputs.h"
#include "dsp/FastTanh.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

static_assert(sizeof(KarplusStrongInstance) <= ModulePoolPayloadBytes(0));
static_assert(sizeof(SpringMassInstance) <= ModulePoolPayloadBytes(0));

namespace {

constexpr int kBlock = kSignalBlockSamples;

// The top of the stored range (16383): the exponential maps stay inside their designed
// range for any word, so a damaged record cannot drive a model out of its stable region.
constexpr float kTopValue = 16383.0f / kStoredWordOne;

float BoundedValue(std::int32_t stored)
{
    return std::min(StoredToValue(stored), kTopValue);
}

// e^y for small y as three terms of its series.
float ExpSeries(float y)
{
    // Good only near zero: at y = -0.2 it gives 0.81867 against 0.81873, but below about -1.6 the
    // cubic term wins and the result is negative. A caller that can reach that range has to clamp,
    // as the spring module's damping does.
    return 1.0f + y + y * y / 2.0f + y * y * y / 6.0f;
}

// --- KarplusStrong -----------------------------------------------------------------------

constexpr float kLowestHz = 11.76f;
constexpr float kHighestHz = 20000.0f;
constexpr std::uint32_t kNoiseMask = 0x7FFFFFu;   // mod 2^23
constexpr std::uint32_t kExponentOfTwo = 0x40000000u; // with these bits a mantissa reads as [2, 4)

void ApplyKarplusStrongParameter(std::int32_t stored, int parameter, SetterReport& report, KarplusStrongRecord& r)
{
    const float v = BoundedValue(stored);
    switch (parameter)
    {
    case 7:
        // Two exponentials give fine steps near both ends: v = 0 gives 0, v = 0.5 gives 0.491, and
        // the upper half runs from 0.5 just past the middle towards 0.99.
        r.feedback = v <= 0.5f ? std::pow(50.1f, 2.0f * v) * 0.01f - 0.01f : 1.0f - std::pow(50.0f, 2.0f - 2.0f * v) * 0.01f;
        report.Display(r.feedback * 100.0f, kUnitPercent);
        report.Changed(&r, 7);
        break;
    case 8:
        r.noiseAmount = std::max(0.0f, std::pow(2000.0f, v) * 0.001f - 0.001f);
        report.Display(r.noiseAmount, kUnitBipolar);
        report.Changed(&r, 6);
        break;
    case 9:
        r.frequencyHz = 11.76f * std::pow(1700.6803f, v);
        report.Display(r.frequencyHz, kUnitFrequencyWide);
        report.Changed(&r, 8);
        break;
    case 10:
        r.tapMode = StoredToChoice(stored, 0, 2);
        report.Display(static_cast<float>(r.tapMode), kUnitBipolar);
        report.Changed(&r, 9);
        break;
    default:
        break;
    }
}

KarplusStrongInstance& AsString(ModuleInstance* instance)
{
    return *reinterpret_cast<KarplusStrongInstance*>(instance);
}

// --- SpringMass ----------------------------------------------------------------------------

struct SpringKindRow
{
    double lower;
    double upper;
    double restOffset;
};

constexpr SpringKindRow kSpringKinds[3] = {
    {-1e10, 1e10, -1.0}, // an ordinary spring, at rest between neighbours one apart
    {0.0, 1e10, 0.0},    // cannot be compressed below zero extension
    {-1e10, 0.0, 0.0},   // cannot be stretched above zero extension
};

// Used only to pick the smaller mass for a stiffness limit. Smoothed masses are held to 1e6 as
// well, so a wall is never the lighter side and each end spring is limited by its one real mass.
constexpr double kWallMass = 1e6;

// A limit is passed softly: dd beyond it comes back as at most 1.
double Soft(double dd)
{
    // The curve reaches 1 with zero slope, so it joins the flat part without a kink; dd = 0.5
    // gives (1.5 - 0.125) * 0.5 = 0.6875.
    return dd > 1.0 ? 1.0 : (1.5 - 0.5 * dd * dd) * dd;
}

void ApplySpringMassParameter(std::int32_t stored, int parameter, SetterReport& report, SpringMassRecord& r)
{
    const float v = BoundedValue(stored);
    int word = 0;
    float display = v;
    if (parameter >= 15 && parameter <= 19)
    {
        const int i = parameter - 15;
        r.mass[i] = std::pow(120.0f, v) * 0.1f;
        display = r.mass[i];
        word = 20 + i;
    }
    else if (parameter >= 20 && parameter <= 31)
    {
        // Springs take parameters in pairs, stiffness on the even number and kind on the odd: 26
        // and 27 both give j = 3, reported as words 28 and 17.
        const int j = (parameter - 20) / 2;
        if ((parameter % 2) == 0)
        {
            r.springStiffness[j] = std::pow(50.0f, v) * 0.1f;
            display = r.springStiffness[j];
            word = 25 + j;
        }
        else
        {
            r.springKind[j] = StoredToChoice(stored, 0, 2);
            display = static_cast<float>(r.springKind[j]);
            word = 14 + j;
        }
    }
    else
    {
        switch (parameter)
        {
        case 7:
            r.excitedMass = StoredToChoice(stored, 0, kSpringMassMasses - 1);
            display = static_cast<float>(r.excitedMass);
            word = 6;
            break;
        case 8:
            r.listenedMass = StoredToChoice(stored, 0, kSpringMassMasses - 1);
            display = static_cast<float>(r.listenedMass);
            word = 7;
            break;
        case 9:
            r.massScale = std::pow(120.0f, v) * 0.1f;
            display = r.massScale;
            word = 12;
            break;
        case 10:
            r.stiffnessScale = std::pow(500.0f, v) * 1000000.0f;
            word = 11;
            break;
        case 11:
            r.dampingTime = std::pow(2000.0f, v) * 0.0005f;
            display = r.dampingTime;
            word = 10;
            break;
        case 12:
            r.excitationGain = std::pow(500.0f, v) * 10000000.0f;
            word = 8;
            break;
        case 13:
            r.outputGain = v;
            word = 9;
            break;
        case 14:
            r.setting14 = std::pow(10.0f, 19.0f * v) * 1e-20f - 1e-20f;
            word = 13;
            break;
        default:
            // An unknown number leaves at once, so nothing is displayed and no word is reported as
            // changed.
            return;
        }
    }
    report.Display(display, kUnitBipolar);
    report.Changed(&r, word);
}

SpringMassInstance& AsSpring(ModuleInstance* instance)
{
    return *reinterpret_cast<SpringMassInstance*>(instance);
}

// Places the masses at 1 to 5, one apart between the walls at 0 and 6. With every spring of kind 0
// each extension is then 1 - 1 = 0, so the model starts without any force.
void RestSpringMass(SpringMassInstance& s)
{
    for (int i = 0; i < kSpringMassMasses; ++i)
    {
        s.position[i] = static_cast<double>(i + 1);
        s.velocity[i] = 0.0;
    }
}

} // namespace

// --- KarplusStrong -------------------------------------------------------------------------

float* KarplusStrongModule::FindDelayLine(KernelGlobals* owner, int slot, int voice)
{
    if (owner == nullptr || owner->workBuffer == nullptr)
        return nullptr;
    // Each voice owns two neighbouring regions, one per slot: the second slot of voice 3 gets 1 +
    // 2 * 3 = 7. Slot offsets other than 0 and 1 would reach into another voice's regions.
    const int region = (slot - kKarplusStrongFirstSlot) + 2 * voice;
    const int regions = owner->workLength / kKarplusStrongLineSamples;
    if (region < 0 || region >= regions)
        return nullptr;
    return owner->workBuffer + static_cast<std::ptrdiff_t>(region) * kKarplusStrongLineSamples;
}

void KarplusStrongModule::ClearDelayLine(ModuleInstance* instance)
{
    KarplusStrongInstance& k = AsString(instance);
    if (k.line != nullptr)
        std::memset(k.line, 0, sizeof(float) * kKarplusStrongLineSamples);
}

void KarplusStrongModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    KarplusStrongInstance& k = AsString(instance);
    const auto& r = *static_cast<const KarplusStrongRecord*>(record);
    k.line = FindDelayLine(owner, r.header.slot, ModuleStateBits::OwnerVoice(instance->state));
    // A warm start keeps the gliding pitch, feedback, envelope and write position, while the line
    // and both low-pass states are emptied either way, so no old sound rings on.
    if ((instance->flags & kModuleWarmFlag) == 0)
    {
        k.mask = kKarplusStrongLineSamples - 1;
        // The generator only multiplies, so a seed that is a multiple of 2^23 would give 0 for
        // ever.
        k.noiseSeed = 10000000;
        k.delayNow = k.delayTarget = k.delaySmooth = 100.0f;
        k.feedbackNow = k.feedbackTarget = 0.0f;
        k.envelope = 0.0f;
        k.writeIndex = 0;
    }
    ClearDelayLine(instance);
    k.lowPass1 = k.lowPass2 = 0.0f;
}

void KarplusStrongModule::Release(ModuleInstance* instance)
{
    // The line is borrowed from the owner's work buffer: nothing is freed, it is only zeroed for
    // whoever gets the region next.
    ClearDelayLine(instance);
}

void KarplusStrongModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                  SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    KarplusStrongInstance& k = AsString(instance);
    const auto& r = *reinterpret_cast<const KarplusStrongRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    SignalBuffer* output = k.output;
    if (output == nullptr)
        return;

    // 1.
    const AudioInput excitation = ReadAudioInput(connections, buffers, inputCounts, 0);
    // The state is left as it stands: the loop neither decays nor moves while the excitation is
    // missing, and the stored sound goes on from there when it returns.
    if (excitation.samples == nullptr || k.line == nullptr)
    {
        SetModuleOutputValue(*output, 0.0f, owner->errors);
        return;
    }

    // 2 to 4. Pitch and feedback, smoothed per block.
    float control[2];
    GatherLaneZero(instance, connections, buffers, inputCounts, 1, 2, control);
    const float fs = static_cast<float>(owner->sampleRate);
    // A pitch control of 1/16 is 192 / 16 = 12 semitones. The clamp that follows keeps f above
    // zero, which the division below needs.
    float f = SemitonesToRatio(192.0f * control[0]) * r.frequencyHz;
    f = SafeClamp(f, kLowestHz, kHighestHz);
    // Low notes at high rates would pass the line's length: they stop at its end.
    const float delay = std::min(fs / f, kKarplusStrongMaxDelay);
    // Two one-pole steps in a row, so a jump in pitch starts gently: from 100 to a new delay of
    // 200 the first block gives delaySmooth 105 and delayTarget only 100.25.
    k.delaySmooth = 0.05f * delay + 0.95f * k.delaySmooth;
    k.delayTarget = 0.05f * k.delaySmooth + 0.95f * k.delayTarget;
    float feedback = 2.0f * control[1] + r.feedback;
    feedback = SafeClamp(feedback, 0.0f, 0.999f);
    k.feedbackTarget = 0.05f * feedback + 0.95f * k.feedbackTarget;

    // 5.
    const float kFall = ExpSeries(-50.0f / fs);
    const float kRise = ExpSeries(-200.0f / fs);
    const float delayStep = (k.delayTarget - k.delayNow) / static_cast<float>(kBlock);
    const float feedbackStep = (k.feedbackTarget - k.feedbackNow) / static_cast<float>(kBlock);
    const int tapMode = StoredToChoice(r.tapMode, 0, 2);
    const float noiseAmount = r.noiseAmount;
    float* line = k.line;
    const int mask = kKarplusStrongLineSamples - 1;
    float* out = output->data;
    float delayNow = k.delayNow;
    float g = k.feedbackNow;
    // The running values in locals: the line and the output block could alias them.
    float lowPass1 = k.lowPass1;
    float lowPass2 = k.lowPass2;
    float envelope = k.envelope;
    std::uint32_t noiseSeed = k.noiseSeed;
    int writeIndex = k.writeIndex;
    for (int n = 0; n < kBlock; ++n)
    {
        delayNow += delayStep;
        g += feedbackStep;
        // writeIndex is the newest sample, and the interpolation reads up to two places past w.
        // From a delay of 2 on, those points are all already written; a delay of 1 would reach the
        // oldest sample instead.
        const float d = std::clamp(delayNow, 2.0f, kKarplusStrongMaxDelay);
        // Adding the line's length keeps read positive, so the cast to int rounds down and t stays
        // within [0, 1).
        const float read = static_cast<float>(writeIndex + kKarplusStrongLineSamples) - d;
        const int w = static_cast<int>(read);
        const float t = read - static_cast<float>(w);
        // Catmull-Rom between line[w] and line[w + 1], t of the way to the newer one.
        const float p0 = line[(w - 1) & mask];
        const float p1 = line[w & mask];
        const float p2 = line[(w + 1) & mask];
        const float p3 = line[(w + 2) & mask];
        const float interpolated = p1 + t * (0.5f * (p2 - p0)) + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                                   t * t * t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2));
        const float tap = interpolated * g;

        // tap already carries g, so this is a one-pole low-pass with unity gain for a steady
        // signal: with g = 0.9 it keeps a tenth of the old state and adds 0.9 of the line's value.
        lowPass1 = (1.0f - g) * lowPass1 + tap;
        lowPass2 = (1.0f - g) * lowPass2 + g * lowPass1;
        const float x = tapMode == 0 ? tap : (tapMode == 1 ? lowPass1 : lowPass2);

        const float magnitude = std::fabs(x);
        const float e = envelope >= magnitude ? kFall : kRise;
        envelope = (1.0f - e) * magnitude + e * envelope;

        noiseSeed = (noiseSeed * 16807u) & kNoiseMask;
        // The 23 random bits fill the mantissa and give a number in [2, 4), so random - 3 lies in
        // [-1, 1).
        const float random = std::bit_cast<float>(noiseSeed | kExponentOfTwo);
        const float y = noiseAmount * envelope * (random - 3.0f) + x;
        const float s = FastTanh(y);

        const float g2 = g * g;
        // The saturated part enters only above g of about 0.67, where 1.25 g^4 passes 0.25. At g =
        // 0.9 its weight is 0.99 * 0.570 = 0.564 and the unsaturated part has 0.1; at g = 0.5 only
        // the latter is left, with 0.5.
        const float value = std::max(0.0f, 1.25f * g2 * g2 - 0.25f) * 0.99f * s + (1.0f - g) * y + excitation.samples[n];
        out[n] = value;
        writeIndex = (writeIndex + 1) & mask;
        line[writeIndex] = value;
    }
    // The exact targets are kept, not the running sums, so rounding from the ramp does not pile up
    // over blocks.
    k.delayNow = k.delayTarget;
    k.feedbackNow = k.feedbackTarget;
    k.lowPass1 = FlushDenormal(lowPass1);
    k.lowPass2 = FlushDenormal(lowPass2);
    k.envelope = FlushDenormal(envelope);
    k.noiseSeed = noiseSeed;
    k.writeIndex = writeIndex;
}

void KarplusStrongModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                       std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                       KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyKarplusStrongParameter(stored, parameter, report, *static_cast<KarplusStrongRecord*>(record));
}

void KarplusStrongModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<KarplusStrongRecord*>(record);
    for (int parameter = 7; parameter <= 10; ++parameter)
        ApplyKarplusStrongParameter(in.Word(parameter), parameter, ignored, r);
}

// --- SpringMass ----------------------------------------------------------------------------

float SpringMassModule::MaxStiffness(float smallerMass, float sampleRate)
{
    // Keeps stiffness / mass / sampleRate^2 at or below 0.987. A chain in which each spring obeys
    // this for its lighter mass stays stable under the stepping in Process, whose bound is 1. Mass
    // 1 at 48000 Hz allows about 2.27e9.
    return smallerMass * 0.98696053f * sampleRate * sampleRate;
}

void SpringMassModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    SpringMassInstance& s = AsSpring(instance);
    // Each start, warm or not, returns the masses to rest; with the gain at 0, the first block
    // ramps up from silence.
    RestSpringMass(s);
    std::fill(std::begin(s.massNow), std::end(s.massNow), 1.0f);
    s.outputGainNow = 0.0f;
}

void SpringMassModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                               SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    SpringMassInstance& s = AsSpring(instance);
    const auto& r = *reinterpret_cast<const SpringMassRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    SignalBuffer* output = s.output;
    if (output == nullptr)
        return;

    // 1.
    const AudioInput excitation = ReadAudioInput(connections, buffers, inputCounts, 0);
    if (excitation.samples == nullptr)
    {
        SetModuleOutputValue(*output, 0.0f, owner->errors);
        return;
    }

    // 2.
    float control[4];
    GatherLaneZero(instance, connections, buffers, inputCounts, 1, 4, control);
    // Each control enters as 1 + value, so 0 leaves the record's setting alone: a scales the
    // output, b the masses, c the stiffness and d the damping time.
    const float a = control[0];
    const float b = control[1];
    const float c = control[2];
    const float d = control[3];
    const float fs = static_cast<float>(owner->sampleRate);
    const double period = 1.0 / static_cast<double>(owner->sampleRate);

    // 3. Masses and the damping factor. Very short damping times would turn the series
    // negative and blow the model up: the factor stays within [0, 1].
    for (int i = 0; i < kSpringMassMasses; ++i)
    {
        const float target = r.mass[i] * r.massScale * (1.0f + b);
        s.massNow[i] = 0.05f * SafeClamp(target, 1e-5f, 1e6f) + 0.95f * s.massNow[i];
    }
    const float dampingTime = std::clamp(r.dampingTime * (1.0f + d), 1e-9f, 100.0f);
    // std::clamp lets a NaN through, so the self-comparison swaps it for 100 s. A time of 0.5 ms
    // at 48000 Hz gives y = -0.0417 and a factor of about 0.959 per sample.
    const double damping = std::clamp(
        static_cast<double>(ExpSeries(-(1.0f / fs) / (dampingTime == dampingTime ? dampingTime : 100.0f))), 0.0, 1.0);

    // 4. Stiffness, limited to what the explicit integration can take.
    double stiffness[kSpringMassSprings];
    const SpringKindRow* kinds[kSpringMassSprings];
    for (int j = 0; j < kSpringMassSprings; ++j)
    {
        const float left = j == 0 ? static_cast<float>(kWallMass) : s.massNow[j - 1];
        const float right = j == kSpringMassSprings - 1 ? static_cast<float>(kWallMass) : s.massNow[j];
        const float kMax = MaxStiffness(std::min(left, right), fs);
        float request = r.stiffnessScale * r.springStiffness[j] * (1.0f + c);
        request = SafeClamp(request, 0.0f, kMax);
        const float ratio = request / kMax;
        // Nears the limit without a corner: half of kMax requested gives 0.6875 kMax, all of it
        // gives kMax. Small requests come out 1.5 times as large.
        stiffness[j] = static_cast<double>((1.5f - 0.5f * ratio * ratio) * ratio * kMax);
        kinds[j] = &kSpringKinds[StoredToChoice(r.springKind[j], 0, 2)];
    }

    // 5.
    const float gainTarget = (1.0f + a) * r.outputGain;
    const float gainStep = (gainTarget - s.outputGainNow) / static_cast<float>(kBlock);
    float gain = s.outputGainNow;
    s.outputGainNow = gainTarget;

    // 6.
    const int excited = StoredToChoice(r.excitedMass, 0, kSpringMassMasses - 1);
    const int listened = StoredToChoice(r.listenedMass, 0, kSpringMassMasses - 1);
    const double excitationGain = r.excitationGain;
    double inverseMass[kSpringMassMasses];
    for (int i = 0; i < kSpringMassMasses; ++i)
        inverseMass[i] = 1.0 / static_cast<double>(s.massNow[i]);
    float* out = output->data;
    for (int n = 0; n < kBlock; ++n)
    {
        double force[kSpringMassSprings];
        for (int j = 0; j < kSpringMassSprings; ++j)
        {
            const double from = j == 0 ? 0.0 : s.position[j - 1];
            const double to = j == kSpringMassSprings - 1 ? 6.0 : s.position[j];
            const SpringKindRow& kind = *kinds[j];
            double e = to - from + kind.restOffset;
            if (e < kind.lower)
                e = kind.lower + Soft(kind.lower - e);
            else if (e > kind.upper)
                e = kind.upper + Soft(e - kind.upper);
            force[j] = e * stiffness[j];
        }
        for (int i = 0; i < kSpringMassMasses; ++i)
        {
            double total = force[i + 1] - force[i];
            if (i == excited)
                total += excitationGain * static_cast<double>(excitation.samples[n]);
            // Velocity first, then position from the new velocity: the stiffness limit holds for
            // this order of steps.
            s.velocity[i] = (total * period * inverseMass[i] + s.velocity[i]) * damping;
            s.position[i] += s.velocity[i] * period;
        }
        gain += gainStep;
        // Mass i rests at i + 1, so this is the displacement: for listened = 2, position 3.01
        // gives 0.01 times the gain.
        out[n] = static_cast<float>((s.position[listened] - 1.0 - listened) * static_cast<double>(gain));
    }

    // 7. A model driven past every bound (a damaged excitation) starts again at rest.
    bool finite = true;
    for (int i = 0; i < kSpringMassMasses; ++i)
        finite = finite && std::isfinite(s.position[i]) && std::isfinite(s.velocity[i]);
    if (!finite)
    {
        RestSpringMass(s);
        std::memset(out, 0, sizeof(float) * kBlock);
    }
}

void SpringMassModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                    std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                    KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplySpringMassParameter(stored, parameter, report, *static_cast<SpringMassRecord*>(record));
}

void SpringMassModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<SpringMassRecord*>(record);
    for (int parameter = 7; parameter <= 31; ++parameter)
        ApplySpringMassParameter(in.Word(parameter), parameter, ignored, r);
}

} // namespace Morvane::Kelto
