/*
 * Two stereo effects that build their output purely from modulated delay taps, each with setters
 * that turn stored parameters into the record the audio code reads. Init must take delay memory
 * before processing, and processing without it clears the outputs. The first effect works in
 * blocks: one target delay per voice, a straight ramp towards it, and lines whose read and write
 * blocks are shared with a delay line server. The second works per sample on two mirrored lines it
 * owns, with smoothed controls and an exponential table for its delays. In both, live setting and
 * bulk loading go through one apply function, so the record comes out the same either way.
 */
#include "dsp/ChorusModules.h"

#include "dsp/EffectModule.h"
#include "dsp/FastTanh.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Morvane::Kelto {

// The instances are reached by casting a ModuleInstance pointer that stands for pool memory, and
// the records sit inside a fixed inner record. Growth past either size has to stop the build,
// since nothing checks it at run time.
static_assert(sizeof(ChorusInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(MMChorusInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(ChorusRecord) <= kEffectInnerRecordBytes);
static_assert(sizeof(MMChorusRecord) <= kEffectInnerRecordBytes);

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

// --- Chorus -----------------------------------------------------------------------------------

constexpr std::int32_t kChorusMissingOutput = 25;
// Works as a wrap for positions only while kShortLength is a power of two. It also brings negative
// differences back into the line, as in position minus delay.
constexpr std::int32_t kChorusLineMask = DelayLineServer::kShortLength - 1;
// Highest start of a four-sample read: the interpolation touches at to at + 3, so 60 ends at
// sample 63 of the read block.
constexpr int kChorusWindowTop = 60;
constexpr float kChorusSineFloor = 40.0f;
constexpr float kChorusNoiseFloor = 30.0f;
// The longest delay whose window still lies in the line's past.
constexpr float kChorusLongestDelay = static_cast<float>(DelayLineServer::kShortLength - 2 * DelayLineServer::kReadSamples);
// Steps fixed per sample and per block on purpose, as the kind is defined (a fade over 192
// samples, the base delay smoothed by 0.005 a block), not derived from a time.
constexpr float kChorusFadeStep = 1.0f / 192.0f;
constexpr float kChorusBaseSmoothing = 0.005f;

constexpr float kChorusRatePoints[9] = {0.01f, 0.03f, 0.1f, 0.4f, 0.7f, 1.0f, 1.8f, 2.9f, 5.0f};
constexpr float kChorusSpreadPoints[9] = {0.0001f, 0.0005f, 0.001f, 0.01f, 0.02f, 0.05f, 0.1f, 0.4f, 1.0f};
constexpr float kChorusBasePoints[14] = {300.0f,  350.0f,  400.0f,  500.0f,  600.0f,  800.0f,  1000.0f,
                                         1500.0f, 2000.0f, 2500.0f, 3000.0f, 3500.0f, 4000.0f, 5000.0f};

ChorusInstance& AsChorus(ModuleInstance* instance)
{
    return *reinterpret_cast<ChorusInstance*>(instance);
}

// Writes one parameter into the record and reports the display value and the indices of the record
// words that changed. SetParameter and LoadParameters both end here, so a new parameter needs a
// case here and an entry in the load list.
void ApplyChorusParameter(std::int32_t stored, int parameter, SetterReport& report, ChorusRecord& r)
{
    const float v = StoredToValue(stored);
    switch (parameter)
    {
    case 7:
        r.shape = v;
        report.Display(v, kUnitPercent);
        report.Changed(&r, 19);
        break;
    case 9:
        // The free rate and the tempo code are both stored whatever the sync flag says. Switching
        // sync later then needs no new rate: ProcessEffect simply picks the other word. The flag
        // decides only which of the two is displayed.
        r.rateHz = InterpolateTable(v, kChorusRatePoints, 9);
        r.syncCode = TempoSyncCode(v);
        if (r.sync != 0)
            report.Display(static_cast<float>(r.syncCode), kUnitTempoDivision);
        else
            report.Display(r.rateHz, kUnitFrequency);
        report.Changed(&r, 8);
        report.Changed(&r, 9);
        break;
    case 10:
        // The factor 0.75 is repeated in the clamp in ProcessEffect. Change one without the other
        // and the clamp either cuts the top of the range or lets larger values through.
        r.depth = 0.75f * v;
        report.Display(r.depth, kUnitNumber);
        report.Changed(&r, 10);
        break;
    case 11:
        r.modulation = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 11);
        break;
    case 12:
        r.spread = InterpolateTable(v, kChorusSpreadPoints, 9);
        report.Display(r.spread, kUnitNumber);
        report.Changed(&r, 14);
        break;
    case 13:
        // ProcessEffect uses this as a number of samples. The table's end points give 0.5 * 300 +
        // 80 = 230 and 0.5 * 5000 + 80 = 2580.
        r.baseDelay = 0.5f * InterpolateTable(v, kChorusBasePoints, 14) + 80.0f;
        report.Display(r.baseDelay, kUnitMilliseconds);
        report.Changed(&r, 21);
        break;
    case 14:
        r.feedback = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 12);
        break;
    case 15:
        r.sync = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 22);
        break;
    default:
        break;
    }
}

// --- MMChorus ---------------------------------------------------------------------------------

constexpr float kVoiceRateFactors[3] = {1.0f, 0.70710677f, 0.35355339f};
// The index at which the table holds 4 to the power of 0, which is 1. Index 0 holds 0.25 and index
// 8191 holds 4, so equal swings either side of the centre divide and multiply the delay by the
// same ratio.
constexpr float kTableCentre = 4095.5f;

// Built during the program's static initialisation, never on an audio thread.
struct ExponentialTable
{
    float values[kMMChorusTableSize];

    ExponentialTable()
    {
        for (int i = 0; i < kMMChorusTableSize; ++i)
            values[i] = static_cast<float>(std::pow(4.0, static_cast<double>(i) / kTableCentre - 1.0));
    }
};

// Dynamic initialisation has no set order between source files, so a static initialiser elsewhere
// that reads the table may still find zeros.
const ExponentialTable g_exponential;

inline float ReadExponential(float index)
{
    // The top is held just under the last entry because the interpolation also reads whole + 1.
    // The margin must survive float rounding: between 4096 and 8192 floats lie about 0.0005 apart,
    // so 1e-3 still counts while a much smaller margin would vanish.
    const float i = SafeClamp(index, 0.0f, static_cast<float>(kMMChorusTableSize - 1) - 1e-3f);
    const auto whole = static_cast<int>(i);
    const float* e = g_exponential.values;
    return e[whole] + (i - static_cast<float>(whole)) * (e[whole + 1] - e[whole]);
}

MMChorusInstance& AsMMChorus(ModuleInstance* instance)
{
    return *reinterpret_cast<MMChorusInstance*>(instance);
}

constexpr std::int64_t kMirroredLineWords = 2 * std::int64_t{kMirroredLineHalf};

void ApplyMMChorusParameter(std::int32_t stored, int parameter, SetterReport& report, MMChorusRecord& r)
{
    const float v = StoredToValue(stored);
    switch (parameter)
    {
    case 3:
        r.voices = stored;
        report.Display(static_cast<float>(3 - stored), kUnitSetting);
        report.Changed(&r, 6);
        break;
    case 4:
        r.rate = v;
        report.Display(8.46f * v + 0.04f, kUnitFrequency);
        report.Changed(&r, 7);
        break;
    case 5:
        r.depth = 0.4f * v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 8);
        break;
    case 6:
        r.spreadRate = 1.5f * v;
        report.Display(r.spreadRate, kUnitFrequency);
        report.Changed(&r, 9);
        break;
    case 7:
        r.spread = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 10);
        break;
    case 8:
        // Held in seconds and multiplied by the sample rate in ProcessEffect. A value of 1 gives
        // 0.025 s, shown as 25 ms, or 1200 samples at 48 kHz.
        r.delayScale = 0.025f * v;
        report.Display(25.0f * v, kUnitMilliseconds);
        report.Changed(&r, 11);
        break;
    case 9:
        r.level = v;
        report.Display(std::floor(40.0f * v - 40.0f), kUnitDecibels);
        report.Changed(&r, 12);
        break;
    default:
        break;
    }
}

} // namespace

// --- Chorus -----------------------------------------------------------------------------------------

float ChorusModule::CatmullRom(float x0, float x1, float x2, float x3, float tau)
{
    // Cubic in Horner form through the two middle points: tau 0 gives x1 and tau 1 gives x2, while
    // x0 and x3 only shape the slopes. Successive segments therefore join without a step as the
    // delay moves across whole samples.
    return x1 + tau * (0.5f * (x2 - x0) +
                       tau * ((x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3) + tau * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

void ChorusModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    // A warm instance keeps its lines, noise states, phases and delays, so nothing below may run
    // for it. Opening the lines again here would lose track of those it already holds.
    if ((instance->flags & kModuleWarmFlag) != 0)
        return;
    ChorusInstance& c = AsChorus(instance);
    c.holdsLines = OpenLines(owner, c.lines, kChorusVoices, DelayLineServer::kShortLine, LineChannelOf(record),
                             kChorusLineRequest)
                       ? 1
                       : 0;
    for (int k = 0; k < kChorusVoices; ++k)
    {
        c.noise[k].Reset(kChorusNoiseSeeds[k]);
        c.previousDelay[k] = 0.0f;
    }
    // With the base and previous delays at zero, the first block ramps up from no delay at all,
    // and the base then creeps towards its set value block by block.
    c.theta = 0.0f;
    c.psi = 0.0f;
    c.position = 0;
    c.base = 0.0f;
}

void ChorusModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                           const std::int32_t* inputCounts)
{
    GraphStereoInput in;
    if (!ReadGraphStereoInput(instance, connections, buffers, inputCounts, in))
    {
        OutputsOf(instance).Clear();
        return;
    }
    const float gains[2] = {in.leftAmount, in.rightAmount};
    ProcessEffect(instance, EffectInputPair{in.left, in.right}, gains, 0);
}

void ChorusModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                                 std::uint32_t)
{
    ChorusInstance& c = AsChorus(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!RequireOutputs(instance, out, kChorusMissingOutput))
        return;
    if (c.holdsLines == 0 || instance->parameters == nullptr || instance->owner == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& r = *reinterpret_cast<const ChorusRecord*>(instance->parameters);
    const KernelGlobals& g = *instance->owner;
    const auto fs = static_cast<float>(g.sampleRate);

    // Synced, the rate comes from the tempo and the stored code; free, it is half the stored rate.
    // The 0.45 * fs ceiling bounds the phase steps and the noise filter's cutoff derived from it.
    const float rate = SafeClamp(r.sync != 0 ? TempoSyncRate(g.tempo[0], r.syncCode) : 0.5f * r.rateHz, 0.0f,
                                 0.45f * fs);
    c.base += (SafeClamp(r.baseDelay, 0.0f, kChorusLongestDelay) - c.base) * kChorusBaseSmoothing;
    const float shape = SafeClamp(r.shape, -kTopStoredValue, kTopStoredValue);
    // A parabola in the shape value: 0 gives 0.5, 0.5 gives 0.75 and 1 gives 0.5 again, so the
    // output is loudest in the middle of the positive range.
    const float gain = (1.0f + 2.0f * shape - 2.0f * shape * shape) * 0.5f;
    const float sigma = 0.85f * SafeClamp(r.spread, 0.0f, 1.0f);
    const float depth = SafeClamp(r.depth, -0.75f * kTopStoredValue, 0.75f * kTopStoredValue);
    const float feedback = SafeClamp(r.feedback, -kChorusMaxFeedback, kChorusMaxFeedback);

    float target[kChorusVoices];
    if (r.modulation == 0)
    {
        // Voices 0 and 2 feed the left output and 1 and 3 the right. The two on a side stay a
        // quarter turn apart, and the spread turns the right pair against the left by up to 0.85
        // of a half turn. At spread 0 both sides move together.
        const float offsets[kChorusVoices] = {0.0f, sigma * kPi, 0.5f * kPi, sigma * kPi + 0.5f * kPi};
        for (int k = 0; k < kChorusVoices; ++k)
        {
            // The second sine adds a tenth of the swing at eight times the rate. At full depth the
            // excursion is 140 * 0.75 * 1.1, about 115 samples either side of the base.
            const float t = 140.0f * depth * (std::sin(c.theta + offsets[k]) + 0.1f * std::sin(c.psi + offsets[k])) +
                            c.base;
            target[k] = std::max(t, kChorusSineFloor);
        }
        // The phases move once per block: 64 * pi * rate / fs is the turn made in 32 samples. This
        // constant is tied to the block length and does not follow kEffectBlock by itself.
        c.theta = WrapPhase(c.theta + 64.0f * kPi * rate / fs);
        c.psi = WrapPhase(c.psi + 512.0f * kPi * rate / fs);
    }
    else
    {
        const NoiseLowPass lowPass = MakeNoiseLowPass(30.0f * rate + 1.5f, fs);
        float t[kChorusVoices];
        // All four noise sources step before anything is mixed, because voices 1 to 3 also need
        // voice 0's value. FastTanh keeps the swing to roughly 140 samples around the base however
        // large the noise gets.
        for (int k = 0; k < kChorusVoices; ++k)
            t[k] = 140.0f * FastTanh(100.0f * depth * c.noise[k].Next(lowPass)) + c.base;
        target[0] = std::max(t[0], kChorusNoiseFloor);
        // The spread blends each voice's own noise with voice 0's. At 0 all four share one delay;
        // at full spread sigma is 0.85 and 15 percent of voice 0 remains.
        for (int k = 1; k < kChorusVoices; ++k)
            target[k] = std::max(t[k] * sigma + (1.0f - sigma) * t[0], kChorusNoiseFloor);
    }

    float slope[kChorusVoices];
    std::int32_t windowBase[kChorusVoices];
    const float* read[kChorusVoices];
    float* write[kChorusVoices];
    for (int k = 0; k < kChorusVoices; ++k)
    {
        target[k] = SafeClamp(target[k], kChorusNoiseFloor, kChorusLongestDelay);
        slope[k] = (target[k] - c.previousDelay[k]) / static_cast<float>(kEffectBlock);
        // The line position that the previous delay points to at the first sample, which is taken
        // as sample 0 of the read block. It must truncate the delay just as the delay stored at
        // the end of the last block was truncated, or the offsets below point at the wrong
        // samples.
        windowBase[k] = (c.position - static_cast<std::int32_t>(c.previousDelay[k])) & kChorusLineMask;
        read[k] = c.lines[k].readBlock;
        write[k] = c.lines[k].writeBlock;
    }

    const float g0 = gains != nullptr ? gains[0] : 1.0f;
    const float g1 = gains != nullptr ? gains[1] : 1.0f;
    const bool fading = c.fade < 1.0f;
    for (int n = 0; n < kEffectBlock; ++n)
    {
        float x[2] = {g0 * inputs.left[n], g1 * inputs.right[n]};
        if (fading)
        {
            x[0] *= c.fade;
            x[1] *= c.fade;
            c.fade += kChorusFadeStep;
        }
        float y[kChorusVoices];
        for (int k = 0; k < kChorusVoices; ++k)
        {
            const float v = c.previousDelay[k] + static_cast<float>(n) * slope[k];
            const auto whole = static_cast<std::int32_t>(v);
            // Offset of the wanted sample inside the read block. With a steady delay it equals n.
            // If the delay grows faster than one sample per sample, the difference falls below
            // zero, wraps to a huge value and is sent to 0 by the test below, which keeps the read
            // inside the block.
            std::int32_t at = ((c.position + n - whole) & kChorusLineMask) - windowBase[k];
            if (at < 0)
                at += DelayLineServer::kShortLength;
            if (at > kChorusWindowTop)
                at = 0;
            const float* s = read[k] + at;
            // Higher indices are newer samples and a larger delay means older ones, so the points
            // go in backwards: a fraction of 0 gives s[2] and a fraction near 1 approaches s[1].
            y[k] = CatmullRom(s[3], s[2], s[1], s[0], v - static_cast<float>(whole));
            // Each line feeds back only its own output, plus the left input for even voices and
            // the right for odd ones.
            write[k][n] = y[k] * feedback + x[k % 2];
        }
        out.left[n] = (y[0] + y[2]) * gain;
        out.right[n] = (y[1] + y[3]) * gain;
    }

    // The position, the stored delay and previousDelay must advance together, since the next
    // block's window base is worked out from position and previousDelay while the line's record
    // carries the matching delay.
    c.position = (c.position + kEffectBlock) & kChorusLineMask;
    for (int k = 0; k < kChorusVoices; ++k)
    {
        *c.lines[k].writePosition = c.position;
        c.lines[k].record->delay = static_cast<std::int32_t>(target[k]);
        c.previousDelay[k] = target[k];
    }
}

void ChorusModule::Release(ModuleInstance* instance)
{
    ChorusInstance& c = AsChorus(instance);
    CloseLines(c.lines, kChorusVoices);
    // Clearing the flag makes a later ProcessEffect write silence and leave the closed lines
    // alone.
    c.holdsLines = 0;
}

void ChorusModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyChorusParameter(stored, parameter, report, *static_cast<ChorusRecord*>(record));
}

void ChorusModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<ChorusRecord*>(record);
    // The sync flag first: the rate's display depends on it (nothing is displayed here).
    for (const int parameter : {15, 7, 9, 10, 11, 12, 13, 14})
        ApplyChorusParameter(in.Word(parameter), parameter, none, r);
}

// --- MMChorus -----------------------------------------------------------------------------------------

const float* MMChorusModule::ExponentialTable()
{
    return g_exponential.values;
}

// Stores the sample twice, kMirroredLineHalf apart. The write index runs through the upper half
// and the mirror through the lower, so the recent past lies in one unbroken run below last and
// Read needs no wrapping.
void MirroredLine::Push(float x)
{
    buffer[write] = x;
    buffer[mirror] = x;
    last = write;
    if (++write >= 2 * kMirroredLineHalf)
    {
        write = kMirroredLineHalf;
        mirror = 0;
    }
    else
    {
        ++mirror;
    }
}

float MirroredLine::Read(float samples) const
{
    // The limit leaves room for the two older taps. In the worst case last is kMirroredLineHalf
    // and whole is kMirroredLineHalf - 3, so the taps are at 3, 2 and 1, still inside the buffer.
    const float x = SafeClamp(samples, 0.0f, static_cast<float>(kMirroredLineHalf - 3));
    const auto whole = static_cast<std::int32_t>(x);
    const float tau = x - static_cast<float>(whole);
    const float* p = buffer + (last - whole);
    const float a = 1.0f - tau;
    // Quadratic weights that add up to 1: 0.5, 0.5, 0 at tau 0 and 0.125, 0.75, 0.125 at tau 0.5.
    // At tau 1 they meet the next sample's weights at tau 0, so a moving delay has no jumps. The
    // result is inverted, slightly smoothed and half a sample later than asked.
    return -(0.5f * a * a * p[0] + (0.5f + tau - tau * tau) * p[-1] + 0.5f * tau * tau * p[-2]);
}

void MMChorusModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    if ((instance->flags & kModuleWarmFlag) != 0)
        return;
    MMChorusInstance& m = AsMMChorus(instance);
    m.level = 0.0f;
    m.depth = 0.0f;
    m.spread = 0.0f;
    m.delayScale = 0.0f;
    const double fs = owner != nullptr ? owner->sampleRate : 44100;
    // One-pole coefficient for a time constant of 1 ms, used once per sample: about 0.022 at 44.1
    // kHz.
    m.smoothing = static_cast<float>(1.0 - std::exp(-1.0 / (fs * 0.001)));

    // Both lines or none.
    GiveBackPoolMemory(owner, m.left.buffer, kMirroredLineWords);
    GiveBackPoolMemory(owner, m.right.buffer, kMirroredLineWords);
    m.left.buffer = TakePoolMemory(owner, kMirroredLineWords);
    m.right.buffer = TakePoolMemory(owner, kMirroredLineWords);
    // ProcessEffect tests only the left buffer before using both, so a half-successful allocation
    // must not be left standing.
    if (m.left.buffer == nullptr || m.right.buffer == nullptr)
    {
        GiveBackPoolMemory(owner, m.left.buffer, kMirroredLineWords);
        GiveBackPoolMemory(owner, m.right.buffer, kMirroredLineWords);
    }
    for (MirroredLine* line : {&m.left, &m.right})
    {
        line->write = kMirroredLineHalf;
        line->mirror = 0;
        line->last = kMirroredLineHalf;
    }
    std::fill(std::begin(m.phases), std::end(m.phases), 0.0f);
}

void MMChorusModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts)
{
    ProcessEffectInGraph<MMChorusModule>(instance, connections, buffers, inputCounts);
}

void MMChorusModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                   std::uint32_t)
{
    MMChorusInstance& m = AsMMChorus(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!out.Complete())
        return;
    if (m.left.buffer == nullptr || instance->parameters == nullptr || instance->owner == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& r = *reinterpret_cast<const MMChorusRecord*>(instance->parameters);
    const auto fs = static_cast<float>(instance->owner->sampleRate);
    const float e = m.smoothing;
    const float levelTarget = SafeClamp(r.level, -kTopStoredValue, kTopStoredValue);
    const float depthTarget = SafeClamp(r.depth, -0.4f * kTopStoredValue, 0.4f * kTopStoredValue);
    const float spreadTarget = SafeClamp(r.spread, -kTopStoredValue, kTopStoredValue);
    const float scaleTarget = SafeClamp(r.delayScale, -0.025f * kTopStoredValue, 0.025f * kTopStoredValue);
    // Anything but 0 or 1 gives three voices, which keeps j inside the three rate factors and off
    // phases[3], the slow oscillator of the spread.
    const int voices = r.voices == 0 ? 1 : (r.voices == 1 ? 2 : 3);
    const float spreadStep = kTwoPi * SafeClamp(r.spreadRate, -0.5f * fs, 0.5f * fs) / fs;
    const float rateStep = kTwoPi * SafeClamp(r.rate, -0.5f * fs, 0.5f * fs) / fs;

    for (int n = 0; n < kEffectBlock; ++n)
    {
        m.level += e * (levelTarget - m.level);
        m.depth += e * (depthTarget - m.depth);
        m.spread += e * (spreadTarget - m.spread);
        m.delayScale += e * (scaleTarget - m.delayScale);

        m.phases[3] = WrapPhase(m.phases[3] + spreadStep);
        const float s = std::sin(m.phases[3]);
        // The two sides move in opposition and their sum stays at 0.1 * spread seconds. With
        // spread 1 and s at 1, the left gets 0.1 s and the right nothing.
        const float spreadLeft = (1.0f + s) * 0.05f * m.spread;
        const float spreadRight = (1.0f - s) * 0.05f * m.spread;

        // Pushed before the reads, so that a delay of zero reaches the current sample.
        m.left.Push(inputs.left[n]);
        m.right.Push(inputs.right[n]);
        float left = 0.0f;
        float right = 0.0f;
        for (int j = 0; j < voices; ++j)
        {
            m.phases[j] = WrapPhase(m.phases[j] + kVoiceRateFactors[j] * rateStep);
            // The sine moves the exponent and not the delay itself. At the full depth of 0.4 the
            // factor runs from 4 to the power of -0.4, about 0.57, to 4 to the power of 0.4, about
            // 1.74.
            const float d = ReadExponential((std::sin(m.phases[j]) * m.depth + 1.0f) * kTableCentre) * m.delayScale;
            left += m.left.Read((d + spreadLeft) * fs);
            right += m.right.Read((d + spreadRight) * fs);
        }
        out.left[n] = left * m.level;
        out.right[n] = right * m.level;
    }
}

void MMChorusModule::Release(ModuleInstance* instance)
{
    MMChorusInstance& m = AsMMChorus(instance);
    GiveBackPoolMemory(instance->owner, m.left.buffer, kMirroredLineWords);
    GiveBackPoolMemory(instance->owner, m.right.buffer, kMirroredLineWords);
}

void MMChorusModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                  std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                  KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyMMChorusParameter(stored, parameter, report, *static_cast<MMChorusRecord*>(record));
}

void MMChorusModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    // None of these cases reads a word that another one sets, so the order is free here, unlike in
    // the chorus.
    for (int parameter = 3; parameter <= 9; ++parameter)
        ApplyMMChorusParameter(in.Word(parameter), parameter, none, *static_cast<MMChorusRecord*>(record));
}

} // namespace Morvane::Kelto
