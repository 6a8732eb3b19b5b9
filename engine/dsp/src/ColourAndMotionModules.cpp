/*
 * Four effects that colour or move a stereo signal: a bass generator driven by the low end of the
 * input, a rotating panner, a two-way pitch shifter and a rotating speaker. Setters turn stored
 * parameters into record words, and the block processing reads those words and keeps its running
 * state in the instance. Some coefficients are worked out in the setter, while others are derived
 * in processing when a cached copy shows that the record changed. Each process call collects its
 * result in local blocks and writes the outputs at the end, after its state is settled. Init has
 * to run first, since processing continues from the stored state.
 */
#include "dsp/ColourAndMotionModules.h"

#include "dsp/EffectKindSupport.h"
#include "engine/filters/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

// Records and instances are reached by casts into storage of fixed size, so one that outgrows its
// place must fail the build.
static_assert(sizeof(SubBassRecord) <= 120);
static_assert(sizeof(RoundPannerRecord) <= 120);
static_assert(sizeof(DetuneRecord) <= 120);
static_assert(sizeof(LeslieRecord) <= 120);
static_assert(sizeof(SubBassInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(RoundPannerInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(DetuneInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(LeslieInstance) <= ModulePoolPayloadBytes(4));

namespace {

constexpr int kBlock = kEffectBlock;
constexpr float kTwoPi = 6.28318531f;
constexpr float kFourPi = 12.5663706f;

// --- SubBass -------------------------------------------------------------------------------

constexpr float kSubBassDefaults[kSubBassValues] = {0.0f, 0.6f, 0.6f, 0.65f};

// Time for the envelope to fall to half: 301.03 is 1000 times log10(2), and the logarithm is that
// of the release factor in ComputeSubBass. At v = 0 the factor is 0.99, which halves in about 69
// samples, or 1.56 ms at 44.1 kHz. The two formulas must change together.
float ReleaseTimeMs(float v, float fs)
{
    return -301.03f / (fs * std::log10(1.0f - std::pow(10.0f, -2.0f - 3.0f * v)));
}

// Derives the coefficients from lastUsed, not from the record, so the caller has to copy the new
// values there first. It also puts the divider back to its starting state, so any parameter change
// restarts the octave pattern.
void ComputeSubBass(SubBassInstance& s)
{
    const float typeValue = UnitValue(s.lastUsed[0]);
    const float tune = UnitValue(s.lastUsed[1]);
    const float threshold = UnitValue(s.lastUsed[2]);
    const float release = UnitValue(s.lastUsed[3]);
    // Scaling by 3.5 gives the last type a share at the top: it starts at 6/7, while the other
    // three each take 2/7 of the range.
    s.type = std::clamp(static_cast<std::int32_t>(3.5f * typeValue), 0, 3);
    // The tune value sets the filter, from 0.001 to 0.1, except for the key oscillator. There it
    // sets the pitch through oscillatorStep, so the filter stays at a fixed 0.018.
    s.filterIn = s.type == kSubBassKeyOscillator ? 0.018f : std::pow(10.0f, 2.0f * tune - 3.0f);
    s.filterOut = 1.0f - s.filterIn;
    // Spans 0.001 to 1, which is -60 to 0 dB. The default of 0.6 gives about 0.063, or -24 dB, as
    // the display formula also says.
    s.thresholdLevel = std::pow(10.0f, 3.0f * threshold - 3.0f);
    s.releaseFactor = 1.0f - std::pow(10.0f, -2.0f - 3.0f * release);
    s.oscillatorStep = 0.456159f * std::pow(10.0f, 1.5f * tune - 2.5f);
    s.dividerSign = 1.0f;
    s.dividerPhase = 1.0f;
}

// --- RoundPanner ---------------------------------------------------------------------------

float SpinStep(float spin, float fs)
{
    if (spin > 0.55f)
        return 20.0f * (spin - 0.55f) / fs;
    if (spin < 0.45f)
        return -20.0f * (0.45f - spin) / fs;
    return 0.0f;
}

// The same law as SpinStep in degrees per second, up to about 516. The dead zone and the factor 20
// must match there, or the display and the movement part ways.
float SpinDegrees(float v)
{
    if (v > 0.55f)
        return 57.296f * 20.0f * (v - 0.55f);
    if (v < 0.45f)
        return 57.296f * -20.0f * (0.45f - v);
    return 0.0f;
}

// --- Detune --------------------------------------------------------------------------------

constexpr float kSemitoneLog = 0.0577623099f; // ln(2) / 12

void ApplyDetuneParameter(std::int32_t stored, int parameter, SetterReport& report, DetuneRecord& r)
{
    const float v = StoredToUnitValue(stored);
    switch (parameter)
    {
    case 3:
        // Ratio for up to three semitones: v = 1 gives 2 to the power of 3/12, about 1.189, and is
        // shown as 300 cents. Only the upward ratio is stored; processing takes its reciprocal for
        // the other side.
        r.up = std::exp(3.0f * v * kSemitoneLog);
        report.Display(300.0f * v, kUnitNumber);
        report.Changed(&r, 6);
        break;
    case 4:
        r.mix = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 5:
        r.level = v;
        report.Display(std::floor(40.0f * v - 20.0f), kUnitDecibels);
        report.Changed(&r, 8);
        break;
    case 6:
        r.window = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 9);
        break;
    default:
        break;
    }
}

// --- Leslie --------------------------------------------------------------------------------

struct LeslieModeRow
{
    float lowSpeed;
    float highSpeed;
    float lowMomentum; // seconds
    float highMomentum;
};

// The speeds are turns per second when the speed parameter is 0.5, because its factor, 4 * pi * v
// / fs, is then 2 * pi / fs. Full speed doubles them.
constexpr LeslieModeRow kLeslieModes[3] = {
    {5.31f, 6.4f, 0.14f, 0.09f}, // fast
    {0.49f, 0.66f, 0.27f, 0.18f}, // slow
    {0.0f, 0.0f, 0.12f, 0.1f},   // stop
};

// Combines the mode row with the speed factor, so it must run again when either changes. The mode
// is clamped once more because a speed change can arrive while the record's mode word has not been
// set yet.
void ApplyLeslieMode(LeslieRecord& r, float fs)
{
    const LeslieModeRow& m = kLeslieModes[std::clamp(r.mode, 0, 2)];
    r.lowSpeedTarget = m.lowSpeed * r.speedFactor;
    r.highSpeedTarget = m.highSpeed * r.speedFactor;
    // A factor that, applied lowMomentum * fs times, leaves a tenth of the distance to the target
    // speed. Larger row values give heavier rotors.
    r.lowMomentum = std::pow(10.0f, -(1.0f / fs) / m.lowMomentum);
    r.highMomentum = std::pow(10.0f, -(1.0f / fs) / m.highMomentum);
}

void ApplyLeslieParameter(std::int32_t stored, int parameter, SetterReport& report, LeslieRecord& r, float fs,
                          bool loading)
{
    const float v = StoredToUnitValue(stored);
    switch (parameter)
    {
    case 3:
        // Only three modes have set speeds and momentum times.
        r.mode = std::clamp(stored, 0, 2);
        // Changes two target speeds and two momentum factors, hence the four words reported below.
        ApplyLeslieMode(r, fs);
        report.Display(static_cast<float>(r.mode), kUnitSetting);
        for (int word = 7; word <= 10; ++word)
            report.Changed(&r, word);
        break;
    case 4:
        r.speedFactor = kFourPi * v / fs;
        ApplyLeslieMode(r, fs);
        report.Display(v, kUnitNumber);
        report.Changed(&r, 7);
        report.Changed(&r, 8);
        break;
    case 5:
        r.lowWidth = loading ? v : v * v;
        report.Display(r.lowWidth, kUnitNumber);
        report.Changed(&r, 12);
        break;
    case 6:
        // The depth is kept both on its own and multiplied by the gain. The plain one lets a later
        // gain change rebuild the product. As it stays at or below 0.9, gain minus throb keeps at
        // least a tenth of the gain and does not turn negative.
        r.lowThrob = 0.9f * v * v;
        r.lowThrobGain = r.lowThrob * r.gain;
        report.Display(r.lowThrobGain, kUnitNumber);
        report.Changed(&r, 20);
        report.Changed(&r, 14);
        break;
    case 7:
        r.highWidth = loading ? v : v * v;
        report.Display(r.highWidth, kUnitNumber);
        report.Changed(&r, 13);
        break;
    case 8:
        // Twice the depth within the delay line's 200 samples at every rate (44.1 and 48 kHz
        // never reach the limit).
        r.highDepth = std::min(v * v * fs / 760.0f, kLeslieMaxDepth);
        report.Display(r.highDepth, kUnitNumber);
        report.Changed(&r, 16);
        break;
    case 9:
        r.highThrob = 0.9f * v * v;
        r.highThrobGain = r.highThrob * r.gain;
        report.Display(r.highThrobGain, kUnitNumber);
        report.Changed(&r, 21);
        report.Changed(&r, 15);
        break;
    case 10:
        // Coefficient of the one-pole filters that split the bands, about 0.988 at v = 0 and 0.354
        // at v = 1. A smaller coefficient follows the input faster, so raising v moves the split
        // upwards.
        r.crossover = 1.0f - std::pow(10.0f, (2.27f - 0.54f * v) * v - 1.92f);
        report.Display(r.crossover, kUnitNumber);
        report.Changed(&r, 6);
        break;
    case 11:
        // Runs from 0.04 through 0.4 at the middle to 4. Both throb products contain the gain and
        // are refreshed with it; without that the modulation depth would drift away from the level
        // until the throbs were next set.
        r.gain = 0.4f * std::pow(10.0f, 2.0f * v - 1.0f);
        r.lowThrobGain = r.lowThrob * r.gain;
        r.highThrobGain = r.highThrob * r.gain;
        report.Display(r.gain, kUnitDecibels);
        report.Changed(&r, 11);
        report.Changed(&r, 14);
        report.Changed(&r, 15);
        break;
    default:
        break;
    }
}

inline float Cube(float x)
{
    return x * x * x;
}

} // namespace

// --- SubBass -------------------------------------------------------------------------------

void SubBassModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& s = *reinterpret_cast<SubBassInstance*>(instance);
    std::memcpy(s.lastUsed, kSubBassDefaults, sizeof(s.lastUsed));
    s.wet = 0.3f;
    s.dry = 1.0f;
    std::memset(s.f, 0, sizeof(s.f));
    s.envelope = 0.0f;
    s.oscillatorPhase = 0.0f;
    // The defaults' coefficients, so that a record equal to them does not leave them unset.
    ComputeSubBass(s);
}

void SubBassModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    auto& s = *reinterpret_cast<SubBassInstance*>(instance);
    const auto& r = *reinterpret_cast<const SubBassRecord*>(instance->parameters);
    // A bytewise comparison, so a value that is not a number still equals its own copy and does
    // not cause the powers to be computed again on every block.
    if (std::memcmp(s.lastUsed, r.values, sizeof(s.lastUsed)) != 0)
    {
        std::memcpy(s.lastUsed, r.values, sizeof(s.lastUsed));
        ComputeSubBass(s);
    }

    EffectBlocks blocks;
    float f1 = s.f[0];
    float f2 = s.f[1];
    float f3 = s.f[2];
    float f4 = s.f[3];
    const float fi = s.filterIn;
    const float fo = s.filterOut;
    const float threshold = s.thresholdLevel;
    for (int i = 0; i < kBlock; ++i)
    {
        // Two one-pole low passes in a row on the sum of both inputs. Their output f2 steers
        // everything that follows; f3 and f4 later smooth the generated wave with the same
        // coefficients.
        f1 = fo * f1 + fi * (inputs.left[i] + inputs.right[i]);
        f2 = fo * f2 + fi * f1;
        // Turns the filtered bass into +1, 0 or -1. The band between the thresholds counts as
        // silence, so small wiggles around zero do not trip the divider.
        float x = f2 > threshold ? 1.0f : (f2 < -threshold ? -1.0f : 0.0f);
        // The sign follows the last threshold crossed, and the phase flips only when the sign
        // turns negative, once per input cycle. For x = +, -, +, - the phase is +, -, -, + and
        // their product is +, +, -, -, which repeats after two cycles and so sounds an octave
        // lower.
        if (x * s.dividerSign < 0.0f)
        {
            s.dividerSign = -s.dividerSign;
            if (s.dividerSign < 0.0f)
                s.dividerPhase = -s.dividerPhase;
        }
        switch (s.type)
        {
        case kSubBassDivide:
            x = s.dividerPhase * x;
            break;
        case kSubBassInvert:
            // Flips the filtered wave itself from cycle to cycle, so the level follows the input
            // and is not fixed at 1.
            x = 2.0f * s.dividerPhase * f2;
            break;
        case kSubBassKeyOscillator:
            // Only the positive side refills the envelope. Between peaks and after the note it
            // decays by the release factor each sample.
            s.envelope = f2 > threshold ? 1.0f : s.envelope * s.releaseFactor;
            x = s.envelope * std::sin(s.oscillatorPhase);
            s.oscillatorPhase = std::fmod(s.oscillatorPhase + s.oscillatorStep, 6.283185f);
            break;
        default:
            break;
        }
        f3 = fo * f3 + fi * x;
        f4 = fo * f4 + fi * f3;
        blocks.left[i] = s.dry * inputs.left[i] + s.wet * f4;
        blocks.right[i] = s.dry * inputs.right[i] + s.wet * f4;
    }
    const float states[4] = {f1, f2, f3, f4};
    // States that have died away are set to zero, so that a filter ringing out in silence does not
    // drag through very small numbers, which are slow on many processors.
    for (int k = 0; k < 4; ++k)
        s.f[k] = std::fabs(states[k]) < 1e-10f ? 0.0f : states[k];
    s.envelope = FlushDenormal(s.envelope);
    blocks.WriteTo(s.outputs);
}

void SubBassModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals* owner)
{
    // Checked before anything is stored, because parameter - 7 indexes the four values directly.
    if (parameter < 7 || parameter > 10)
        return;
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<SubBassRecord*>(record);
    const float v = StoredToUnitValue(stored);
    const float fs = SampleRateOf(owner);
    r.values[parameter - 7] = v;
    switch (parameter)
    {
    case 7:
        report.Display(1.0f + std::floor(3.5f * v), kUnitSetting);
        break;
    case 8:
        // The frequency of the key oscillator: 0.0726 is 0.456159 / (2 * pi), the step constant of
        // ComputeSubBass. With v = 0.6 at 44.1 kHz this shows 80 Hz.
        report.Display(std::floor(0.0726f * fs * std::pow(10.0f, 1.5f * v - 2.5f)), kUnitFrequency);
        break;
    case 9:
        report.Display(60.0f * v - 60.0f, kUnitDecibels);
        break;
    default:
        report.Display(ReleaseTimeMs(v, fs), kUnitMilliseconds);
        break;
    }
    report.Changed(&r, parameter - 1);
}

// --- RoundPanner ---------------------------------------------------------------------------

void RoundPannerModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& p = *reinterpret_cast<RoundPannerInstance*>(instance);
    p.phase = 0.0f;
    p.step = 5.0f / SampleRateOf(owner);
    p.lastPan = 0.0f;
    p.lastSpin = 0.0f;
}

void RoundPannerModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                      std::uint32_t)
{
    auto& p = *reinterpret_cast<RoundPannerInstance*>(instance);
    const auto& r = *reinterpret_cast<const RoundPannerRecord*>(instance->parameters);
    // Compares the raw words and not their limited forms, so an out-of-range word counts as a
    // change only once. A change of either one restarts the phase from the pan, so a new spin sets
    // off from the set position.
    if (r.pan != p.lastPan || r.spin != p.lastSpin)
    {
        p.lastPan = r.pan;
        p.lastSpin = r.spin;
        p.phase = (UnitValue(r.pan) - 0.5f) * kTwoPi;
        p.step = SpinStep(UnitValue(r.spin), SampleRateOf(instance->owner));
    }

    EffectBlocks blocks;
    float phase = p.phase;
    for (int i = 0; i < kBlock; ++i)
    {
        const float a = 0.5f * (inputs.left[i] + inputs.right[i]);
        // The two gains are sines a quarter turn apart, so their squares add up to 1 and the power
        // stays level. Phase 0 gives 0.707 on both sides and pi / 2 puts all of it on the right.
        // At pi the sides are equal again but of opposite sign.
        blocks.left[i] = -a * std::sin(0.5f * phase - 0.7854f);
        blocks.right[i] = a * std::sin(0.5f * phase + 0.7854f);
        phase += p.step;
    }
    // The gains use half the phase, so a full round takes 4 * pi. Wrapping by 2 * pi would flip
    // the sign of both outputs. One correction per block is enough because a block moves the phase
    // by far less than a round.
    if (phase > kFourPi)
        phase -= kFourPi;
    else if (phase < 0.0f)
        phase += kFourPi;
    p.phase = phase;
    blocks.WriteTo(p.outputs);
}

void RoundPannerModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                     std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                     KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<RoundPannerRecord*>(record);
    const float v = StoredToUnitValue(stored);
    if (parameter == 7)
    {
        r.pan = v;
        report.Display(128.0f * (v - 0.5f), kUnitNumber);
        report.Changed(&r, 6);
    }
    else if (parameter == 8)
    {
        r.spin = v;
        report.Display(SpinDegrees(v), kUnitDegrees);
        report.Changed(&r, 7);
    }
}

void RoundPannerModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<RoundPannerRecord*>(record);
    r.pan = StoredToUnitValue(in.Word(7));
    r.spin = StoredToUnitValue(in.Word(8));
}

// --- Detune --------------------------------------------------------------------------------

std::int32_t DetuneModule::WindowLength(float value)
{
    // A negative or oversized window word stays within the buffer: never a fractional mask.
    const int exponent = std::clamp(8 + static_cast<int>(std::floor(4.9f * SafeClamp(value, -1.0f, 2.0f))), 8, 12);
    return std::int32_t{1} << exponent;
}

void DetuneModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& d = *reinterpret_cast<DetuneInstance*>(instance);
    std::memset(d.buffer, 0, sizeof(d.buffer));
    std::memset(d.window, 0, sizeof(d.window));
    // A length that WindowLength cannot return, so the first processed block builds the window
    // table.
    d.windowLength = 0;
    d.windowMs = 0.0f;
    d.writePosition = 0;
    d.leftRead = 0.0f;
    d.rightRead = 0.0f;
}

namespace {

// The per-sample state of the detune's loop, carried from block to block.
struct DetuneRun
{
    int p0;
    float reads[2];
};

// One sample of the loop: the sum written backwards; each side reads two taps half a window
// apart, crossfaded by the window at its distance from the write point.
inline void DetuneSample(DetuneInstance& d, const EffectInputPair& inputs, EffectBlocks& blocks, DetuneRun& run,
                         int i, float wet, float dry, const float steps[2], int n)
{
    const int mask = n - 1;
    const int half = n / 2;
    const float length = static_cast<float>(n);
    const float* const in[2] = {inputs.left, inputs.right};
    float* const out[2] = {blocks.left, blocks.right};
    const float* buffer = d.buffer;
    // Writing runs backwards, so higher indices hold older samples and the distance from p0 is the
    // delay.
    const int p0 = (run.p0 - 1) & mask;
    run.p0 = p0;
    // The wet gain is applied on the way in. Samples already in the buffer keep the gain they were
    // written with, so a mix change reaches the output as new samples are read.
    d.buffer[p0] = wet * (inputs.left[i] + inputs.right[i]);
    for (int side = 0; side < 2; ++side)
    {
        // The read point moves by the pitch ratio while the write point moves by 1. A step above 1
        // closes in on the write point and raises the pitch; a step below 1 falls behind and
        // lowers it. One correction is enough, as a step is at most 2.
        float p = run.reads[side] - steps[side];
        if (p < 0.0f)
            p += length;
        run.reads[side] = p;
        const int whole = static_cast<int>(p);
        const float phi = p - static_cast<float>(whole);
        // Still needed after the wrap above: adding the length to a tiny negative p can round to
        // the length itself, and after a change to a shorter window the old read point may lie
        // beyond the new length.
        const int ia = whole & mask;
        const float a = buffer[ia] + phi * (buffer[(ia + 1) & mask] - buffer[ia]);
        const int j = (ia + 1) & mask;
        const int ib = (j + half) & mask;
        const float b = buffer[ib] + phi * (buffer[(ib + 1) & mask] - buffer[ib]);
        const float x = d.window[(j - p0) & mask];
        // The same as x * a + (1 - x) * b. The window is zero where tap a meets the write point
        // and jumps in time, so only b is heard there. Half a window on the roles are swapped, and
        // the two weights sum to 1 throughout.
        out[side][i] = dry * in[side][i] + b + x * (a - b);
    }
}

#if defined(KELTO_EIGHT_LANES)

// DetuneSample for eight samples at a time: their read points first (the same steps, one after
// the other), then, where no tap reads a place another of the eight writes after it, the
// eight writes and every tap by gathers. A group where a tap does read such a place runs
// sample by sample.
KELTO_EIGHT_LANE_TARGET void RunDetuneLanes8(DetuneInstance& d, const EffectInputPair& inputs, EffectBlocks& blocks,
                                             DetuneRun& run, float wet, float dry, const float steps[2], int n)
{
    const int mask = n - 1;
    const float length = static_cast<float>(n);
    alignas(32) float points[2][kBlock];
    for (int side = 0; side < 2; ++side)
    {
        float p = run.reads[side];
        for (int i = 0; i < kBlock; ++i)
        {
            // Accumulated step by step just as DetuneSample does it, not multiplied out, so
            // rounding matches and a group can fall back to that function at any point.
            p -= steps[side];
            if (p < 0.0f)
                p += length;
            points[side][i] = p;
        }
    }
    const float* const in[2] = {inputs.left, inputs.right};
    float* const out[2] = {blocks.left, blocks.right};
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i masks = _mm256_set1_epi32(mask);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i eight = _mm256_set1_epi32(8);
    for (int g = 0; g < kBlock; g += 8)
    {
        // Sample g + l writes at first - l.
        const int first = (run.p0 - 1) & mask;
        const __m256i at = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(first), lane), masks);
        __m256i taps[2][4];
        __m256 phis[2];
        __m256i later = _mm256_setzero_si256();
        for (int side = 0; side < 2; ++side)
        {
            const __m256 p = _mm256_load_ps(points[side] + g);
            const __m256i whole = _mm256_cvttps_epi32(p);
            phis[side] = _mm256_sub_ps(p, _mm256_cvtepi32_ps(whole));
            const __m256i ia = _mm256_and_si256(whole, masks);
            const __m256i j = _mm256_and_si256(_mm256_add_epi32(ia, one), masks);
            const __m256i ib = _mm256_and_si256(_mm256_add_epi32(j, _mm256_set1_epi32(n / 2)), masks);
            taps[side][0] = ia;
            taps[side][1] = j;
            taps[side][2] = ib;
            taps[side][3] = _mm256_and_si256(_mm256_add_epi32(ib, one), masks);
            for (const __m256i& q : taps[side])
            {
                // The sample that writes q, counted from the group's first: one after this
                // sample's and within the group is too late.
                const __m256i writer = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(first), q), masks);
                // Example: with first = 100, a tap of lane 2 at place 95 has writer 5. Sample by
                // sample, lane 2 would still see the old content, but the batch below writes all
                // eight first, so the group must not use it. A writer at or before the lane's own
                // sample is fine.
                later = _mm256_or_si256(later, _mm256_and_si256(_mm256_cmpgt_epi32(writer, lane),
                                                                _mm256_cmpgt_epi32(eight, writer)));
            }
        }
        if (!_mm256_testz_si256(later, later))
        {
            // run still holds the state after the previous group, so the single-sample code picks
            // up exactly there and leaves it ready for the next group.
            for (int i = g; i < g + 8; ++i)
                DetuneSample(d, inputs, blocks, run, i, wet, dry, steps, n);
            continue;
        }
        // All eight writes come before the gathers, since a tap may read a place that its own or
        // an earlier sample of the group has just written.
        for (int l = 0; l < 8; ++l)
            d.buffer[(first - l) & mask] = wet * (inputs.left[g + l] + inputs.right[g + l]);
        run.p0 = (first - 7) & mask;
        for (int side = 0; side < 2; ++side)
        {
            const __m256 ia = _mm256_i32gather_ps(d.buffer, taps[side][0], 4);
            const __m256 ja = _mm256_i32gather_ps(d.buffer, taps[side][1], 4);
            const __m256 ib = _mm256_i32gather_ps(d.buffer, taps[side][2], 4);
            const __m256 jb = _mm256_i32gather_ps(d.buffer, taps[side][3], 4);
            const __m256 a = _mm256_add_ps(ia, _mm256_mul_ps(phis[side], _mm256_sub_ps(ja, ia)));
            const __m256 b = _mm256_add_ps(ib, _mm256_mul_ps(phis[side], _mm256_sub_ps(jb, ib)));
            const __m256i w = _mm256_and_si256(_mm256_sub_epi32(taps[side][1], at), masks);
            const __m256 x = _mm256_i32gather_ps(d.window, w, 4);
            const __m256 dryIn = _mm256_mul_ps(_mm256_set1_ps(dry), _mm256_loadu_ps(in[side] + g));
            _mm256_storeu_ps(out[side] + g,
                             _mm256_add_ps(_mm256_add_ps(dryIn, b), _mm256_mul_ps(x, _mm256_sub_ps(a, b))));
            // Kept up to date per group, because a later group may need it for the
            // sample-by-sample path.
            run.reads[side] = points[side][g + 7];
        }
    }
}

#endif

// Plain picks the single-sample loop even where eight lanes are available; ProcessEffectReference
// uses it to give a result that the fast path can be compared with.
template <bool Plain>
void ProcessDetune(ModuleInstance* instance, const EffectInputPair& inputs)
{
    auto& d = *reinterpret_cast<DetuneInstance*>(instance);
    const auto& r = *reinterpret_cast<const DetuneRecord*>(instance->parameters);

    // 1. Per block.
    const float m = UnitValue(r.mix);
    const float level = UnitValue(r.level);
    // With level L and mix m these are L * m * (2 - m) and L * (1 - m * m). Mix 0 is all dry and 1
    // all wet, while at 0.5 both stand at 0.75 * L, so the middle does not sag.
    const float wet = (2.0f * level - level * m) * m;
    const float dry = level - level * m * m;
    const float up = SafeClamp(r.up, 0.5f, 2.0f);
    const float down = 1.0f / up;
    const std::int32_t n = DetuneModule::WindowLength(r.window);
    // Up to 4096 cosines are computed here inside the audio block, so the table is rebuilt only
    // when the length changes, not whenever the window word moves.
    if (n != d.windowLength)
    {
        d.windowLength = n;
        d.windowMs = 1000.0f * static_cast<float>(n) / SampleRateOf(instance->owner);
        const double step = 2.0 * 3.14159265358979 / n;
        for (int i = 0; i < n; ++i)
            d.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(step * i));
    }

    // 2. Per sample.
    const float steps[2] = {down, up};
    // The stored write position may come from a longer window, so it is masked to the current
    // length first.
    DetuneRun run{d.writePosition & (n - 1), {d.leftRead, d.rightRead}};
    EffectBlocks blocks;
    bool done = false;
#if defined(KELTO_EIGHT_LANES)
    if (!Plain && EightLaneVectors())
    {
        RunDetuneLanes8(d, inputs, blocks, run, wet, dry, steps, n);
        done = true;
    }
#endif
    for (int i = 0; i < kBlock && !done; ++i)
        DetuneSample(d, inputs, blocks, run, i, wet, dry, steps, n);
    d.writePosition = run.p0;
    d.leftRead = run.reads[0];
    d.rightRead = run.reads[1];
    blocks.WriteTo(d.outputs);
}

} // namespace

void DetuneModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                 std::uint32_t)
{
    ProcessDetune<false>(instance, inputs);
}

void DetuneModule::ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs)
{
    ProcessDetune<true>(instance, inputs);
}

void DetuneModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyDetuneParameter(stored, parameter, report, *static_cast<DetuneRecord*>(record));
}

void DetuneModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    for (int parameter = 3; parameter <= 6; ++parameter)
        ApplyDetuneParameter(in.Word(parameter), parameter, ignored, *static_cast<DetuneRecord*>(record));
}

// --- Leslie --------------------------------------------------------------------------------

void LeslieModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& l = *reinterpret_cast<LeslieInstance*>(instance);
    l.crossoverLow = 0.0f;
    l.crossoverLow2 = 0.0f;
    l.highSpeed = 0.0f;
    // Just past a quarter turn, where the cosine is close to zero, while the low rotor starts at
    // its peak. The two rotors thus begin out of step.
    l.highPhase = 1.6f;
    l.lowSpeed = 0.0f;
    l.lowPhase = 0.0f;
    std::memset(l.delay, 0, sizeof(l.delay));
    l.delayPosition = 0;
    l.highCosCubed = l.lowCos = l.highSin = l.lowSin = 0.0f;
    l.highCosCubedStep = l.lowCosStep = l.highSinStep = l.lowSinStep = 0.0f;
}

void LeslieModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                 std::uint32_t)
{
    auto& l = *reinterpret_cast<LeslieInstance*>(instance);
    const auto& r = *reinterpret_cast<const LeslieRecord*>(instance->parameters);
    constexpr float kBlockSteps = static_cast<float>(kBlock);

    // Read inside the ranges the setter gives.
    const float crossover = SafeClamp(r.crossover, 0.0f, 0.999f);
    const float lowMomentum = SafeClamp(r.lowMomentum, 0.0f, 1.0f);
    const float highMomentum = SafeClamp(r.highMomentum, 0.0f, 1.0f);
    const float gain = SafeClamp(r.gain, 0.0f, 8.0f);
    const float lowThrob = SafeClamp(r.lowThrobGain, 0.0f, 8.0f);
    const float highThrob = SafeClamp(r.highThrobGain, 0.0f, 8.0f);
    const float lowWidth = SafeClamp(r.lowWidth, 0.0f, 2.0f);
    const float highWidth = SafeClamp(r.highWidth, 0.0f, 2.0f);
    const float depth = SafeClamp(r.highDepth, 0.0f, kLeslieMaxDepth);

    // 1 and 2. Each rotor moves toward its set speed once per block; the four modulation
    // values run in straight lines from where the rotors stand to where they will stand
    // after the block.
    const float lowTarget = (1.0f - lowMomentum) * SafeClamp(r.lowSpeedTarget, 0.0f, 0.01f);
    const float highTarget = (1.0f - highMomentum) * SafeClamp(r.highSpeedTarget, 0.0f, 0.01f);
    // Taken afresh from the phases at each block, so rounding in the per-sample additions below
    // cannot build up from one block to the next.
    l.highCosCubed = Cube(std::cos(l.highPhase));
    l.lowCos = std::cos(l.lowPhase);
    l.highSin = std::sin(l.highPhase);
    l.lowSin = std::sin(l.lowPhase);
    l.lowSpeed = FlushDenormal(lowMomentum * l.lowSpeed + lowTarget);
    l.highSpeed = FlushDenormal(highMomentum * l.highSpeed + highTarget);
    // Uses the speed just updated. The same value becomes the stored phase at the end, so the next
    // block starts where this block's lines were aimed.
    const float highNext = l.highPhase + kBlockSteps * l.highSpeed;
    const float lowNext = l.lowPhase + kBlockSteps * l.lowSpeed;
    l.highCosCubedStep = (Cube(std::cos(highNext)) - l.highCosCubed) / kBlockSteps;
    l.lowCosStep = (std::cos(lowNext) - l.lowCos) / kBlockSteps;
    l.highSinStep = (std::sin(highNext) - l.highSin) / kBlockSteps;
    l.lowSinStep = (std::sin(lowNext) - l.lowSin) / kBlockSteps;

    // 3.
    EffectBlocks blocks;
    float fb1 = l.crossoverLow;
    float fb2 = l.crossoverLow2;
    float c3 = l.highCosCubed;
    float cl = l.lowCos;
    float sh = l.highSin;
    float sl = l.lowSin;
    int position = std::clamp(l.delayPosition, 0, kLeslieDelayUsed - 1);
    for (int i = 0; i < kBlock; ++i)
    {
        const float a = inputs.left[i] + inputs.right[i];
        // Written this way the filter is crossover * fb1 + (1 - crossover) * a. After the second
        // stage fb2 is the low band, and a - fb2 is the rest, so before the gains the two bands
        // add up to the input exactly.
        fb1 = crossover * (fb1 - a) + a;
        fb2 = crossover * (fb2 - fb1) + fb1;
        float h = (gain - highThrob * c3) * (a - fb2);
        const float low = (gain - lowThrob * cl) * fb2;

        position = position == 0 ? kLeslieDelayUsed - 1 : position - 1;
        // The position runs backwards, so adding moves into the past. The cubed cosine sweeps the
        // delay between 0 and twice the depth, and this changing delay bends the pitch of the high
        // band.
        const float read = static_cast<float>(position) + depth * (1.0f + c3);
        const int whole = static_cast<int>(read);
        const int k = whole > kLeslieDelayUsed - 1 ? whole - kLeslieDelayUsed : whole;
        const int k1 = whole + 1 > kLeslieDelayUsed - 1 ? whole + 1 - kLeslieDelayUsed : whole + 1;
        // Stored before the read, since at c3 = -1 the delay is zero and the read lands on this
        // very place.
        l.delay[position] = h;
        // The delayed copy is added to the direct high band, not put in its place, so the sweep is
        // heard as moving comb filtering as well.
        h += l.delay[k] + (read - static_cast<float>(whole)) * (l.delay[k1] - l.delay[k]);

        const float high = h * highWidth * sh;
        const float lowSpread = low * lowWidth * sl;
        // The sine terms enter the two sides with opposite signs and cancel in the sum, so width
        // changes the stereo image but not the mono mix. The signs for high and low are opposed,
        // which makes the two rotors appear to turn against each other.
        blocks.left[i] = low + h + high - lowSpread;
        blocks.right[i] = low + h - high + lowSpread;
        c3 += l.highCosCubedStep;
        cl += l.lowCosStep;
        sh += l.highSinStep;
        sl += l.lowSinStep;
    }

    // 4.
    l.highPhase = std::fmod(highNext, kTwoPi);
    l.lowPhase = std::fmod(lowNext, kTwoPi);
    l.crossoverLow = std::fabs(fb1) <= 1e-10f ? 0.0f : fb1;
    l.crossoverLow2 = std::fabs(fb2) <= 1e-10f ? 0.0f : fb2;
    l.delayPosition = position;
    blocks.WriteTo(l.outputs);
}

void LeslieModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyLeslieParameter(stored, parameter, report, *static_cast<LeslieRecord*>(record), SampleRateOf(owner), false);
}

void LeslieModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    const float fs = SampleRateOf(owner);
    auto& r = *static_cast<LeslieRecord*>(record);
    // The gain before the throbs that scale it, the speed before the mode that sets the
    // rotors' targets from it.
    for (const int parameter : {11, 4, 3, 5, 6, 7, 8, 9, 10})
        ApplyLeslieParameter(in.Word(parameter), parameter, ignored, r, fs, true);
}

} // namespace Morvane::Kelto
