/*
 * Renders a stereo plate reverb from the mono sum of its inputs. ProcessEffect sends that sum
 * through a pre-delay, a modulated all-pass diffuser and two tone filters, then into pairs of
 * damped, drifting comb lines, whose two sums pass through separate all-pass chains and are
 * cross-mixed to left and right. Init must run first, because it sizes and clears the delay lines
 * that ProcessEffect indexes. SetParameter and LoadParameters write the record that ProcessEffect
 * reads at the start of a block. Drift, dither and jitter draw from one random state in the
 * instance, so adding or reordering a draw changes the ones after it.
 */
#include "dsp/PlateReverbModule.h"

#include "dsp/EffectModule.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

// AsPlate reinterprets a module instance as this type, so buffers that outgrow the pool payload
// have to stop the build here.
static_assert(sizeof(PlateReverbInstance) <= ModulePoolPayloadBytes(5));
static_assert(sizeof(PlateReverbRecord) <= kEffectInnerRecordBytes);

namespace {

constexpr std::int32_t kPlateMissingOutput = 27;
constexpr float kRandomScale = 1.0f / 32767.0f;
constexpr float kAllPassCoefficient = 0.68f;
constexpr std::uint32_t kShortestPeriod = 22188;
constexpr float kPeriodSpread = 22768.0f;
// 5000 times this factor is 0.9998, the share of the old drift value kept per sample; the target
// enters with 0.00019996, so for targets in 0..1 the value settles just under the target.
constexpr float kDriftFactor = 1.9996e-4f;
constexpr float kFirstLineOffset = 0.395f;
constexpr float kSecondLineOffset = 0.398f;

// T_j = 80 x 2^(-(10 - j) / 11) milliseconds.
double BandMs(int j)
{
    // j = 10 gives 80 ms and j = 0 gives about 42.6 ms, so eleven steps would span one octave.
    return 80.0 * std::pow(2.0, -(10.0 - j) / 11.0);
}

// G_j = 10^(-0.0015617342 T_j).
double BandGain(int j)
{
    // The exponent is proportional to the time: 80 ms gives 0.75, and shorter times give values
    // nearer 1.
    return std::pow(10.0, -0.0015617342 * BandMs(j));
}

PlateReverbInstance& AsPlate(ModuleInstance* instance)
{
    return *reinterpret_cast<PlateReverbInstance*>(instance);
}

// The next value of the instance's generator, 0..32767.
inline float NextRandomValue(std::uint32_t& state)
{
    state = NextRandom(state);
    // Keeps the top 15 of the 32 bits, which gives the range that kRandomScale maps to 0..1.
    return static_cast<float>(state >> 17);
}

std::uint32_t DrawPeriod(std::uint32_t& state)
{
    // Periods run from 22188 to about 44956 samples. They are never zero, which the division in
    // AdvanceDrift relies on.
    return kShortestPeriod + static_cast<std::uint32_t>(NextRandomValue(state) * kRandomScale * kPeriodSpread);
}

inline void AdvanceDrift(PlateRandomDrift& d, std::uint32_t& random)
{
    if (d.untilNext == 0)
    {
        d.target = NextRandomValue(random) * kRandomScale;
        d.period = DrawPeriod(random);
        // The next multiple of the new period after this count.
        d.untilNext = (d.counter / d.period + 1) * d.period - d.counter;
    }
    ++d.counter;
    --d.untilNext;
    d.value = (5000.0f * d.value + d.target) * kDriftFactor;
}

// y = eta line[i] + line[i - 1] - eta y_prev, i = write - floor(delay): the all-pass
// interpolated sample `delay` (1 .. length - 1) steps back.
inline float ReadInterpolated(const float* line, std::int32_t length, std::int32_t write, float delay, float& state)
{
    // A delay of 3.25 gives whole = 3 and eta = 0.75, mixing the samples 3 and 4 steps back. At a
    // delay of length - 1, the second sample is the one at the write position, so callers must
    // read before they store.
    const auto whole = static_cast<std::int32_t>(delay);
    const float eta = 1.0f - (delay - static_cast<float>(whole));
    std::int32_t i = write - whole;
    if (i < 0)
        i += length;
    const std::int32_t j = i == 0 ? length - 1 : i - 1;
    const float y = eta * line[i] + line[j] - eta * state;
    state = y;
    return y;
}

inline float RunAllPass(PlateAllPass& a, float u)
{
    // The oldest sample sits at the index about to be overwritten, so the delay equals the length.
    // Feeding it back with +0.68 and taking the stored value out with -0.68 leaves the level of
    // all frequencies alike and smears only their timing.
    const float o = a.samples[a.index];
    const float stored = u + kAllPassCoefficient * o;
    a.samples[a.index] = stored;
    if (++a.index >= a.length)
        a.index = 0;
    return o - kAllPassCoefficient * stored;
}

void ApplyPlateParameter(std::int32_t stored, int parameter, SetterReport& report, PlateReverbRecord& r)
{
    const float v = StoredToValue(stored);
    float* word = nullptr;
    int index = 0;
    // Percent is the default display; the cases below override it where the audible quantity is
    // not proportional to the stored value.
    float display = 100.0f * v;
    std::int32_t unit = kUnitPercent;
    switch (parameter)
    {
    case 7:
        word = &r.decay;
        index = 6;
        break;
    case 8:
        word = &r.preDelay;
        index = 7;
        // Follows the square law of PlatePreDelay::DelayFor: a value of 0.5 shows 250 ms.
        display = 1000.0f * v * v;
        unit = kUnitMilliseconds;
        break;
    case 9:
        word = &r.damping;
        index = 8;
        break;
    case 10:
        word = &r.highPass;
        index = 9;
        break;
    case 11:
        word = &r.lowPass;
        index = 10;
        display = 100.0f * (1.0f - v);
        break;
    case 12:
        word = &r.width;
        index = 11;
        break;
    case 13:
        word = &r.wet;
        // The reported index is the parameter number less one up to 12, but 13 and 14 swap theirs,
        // so it cannot be computed from the parameter.
        index = 13;
        break;
    case 14:
        word = &r.dry;
        index = 12;
        break;
    default:
        return;
    }
    *word = v;
    report.Display(display, unit);
    report.Changed(&r, index);
}

} // namespace

// --- parts ------------------------------------------------------------------------------------

float PlatePreDelay::DelayFor(float b, float fs)
{
    // The square gives finer control over short delays. At 44100 Hz, 0.5 gives 44098 * 0.25 + 1 =
    // 11025.5 samples, and 0 still gives one sample.
    const float b2 = SafeClamp(b, 0.0f, kTopStoredValue);
    return std::min((fs - 2.0f) * b2 * b2 + 1.0f, fs - 1.0f);
}

float PlatePreDelay::Step(float x, float delay)
{
    // The fraction of the delay is dropped. Reading comes before writing, so a delay of 1 returns
    // the previous input.
    std::int32_t read = write - static_cast<std::int32_t>(delay);
    if (read < 0)
        read += length;
    const float w = samples[read];
    samples[write] = x;
    if (++write >= length)
        write = 0;
    return w;
}

float PlateToneFilter::Run(float parameter, float input, bool highPass)
{
    // The coefficients are recomputed only when the parameter changes, as this runs per sample.
    if (parameter != lastParameter)
    {
        lastParameter = parameter;
        const float b = SafeClamp(parameter * rateScale, 0.0f, 1.0f);
        const float bb = b * b;
        // b = 0.5 gives k = -0.2 and d = 0.4; b = 1 gives k = 1 and d = 1. Deriving d from k keeps
        // the gain of both one-pole stages at 1 for a constant input.
        k = 3.6f * bb - 1.6f * bb * bb - 1.0f;
        d = (k + 1.0f) * 0.5f;
    }
    const float h = SafeClamp(input, -1.0f, 1.0f);
    const float y1 = (h + previousInput) * d - k * first;
    const float y2 = (y1 + first) * d - k * second;
    previousInput = h;
    first = y1;
    second = y2;
    // The high-pass is the clamped input less the two-stage low-pass, so one set of state serves
    // either mode.
    return highPass ? h - y2 : y2;
}

// --- module -------------------------------------------------------------------------------------

void PlateReverbModule::Seed(ModuleInstance* instance, std::uint32_t seed)
{
    PlateReverbInstance& p = AsPlate(instance);
    p.random = seed;
    for (PlateLine& line : p.lines)
    {
        line.drift = PlateRandomDrift{};
        // All lines draw from the same state in turn, so one seed fixes the periods of the whole
        // set.
        line.drift.period = DrawPeriod(p.random);
    }
}

void PlateReverbModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    PlateReverbInstance& p = AsPlate(instance);
    if (SignalBuffer* out = p.outputs[0])
        std::fill(out->data, out->data + kEffectBlock, 0.0f);
    // Without an owner the module runs at 44100 Hz.
    const float fs = owner != nullptr ? static_cast<float>(owner->sampleRate) : 44100.0f;
    const double rate = fs;
    p.sampleRate = fs;

    p.preDelay.length = std::min(static_cast<std::int32_t>(fs), kPlatePreDelayCapacity);
    p.preDelay.write = 0;
    std::fill(p.preDelay.samples, p.preDelay.samples + p.preDelay.length, 0.0f);

    const double rateRatio = 44100.0 / rate;
    for (int i = 0; i < kPlatePairs; ++i)
    {
        const double ms = BandMs(i);
        const double longer = ms * 0.001005 * rate;
        const double shorter = ms * 0.001 * rate;
        // The exponent offsets the sample rate: at 88200 Hz it is 0.5, so 0.75 becomes about 0.866
        // per step.
        const auto gain = static_cast<float>(std::pow(BandGain(i), rateRatio));
        for (const int line : {i, i + kPlatePairs})
        {
            PlateLine& l = p.lines[line];
            const bool first = line == i;
            // Even pairs give the 0.5 % longer line to the first side, odd pairs to the second, so
            // neither sum is longer throughout. For i = 0 at 44100 Hz the lengths are 1888 and
            // 1878 samples.
            const double samples = (i % 2 == 0) == first ? longer : shorter;
            // The lower bound of 4 keeps length - 2 positive where ProcessEffect scales the read
            // position.
            l.length = std::clamp(static_cast<std::int32_t>(samples), 4, kPlateLineCapacity);
            l.gain = gain;
            l.write = 0;
            l.interpolation = 0.0f;
            l.damped = 0.0f;
            std::fill(l.samples, l.samples + l.length, 0.0f);
        }
    }
    Seed(instance, SeedFromPerformanceCounter(owner));

    p.diffuserLength = std::clamp(static_cast<std::int32_t>(rate * 0.015), 4, kPlateAllPassCapacity);
    p.diffuserWrite = 0;
    p.diffuserInterpolation = 0.0f;
    std::fill(p.diffuser, p.diffuser + p.diffuserLength, 0.0f);
    for (int k = 0; k < kPlateAllPasses; ++k)
    {
        const double ms = BandMs(4 + k);
        PlateAllPass* both[2] = {&p.chainA[k], &p.chainB[k]};
        // Slightly different factors keep the two chains from ringing alike: k = 0 at 44100 Hz
        // gives 507 and 531 samples.
        const double factors[2] = {0.21, 0.22};
        for (int side = 0; side < 2; ++side)
        {
            PlateAllPass& a = *both[side];
            a.length = std::clamp(static_cast<std::int32_t>(rate * ms * factors[side] * 0.001), 1, kPlateAllPassCapacity);
            a.index = 0;
            std::fill(a.samples, a.samples + a.length, 0.0f);
        }
    }

    // Above 44100 Hz the filter parameter shrinks with the rate, to about 0.46 of itself at 96000
    // Hz; lower rates leave it unchanged.
    const float scale = std::min(1.0f, 44100.0f / fs);
    for (PlateToneFilter* f : {&p.lowPass, &p.highPass})
        *f = PlateToneFilter{-1.0f, scale, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // This is 300 samples at 44100 Hz, about 6.8 ms at any rate. Decay and wet level start at zero
    // and glide up to their targets.
    p.smoothing = fs / 147.0f;
    p.smoothedDecay = 0.0f;
    p.smoothedWet = 0.0f;
}

void PlateReverbModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                      std::uint32_t)
{
    PlateReverbInstance& p = AsPlate(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!RequireOutputs(instance, out, kPlateMissingOutput))
        return;
    if (instance->parameters == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& r = *reinterpret_cast<const PlateReverbRecord*>(instance->parameters);

    // Values that stay the same through the block; the targets within the stored range.
    const float fs = p.sampleRate;
    const float decayTarget = SafeClamp(r.decay, 0.0f, 1.0f);
    const float wetTarget = SafeClamp(r.wet, 0.0f, kTopStoredValue);
    const float preDelay = PlatePreDelay::DelayFor(r.preDelay, fs);
    const float damping = SafeClamp(r.damping, 0.0f, kTopStoredValue);
    // The top of 0.95 leaves room for the 0.05 of random jitter added per line, so the damping
    // weight stays at or below 1.
    const float rho = 0.95f * damping * damping;
    const float lowPass = SafeClamp(r.lowPass, 0.0f, 1.0f);
    const float highPass = 0.95f * SafeClamp(r.highPass, 0.0f, 1.0f) + 0.05f;
    const float f = SafeClamp(r.width, 0.0f, kTopStoredValue);
    const float dry = SafeClamp(r.dry, 0.0f, kTopStoredValue);
    const float dryGain = 1.5f * dry * dry;
    const float s = p.smoothing;
    const float sInverse = 1.0f / (s + 1.0f);

    for (int n = 0; n < kEffectBlock; ++n)
    {
        const float inL = inputs.left[n];
        const float inR = inputs.right[n];
        p.smoothedDecay = (p.smoothedDecay * s + decayTarget) * sInverse;
        p.smoothedWet = (p.smoothedWet * s + wetTarget) * sInverse;
        const float a = p.smoothedDecay;
        const float x = p.smoothedWet;
        const float oneLess = 1.0f - a;
        // The cube makes the decay rise quickly: a = 0.5 gives o = 0.875 and F of about 0.849. F
        // tops out at 0.97, so the comb loops keep losing energy.
        const float o = 1.0f - oneLess * oneLess * oneLess;
        const float F = 0.97f * o;

        // Pre-delay, with a dither far below hearing that keeps the tail clear of denormals.
        const float r1 = NextRandomValue(p.random);
        const float w = p.preDelay.Step(inL + inR + r1 * kRandomScale * 1e-9f, preDelay);

        // Diffuser.
        const float diffusion = static_cast<float>(p.diffuserLength - 2) * (0.99f * o + 0.01f) + 1.0f;
        const float y = ReadInterpolated(p.diffuser, p.diffuserLength, p.diffuserWrite, diffusion,
                                         p.diffuserInterpolation);
        // Reuses the dither's draw to move the coefficient between about 0.660 and 0.68.
        const float t = (0.97f + 0.03f * r1 * kRandomScale) * kAllPassCoefficient;
        const float z = t * y + w;
        p.diffuser[p.diffuserWrite] = z;
        if (++p.diffuserWrite >= p.diffuserLength)
            p.diffuserWrite = 0;
        const float diffused = (y - t * z) * 0.04f + 0.2f * w;

        // Tone.
        const float m = p.lowPass.Run(lowPass, diffused, false);
        const float q = p.highPass.Run(highPass, m, true);

        // The comb lines, pair by pair, first line then second.
        float sums[2] = {0.0f, 0.0f};
        for (int i = 0; i < kPlatePairs; ++i)
        {
            for (int second = 0; second < 2; ++second)
            {
                PlateLine& l = p.lines[i + second * kPlatePairs];
                const float delta = rho + 0.05f * NextRandomValue(p.random) * kRandomScale;
                AdvanceDrift(l.drift, p.random);
                const float offset = second == 0 ? kFirstLineOffset : kSecondLineOffset;
                // At full decay the terms add up to about 0.992 and at zero decay to 0.395 or
                // 0.398, so the decay also lengthens the loops while the drift moves them by up to
                // 1.2 %.
                const float position = SafeClamp(l.drift.value * 0.012f * o + 0.6f * F + offset, 0.0f, 1.0f);
                const float delay = position * static_cast<float>(l.length - 2) + 1.0f;
                const float read = ReadInterpolated(l.samples, l.length, l.write, delay, l.interpolation);
                const float dg = delta * l.gain;
                // A one-pole low-pass inside the loop: a larger dg holds more of the previous
                // value, so high frequencies die sooner on each pass.
                l.damped = (1.0f - dg) * read + dg * l.damped;
                l.samples[l.write] = l.damped * F + q;
                if (++l.write >= l.length)
                    l.write = 0;
                // The sum takes the undamped read; damping is heard from the next pass on.
                sums[second] += read;
            }
        }

        float ya = sums[0];
        float yb = sums[1];
        for (int k = 0; k < kPlateAllPasses; ++k)
        {
            ya = RunAllPass(p.chainA[k], ya);
            yb = RunAllPass(p.chainB[k], yb);
        }
        const float x2 = x * x;
        // Width 1 makes narrow 0, so each chain feeds one side; width 0 gives both sides the same
        // half-and-half mix. Squaring the smoothed wet value tapers the level.
        const float narrow = (1.0f - f) * 0.5f * x2;
        const float wide = (1.0f + f) * 0.5f * x2;
        out.left[n] = yb * narrow + ya * wide + dryGain * inL;
        out.right[n] = yb * wide + ya * narrow + dryGain * inR;
    }
}

void PlateReverbModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                     std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                     KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyPlateParameter(stored, parameter, report, *static_cast<PlateReverbRecord*>(record));
}

void PlateReverbModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    // With no destinations for display or change reports, loading shares the code path of a live
    // edit and keeps just the record writes.
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    for (int parameter = 7; parameter <= 14; ++parameter)
        ApplyPlateParameter(in.Word(parameter), parameter, none, *static_cast<PlateReverbRecord*>(record));
}

} // namespace Morvane::Kelto
