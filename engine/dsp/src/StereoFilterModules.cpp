/*
 * Runs three filter modules: stored parameter words become values in a record, and those values go
 * with the audio and control inputs to the filter cores. Editing and loading share one apply
 * function per record layout, so both convert a word alike. Init must come before rendering,
 * because it sets up the filter state that the instance carries from block to block. Rendering
 * reads the record anew, so a changed parameter is picked up at the next block. The dual filter
 * leaves its output in its own state for callers to collect, while the other two write into
 * buffers they are given.
 */
#include "dsp/StereoFilterModules.h"

#include "dsp/ControlInputs.h"

#include <cstring>

namespace Morvane::Kelto {

// Each instance type must fit the pool payload for this size index; a filter state that grows past
// it stops the build here.
static_assert(sizeof(StereoFilterInstance) <= ModulePoolPayloadBytes(3));
static_assert(sizeof(DualStereoFilterInstance) <= ModulePoolPayloadBytes(3));
static_assert(sizeof(MultiModeFilterInstance) <= ModulePoolPayloadBytes(3));

namespace {

// The fields of a stereo filter parameter block, in block order.
enum class BlockField
{
    Cutoff,
    Resonance,
    Type,
    Bypass,
    Level,
};

// Stored 0, 1, 2 select the tap tables 0, 2, 4 (below 0 counts as 0, above 2 as 2).
std::int32_t TapTypeFromStored(std::int32_t stored)
{
    return 2 * StoredToChoice(stored, 0, 2);
}

// Applies one parameter to the block that starts at record word `first`.
void ApplyBlockParameter(std::int32_t stored, BlockField field, SetterReport& report, void* record, int first)
{
    // The stereo and dual filters share this function, and only `first` tells it where the block
    // lies. Words are 4 bytes, so a block at word 6 starts at byte 24. The cast checks nothing: a
    // StereoFilterParams must really begin there.
    auto& block = *reinterpret_cast<StereoFilterParams*>(static_cast<std::uint8_t*>(record) + 4 * first);
    const float x = StoredToValue(stored);
    // The changed word counts from the start of the record, not of the block. Cutoff is the
    // block's first word; the other cases add their place in the block, which must match the
    // member order of StereoFilterParams.
    int word = first;
    switch (field)
    {
    case BlockField::Cutoff:
        block.cutoff = x;
        report.Display(StereoFilterParams::GetCutoffHz(block), kUnitFrequencyWide);
        break;
    case BlockField::Resonance:
        block.resonance = x;
        // The readout depends on the type already in the block: resonance 0.5 shows as 1.225 with
        // type 0, 2 or 4.
        report.Display(StereoFilterParams::GetResonanceDisplay(block), kUnitNumber);
        word = first + 1;
        break;
    case BlockField::Type:
        // The record gets the tap type but the display gets the plain choice: stored 2 writes type
        // 4 and shows 2.
        block.type = TapTypeFromStored(stored);
        report.Display(static_cast<float>(StoredToChoice(stored, 0, 2)), kUnitSetting);
        word = first + 2;
        break;
    case BlockField::Bypass:
        block.bypass = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(block.bypass), kUnitOnOff);
        word = first + 3;
        break;
    case BlockField::Level:
        block.level = x;
        report.Display(x, kUnitNumber);
        word = first + 4;
        break;
    }
    report.Changed(record, word);
}

// The block parameters in the order their stored words come: 7 cutoff, 8 resonance,
// 9 type, 10 level, 11 bypass.
bool FieldOfParameter(int offset, BlockField& field)
{
    switch (offset)
    {
    case 0:
        field = BlockField::Cutoff;
        return true;
    case 1:
        field = BlockField::Resonance;
        return true;
    case 2:
        field = BlockField::Type;
        return true;
    // Level comes before bypass among the parameters but after it in the block. In the stereo
    // filter, parameter 10 therefore writes word 10 and parameter 11 writes word 9.
    case 3:
        field = BlockField::Level;
        return true;
    case 4:
        field = BlockField::Bypass;
        return true;
    // `field` stays unset here, so use it only after a true result or with an offset known to be 0
    // to 4. Parameter numbers below the first give negative offsets and also end here.
    default:
        return false;
    }
}

StereoFilterParams ReadBlock(const void* record, int word)
{
    StereoFilterParams block;
    std::memcpy(&block, static_cast<const std::uint8_t*>(record) + 4 * word, sizeof(block));
    return block;
}

// Parameter numbers and record words are separate counts: the stereo filter's parameter 7 lives in
// word 6. In the dual filter, parameters 12 and 13 belong to neither block.
constexpr int kStereoFilterBlockWord = 6;
constexpr int kStereoFirstParameter = 7;
constexpr int kDualFirstParameterA = 7;
constexpr int kDualFirstParameterB = 14;

} // namespace

// --- StereoFilter ----------------------------------------------------------------------------

void StereoFilterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& s = *reinterpret_cast<StereoFilterInstance*>(instance);
    const auto& r = *static_cast<const StereoFilterRecord*>(record);
    // The ladder starts from the record's current cutoff and resonance, so the record must be
    // filled before Init.
    InitStereoLadderState(s.ladder, StereoFilterParams::GetCutoffHz(r.filter),
                          StereoFilterParams::GetResonanceDisplay(r.filter), (instance->flags & kModuleWarmFlag) != 0);
}

void StereoFilterModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                 SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& s = *reinterpret_cast<StereoFilterInstance*>(instance);
    const auto& r = *reinterpret_cast<const StereoFilterRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    SignalBuffer* left = s.outputs[0];
    SignalBuffer* right = s.outputs[1];
    // One missing output is allowed and reaches the core as a null pointer. With neither, the call
    // returns before the ladder runs, so its state stays where it was.
    if (left == nullptr && right == nullptr)
    {
        owner->moduleError = -1;
        return;
    }
    // Without input counts the ladder does not advance; the outputs are cleared so that they do
    // not keep old samples.
    if (inputCounts == nullptr)
    {
        for (SignalBuffer* out : {left, right})
            if (out != nullptr)
                std::memset(out->data, 0, sizeof(out->data));
        return;
    }

    const float* silence = owner->silentBlock.data;
    const AudioInput inLeft = ReadAudioInput(connections, buffers, inputCounts, 0);
    const AudioInput inRight = ReadAudioInput(connections, buffers, inputCounts, 1);
    float control[3];
    GatherLaneZero(instance, connections, buffers, inputCounts, 2, 3, control);

    StereoLadderSettings settings;
    settings.cutoffHz = StereoFilterParams::GetCutoffHz(r.filter);
    // The displayed value is also what the ladder works with, so a new factor in
    // GetResonanceDisplay changes the sound as well as the readout.
    settings.resonance = StereoFilterParams::GetResonanceDisplay(r.filter);
    settings.type = r.filter.type;
    settings.bypass = r.filter.bypass;
    settings.samplePeriod = owner->samplePeriod;
    settings.ratio = &SemitonesToRatio;
    StereoLadderInputs inputs;
    // Each side falls back to silence by itself, so a source on input 0 alone is still filtered on
    // the left.
    inputs.left = inLeft.samples != nullptr ? inLeft.samples : silence;
    inputs.right = inRight.samples != nullptr ? inRight.samples : silence;
    inputs.cutoffModulation = control[0];
    inputs.resonanceModulation = control[1];
    // Input 4 was gathered into control[2]. When it is unconnected, the level is a full 1.0
    // instead of the gathered value.
    inputs.level = IsInputConnected(inputCounts, 4) ? control[2] : 1.0f;
    RenderStereoLadder(s.ladder, settings, inputs, left != nullptr ? left->data : nullptr,
                       right != nullptr ? right->data : nullptr);
}

void StereoFilterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                      std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                      KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    BlockField field;
    if (FieldOfParameter(parameter - kStereoFirstParameter, field))
        ApplyBlockParameter(stored, field, report, record, kStereoFilterBlockWord);
}

void StereoFilterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    // Cutoff, resonance and type; the level and the bypass keep what the record holds.
    for (int offset = 0; offset < 3; ++offset)
    {
        BlockField field;
        // The result can be ignored because offsets 0 to 2 always set `field`. A loop limit of 5
        // would start overwriting level and bypass.
        FieldOfParameter(offset, field);
        ApplyBlockParameter(in.Word(kStereoFirstParameter + offset), field, ignored, record, kStereoFilterBlockWord);
    }
}

// --- DualStereoFilter ------------------------------------------------------------------------

void DualStereoFilterModule::GetCutoffsHz(const void* record, float hz[2])
{
    hz[0] = StereoFilterParams::GetCutoffHz(ReadBlock(record, kBlockAWord));
    hz[1] = StereoFilterParams::GetCutoffHz(ReadBlock(record, kBlockBWord));
}

void DualStereoFilterModule::GetResonanceDisplays(const void* record, float resonance[2])
{
    resonance[0] = StereoFilterParams::GetResonanceDisplay(ReadBlock(record, kBlockAWord));
    resonance[1] = StereoFilterParams::GetResonanceDisplay(ReadBlock(record, kBlockBWord));
}

void DualStereoFilterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& d = *reinterpret_cast<DualStereoFilterInstance*>(instance);
    float hz[2];
    float resonance[2];
    GetCutoffsHz(record, hz);
    GetResonanceDisplays(record, resonance);
    // The last argument is a fixed false, whatever the instance's flags say; the other two modules
    // pass their warm flag on.
    InitDualLadderState(d.ladder, hz, resonance, false);
    d.counter = 0;
}

void DualStereoFilterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                          std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                          KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    BlockField field;
    // Parameter 14 gives offset 7 for filter A, which is refused, then offset 0 for B, so it sets
    // B's cutoff. The ranges must not overlap, or A would take B's parameters.
    if (FieldOfParameter(parameter - kDualFirstParameterA, field))
        ApplyBlockParameter(stored, field, report, record, kBlockAWord);
    else if (FieldOfParameter(parameter - kDualFirstParameterB, field))
        ApplyBlockParameter(stored, field, report, record, kBlockBWord);
}

void DualStereoFilterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    // Both blocks load their five fields, level and bypass included, unlike the stereo filter.
    // Offset 3, for example, reads stored words 10 and 17 as the two levels.
    for (int offset = 0; offset < 5; ++offset)
    {
        BlockField field;
        FieldOfParameter(offset, field);
        ApplyBlockParameter(in.Word(kDualFirstParameterA + offset), field, ignored, record, kBlockAWord);
        ApplyBlockParameter(in.Word(kDualFirstParameterB + offset), field, ignored, record, kBlockBWord);
    }
}

namespace {

// Both render paths use this, so a lone instance and a grouped one get the same settings. Cutoff
// and resonance are read by word number but the types by struct member, so kBlockAWord and
// kBlockBWord must agree with where `a` and `b` sit in the record.
DualLadderSettings DualSettingsOf(const ModuleInstance* instance)
{
    const auto& r = *reinterpret_cast<const DualStereoFilterRecord*>(instance->parameters);
    DualLadderSettings settings;
    DualStereoFilterModule::GetCutoffsHz(&r, settings.cutoffHz);
    DualStereoFilterModule::GetResonanceDisplays(&r, settings.resonance);
    settings.type[0] = r.a.type;
    settings.type[1] = r.b.type;
    settings.samplePeriod = instance->owner->samplePeriod;
    return settings;
}

} // namespace

void DualStereoFilterModule::Render(ModuleInstance* instance, const float (*frames)[kDualLadderLanes])
{
    auto& d = *reinterpret_cast<DualStereoFilterInstance*>(instance);
    RenderDualLadder(d.ladder, DualSettingsOf(instance), frames);
}

void DualStereoFilterModule::RenderTogether(ModuleInstance* const* instances,
                                            const float (*const* frames)[kDualLadderLanes], int count)
{
    // The local arrays hold kMaxTogether entries. Instances past that limit are silently not
    // rendered, so a caller with more must split them over several calls; a negative count renders
    // none.
    count = std::clamp(count, 0, kMaxTogether);
    DualLadderState* states[kMaxTogether];
    DualLadderSettings settings[kMaxTogether];
    for (int n = 0; n < count; ++n)
    {
        states[n] = &reinterpret_cast<DualStereoFilterInstance*>(instances[n])->ladder;
        settings[n] = DualSettingsOf(instances[n]);
    }
    RenderDualLadders(states, settings, frames, count);
}

// The samples come from the ladder state, so Render or RenderTogether must have run for the block
// first.
DualLadderOutputs DualStereoFilterModule::Outputs(ModuleInstance* instance, int filter)
{
    return GetDualLadderOutputs(reinterpret_cast<DualStereoFilterInstance*>(instance)->ladder, filter);
}

// --- MultiModeFilter -------------------------------------------------------------------------

namespace {

// Parameter numbers do not follow record order: 5, 6, 4, 3 and 7 write words 6, 7, 8, 9 and 10.
// The number given to Changed must name the word of the member just written.
void ApplyMultiModeParameter(std::int32_t stored, int parameter, SetterReport& report, MultiModeFilterRecord& r)
{
    const float x = StoredToValue(stored);
    switch (parameter)
    {
    case 3:
        r.bandPassSelect = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.bandPassSelect), kUnitOnOff);
        report.Changed(&r, 9);
        break;
    case 4:
        r.morph = x;
        report.Display(x, kUnitBipolar);
        report.Changed(&r, 8);
        break;
    case 5:
        // The record keeps the finished frequency, where the stereo filter keeps the table
        // position, so rendering needs no lookup. A value of 0.5 lands on table point 5 and stores
        // 917 Hz.
        r.cutoffHz = InterpolateTable(x, kStereoFilterCutoffTable, kStereoFilterCutoffPointCount);
        report.Display(r.cutoffHz, kUnitFrequencyWide);
        report.Changed(&r, 6);
        break;
    case 6:
        // Stored and shown values differ: 0.5 stores 0.45 for the filter and displays 0.5.
        r.resonance = 0.9f * x;
        report.Display(x, kUnitNumber);
        report.Changed(&r, 7);
        break;
    case 7:
        r.bypass = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.bypass), kUnitOnOff);
        report.Changed(&r, 10);
        break;
    default:
        break;
    }
}

} // namespace

void MultiModeFilterModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    auto& m = *reinterpret_cast<MultiModeFilterInstance*>(instance);
    m.outputTable = m.outputs;
    InitModuleInstance(instance, record, voice, kind, owner);
    const auto& r = *static_cast<const MultiModeFilterRecord*>(record);
    InitMultiModeFilterState(m.filter, r.cutoffHz, (instance->flags & kModuleWarmFlag) != 0,
                             SeedFromPerformanceCounter(owner));
}

void MultiModeFilterModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                                    SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& m = *reinterpret_cast<MultiModeFilterInstance*>(instance);
    const auto& r = *reinterpret_cast<const MultiModeFilterRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;

    // The core halves its input blocks in place: it gets copies, so the sources' outputs
    // stay as their other readers expect them.
    float left[kMultiModeBlockSamples] = {};
    float right[kMultiModeBlockSamples] = {};
    const AudioInput inLeft = ReadAudioInput(connections, buffers, inputCounts, 0);
    const AudioInput inRight = ReadAudioInput(connections, buffers, inputCounts, 1);
    // Both inputs are needed. With one missing, neither is copied and the zeroed arrays feed
    // silence to both sides.
    if (inLeft.samples != nullptr && inRight.samples != nullptr)
    {
        std::memcpy(left, inLeft.samples, sizeof(left));
        std::memcpy(right, inRight.samples, sizeof(right));
    }
    float control[3];
    GatherLaneZero(instance, connections, buffers, inputCounts, 2, 3, control);

    MultiModeFilterSettings settings;
    settings.cutoffHz = r.cutoffHz;
    settings.resonance = r.resonance;
    settings.morph = r.morph;
    settings.bandPassSelect = static_cast<std::uint32_t>(r.bandPassSelect);
    settings.bypass = r.bypass;
    settings.samplePeriod = owner->samplePeriod;
    settings.ratio = &SemitonesToRatio;
    // The controls go in as gathered from inputs 2, 3 and 4; no 1.0 stands in for an unconnected
    // input 4 as it does in the stereo filter.
    const MultiModeFilterInputs inputs{left, right, control[0], control[1], control[2]};
    SignalBuffer* outLeft = m.outputs[0];
    SignalBuffer* outRight = m.outputs[1];
    RenderMultiModeFilter(m.filter, settings, inputs, outLeft != nullptr ? outLeft->data : nullptr,
                          outRight != nullptr ? outRight->data : nullptr);
}

void MultiModeFilterModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                         std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                         KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyMultiModeParameter(stored, parameter, report, *static_cast<MultiModeFilterRecord*>(record));
}

void MultiModeFilterModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    auto& r = *static_cast<MultiModeFilterRecord*>(record);
    // This order fills record words 6 to 10 from low to high. Each parameter writes only its own
    // member, so the result does not depend on it.
    for (const int parameter : {5, 6, 4, 3, 7})
        ApplyMultiModeParameter(in.Word(parameter), parameter, ignored, r);
}

// Runs the same ladder on buffers handed in directly, with no modulation and full level. Unlike
// Process, it puts no silence in place of a null input.
void StereoFilterModule::RenderMaster(ModuleInstance* instance, const float* left, const float* right,
                                      float* outLeft, float* outRight)
{
    auto& s = *reinterpret_cast<StereoFilterInstance*>(instance);
    const auto& r = *reinterpret_cast<const StereoFilterRecord*>(instance->parameters);
    StereoLadderSettings settings;
    settings.cutoffHz = StereoFilterParams::GetCutoffHz(r.filter);
    settings.resonance = StereoFilterParams::GetResonanceDisplay(r.filter);
    settings.type = r.filter.type;
    settings.bypass = r.filter.bypass;
    settings.samplePeriod = instance->owner->samplePeriod;
    settings.ratio = &SemitonesToRatio;
    const StereoLadderInputs inputs{left, right, 0.0f, 0.0f, 1.0f};
    RenderStereoLadder(s.ladder, settings, inputs, outLeft, outRight);
}

// Both target pointers are written without a check and must not be null.
void DualStereoFilterModule::OutputBlocks(ModuleInstance* instance, int filter, float** left, float** right)
{
    const DualLadderOutputs out = Outputs(instance, filter);
    *left = out.left;
    *right = out.right;
}

void MultiModeFilterModule::RenderMaster(ModuleInstance* instance, const float* left, const float* right,
                                         float* outLeft, float* outRight)
{
    auto& m = *reinterpret_cast<MultiModeFilterInstance*>(instance);
    const auto& r = *reinterpret_cast<const MultiModeFilterRecord*>(instance->parameters);
    // The core halves its inputs in place; the chain's blocks stay as they are.
    float l[kMultiModeBlockSamples];
    float rr[kMultiModeBlockSamples];
    // Copies kMultiModeBlockSamples samples per side, so both inputs must be present and at least
    // that long.
    std::memcpy(l, left, sizeof(l));
    std::memcpy(rr, right, sizeof(rr));
    MultiModeFilterSettings settings;
    settings.cutoffHz = r.cutoffHz;
    settings.resonance = r.resonance;
    settings.morph = r.morph;
    settings.bandPassSelect = static_cast<std::uint32_t>(r.bandPassSelect);
    settings.bypass = r.bypass;
    settings.samplePeriod = instance->owner->samplePeriod;
    settings.ratio = &SemitonesToRatio;
    const MultiModeFilterInputs inputs{l, rr, 0.0f, 0.0f, 0.0f};
    RenderMultiModeFilter(m.filter, settings, inputs, outLeft, outRight);
}

} // namespace Morvane::Kelto
