#include "dsp/PhaserFlangerModules.h"

#include "dsp/EffectKindSupport.h"

#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

static_assert(sizeof(FlangerRecord) <= 120);
static_assert(sizeof(FlangerInstance) <= ModulePoolPayloadBytes(4));

namespace {

constexpr int kBlock = kEffectBlock;
constexpr int kLineMask = kFlangerLineLength - 1;

// --- Flanger -------------------------------------------------------------------------------

void ApplyFlangerParameter(std::int32_t stored, int parameter, SetterReport& report, FlangerRecord& r)
{
    const float v = StoredToUnitValue(stored);
    switch (parameter)
    {
    case 7:
        r.rate = v;
        report.Display(100.0f * std::pow(10.0f, 2.0f - 3.0f * v), kUnitMilliseconds);
        report.Changed(&r, 6);
        break;
    case 8:
        r.depth = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 9:
        r.feedback = v;
        report.Display(200.0f * v - 100.0f, kUnitPercent);
        report.Changed(&r, 8);
        break;
    case 10:
        r.depthModulation = v;
        report.Display(100.0f * v, kUnitPercent);
        report.Changed(&r, 9);
        break;
    default:
        break;
    }
}

} // namespace

// --- Flanger -------------------------------------------------------------------------------

void FlangerModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& f = *reinterpret_cast<FlangerInstance*>(instance);
    f.rateStep = 0.0f;
    f.depth = 0.0f;
    f.wet = 1.0f;
    f.dry = 0.0f;
    f.feedback = 0.0f;
    f.depthOffset = 0.0f;
    f.phase = 0.0f;
    f.lastLeft = 0.0f;
    f.lastRight = 0.0f;
    f.position = 0;
    std::memset(f.lines, 0, sizeof(f.lines));
}

void FlangerModule::ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float*,
                                  std::uint32_t)
{
    auto& f = *reinterpret_cast<FlangerInstance*>(instance);
    const auto& r = *reinterpret_cast<const FlangerRecord*>(instance->parameters);
    const float fs = SampleRateOf(instance->owner);

    // 1. Per block.
    const float rate = UnitValue(r.rate);
    const float depthValue = UnitValue(r.depth);
    f.rateStep = 2.0f * std::pow(10.0f, 3.0f * rate - 2.0f) / fs;
    const float depth = 2000.0f * depthValue * depthValue;
    f.depthOffset = depth - depth * UnitValue(r.depthModulation);
    f.depth = depth - f.depthOffset;
    f.wet = 1.0f;
    f.dry = 0.0f;
    if (rate < 0.01f)
    {
        f.rateStep = 0.0f;
        f.phase = 0.0f;
    }
    f.feedback = 1.9f * UnitValue(r.feedback) - 0.95f;

    // 2. Per sample: write the input (with feedback), read the swept delay, negated.
    EffectBlocks blocks;
    float phase = f.phase;
    float lastLeft = f.lastLeft;
    float lastRight = f.lastRight;
    int position = f.position & kLineMask;
    float* left = f.lines[0];
    float* right = f.lines[1];
    for (int i = 0; i < kBlock; ++i)
    {
        phase += f.rateStep;
        if (phase > 1.0f)
            phase -= 2.0f;
        position = (position - 1) & kLineMask;
        left[position] = inputs.left[i] + f.feedback * lastLeft;
        right[position] = inputs.right[i] + f.feedback * lastRight;
        const float delay = f.depthOffset + f.depth * (1.0f - phase * phase);
        const float whole = std::floor(delay);
        const float fraction = delay - whole;
        const int j = (position + static_cast<int>(whole)) & kLineMask;
        const int k = (j + 1) & kLineMask;
        lastLeft = left[j] + fraction * (left[k] - left[j]);
        lastRight = right[j] + fraction * (right[k] - right[j]);
        blocks.left[i] = -lastLeft;
        blocks.right[i] = -lastRight;
    }

    // 3.
    if (std::fabs(lastLeft) <= 1e-10f)
    {
        lastLeft = 0.0f;
        lastRight = 0.0f;
    }
    f.phase = phase;
    f.lastLeft = lastLeft;
    f.lastRight = lastRight;
    f.position = position;
    blocks.WriteTo(f.outputs);
}

void FlangerModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                 std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                 KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyFlangerParameter(stored, parameter, report, *static_cast<FlangerRecord*>(record));
}

void FlangerModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    for (int parameter = 7; parameter <= 10; ++parameter)
        RecordWord<float>(record, parameter - 1) = StoredToUnitValue(in.Word(parameter));
}

} // namespace Morvane::Kelto
