/*
 * Routes work on a module instance to the functions registered for its kind, and runs the Effect
 * slots, which wrap an inner effect and mix it with the dry input. Start-up code fills tables
 * indexed by kind; a constant role table decides which functions a kind may register, and later
 * calls read the kind from the instance's state word and index the same tables. An effect slot
 * that renders goes one of three ways: a fused render that mixes as it goes, a batch over several
 * instances of a kind, or a plain render followed by a mix. A slot that does not render copies its
 * input through. The tables have no lock, so registration has to be over before rendering begins.
 */
#include "engine/modules/ModuleDispatch.h"

#include "engine/plumbing/KernelGlobals.h"
#include "interface/EffectKinds.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Morvane::Kelto {

namespace {

using RoleTable = std::array<std::uint8_t, kModuleKindCount>;

// Roles are or-ed in, so a kind may stand in several lists and collect all their bits. The table
// is built at compile time, where an index past its end does not compile.
constexpr void AddRole(RoleTable& t, std::uint8_t role, std::initializer_list<int> kinds)
{
    for (int kind : kinds)
        t[static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(t[static_cast<std::size_t>(kind)] | role);
}

// The effect kinds take theirs from the effect kind table.
constexpr RoleTable BuildRoleTable()
{
    RoleTable t{};
    AddRole(t, kRoleInit, {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 33, 47, 49, 51, 74, 75, 82, 83, 87, 104, 107});
    AddRole(t, kRoleCommonInit, {58, 62, 73});
    AddRole(t, kRoleProcess, {2, 3, 4, 6, 7, 8, 9, 13, 14, 33, 51, 73, 74, 75, 82, 83, 104, 107});
    AddRole(t, kRoleProcessEffect, {87});
    AddRole(t, kRoleRelease, {1, 2, 49, 75, 82, 104, 107});
    const std::uint8_t setterAndLoader = kRoleSetParameter | kRoleLoadParameters;
    AddRole(t, setterAndLoader, {2,  3,  4,  5,  6,  7,  8,  9,  13, 14, 33, 49, 51, 55, 59, 64, 73, 74, 75, 82, 83, 85,
                                 87, 104, 107});
    // These lists give a loader without a setter: unless an effect row adds the setter role,
    // RegisterModuleKindOps refuses a setter for these kinds and GetModuleSetter gives the one
    // that does nothing.
    AddRole(t, kRoleLoadParameters, {45, 100, 101, 102, 103, 105, 106});
    for (const EffectDescriptor& row : kEffectDescriptors)
        AddRole(t, row.roles, {ToInt(row.kind)});
    return t;
}

// Whether the kind's effect render is handed the four modulation values: the effect kinds'
// rows say, and the beat repeater takes them.
constexpr std::array<bool, kModuleKindCount> BuildTakesValues()
{
    std::array<bool, kModuleKindCount> t{};
    for (const EffectDescriptor& row : kEffectDescriptors)
        t[static_cast<std::size_t>(ToInt(row.kind))] = row.rendersWithValues;
    // Set after the loop, so it holds whatever a row of the effect table says.
    t[ToInt(ModuleKind::BeatRepeater)] = true;
    return t;
}

constexpr RoleTable kRoles = BuildRoleTable();
constexpr std::array<bool, kModuleKindCount> kTakesValues = BuildTakesValues();

// Where a kind keeps its table of output pointers. With indirect set, the instance holds only the
// address of the table, so finding an output takes one more load.
struct OutputLayout
{
    std::int16_t offset; // bytes from the instance start; -1: no output table
    bool indirect;       // a pointer to the table is stored at offset
};

using LayoutTable = std::array<OutputLayout, kModuleKindCount>;

constexpr LayoutTable BuildDefaultLayouts()
{
    LayoutTable t{};
    // By default the table follows the common part directly, at byte 24. The kinds set below
    // differ: RexPlayer has one pointer in front of it, which puts its table at 24 + 8 = 32.
    for (int kind = 0; kind < kModuleKindCount; ++kind)
        t[static_cast<std::size_t>(kind)] = {static_cast<std::int16_t>(sizeof(ModuleInstance)), false};
    t[ToInt(ModuleKind::RexPlayer)] = {static_cast<std::int16_t>(sizeof(ModuleInstance) + sizeof(void*)), false};
    t[ToInt(ModuleKind::MultiModeFilter)] = {static_cast<std::int16_t>(sizeof(ModuleInstance)), true};
    t[ToInt(ModuleKind::DualStereoFilter)] = {-1, false};
    t[ToInt(ModuleKind::FakeDestination)] = {-1, false};
    return t;
}

// Written only at start-up registration, read on the audio thread afterwards.
LayoutTable g_layouts = BuildDefaultLayouts();
// Indexed by kind. A null function in an entry means the kind does nothing for that step, and the
// callers below test for it before each call.
std::array<ModuleKindOps, kModuleKindCount> g_ops{};
KeyboardNoteSetter g_keyboardNoteSetter = nullptr;
ModuleBlockUpdateFn g_progInputsUpdate = nullptr;

void NoSetParameter(std::int32_t, int, float*, std::int32_t*, std::int32_t*, std::uint32_t*, void*, KernelGlobals*) {}
void NoLoadParameters(const std::int16_t*, int, void*, KernelGlobals*) {}

const ModuleKindOps* OpsOf(int kind)
{
    return IsValidModuleKind(kind) ? &g_ops[static_cast<std::size_t>(kind)] : nullptr;
}

// A missing function is always accepted, so a kind may register fewer functions than its roles
// permit; only one the roles do not permit is refused.
bool Allowed(std::uint8_t roles, std::uint8_t role, const void* body)
{
    return body == nullptr || (roles & role) != 0;
}

bool TakesValues(int kind)
{
    return IsValidModuleKind(kind) && kTakesValues[static_cast<std::size_t>(kind)];
}

} // namespace

std::uint8_t GetModuleRoles(int kind)
{
    return IsValidModuleKind(kind) ? kRoles[static_cast<std::size_t>(kind)] : 0;
}

// Every function is checked before anything is stored, so a refusal leaves the earlier entry as it
// was. An accepted entry replaces the old one whole: functions left null in ops are gone
// afterwards, not merged. Registering a different processEffect also puts the kind's fused forms
// out of use, see FusedFormsOf.
bool RegisterModuleKindOps(int kind, const ModuleKindOps& ops)
{
    if (!IsValidModuleKind(kind))
        return false;
    const std::uint8_t roles = kRoles[static_cast<std::size_t>(kind)];
    if (!Allowed(roles, kRoleInit, reinterpret_cast<const void*>(ops.init)) ||
        !Allowed(roles, kRoleProcess, reinterpret_cast<const void*>(ops.process)) ||
        !Allowed(roles, kRoleProcessEffect, reinterpret_cast<const void*>(ops.processEffect)) ||
        !Allowed(roles, kRoleRelease, reinterpret_cast<const void*>(ops.release)) ||
        !Allowed(roles, kRoleSetParameter, reinterpret_cast<const void*>(ops.setParameter)) ||
        !Allowed(roles, kRoleLoadParameters, reinterpret_cast<const void*>(ops.loadParameters)))
        return false;
    g_ops[static_cast<std::size_t>(kind)] = ops;
    return true;
}

ModuleKindOps GetModuleKindOps(int kind)
{
    const ModuleKindOps* ops = OpsOf(kind);
    return ops != nullptr ? *ops : ModuleKindOps{};
}

// The offset is kept in 16 signed bits, hence the limit of 32767. Any negative offset means no
// table and is stored as -1 with indirect cleared; 0 to 23 would lie within the common part and is
// refused.
bool RegisterModuleOutputLayout(int kind, int offsetBytes, bool indirect)
{
    if (!IsValidModuleKind(kind) || offsetBytes >= 0x8000)
        return false;
    if (offsetBytes >= 0 && offsetBytes < static_cast<int>(sizeof(ModuleInstance)))
        return false; // would overlay the common part
    g_layouts[static_cast<std::size_t>(kind)] = {static_cast<std::int16_t>(offsetBytes < 0 ? -1 : offsetBytes),
                                                 offsetBytes >= 0 && indirect};
    return true;
}

// Needs the kind bits in the state word to be set already. Null means no outputs, or a kind
// registered without a table; for an indirect kind it can also be the stored pointer itself being
// null.
SignalBuffer** GetModuleOutputArray(ModuleInstance* instance)
{
    if (instance == nullptr)
        return nullptr;
    const int kind = instance->Kind();
    if (!IsValidModuleKind(kind) || GetModuleOutputCount(kind) == 0)
        return nullptr;
    const OutputLayout layout = g_layouts[static_cast<std::size_t>(kind)];
    if (layout.offset < 0)
        return nullptr;
    auto* place = reinterpret_cast<std::uint8_t*>(instance) + layout.offset;
    if (!layout.indirect)
        return reinterpret_cast<SignalBuffer**>(place);
    SignalBuffer** table;
    // Copied as bytes, so the read does not depend on the type or alignment of what lies at the
    // offset.
    std::memcpy(&table, place, sizeof(table));
    return table;
}

// The offset holds for all instances of the kind, so a caller can look it up once. An indirect
// table has no fixed place inside the instance and gives -1 as well; those kinds have to go
// through GetModuleOutputArray.
int GetModuleOutputPlace(int kind)
{
    if (!IsValidModuleKind(kind) || GetModuleOutputCount(kind) == 0)
        return -1;
    const OutputLayout layout = g_layouts[static_cast<std::size_t>(kind)];
    return layout.indirect ? -1 : layout.offset;
}

SignalBuffer* GetModuleOutput(ModuleInstance* instance, int index)
{
    if (instance == nullptr)
        return nullptr;
    const int kind = instance->Kind();
    // For these two kinds every index, even one out of range, means output 0. The range test below
    // therefore has to come after this.
    if (kind == ToInt(ModuleKind::Lfo) || kind == ToInt(ModuleKind::CVModulator))
        index = 0;
    SignalBuffer** outputs = GetModuleOutputArray(instance);
    if (outputs == nullptr || index < 0 || index >= GetModuleOutputCount(kind))
        return nullptr;
    return outputs[index];
}

// The common-init role wins over a registered init. A kind with neither leaves the instance
// untouched, without the initialised bit being set here.
void InitModule(ModuleInstance* instance, int kind, void* record, int voiceIndex, KernelGlobals* globals)
{
    if (instance == nullptr || !IsValidModuleKind(kind))
        return;
    if ((kRoles[static_cast<std::size_t>(kind)] & kRoleCommonInit) != 0)
    {
        InitModuleInstance(instance, record, voiceIndex, kind, globals);
        return;
    }
    if (ModuleInitFn init = g_ops[static_cast<std::size_t>(kind)].init)
        init(instance, record, voiceIndex, kind, globals);
}

void ProcessModule(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                   const std::int32_t* inputCounts)
{
    if (instance == nullptr)
        return;
    // An Effect has no render of its own on this path: its inner instance is processed in its
    // place, with the connections and buffers of the Effect. An Effect without an inner instance
    // does nothing.
    if (instance->Kind() == ToInt(ModuleKind::Effect))
    {
        instance = reinterpret_cast<EffectModuleInstance*>(instance)->inner;
        if (instance == nullptr)
            return;
    }
    const ModuleKindOps* ops = OpsOf(instance->Kind());
    if (ops != nullptr && ops->process != nullptr)
        ops->process(instance, connections, buffers, inputCounts);
}

void ProcessModuleEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                         std::uint32_t word)
{
    if (instance == nullptr)
        return;
    const int kind = instance->Kind();
    const ModuleKindOps* ops = OpsOf(kind);
    if (ops == nullptr || ops->processEffect == nullptr)
        return;
    // Only the beat repeater sees the word; other kinds get 0. In the same way values turns into
    // null for a kind that does not take them, so such a render cannot come to depend on them.
    const bool takesWord = kind == ToInt(ModuleKind::BeatRepeater);
    ops->processEffect(instance, inputs, TakesValues(kind) ? values : nullptr, takesWord ? word : 0u);
}

void ReleaseModule(ModuleInstance* instance)
{
    if (instance == nullptr)
        return;
    const int kind = instance->Kind();
    const ModuleKindOps* ops = OpsOf(kind);
    // The kind's own release runs first, while its outputs are still bound and the state word is
    // still complete.
    if (ops != nullptr && ops->release != nullptr)
        ops->release(instance);

    if (SignalBuffer** outputs = GetModuleOutputArray(instance))
    {
        SignalBufferPools* pools = instance->owner != nullptr ? instance->owner->signalPools : nullptr;
        const int count = GetModuleOutputCount(kind);
        for (int i = 0; i < count; ++i)
        {
            SignalBuffer* buffer = outputs[i];
            // Only buffers marked as pool-owned go back to the pools. An output can also point at
            // the shared default record or at a buffer owned elsewhere, and those are merely
            // unbound.
            if (buffer != nullptr && (buffer->flags & kSignalPoolOwnedFlag) != 0 && pools != nullptr)
                GiveBackSignalBuffer(*pools, buffer);
            // The same unbound state InitModuleOutputs leaves: null for audio, the shared record
            // for control outputs, so a control consumer still finds a buffer to read.
            outputs[i] = IsAudioOutputType(GetModuleOutputType(kind, i)) ? nullptr : GetSharedDefaultOutput();
        }
    }
    // The kind survives so that the instance can still be looked up by it, while voice, gate byte,
    // trigger bits and the initialised bit go. For example 0x00870C05 (kind 7, voice 3, control
    // byte 5, initialised) becomes 0x00070000.
    instance->state &= ModuleStateBits::kKindMask;
    instance->flags = 0;
}

namespace {

constexpr float kSilentInput[kSignalBlockSamples] = {};

// Replaces a missing input with a block of zeros, so the renders, mixes and overlap tests further
// on need no null test for inputs.
EffectInputPair SlotInputs(const EffectInputPair& inputs)
{
    return {inputs.left != nullptr ? inputs.left : kSilentInput, inputs.right != nullptr ? inputs.right : kSilentInput};
}

// The order of the tests matters to callers: true guarantees a record and an inner instance, which
// StepSlotMix and the render paths then read without testing. An effect without an owner counts as
// switched on.
bool SlotRenders(const EffectModuleInstance* effect)
{
    const std::uint8_t* record = effect->common.parameters;
    const KernelGlobals* owner = effect->common.owner;
    return record != nullptr && record[kEffectRecordBypassByte] == 0 && effect->inner != nullptr &&
           (owner == nullptr || owner->effectsOff == 0);
}

struct SlotGains
{
    float dry, wet;
};

// One block's step of the smoothed mix toward the record's target, and the gains it gives.
SlotGains StepSlotMix(EffectModuleInstance* effect)
{
    float target;
    std::memcpy(&target, effect->common.parameters + kEffectRecordMixTargetByte, sizeof(target));
    // Covers 0.2 percent of the remaining distance per call, so it must run exactly once per block
    // for a slot that renders. From 0 toward 1 the first block gives 0.002 and the second
    // 0.003996. A bypassed slot does not step, and resumes from the mix it last had.
    const float m = effect->mix + (target - effect->mix) * 0.002f;
    effect->mix = m;
    // At m = 0 the gains are 1 and 0, at m = 1 they are 0 and 1. Halfway both are 0.75, so the two
    // gains add up to more than 1 in between.
    return {1.0f - m * m, 2.0f * m - m * m};
}

// The inner effect's wet result (already in the outputs) mixed with the dry input.
void MixEffectSlot(EffectModuleInstance* effect, const EffectInputPair& in)
{
    const auto [dry, wet] = StepSlotMix(effect);
    if (SignalBuffer* out = effect->outputs[0])
        MixEffectSlotBlock(in.left, dry, wet, out->data);
    if (SignalBuffer* out = effect->outputs[1])
        MixEffectSlotBlock(in.right, dry, wet, out->data);
}

} // namespace

// On entry out holds the wet signal, on return the mix. The two blocks may overlap in any way, and
// the result is the same as if they did not.
void MixEffectSlotBlock(const float* in, float dry, float wet, float* out)
{
    // Compared as integers because the two pointers may belong to unrelated arrays, whose order
    // the language does not define.
    const auto from = reinterpret_cast<std::uintptr_t>(in);
    const auto to = reinterpret_cast<std::uintptr_t>(out);
#if defined(__SSE2__)
    // Four samples read before those four are written: that reads every sample of in before
    // it is written over, unless out starts inside in after its first sample.
    if (to <= from || to - from >= sizeof(float) * kSignalBlockSamples)
    {
        const __m128 d = _mm_set1_ps(dry);
        const __m128 w = _mm_set1_ps(wet);
        for (int i = 0; i < kSignalBlockSamples; i += 4)
        {
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + i), d), _mm_mul_ps(_mm_loadu_ps(out + i), w));
            _mm_storeu_ps(out + i, mixed);
        }
        return;
    }
#endif
    (void)from;
    (void)to;
    // Through a local block, every sample of in read before any of out is written.
    float mixed[kSignalBlockSamples];
    // Taken when out starts inside in. With out one sample after in, storing the first four
    // results directly would overwrite in[4] before the second group reads it.
    for (int i = 0; i < kSignalBlockSamples; ++i)
        mixed[i] = in[i] * dry + out[i] * wet;
    std::memcpy(out, mixed, sizeof(mixed));
}

// Unlike MixEffectSlotBlock this never reads out: the wet part is the input times gain. For an
// input of 1, gain 0.5 and both mix gains 0.75, the result is 0.75 + 0.375 = 1.125. out may be in
// itself, but must not start further inside it, as there is no local block here.
void MixScaledEffectSlotBlock(const float* in, float gain, float dry, float wet, float* out)
{
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    const __m128 d = _mm_set1_ps(dry);
    const __m128 w = _mm_set1_ps(wet);
    for (int i = 0; i < kSignalBlockSamples; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(x, d), _mm_mul_ps(_mm_mul_ps(x, g), w)));
    }
#else
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        const float scaled = in[i] * gain;
        out[i] = in[i] * dry + scaled * wet;
    }
#endif
}

namespace {

// alone is the plain render that mixed reproduces with the slot mix built in. chain does the same
// for two slots of the kind in a row.
struct MixedEffect
{
    ModuleProcessEffectFn alone = nullptr;
    ModuleMixedEffectFn mixed = nullptr;
    ModuleMixedChainFn chain = nullptr;
};

std::array<MixedEffect, kModuleKindCount> g_mixedEffects{};

bool Apart(const float* a, const float* b)
{
    // |a - b| >= a block's bytes, as one comparison: the difference moved up by one block
    // less a byte lies below twice that only where it is within the block either way.
    constexpr std::uintptr_t kNear = sizeof(float) * kSignalBlockSamples - 1;
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    // With 32 samples a block has 128 bytes and kNear is 127. A distance of 128 gives 255 > 254,
    // apart; 127 gives 254, not apart; -127 gives 0, not apart; -128 wraps round to a huge number,
    // apart.
    return x - y + kNear > 2 * kNear;
}

// The kind's fused forms while they stand for the kind's render, else null.
const MixedEffect* FusedFormsOf(int kind)
{
    if (!IsValidModuleKind(kind))
        return nullptr;
    const MixedEffect& fused = g_mixedEffects[static_cast<std::size_t>(kind)];
    // Comparing alone with the render registered now means that replacing the kind's render
    // silently falls back to the two separate steps, instead of playing a fused form of the old
    // one.
    if (fused.mixed == nullptr || fused.alone != g_ops[static_cast<std::size_t>(kind)].processEffect)
        return nullptr;
    return &fused;
}

// Whether the inner effect (of a kind with fused forms) writes into the slot's two outputs,
// which no input and neither other output overlaps.
bool WritesOwnOutputs(const EffectModuleInstance* effect, int kind, const EffectInputPair& in)
{
    // Registered only for kinds with two outputs or more; the table where GetModuleOutputArray
    // finds it.
    const OutputLayout layout = g_layouts[static_cast<std::size_t>(kind)];
    if (layout.offset < 0)
        return false;
    const std::uint8_t* place = reinterpret_cast<const std::uint8_t*>(effect->inner) + layout.offset;
    SignalBuffer* const* table;
    if (layout.indirect)
        std::memcpy(&table, place, sizeof(table));
    else
        table = reinterpret_cast<SignalBuffer* const*>(place);
    SignalBuffer* left = effect->outputs[0];
    SignalBuffer* right = effect->outputs[1];
    // The null test on the table comes first, since its entries are read in the same condition. An
    // inner effect bound to other buffers must take the separate steps.
    if (table == nullptr || left == nullptr || right == nullptr || table[0] != left || table[1] != right)
        return false;
    // All five worked out before one test.
    const bool outputsApart = Apart(left->data, right->data);
    const bool leftApart = Apart(left->data, in.left) && Apart(left->data, in.right);
    const bool rightApart = Apart(right->data, in.left) && Apart(right->data, in.right);
    return outputsApart && leftApart && rightApart;
}

// The kind's render fused with the mix, where it gives the samples of the two steps: the
// kind's render is the one it stands for, and the inner effect writes into the slot's own
// outputs.
ModuleMixedEffectFn MixedRenderOf(const EffectModuleInstance* effect, int kind, const EffectInputPair& in)
{
    const MixedEffect* fused = FusedFormsOf(kind);
    // FusedFormsOf has to come first: it checks the range of kind, which WritesOwnOutputs uses as
    // an index unchecked.
    return fused != nullptr && WritesOwnOutputs(effect, kind, in) ? fused->mixed : nullptr;
}

// kind: the inner effect's.
void RenderMixedEffectSlot(ModuleMixedEffectFn mixed, EffectModuleInstance* effect, int kind, const EffectInputPair& in,
                           const float* values)
{
    const auto [dry, wet] = StepSlotMix(effect);
    mixed(effect->inner, in, TakesValues(kind) ? values : nullptr, dry, wet);
}

// The dry path for a slot that does not render. An unbound output is skipped, and the smoothed mix
// is left alone.
void CopyEffectSlot(EffectModuleInstance* effect, const EffectInputPair& in)
{
    const float* dryInputs[2] = {in.left, in.right};
    for (int k = 0; k < 2; ++k)
    {
        SignalBuffer* out = effect->outputs[k];
        if (out == nullptr)
            continue;
        std::memcpy(out->data, dryInputs[k], sizeof(out->data));
    }
}

// Null for a kind whose effects render one at a time. Only ProcessEffectSlots uses these;
// ProcessEffectSlot does not.
std::array<ModuleProcessEffectsFn, kModuleKindCount> g_effectBatches{};

} // namespace

bool EffectSlotRenders(const EffectModuleInstance* effect)
{
    return SlotRenders(effect);
}

void ProcessEffectSlot(EffectModuleInstance* effect, const EffectInputPair& inputs, const float* values,
                       std::uint32_t word)
{
    if (effect == nullptr)
        return;
    const EffectInputPair in = SlotInputs(inputs);
    if (SlotRenders(effect))
    {
        const int kind = effect->inner->Kind();
        if (ModuleMixedEffectFn mixed = MixedRenderOf(effect, kind, in))
        {
            RenderMixedEffectSlot(mixed, effect, kind, in, values);
            return;
        }
        // The inner effect first writes its wet signal to its outputs, then the mix reads it there
        // and adds the dry input, so the two calls cannot change places.
        ProcessModuleEffect(effect->inner, in, values, word);
        MixEffectSlot(effect, in);
        return;
    }
    CopyEffectSlot(effect, in);
}

// A batch gets instances, inputs and a count, but neither the modulation values nor the word.
// Registering null returns the kind to single renders.
bool RegisterEffectBatch(int kind, ModuleProcessEffectsFn batch)
{
    if (!IsValidModuleKind(kind) || (kRoles[static_cast<std::size_t>(kind)] & kRoleProcessEffect) == 0)
        return false;
    g_effectBatches[static_cast<std::size_t>(kind)] = batch;
    return true;
}

// Two outputs are required because WritesOwnOutputs reads the first two table entries. Storing
// clears any chain form, so RegisterMixedEffectChain has to be called after this.
bool RegisterMixedEffect(int kind, ModuleProcessEffectFn alone, ModuleMixedEffectFn mixed)
{
    if (!IsValidModuleKind(kind) || (kRoles[static_cast<std::size_t>(kind)] & kRoleProcessEffect) == 0 ||
        GetModuleOutputCount(kind) < 2)
        return false;
    g_mixedEffects[static_cast<std::size_t>(kind)] = {alone, mixed, nullptr};
    return true;
}

// The chain is accepted only while the mixed render given is the one registered, which ties both
// forms to the same plain render.
bool RegisterMixedEffectChain(int kind, ModuleMixedEffectFn mixed, ModuleMixedChainFn chain)
{
    if (!IsValidModuleKind(kind) || mixed == nullptr || g_mixedEffects[static_cast<std::size_t>(kind)].mixed != mixed)
        return false;
    g_mixedEffects[static_cast<std::size_t>(kind)].chain = chain;
    return true;
}

// Works in groups of 16 so its arrays can live on the stack; 20 calls run as 16 and then 4. Within
// a group all plain and batched renders come before any mix, so no slot may read the output of
// another slot in the same call. ProcessEffectChains keeps to this by passing first and second
// slots separately.
void ProcessEffectSlots(const EffectSlotCall* calls, int count, const float* values, std::uint32_t word)
{
    constexpr int kChunk = 16;
    for (int first = 0; first < count; first += kChunk)
    {
        const int n = std::min(kChunk, count - first);
        const EffectSlotCall* chunk = calls + first;
        EffectInputPair in[kChunk];
        bool renders[kChunk];
        int kinds[kChunk];
        bool waiting[kChunk];
        ModuleMixedEffectFn mixed[kChunk];
        for (int k = 0; k < n; ++k)
        {
            EffectModuleInstance* effect = chunk[k].effect;
            in[k] = SlotInputs(chunk[k].inputs);
            renders[k] = effect != nullptr && SlotRenders(effect);
            // The inner effect's kind read once for the loops below.
            kinds[k] = renders[k] ? effect->inner->Kind() : -1;
            // A fused render waits for the mix loop below, where it renders and mixes at once.
            mixed[k] = renders[k] ? MixedRenderOf(effect, kinds[k], in[k]) : nullptr;
            if (mixed[k] != nullptr)
            {
                waiting[k] = false;
                continue;
            }
            const int kind = kinds[k];
            waiting[k] = renders[k] && IsValidModuleKind(kind) && g_effectBatches[static_cast<std::size_t>(kind)] != nullptr;
            if (renders[k] && !waiting[k])
                ProcessModuleEffect(effect->inner, in[k], values, word);
        }
        // Each kind's waiting inner effects together, in the order of their slots.
        for (int k = 0; k < n; ++k)
        {
            if (!waiting[k])
                continue;
            const int kind = kinds[k];
            ModuleInstance* instances[kChunk];
            EffectInputPair inputs[kChunk];
            int together = 0;
            // Starting at k is enough, because earlier entries are no longer waiting. With waiting
            // kinds A, B, A the pass at 0 takes entries 0 and 2, the pass at 1 takes entry 1, and
            // entry 2 is then skipped.
            for (int j = k; j < n; ++j)
                if (waiting[j] && kinds[j] == kind)
                {
                    instances[together] = chunk[j].effect->inner;
                    inputs[together] = in[j];
                    ++together;
                    waiting[j] = false;
                }
            g_effectBatches[static_cast<std::size_t>(kind)](instances, inputs, together);
        }
        for (int k = 0; k < n; ++k)
        {
            if (chunk[k].effect == nullptr)
                continue;
            if (mixed[k] != nullptr)
                RenderMixedEffectSlot(mixed[k], chunk[k].effect, kinds[k], in[k], values);
            else if (renders[k])
                MixEffectSlot(chunk[k].effect, in[k]);
            else
                CopyEffectSlot(chunk[k].effect, in[k]);
        }
    }
}

namespace {

// A chain whose two slots both take their kind's mixed form, rendered by the kind's fused
// chain; false (nothing done) where the chain must run slot by slot.
bool RenderFusedChain(const EffectChainCall& chain, const float* values)
{
    EffectModuleInstance* first = chain.first.effect;
    EffectModuleInstance* second = chain.second.effect;
    if (first == nullptr || second == nullptr)
        return false;
    // The kind the Effect notes beside it turns away chains of kinds without a chain form
    // before their records and inner effects are read; the inner effect's own kind decides.
    const int noted = first->innerKind;
    // Only a cheap filter: passing it proves nothing about the inner effects, which are tested
    // below.
    if (!IsValidModuleKind(noted) || g_mixedEffects[static_cast<std::size_t>(noted)].chain == nullptr)
        return false;
    if (!SlotRenders(first) || !SlotRenders(second))
        return false;
    const int kind = first->inner->Kind();
    if (second->inner->Kind() != kind)
        return false;
    const MixedEffect* fused = FusedFormsOf(kind);
    if (fused == nullptr || fused->chain == nullptr)
        return false;
    const EffectInputPair in = SlotInputs(chain.first.inputs);
    if (!WritesOwnOutputs(first, kind, in))
        return false;
    // The second slot reads the first's outputs, and writes nowhere the first reads.
    const EffectInputPair between{first->outputs[0]->data, first->outputs[1]->data};
    // Only the first slot's inputs had nulls replaced. The second slot's are compared as given, so
    // a null there never matches and the chain runs slot by slot.
    if (chain.second.inputs.left != between.left || chain.second.inputs.right != between.right ||
        !WritesOwnOutputs(second, kind, between))
        return false;
    const float* left = second->outputs[0]->data;
    const float* right = second->outputs[1]->data;
    if (!(Apart(left, in.left) && Apart(left, in.right) && Apart(right, in.left) && Apart(right, in.right)))
        return false;
    // The mixes step only once nothing can fail any more. Stepping before a return of false would
    // move them twice in the block, since the slot-by-slot path steps them again.
    const SlotGains a = StepSlotMix(first);
    const SlotGains b = StepSlotMix(second);
    const float mixes[4] = {a.dry, a.wet, b.dry, b.wet};
    fused->chain(first->inner, second->inner, in, TakesValues(kind) ? values : nullptr, mixes);
    return true;
}

} // namespace

void ProcessEffectChains(const EffectChainCall* chains, int count, const float* values, std::uint32_t word)
{
    constexpr int kChunk = 16;
    for (int start = 0; start < count; start += kChunk)
    {
        const int n = std::min(kChunk, count - start);
        EffectSlotCall firsts[kChunk];
        EffectSlotCall seconds[kChunk];
        int rest = 0;
        for (int c = 0; c < n; ++c)
        {
            const EffectChainCall& chain = chains[start + c];
            if (RenderFusedChain(chain, values))
                continue;
            firsts[rest] = chain.first;
            seconds[rest] = chain.second;
            ++rest;
        }
        // All remaining first slots finish, mix included, before any second slot starts, because a
        // second slot may read what its first one wrote. Both groups are at most 16 long, so each
        // fits one round of ProcessEffectSlots.
        ProcessEffectSlots(firsts, rest, values, word);
        ProcessEffectSlots(seconds, rest, values, word);
    }
}

// Goes by the role table and pool class, not by registration, so the answer is the same before and
// after a render is registered.
bool IsEffectInnerKind(int kind)
{
    return IsValidModuleKind(kind) && kind != ToInt(ModuleKind::BeatRepeater) &&
           (GetModuleRoles(kind) & kRoleProcessEffect) != 0 && GetModulePoolClass(kind) != kNoPoolClass;
}

// Never null, so the result can be called without a test. A pointer fetched before the kind
// registers stays the one that does nothing.
ModuleSetParameterFn GetModuleSetter(int kind)
{
    const ModuleKindOps* ops = OpsOf(kind);
    return ops != nullptr && ops->setParameter != nullptr ? ops->setParameter : &NoSetParameter;
}

ModuleLoadParametersFn GetModuleLoader(int kind)
{
    const ModuleKindOps* ops = OpsOf(kind);
    return ops != nullptr && ops->loadParameters != nullptr ? ops->loadParameters : &NoLoadParameters;
}

// There is one setter for the whole program: a later call replaces it, and null makes
// SetKeyboardNoteAndVelocity do nothing.
void RegisterKeyboardNoteSetter(KeyboardNoteSetter setter)
{
    g_keyboardNoteSetter = setter;
}

void SetKeyboardNoteAndVelocity(ModuleInstance* keyboard, int note, int velocity)
{
    if (keyboard != nullptr && g_keyboardNoteSetter != nullptr)
        g_keyboardNoteSetter(keyboard, note, velocity);
}

void RegisterProgInputsUpdate(ModuleBlockUpdateFn update)
{
    g_progInputsUpdate = update;
}

void UpdateProgInputs(ModuleInstance* instance)
{
    if (instance != nullptr && g_progInputsUpdate != nullptr)
        g_progInputsUpdate(instance);
}

namespace {
// Constructed on first use, so it can be registered into from another static initialiser, whatever
// order those run in.
MasterSectionOps& MasterOpsStorage()
{
    static MasterSectionOps ops;
    return ops;
}
} // namespace

void RegisterMasterSectionOps(const MasterSectionOps& ops)
{
    MasterOpsStorage() = ops;
}

// Refers to the stored object itself, so a later registration shows through a reference already
// held.
const MasterSectionOps& GetMasterSectionOps()
{
    return MasterOpsStorage();
}

} // namespace Morvane::Kelto
