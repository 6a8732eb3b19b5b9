/*
 * Produces one low-frequency wave value per signal block and writes it to every lane of the output
 * vector. SetParameter and LoadParameters turn stored words into an LfoRecord, both through
 * ApplyLfoParameter; Process reads that record and keeps its running state in the LfoInstance.
 * Init must come before the first Process, because it sets the flags that start the first cycle.
 * Inside Process the order of the steps matters: the waveform step reads the restart and high
 * flags, and the cycle step after it renews them for the next block.
 */
#include "dsp/LfoModule.h"

#include "dsp/ControlInputs.h"
#include "dsp/ValueCurves.h"

#include "engine/kernel/KernelBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

// The instance struct is reached by a plain cast, so a field that pushes it past this payload has
// to fail the build.
static_assert(sizeof(LfoInstance) <= ModulePoolPayloadBytes(3));

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kFastFactor = 1.824f;
constexpr float kFastCeiling = 800.0f;
constexpr float kNormalCeiling = 50.0f;
constexpr float kFastModulationBase = 32.0f;
constexpr float kNormalModulationBase = 256.0f;
constexpr float kLowestRate = 0.001f;

constexpr float kRatePoints[13] = {0.04192169f, 0.0459179f, 0.08560178f, 0.1579779f, 0.3255208f,
                                   0.6350819f,  1.121076f,  2.134928f,   4.83559f,   8.305648f,
                                   16.50165f,   31.84713f,  32.89474f};
constexpr float kWidthPoints[11] = {0.01f, 0.05f, 0.1f, 0.125f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f};
// Not monotonic: the stored times keep these points.
constexpr float kTimePoints[13] = {0.0f,   5.0f,   13.3f,  45.0f,  109.5f,  240.0f,  4195.0f,
                                   904.0f, 15646.0f, 2293.0f, 4901.0f, 10194.0f, 11173.0f};

// Cycles per beat: the first row whose bound x lies under.
constexpr float kDivisions[19] = {1.0f / 16, 1.0f / 12, 1.0f / 8, 1.0f / 6, 1.0f / 4, 1.0f / 3, 3.0f / 8,
                                  1.0f / 2,  2.0f / 3,  3.0f / 4, 1.0f,     4.0f / 3, 3.0f / 2, 2.0f,
                                  3.0f,      4.0f,      8.0f,     16.0f,    16.0f};

constexpr std::uint32_t kBlockCounterShift = 8;

LfoInstance& AsLfo(ModuleInstance* instance)
{
    return *reinterpret_cast<LfoInstance*>(instance);
}

// The speed class is folded into the returned rate: the last table point, 32.89474 Hz, becomes
// about 60 Hz in the fast class.
float RateFromValue(float x, std::int32_t speedClass)
{
    const float rate = InterpolateTable(x, kRatePoints, 13);
    return speedClass == kLfoFastClass ? rate * kFastFactor : rate;
}

// Length of one cycle: 2 Hz at 44100 gives 22050 samples. The rate floor avoids a division by
// zero, the cap keeps the cast within 32 bits, and a null owner means 44100.
std::int32_t PeriodSamples(float rateHz, const KernelGlobals* owner)
{
    const float fs = owner != nullptr ? static_cast<float>(owner->sampleRate) : 44100.0f;
    const float samples = fs / std::max(rateHz, kLowestRate);
    return static_cast<std::int32_t>(std::min(samples, 2.0e9f));
}

void ApplyLfoParameter(std::int32_t stored, int parameter, SetterReport& report, LfoRecord& r,
                       const KernelGlobals* owner)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 3:
        // Leaves rateHz as it is: the fast factor enters when parameter 8 is applied, whereas
        // Process reads the class afresh for its ceiling and modulation base.
        r.speedClass = stored;
        report.Display(static_cast<float>(stored), kUnitSetting);
        report.Changed(&r, 6);
        break;
    case 8:
        // One stored value yields both the free rate and the tempo division, whatever sync says,
        // so switching sync needs no new conversion. Sync only selects which of the two is
        // displayed.
        r.rateHz = RateFromValue(x, r.speedClass);
        r.division = LfoModule::DivisionFromValue(x);
        r.periodSamples = PeriodSamples(r.rateHz, owner);
        if (r.sync != 0)
            report.Display(r.division, kUnitTempoDivision);
        else
            report.Display(r.rateHz, kUnitFrequency);
        report.Changed(&r, 7);
        report.Changed(&r, 8);
        report.Changed(&r, 16);
        break;
    case 9:
        r.waveform = StoredToChoice(stored, 0, 5);
        report.Display(static_cast<float>(r.waveform), kUnitSetting);
        report.Changed(&r, 9);
        break;
    case 10:
        r.width = InterpolateTable(x, kWidthPoints, 11);
        report.Display(r.width * 100.0f, kUnitPercent);
        report.Changed(&r, 10);
        break;
    case 11:
        r.sync = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.sync), kUnitOnOff);
        report.Changed(&r, 11);
        break;
    case 12:
        // Stored only; the rate and the division are reported with it as they stand.
        r.value12 = x;
        report.Display(x, kUnitSetting);
        report.Changed(&r, 12);
        report.Changed(&r, 7);
        report.Changed(&r, 8);
        break;
    case 13:
        r.delayMs = InterpolateTable(x, kTimePoints, 13);
        report.Display(r.delayMs, kUnitMilliseconds);
        report.Changed(&r, 13);
        break;
    case 14:
        r.fadeMs = InterpolateTable(x, kTimePoints, 13);
        report.Display(r.fadeMs, kUnitMilliseconds);
        report.Changed(&r, 14);
        break;
    default:
        break;
    }
}

// A fresh cycle: the next block starts the wave from its beginning.
void RestartCycle(LfoInstance& l)
{
    // Called from the gate step, this takes effect in the same block; called from the delay step,
    // which follows the waveform step, it takes effect in the next one.
    l.cyclePhase = 0.0f;
    l.sinePhase = 0.0f;
    l.holdCounter = 0;
    l.restart = 1;
    l.high = 1;
}

void PostDisplayEvent(const ModuleInstance* instance, float output)
{
    KernelGlobals* owner = instance->owner;
    if (owner == nullptr || owner->kernelBase == nullptr)
        return;
    auto* event = static_cast<std::uint8_t*>(owner->kernelBase->AllocateOutgoingMessage(kLfoDisplayEventBytes));
    if (event == nullptr)
        return; // outbox full: this report is dropped
    const auto& h = *reinterpret_cast<const ModuleParamHeader*>(instance->parameters);
    // Instance starts at bit 24, kind at 16, section at 8 and part at 0.
    const std::uint32_t identity = ((((static_cast<std::uint32_t>(h.instance) << 8) | h.kind) << 8 | h.section) << 8) | h.part;
    const float scaled = std::clamp(output * kStoredWordOne + 0.5f, -32768.0f, 32767.0f);
    // A NaN passes through std::clamp because its comparisons fail, and converting it to an
    // integer is undefined, so it is sent as 0.
    const auto value = static_cast<std::int16_t>(scaled == scaled ? scaled : 0.0f);
    event[0] = 0xB6;
    event[1] = 0x02;
    event[2] = 0x06;
    event[3] = 0x80;
    std::memcpy(event + 4, &identity, sizeof(identity));
    std::memcpy(event + 8, &value, sizeof(value));
}

} // namespace

float LfoModule::DivisionFromValue(float x)
{
    // Negated so that a NaN takes this exit together with zero and negative values.
    if (!(x > 0.0f))
        return 1.0f / 32.0f;
    // With x = 0.5, row 9 has the bound 0.5 and fails the strict test, so row 10 matches and gives
    // 3/4. From 17/18 upwards the loop finds nothing.
    for (int row = 1; row <= 17; ++row)
        if (x < static_cast<float>(row) / 18.0f)
            return kDivisions[row - 1];
    return 16.0f;
}

void LfoModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    LfoInstance& l = AsLfo(instance);
    l.gate = 0;
    l.holdSeed = SeedFromPerformanceCounter(owner);
    l.sinePhase = 0.0f;
    l.cyclePhase = 0.0f;
    l.holdCounter = 0;
    l.delayElapsed = 0.0f;
    l.fadeStep = 0.0f;
    l.fadeLevel = 0.0f;
    l.outputValue = 0.0f;
    // The ramp and triangle start from -0.5, and restart makes the first block begin there instead
    // of adding a step.
    l.value = -0.5f;
    l.restart = 1;
    l.high = 1;
    l.fadeRunning = 0;
}

void LfoModule::Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts)
{
    LfoInstance& l = AsLfo(instance);
    const auto& r = *reinterpret_cast<const LfoRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    // The owner must not be null here: its sample rate, tempo and msPerSample are read without a
    // test.
    const float fs = static_cast<float>(owner->sampleRate);
    SignalBuffer* out = OwnRecordOrNull(l.output);

    // 1. Gate.
    if (IsInputConnected(inputCounts, 0))
    {
        // A rising gate starts the wave, the delay and the fade all over; edge 2 clears only the
        // gate field, so the wave runs on.
        const int edge = UpdateTriggerGates(instance, buffers, inputCounts[0]);
        if (edge == 1)
        {
            l.gate = 1;
            RestartCycle(l);
            l.delayElapsed = 0.0f;
            l.fadeStep = 0.0f;
            l.fadeLevel = 0.0f;
            l.fadeRunning = 0;
            l.value = -0.5f;
        }
        else if (edge == 2)
        {
            l.gate = 0;
        }
    }

    // 2. Amplitude, rate and width modulation.
    float control[3] = {0.0f, 0.0f, 0.0f};
    // Inputs 1 to 3 land in control[0] to control[2]. An unconnected amplitude input counts as 1,
    // since the 0 left in control would mute the output.
    GatherLaneZero(instance, connections, buffers, inputCounts, 1, 3, control);
    const float amplitude = IsInputConnected(inputCounts, 1) ? control[0] : 1.0f;
    // The wave is centred on zero with a nominal height of 1, so half the amplitude is the shift
    // that lifts it to 0..amplitude.
    if (out != nullptr)
        out->offset = 0.5f * amplitude;

    // 3. Rate and width.
    const bool fast = r.speedClass == kLfoFastClass;
    // Tempo over 60 gives beats per second: 120 with a division of 3/4 makes 1.5 Hz.
    float f = r.sync != 0 ? owner->tempo[0] * r.division / 60.0f : r.rateHz;
    // Modulation is exponential: in the normal class a control of 0.25 multiplies the rate by 4,
    // and -0.25 divides it by 4.
    if (IsInputConnected(inputCounts, 2))
        f *= std::pow(fast ? kFastModulationBase : kNormalModulationBase, control[1]);
    const float ceiling = fast ? kFastCeiling : kNormalCeiling;
    // The floor also keeps fs / f finite in the sample and hold branch.
    f = SafeClamp(f, kLowestRate, ceiling);
    float width = r.width;
    if (IsInputConnected(inputCounts, 3))
        width += 0.5f * control[2];
    // Both width and 1 - width are divisors in the triangle, so neither may reach zero.
    width = SafeClamp(width, 0.01f, 0.99f);
    // Block length in seconds; f * g is thus the share of a cycle that passes per block.
    const float g = static_cast<float>(kSignalBlockSamples) / fs;

    // 4. Raw value.
    switch (r.waveform)
    {
    case kLfoRamp:
        // With f * g = 0.25 the blocks give -0.5, -0.25, 0 and 0.25, then the wrap in step 5 sets
        // restart and the ramp is back at -0.5.
        l.value = l.restart != 0 ? -0.5f : l.value + f * g;
        break;
    case kLfoSquare:
        l.value = l.high != 0 ? 0.5f : -0.5f;
        break;
    case kLfoSine:
        // The sine runs on its own phase and ignores width and restart; only RestartCycle brings
        // it back to zero.
        l.sinePhase += kTwoPi * static_cast<float>(kSignalBlockSamples) * f / fs;
        if (l.sinePhase >= kTwoPi)
            l.sinePhase = std::fmod(l.sinePhase, kTwoPi);
        l.value = 0.5f * std::sin(l.sinePhase);
        break;
    case kLfoTriangle:
        // Climbs by 1 over the width part of the cycle and falls by 1 over the rest. Setting -0.5
        // at each restart stops step errors from building up over cycles.
        if (l.restart != 0)
            l.value = -0.5f;
        else if (l.high != 0)
            l.value += f * g / width;
        else
            l.value -= f * g / (1.0f - width);
        break;
    default: // sample and hold
        if (l.restart != 0 || static_cast<float>(l.holdCounter) > static_cast<float>(static_cast<int>(fs / f)))
        {
            l.holdSeed = NextRandom(l.holdSeed);
            // Read as signed, the 32 random bits scale to about -0.5..0.5, the same range as the
            // square.
            l.value = static_cast<float>(static_cast<std::int32_t>(l.holdSeed)) * 2.3283064e-10f;
            l.holdCounter = 0;
        }
        break;
    }

    // 5. Cycle.
    l.cyclePhase += f * g;
    if (l.cyclePhase >= 1.0f)
    {
        // Subtracting keeps the overshoot, so the average rate stays exact. A step that covers
        // more than a whole further cycle drops the rest.
        l.cyclePhase -= 1.0f;
        if (l.cyclePhase >= 1.0f)
            l.cyclePhase = 0.0f;
        l.high = 1;
        l.restart = 1;
    }
    else
    {
        l.restart = 0;
    }
    // Tested after the phase has moved, so the change shows in the next block: with f * g = 0.25
    // and width 0.5, two blocks are high and two low.
    if (l.cyclePhase >= width)
        l.high = 0;
    l.holdCounter += kSignalBlockSamples;

    // 6. Delay and fade-in.
    l.delayElapsed += static_cast<float>(kSignalBlockSamples) * owner->msPerSample;
    if (l.delayElapsed < r.delayMs)
    {
        l.fadeLevel = 0.0f;
    }
    else
    {
        // Runs once per gate, when the delay ends, so the wave is heard from its beginning. If
        // delayMs is later raised above the elapsed time, the output mutes and fades in again
        // without this restart.
        if (l.fadeRunning == 0)
        {
            RestartCycle(l);
            l.fadeStep = 0.0f;
            l.fadeRunning = 1;
        }
        const float m = r.fadeMs;
        if (m > 0.0f && l.fadeLevel < 0.98f)
        {
            // Each block closes a fixed share of the gap to 1. At 48000 Hz and 240 ms that is
            // about 0.28 %, so some 1,400 blocks reach 0.98, after which the level jumps to 1.
            l.fadeStep = (1.0f - std::exp(-32000.0f / (fs * m))) * (1.0f - l.fadeLevel);
            l.fadeLevel += l.fadeStep;
        }
        else
        {
            l.fadeLevel = 1.0f;
        }
    }

    // 7. Output.
    l.outputValue = l.fadeLevel * l.value * amplitude;
    if (out != nullptr)
        for (int lane = 0; lane < kSignalVectorLanes; ++lane)
            out->data[lane] = l.outputValue;

    // 8. Display reporting.
    std::uint32_t counter = (instance->flags >> kBlockCounterShift) + 1;
    const std::uint32_t reportingOn = r.reporting & 0xFFFFu;
    const std::uint32_t interval = r.reporting >> 16;
    // An interval of 3 posts on every fourth block. The counter also runs while reporting is off,
    // so the first event after switching it on may come at once.
    if (reportingOn != 0 && counter > interval)
    {
        counter = 0;
        PostDisplayEvent(instance, l.outputValue);
    }
    // The low eight bits of flags belong to others and must survive; the block counter lives above
    // them.
    instance->flags = (instance->flags & 0xFFu) | (counter << kBlockCounterShift);
}

void LfoModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyLfoParameter(stored, parameter, report, *static_cast<LfoRecord*>(record), owner);
}

void LfoModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<LfoRecord*>(record);
    // Null targets: loading needs the record filled but has no one to report to.
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    // The speed class and the sync switch first: the rate depends on them.
    ApplyLfoParameter(in.Word(3), 3, ignored, r, owner);
    ApplyLfoParameter(in.Word(11), 11, ignored, r, owner);
    for (int n = 8; n <= 14; ++n)
        ApplyLfoParameter(in.Word(n), n, ignored, r, owner);
    // Word 7 is the on switch and word 6 the interval: 1 and 3 give 0x00030001. Without the
    // unsigned casts a negative word 7 would sign-extend over the interval.
    r.reporting = static_cast<std::uint16_t>(in.Word(7)) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(in.Word(6))) << 16;
}

} // namespace Morvane::Kelto
