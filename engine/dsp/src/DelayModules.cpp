/*
 * Implements two block-based audio echoes: a stereo delay on two lines obtained through OpenLines,
 * and a mono-line dub delay on its own ring buffer. Parameter setters turn stored integers into
 * floats in a record, and the block processors read that record together with the running state
 * kept in the instance. Init has to run before processing, since it sets up that state and obtains
 * the line memory that Release hands back. The setters and preset loaders share conversion
 * helpers, with the loaders passing a report that has no targets. In both effects the delay length
 * glides toward its target, so a new time bends the pitch of the echoes rather than jumping.
 */
#include "dsp/DelayModules.h"

#include "dsp/EffectModule.h"
#include "dsp/FastTanh.h"
#include "dsp/ValueCurves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Morvane::Kelto {

// Instances and records are reached by casts from generic pointers into storage of fixed size, so
// a field that outgrows its slot has to stop the build here instead of overrunning memory at run
// time.
static_assert(sizeof(DelayInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(DubDelayInstance) <= ModulePoolPayloadBytes(4));
static_assert(sizeof(DelayRecord) <= kEffectInnerRecordBytes);
static_assert(sizeof(DubDelayRecord) <= kEffectInnerRecordBytes);

namespace {

constexpr double kPi = std::numbers::pi;

// Falls back to 44100 without an owner, so the conversions that divide by the rate still get a
// usable number.
float SampleRateOf(const KernelGlobals* owner)
{
    return owner != nullptr ? static_cast<float>(owner->sampleRate) : 44100.0f;
}

// --- Delay ----------------------------------------------------------------------------------------

constexpr std::int32_t kDelayMissingOutput = 26;
// Points in samples at half the final scale, since ApplyDelayTime doubles them: 200 becomes 400
// samples and 22050 becomes 44100.
constexpr float kDelayTimePoints[9] = {200.0f, 400.0f, 800.0f, 1600.0f, 3200.0f, 6400.0f, 12800.0f, 17000.0f, 22050.0f};
constexpr float kDelaySetting16Points[11] = {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.5f,
                                             0.76f, 0.99f, 1.01f, 1.03f, 1.0f};
// Repeats per beat, from fast to slow. At 120 beats per minute, 4 gives 120 * 4 / 60 = 8 repeats a
// second, which is 5512.5 samples at 44100.
constexpr float kDivisions[16] = {16.0f, 12.0f,      8.0f,       6.0f,  4.0f,       3.0f,        2.6666667f, 2.0f,
                                  1.5f,  1.3333334f, 1.0f,       0.75f, 0.6666667f, 0.5f,        0.33333334f, 0.25f};
// Limits on how many samples the delay may lose per sample. The negative one caps lengthening, so
// the read index still advances by about 0.508; the positive one caps shortening, so it advances
// by at most 1.96875.
constexpr float kGlideSlowest = -0.492063493f;
constexpr float kGlideFastest = 0.96875f;
constexpr float kTempoSmoothing = 0.001f;

// The cast relies on the generic instance data sitting at the very start of DelayInstance, so
// nothing may be placed before it.
DelayInstance& AsDelay(ModuleInstance* instance)
{
    return *reinterpret_cast<DelayInstance*>(instance);
}

// The time and division words of one side (parameter 9 left, 10 right).
void ApplyDelayTime(float v, int side, SetterReport& report, DelayRecord& r, const KernelGlobals* owner)
{
    float& time = side == 0 ? r.leftTime : r.rightTime;
    float& division = side == 0 ? r.leftDivision : r.rightDivision;
    time = 2.0f * InterpolateTable(v, kDelayTimePoints, 9);
    division = DelayModule::Division(v);
    if (r.sync != 0.0f)
        report.Display(division, kUnitTempoDivision);
    else
        report.Display(1000.0f * time / SampleRateOf(owner), kUnitMilliseconds);
    report.Changed(&r, 6 + side);
    report.Changed(&r, 8 + side);
}

// Every parameter but the link's copying; true when the parameter is one of the Delay's.
bool ApplyDelayParameter(std::int32_t stored, int parameter, SetterReport& report, DelayRecord& r,
                         const KernelGlobals* owner)
{
    const float v = StoredToValue(stored);
    // Covers the parameters whose record value is the converted value itself. The index given here
    // is the record word reported as changed, which is not the parameter number: parameter 11
    // reports word 10.
    auto plain = [&](float& word, int index, std::int32_t unit) {
        word = v;
        report.Display(v, unit);
        report.Changed(&r, index);
    };
    switch (parameter)
    {
    case 7:
        plain(r.setting20, 20, kUnitOnOff);
        return true;
    case 9:
    case 10:
        ApplyDelayTime(v, parameter - 9, report, r, owner);
        return true;
    case 11:
        plain(r.leftFeedback, 10, kUnitNumber);
        return true;
    case 12:
        plain(r.rightFeedback, 11, kUnitNumber);
        return true;
    case 13:
        plain(r.setting12, 12, kUnitNumber);
        return true;
    case 14:
        plain(r.setting13, 13, kUnitNumber);
        return true;
    case 15:
        // Kept as the raw stored integer, not the scaled v.
        r.word14 = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 14);
        return true;
    case 16:
        r.colour = v;
        report.Display(100.0f * v, kUnitPercent);
        report.Changed(&r, 15);
        return true;
    case 17:
        r.setting16 = InterpolateTable(v, kDelaySetting16Points, 11);
        report.Display(r.setting16, kUnitNumber);
        report.Changed(&r, 16);
        return true;
    case 18:
        r.link = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 17);
        return true;
    case 19:
        r.sync = static_cast<float>(stored);
        report.Display(r.sync, kUnitOnOff);
        report.Changed(&r, 18);
        return true;
    case 20:
        r.pingPong = static_cast<float>(stored);
        report.Display(r.pingPong, kUnitOnOff);
        report.Changed(&r, 19);
        return true;
    default:
        return false;
    }
}

// Linear interpolation of a read block at a fractional index kept inside the block.
inline float ReadAt(const float* block, float index)
{
    const float i = SafeClamp(index, 0.0f, static_cast<float>(DelayLineServer::kReadSamples - 2));
    const auto whole = static_cast<std::int32_t>(i);
    const float f = i - static_cast<float>(whole);
    return block[whole] + f * (block[whole + 1] - block[whole]);
}

// --- DubDelay -------------------------------------------------------------------------------------

DubDelayInstance& AsDubDelay(ModuleInstance* instance)
{
    return *reinterpret_cast<DubDelayInstance*>(instance);
}

// Parameters the setter and the loader convert alike (8 differs and is not here).
bool ApplyDubDelayCommon(std::int32_t stored, int parameter, SetterReport& report, DubDelayRecord& r,
                         const KernelGlobals* owner)
{
    const float v = StoredToValue(stored);
    switch (parameter)
    {
    case 3:
        r.level = v;
        // The decibel figure is for display only: v = 0.5 shows -20 while the record keeps 0.5,
        // which ProcessEffect uses as a linear factor.
        report.Display(std::floor(40.0f * v - 40.0f), kUnitDecibels);
        report.Changed(&r, 6);
        return true;
    case 4:
        // Seconds, from 0.012 at v = 0 to 1.0 at v = 1; v = 0.5 gives 0.506, shown as 506 ms.
        // ProcessEffect multiplies by the sample rate, so this word does not depend on it.
        r.time = 0.988f * v + 0.012f;
        report.Display(1000.0f * r.time, kUnitMilliseconds);
        report.Changed(&r, 7);
        return true;
    case 5:
        // One control carries two settings: its size is the feedback amount and its sign picks how
        // fast the limiter in the loop recovers. A value of -0.6 gives feedback 0.6 with the quick
        // 0.8 release, and zero also takes the quick one.
        r.feedback = std::fabs(v);
        r.release = v > 0.0f ? 0.9997f : 0.8f;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 8);
        report.Changed(&r, 13);
        return true;
    case 6:
    {
        // Centres the control, so v = 0.5 means no filtering. Above the centre part of the
        // low-passed signal is subtracted, which thins the bass; below it the signal fades over to
        // its low-passed copy.
        const float a = 2.0f * v - 1.0f;
        float q;
        if (a >= 0.0f)
        {
            r.unfiltered = 1.0f;
            r.lowPassWeight = -0.5f * a;
            q = 1.125f * a + 2.2f;
        }
        else
        {
            r.unfiltered = a + 1.0f;
            r.lowPassWeight = -a;
            q = 2.25f * a + 4.45f;
        }
        // q is the base-10 logarithm of the cutoff in Hz, turned into a one-pole coefficient. For
        // v = 0.25, a is -0.5, q is 3.325, the cutoff is about 2113 Hz and the coefficient about
        // 0.74 at 44100. The sample rate is baked in, so a rate change requires this parameter to
        // be applied again.
        r.filter = static_cast<float>(std::exp(-2.0 * kPi * std::pow(10.0, static_cast<double>(q)) / SampleRateOf(owner)));
        report.Display(100.0f * a, kUnitNumber);
        report.Changed(&r, 9);
        report.Changed(&r, 14);
        report.Changed(&r, 15);
        return true;
    }
    case 7:
        r.depth = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 10);
        return true;
    case 9:
        r.mix = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 12);
        return true;
    default:
        return false;
    }
}

} // namespace

// --- Delay ------------------------------------------------------------------------------------------

float DelayModule::Division(float v)
{
    if (!(v > 0.0f))
        return 32.0f;
    for (int row = 0; row < 15; ++row)
        if (v < 0.0625f * static_cast<float>(row + 1))
            return kDivisions[row];
    return kDivisions[15];
}

void DelayModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    DelayInstance& d = AsDelay(instance);
    const auto& r = *static_cast<const DelayRecord*>(record);
    // The outcome is remembered because processing without lines must produce silence instead of
    // following their pointers.
    d.holdsLines = OpenLines(owner, d.lines, 2, DelayLineServer::kLongLine, LineChannelOf(record), kDelayFreshSamples)
                       ? 1
                       : 0;
    // Starting at the set time avoids an audible glide from zero when sync is off. With sync on,
    // the delay still glides from here to the tempo-based target.
    d.delay[0] = SafeClamp(r.leftTime, kDelayShortest, kDelayLongest);
    d.delay[1] = SafeClamp(r.rightTime, kDelayShortest, kDelayLongest);
    if (d.holdsLines != 0)
        for (DelayLineHandle& line : d.lines)
            line.record->delay = static_cast<std::int32_t>(d.delay[1]);
    for (int side = 0; side < 2; ++side)
    {
        d.lineInput[side] = 0.0f;
        d.band[side] = 0.0f;
        d.low[side] = 0.0f;
        d.readIndex[side] = 0.0f;
        d.feedback[side] = 0.0f;
        d.tempo[side] = 120.0f;
    }
    // Holds the output silent until this count drops below zero, so what the lines contained
    // before this instance opened them is not heard.
    d.fresh = kDelayFreshSamples;
    d.epsilon = 1e-25f;
}

void DelayModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts)
{
    ProcessEffectInGraph<DelayModule>(instance, connections, buffers, inputCounts);
}

// Renders one block. Settings are read once at the top, the loop reads each line, mixes in
// feedback, filters, saturates and writes, and the tail moves the lines on by one block. Because
// the settings are sampled per block, feedback is ramped and the delay glides so that changes do
// not click.
void DelayModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                std::uint32_t)
{
    DelayInstance& d = AsDelay(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!RequireOutputs(instance, out, kDelayMissingOutput))
        return;
    if (d.holdsLines == 0 || instance->parameters == nullptr || instance->owner == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& r = *reinterpret_cast<const DelayRecord*>(instance->parameters);
    const KernelGlobals& g = *instance->owner;
    const auto fs = static_cast<float>(g.sampleRate);

    // A tiny offset that keeps the filter and feedback path out of denormal numbers; flipping its
    // sign every block stops it from building up as a constant bias.
    d.epsilon = -d.epsilon;
    const float eps = d.epsilon;
    const bool link = r.link != 0;
    // Ping-pong when the flag's integer part is not 0.
    const float pp = std::isfinite(r.pingPong) && std::trunc(r.pingPong) != 0.0f ? 1.0f : 0.0f;
    // Two smoothing stages in a row, stepped once per block, so a tempo jump reaches the synced
    // delay times gradually.
    d.tempo[0] += (g.tempo[0] - d.tempo[0]) * kTempoSmoothing;
    d.tempo[1] += (d.tempo[0] - d.tempo[1]) * kTempoSmoothing;

    // Target times: a synced one never below fs / 2000 samples.
    float left;
    float rightOwn;
    if (r.sync != 0.0f)
    {
        left = fs / std::min(d.tempo[1] * r.leftDivision / 60.0f, 2000.0f);
        rightOwn = fs / std::min(d.tempo[1] * r.rightDivision / 60.0f, 2000.0f);
    }
    else
    {
        left = r.leftTime;
        rightOwn = r.rightTime;
    }
    // The link lends the left time to the right side only outside ping-pong; in ping-pong each
    // side keeps its own time. Feedback below follows the same rule.
    const float right = pp != 0.0f ? rightOwn : (link ? left : rightOwn);
    const float target[2] = {SafeClamp(left, kDelayShortest, kDelayLongest), SafeClamp(right, kDelayShortest, kDelayLongest)};

    const float feedbackTarget[2] = {1.6f * r.leftFeedback,
                                     1.6f * (pp != 0.0f ? r.rightFeedback : (link ? r.leftFeedback : r.rightFeedback))};
    float feedbackStep[2];
    float feedbackNow[2];
    for (int side = 0; side < 2; ++side)
    {
        const float t = SafeClamp(feedbackTarget[side], -1.6f * kTopStoredValue, 1.6f * kTopStoredValue);
        // The ramp is advanced before use, so the last sample of the block runs at the full
        // target, from which the next block starts.
        feedbackStep[side] = (t - d.feedback[side]) / static_cast<float>(kEffectBlock);
        feedbackNow[side] = d.feedback[side];
        d.feedback[side] = t;
    }

    // Coefficient of a state-variable filter tuned to 300 Hz, since 2 * sin(pi * f / fs) with f =
    // 300 is this expression.
    const auto p = static_cast<float>(2.0 * std::sin(300.0 * kPi / fs));
    // Sets how hard the signal drives the saturation. Writing back with 2 / k cancels it for quiet
    // signals, leaving a gain of 2, and puts the ceiling near 8 normally and near 53.3 in
    // ping-pong.
    const float k = pp != 0.0f ? 0.0375f : 0.25f;
    const float writeScale = 2.0f / k;
    const float colour = SafeClamp(r.colour, -kTopStoredValue, kTopStoredValue);
    const float* read[2] = {d.lines[0].readBlock, d.lines[1].readBlock};
    float* write[2] = {d.lines[0].writeBlock, d.lines[1].writeBlock};
    const bool silent = d.fresh >= 0;

    for (int n = 0; n < kEffectBlock; ++n)
    {
        const float xl = inputs.left[n];
        const float xr = inputs.right[n];
        float heard[2] = {0.0f, 0.0f};
        // While silent, heard stays zero, so old line contents cannot re-enter through the
        // feedback either; the input is already being written.
        if (!silent)
            for (int side = 0; side < 2; ++side)
                heard[side] = ReadAt(read[side], d.readIndex[side]) + eps;
        feedbackNow[0] += feedbackStep[0];
        feedbackNow[1] += feedbackStep[1];

        // With ping-pong on, both inputs are summed here and none goes into nn, which then carries
        // only the right line's feedback.
        const float m = ((xl + xr) * pp + xl * (1.0f - pp) + feedbackNow[0] * heard[0]) * 0.6f;
        const float nn = (feedbackNow[1] * heard[1] + xr * (1.0f - pp)) * 0.6f;
        // Without ping-pong each side feeds its own line. With it, the summed input goes to the
        // right line, and the left line gets the right side's feedback from lineInput[1]. That
        // value must still be the previous sample's, so the update has to stay below this
        // statement.
        const float feed[2] = {0.5f * (1.0f - pp) * m + 0.6f * pp * d.lineInput[1],
                               0.6f * pp * m + 0.5f * (1.0f - pp) * nn};
        d.lineInput[0] = m;
        d.lineInput[1] = nn;

        for (int side = 0; side < 2; ++side)
        {
            // The filter steps depend on their order: low takes the old band, high is what remains
            // of the input, and band then takes the new high.
            d.low[side] += p * d.band[side];
            const float high = feed[side] - d.band[side] - d.low[side];
            d.band[side] += p * high;
            // At colour 0 only the unfiltered feed passes; at 1 it is 0.9 * (band + 0.5 * feed),
            // which favours 300 Hz. Negative colours push the other way: near -1 the result is
            // about 1.55 * feed - 0.9 * band.
            const float y = ((d.band[side] + 0.5f * feed[side] + eps) * 0.9f * colour + (1.0f - colour) * feed[side]) * k;
            write[side][n] = FastTanh(y) * writeScale;

            // The read index moves by what the delay really lost, so that rounding of the
            // (larger) delay cannot set the two apart over a long glide.
            const float s = SafeClamp(0.005f * (d.delay[side] - target[side]), kGlideSlowest, kGlideFastest);
            const float before = d.delay[side];
            d.delay[side] = before - s;
            d.readIndex[side] += 1.0f + (before - d.delay[side]);
        }
        out.left[n] = heard[0];
        out.right[n] = heard[1];
    }

    for (int side = 0; side < 2; ++side)
    {
        // Keeps only the fraction for the next block; the whole samples of the delay go through
        // the line record set below.
        d.readIndex[side] -= std::floor(d.readIndex[side]);
        d.low[side] = FlushDenormal(d.low[side]);
        d.band[side] = FlushDenormal(d.band[side]);
        d.delay[side] = SafeClamp(d.delay[side], kDelayShortest, kDelayLongest);
        DelayLineHandle& line = d.lines[side];
        line.record->delay = static_cast<std::int32_t>(d.delay[side]);
        // Wraps straight to 0 without keeping a remainder, which forms an even ring only if the
        // line length is a whole number of blocks.
        std::int32_t position = *line.writePosition + kEffectBlock;
        if (position >= DelayLineServer::kLongLength)
            position = 0;
        *line.writePosition = position;
    }
    if (d.fresh >= 0)
        d.fresh -= kEffectBlock;
}

// Clearing holdsLines makes a later ProcessEffect output silence instead of using closed lines.
void DelayModule::Release(ModuleInstance* instance)
{
    DelayInstance& d = AsDelay(instance);
    CloseLines(d.lines, 2);
    d.holdsLines = 0;
}

void DelayModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                               std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                               KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<DelayRecord*>(record);
    if (!ApplyDelayParameter(stored, parameter, report, r, owner))
        return;
    // Runs for either value of the link, so the right side also starts from the left side's
    // settings when the link is switched off.
    if (parameter == 18)
    {
        // Link copies the left side's time and feedback (and word 12) to the right.
        r.rightTime = r.leftTime;
        r.rightFeedback = r.leftFeedback;
        r.setting13 = r.setting12;
        report.Changed(&r, 7);
        report.Changed(&r, 11);
        report.Changed(&r, 13);
    }
}

// Goes through the setter's conversions but not its link copy, so a linked preset keeps its own
// right-hand values in the record. ProcessEffect overrides the right time and feedback while the
// link is on and ping-pong is off.
void DelayModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<DelayRecord*>(record);
    // Words 14 and 16 (parameters 15 and 17) keep what they hold.
    for (const int parameter : {19, 7, 9, 10, 11, 12, 13, 14, 16, 18, 20})
        ApplyDelayParameter(in.Word(parameter), parameter, none, r, owner);
}

// --- DubDelay -----------------------------------------------------------------------------------------

void MDADubDelayModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    DubDelayInstance& d = AsDubDelay(instance);
    // A line left from an earlier Init goes back first, so initialising an instance again does not
    // use up the pool. This requires the pointer to be meaningful before the first Init as well.
    GiveBackPoolMemory(owner, d.buffer, kDubDelayWords);
    d.buffer = TakePoolMemory(owner, kDubDelayWords);
    d.write = 0;
    d.filter = 0.0f;
    d.envelope = 0.0f;
    d.phase = 0.0f;
    d.delay = 0.0;
}

// Renders one block through a ring buffer whose write position moves downwards, so older samples
// lie at higher indices. The loop reads the echo, adds feedback and input, filters, limits and
// writes. Reading has to come before writing because the written sample contains the echo just
// read.
void MDADubDelayModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                   std::uint32_t)
{
    DubDelayInstance& d = AsDubDelay(instance);
    const EffectOutputs out = OutputsOf(instance);
    if (!out.Complete())
        return;
    if (instance->parameters == nullptr || instance->owner == nullptr)
    {
        out.Clear();
        return;
    }
    const auto& r = *reinterpret_cast<const DubDelayRecord*>(instance->parameters);
    const auto fs = static_cast<float>(instance->owner->sampleRate);
    const float c = SafeClamp(r.level, -kTopStoredValue, kTopStoredValue);
    const float b = SafeClamp(r.mix, -kTopStoredValue, kTopStoredValue);
    // Mix curves: at b = 0 only the dry signal is left with 2c, at b = 1 only the echo with c, and
    // at b = 0.5 they are 1.5c and 0.75c.
    const float dry = 2.0f * c * (1.0f - b * b);
    if (d.buffer == nullptr)
    {
        // No line: the dry share alone.
        for (int n = 0; n < kEffectBlock; ++n)
        {
            out.left[n] = inputs.left[n] * dry;
            out.right[n] = inputs.right[n] * dry;
        }
        return;
    }
    const float wet = c * (1.0f - (1.0f - b) * (1.0f - b));
    // Leaves room at the end of the ring for the interpolation to read one sample beyond the whole
    // delay.
    constexpr float kLongest = static_cast<float>(kDubDelayLine - 2);

    // Time and modulation once per block; the delay glides toward them.
    const float target = SafeClamp(fs * r.time, 0.0f, kLongest);
    // The modulation only shortens the delay: m + m * sin runs from 0 to 2m, so at full depth the
    // time swings from the target to about 9.8 percent below it.
    const float m = SafeClamp(r.depth, -kTopStoredValue, kTopStoredValue) * 0.049f * target;
    const float step = SafeClamp(r.rate, -0.5f * fs, 0.5f * fs) * static_cast<float>(200.0 * kPi) / fs;
    const double l = d.delay + 0.01 * (target - d.delay - m - m * std::sin(d.phase));
    d.phase = WrapPhase(d.phase + step);
    // Both factors of 0.01 combine, so each sample covers 0.0001 of the distance measured at block
    // start: 1000 samples away means moving 0.1 sample per sample.
    const double h = (l - d.delay) * 0.01;
    const float feedback = SafeClamp(r.feedback, 0.0f, kTopStoredValue);
    const float coefficient = SafeClamp(r.filter, 0.0f, 1.0f);
    const float unfiltered = SafeClamp(r.unfiltered, -2.0f, 2.0f);
    const float lowPass = SafeClamp(r.lowPassWeight, -2.0f, 2.0f);
    const float release = SafeClamp(r.release, 0.0f, 1.0f);
    float* buffer = d.buffer;

    for (int n = 0; n < kEffectBlock; ++n)
    {
        const float xl = inputs.left[n];
        const float xr = inputs.right[n];
        d.delay = std::clamp(d.delay + h, 0.0, static_cast<double>(kLongest));
        d.write = d.write == 0 ? kDubDelayLine : d.write - 1;
        const auto whole = static_cast<std::int32_t>(d.delay);
        // The ring has kDubDelayLine + 1 slots, with kDubDelayLine itself a valid index. Writing
        // at that last slot with a whole delay of 5 therefore reads slot 4.
        std::int32_t at = d.write + whole;
        if (at > kDubDelayLine)
            at -= kDubDelayLine + 1;
        const std::int32_t next = at + 1 > kDubDelayLine ? 0 : at + 1;
        const auto f = static_cast<float>(d.delay - whole);
        const float o = buffer[at] + f * (buffer[next] - buffer[at]);

        const float t = o * feedback + xl; // only the left input feeds the line
        d.filter = (d.filter - t) * coefficient + t;
        float u = t * unfiltered + d.filter * lowPass;
        // A peak follower that jumps up at once and decays by the release factor. As it is never
        // below the size of u, dividing by it keeps the written sample within 1. A peak of 2 is
        // stored as 1; if a sample of 1 follows with release 0.8, the envelope is 1.6 and 0.625 is
        // stored.
        d.envelope = std::max(std::fabs(u), d.envelope * release);
        if (d.envelope > 1.0f)
            u /= d.envelope;
        buffer[d.write] = u;
        out.left[n] = xl * dry + o * wet;
        out.right[n] = xr * dry + o * wet;
    }
    // The negated comparison is also true for NaN, so a NaN in the filter is cleared along with
    // values small enough to decay into denormals.
    if (!(std::fabs(d.filter) >= 1e-10f))
    {
        d.filter = 0.0f;
        d.envelope = 0.0f;
    }
}

void MDADubDelayModule::Release(ModuleInstance* instance)
{
    GiveBackPoolMemory(instance->owner, AsDubDelay(instance).buffer, kDubDelayWords);
}

void MDADubDelayModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                  std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                  KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<DubDelayRecord*>(record);
    if (ApplyDubDelayCommon(stored, parameter, report, r, owner))
        return;
    // The rate is handled apart from the shared helper because only the setter maps it to 0.5 to
    // 10 Hz: v = 0.5 gives 5.25.
    if (parameter == 8)
    {
        r.rate = 9.5f * StoredToValue(stored) + 0.5f;
        report.Display(r.rate, kUnitFrequency);
        report.Changed(&r, 11);
    }
}

void MDADubDelayModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    SetterReport none(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<DubDelayRecord*>(record);
    for (const int parameter : {3, 4, 5, 6, 7, 9})
        ApplyDubDelayCommon(in.Word(parameter), parameter, none, r, owner);
    // Only a negative stored value gets here, because v = 0 already gives 0.012 seconds; it
    // prevents a negative time in the record.
    if (r.time < 0.0001f)
        r.time = 0.0f;
    // The loader keeps the rate word as it is stored (no 0.5 .. 10 Hz mapping).
    r.rate = in.Value(8);
}

} // namespace Morvane::Kelto
