/*
 * Renders one block of a sample oscillator by interpolating source frames that a
 * SampleOscillatorService supplies through the link held in the instance. Init registers that link
 * on a cold start and keeps the slot it gets. Process fills in the link's trigger, velocity and
 * frames per block, has the service render the source for the slot, and then reads it at a
 * fractional step. The two parameter methods write the record that Init and Process read. Without
 * a service or a valid slot the outputs are zeros.
 */
#include "dsp/SampleOscillatorModule.h"

#include "dsp/ValueCurves.h"

#include "PlayerSupport.h"
#include "SampleInterpolation.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

static_assert(sizeof(SampleOscillatorInstance) <= ModulePoolPayloadBytes(0));

namespace {

// These numbers are parameter numbers and word indices of the record alike, since RecordWord takes
// them unchanged. Parameters 10 to 14 hold plain integers, 7 a float.
constexpr int kTransposeParameter = 7;
constexpr int kModeParameter = 10;
constexpr int kLastCellParameter = 14;

SampleOscillatorInstance& AsOscillator(ModuleInstance* instance)
{
    return *reinterpret_cast<SampleOscillatorInstance*>(instance);
}

// May be null, so callers check the result before use.
SampleOscillatorService* ServiceOf(const ModuleInstance* instance)
{
    return instance->owner != nullptr ? instance->owner->sampleOscillators : nullptr;
}

void ClearOutputs(SampleOscillatorInstance& o)
{
    static constexpr float kSilence[kSignalBlockSamples] = {};
    PlayerSupport::WriteOutput(o.outputs[0], kSilence);
    PlayerSupport::WriteOutput(o.outputs[1], kSilence);
}

} // namespace

void SampleOscillatorModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    // Taken before InitModuleInstance is handed the instance, so the choice below rests on the
    // flags as they were on entry.
    const bool warm = (instance->flags & kModuleWarmFlag) != 0;
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& o = AsOscillator(instance);
    const auto& r = *static_cast<const SampleOscillatorRecord*>(record);
    // The next gate counts as a rising edge.
    instance->state &= ~ModuleStateBits::kAnyTriggerHigh;
    // A trigger left from the previous note must not start the new one.
    o.link.trigger = 0;
    o.pendingTrigger = 0;
    SampleOscillatorService* service = ServiceOf(instance);
    // A warm start keeps its slot and its last ratio; registering the link belongs to the cold
    // start alone. A slot of -1 makes Process write silence.
    if (!warm)
    {
        o.ratio = 4.0f;
        // Zero lies outside the clamped range 0.25..4, so the first ratio computed in Process
        // differs from it and goes through the clamp.
        o.previousRatio = 0.0f;
        o.interpolation = 1;
        o.link.framesPerBlock = 128.0f;
        o.slot = service != nullptr ? service->RegisterOscillator(&o.link) : -1;
    }
    // The header counts parts from 1 and the link from 0: part 3 becomes 2, and part 0 becomes -1.
    o.link.partIndex = static_cast<std::int32_t>(r.header.part) - 1;
    int note = 0;
    int velocity = 0;
    if (owner != nullptr)
        GetVoiceNoteAndVelocity(*owner, voice, note, velocity);
    o.link.velocity = static_cast<float>(velocity);
    if (o.slot >= 0 && service != nullptr)
        service->SelectLayers(o.slot, r.selectionMode, velocity, r.cellRow, r.cellColumn);
    ClearOutputs(o);
}

void SampleOscillatorModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                     SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& o = AsOscillator(instance);
    const auto& r = *reinterpret_cast<const SampleOscillatorRecord*>(instance->parameters);
    o.link.partIndex = static_cast<std::int32_t>(r.header.part) - 1;
    SampleOscillatorService* service = ServiceOf(instance);
    // A place the store took back (its part reloaded) may be another oscillator's by now.
    if (o.slot < 0 || o.link.place != o.slot || inputCounts == nullptr || service == nullptr)
    {
        ClearOutputs(o);
        return;
    }

    const InputSpan gate = SpanOfInput(inputCounts, 0);
    if (gate.count <= 0 || buffers == nullptr)
        o.link.trigger = 0;
    else
    {
        // A pending trigger is passed on once and then cleared; a new gate edge in the same block
        // merges with it into a single trigger.
        o.link.trigger = o.pendingTrigger;
        o.pendingTrigger = 0;
        if (UpdateTriggerGates(instance, buffers + gate.first, gate.count) == 1)
            o.link.trigger = 1;
    }
    float pitch = 0.0f;
    if (inputCounts[1] > 0 && connections != nullptr && buffers != nullptr)
    {
        float lanes[4 * kSampleOscillatorInputCount];
        AccumulateConnectionInputs(instance, connections, buffers, inputCounts, kSampleOscillatorInputCount, lanes);
        // Each input takes four lanes, so lane 4 is the first of input 1 and lane 12 the first of
        // input 3. A pitch lane of 0.5 adds 12 semitones.
        o.link.velocity = lanes[12];
        pitch = 24.0f * lanes[4];
    }

    // The ratio is the inverse of the reading step, hence the minus sign: 12 semitones up give
    // 0.5, so 64 frames per block and a step of 2.
    float ratio = SemitonesToRatio(-(pitch + r.transpose));
    if (ratio != o.previousRatio)
    {
        // A ratio equal to the previous one has been clamped already. The limits keep the division
        // below away from zero and the step within 0.25..4.
        ratio = SafeClamp(ratio, 0.25f, 4.0f);
        o.previousRatio = ratio;
    }
    o.ratio = ratio;
    o.link.framesPerBlock = 32.0f / ratio;

    // Fetched ahead of the render call, so this is the position before the service renders the
    // block. The link has to be filled in by now.
    const float position = service->GetPlayPosition(o.slot);
    bool silent = false;
    service->RenderOscillatorSource(o.slot, silent);
    if (silent || o.link.sourceLeft == nullptr || o.link.sourceRight == nullptr)
    {
        ClearOutputs(o);
        return;
    }

    // Four frames of history precede the play position in the source window.
    const float step = o.link.framesPerBlock / static_cast<float>(kSignalBlockSamples);
    // Subtracting the floor gives a fraction that is not negative even before zero: -0.25 becomes
    // 0.75, where truncation would leave -0.25.
    const float start = std::isfinite(position) ? position - std::floor(position) : 0.0f;
    // Both channels share the read positions; a source given for both sides is read once.
    const float* sourceL = o.link.sourceLeft;
    const float* sourceR = o.link.sourceRight;
    // With no right output the second channel isn't interpolated either; the copy of the left is
    // then dropped by WriteOutput.
    const bool twoSources = sourceR != sourceL && o.outputs[1] != nullptr;
    float left[kSignalBlockSamples];
    float right[kSignalBlockSamples];
    // FourPoint works between its second and third frame, so starting at frame 3 + i puts the
    // output just past frame 4 + i, as k - 1 does in the general loop.
    if (step == 1.0f && o.interpolation != 0)
    {
        // At the sample's own pitch every output sits the same fraction past a source frame:
        // the frames are read in a row (the compiler keeps this loop in vector registers).
        for (int i = 0; i < kSignalBlockSamples; ++i)
            left[i] = SampleInterpolation::FourPoint(sourceL + 3 + i, start);
        if (twoSources)
            for (int i = 0; i < kSignalBlockSamples; ++i)
                right[i] = SampleInterpolation::FourPoint(sourceR + 3 + i, start);
        else
            std::copy(left, left + kSignalBlockSamples, right);
        PlayerSupport::WriteOutput(o.outputs[0], left);
        PlayerSupport::WriteOutput(o.outputs[1], right);
        return;
    }
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // Multiplying instead of adding the step each time keeps rounding errors from piling up.
        // With step 4 and start 0.5 the last read is 128.5, which takes source frames 127..130.
        const float read = start + 4.0f + step * static_cast<float>(i);
        const int k = static_cast<int>(read);
        const float t = read - static_cast<float>(k);
        if (o.interpolation != 0)
        {
            left[i] = SampleInterpolation::FourPoint(sourceL + k - 1, t);
            right[i] = twoSources ? SampleInterpolation::FourPoint(sourceR + k - 1, t) : left[i];
        }
        else
        {
            // The plain form weighs two frames: at t = 0.25 it takes three quarters of frame k and
            // one quarter of k + 1.
            left[i] = (1.0f - t) * sourceL[k] + t * sourceL[k + 1];
            right[i] = twoSources ? (1.0f - t) * sourceR[k] + t * sourceR[k + 1] : left[i];
        }
    }
    PlayerSupport::WriteOutput(o.outputs[0], left);
    PlayerSupport::WriteOutput(o.outputs[1], right);
}

void SampleOscillatorModule::Release(ModuleInstance* instance)
{
    auto& o = AsOscillator(instance);
    if (SampleOscillatorService* service = ServiceOf(instance))
        service->UnregisterOscillator(&o.link);
    // Process checks for a negative slot first, so a released instance gives silence.
    o.slot = -1;
}

void SampleOscillatorModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                          std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                          KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    if (parameter == kTransposeParameter)
    {
        RecordWord<float>(record, kTransposeParameter) = PlayerSupport::StoredToTranspose(stored);
        report.Display(RecordWord<float>(record, kTransposeParameter), kUnitSemitones);
        report.Changed(record, kTransposeParameter);
        return;
    }
    if (parameter < kModeParameter || parameter > kLastCellParameter)
        return;
    RecordWord<std::int32_t>(record, parameter) = stored;
    // Cells are stored from 0 but shown from 1, so a stored 0 displays as 1; the mode is shown as
    // stored.
    report.Display(static_cast<float>(parameter == kModeParameter ? stored : stored + 1), kUnitSetting);
    report.Changed(record, parameter);
}

void SampleOscillatorModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<SampleOscillatorRecord*>(record);
    r.header.layoutVersion = static_cast<std::uint8_t>(in.Version());
    // A parameter absent from the stored data leaves the record's value as it is.
    if (in.Has(kTransposeParameter))
        r.transpose = PlayerSupport::StoredToTranspose(in.Word(kTransposeParameter));
    for (int p = kModeParameter; p <= kLastCellParameter; ++p)
        if (in.Has(p))
            RecordWord<std::int32_t>(record, p) = in.Word(p);
}

} // namespace Morvane::Kelto
