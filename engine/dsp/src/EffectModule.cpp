/*
 * Hosts one inner module inside an Effect, which supplies the outputs and record space the inner
 * module uses. Init takes an inner instance from the owner's pools according to the kind in the
 * Effect record, points its outputs at the Effect's own and initialises it on the nested record;
 * Release undoes this. SetParameter and LoadParameters work on the record alone: they handle
 * bypass and mix here and pass the rest to the inner kind's own setter or loader.
 */
#include "dsp/EffectModule.h"

#include "engine/plumbing/KernelFatalError.h"

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {

static_assert(sizeof(EffectModuleInstance) <= ModulePoolPayloadBytes(1));

namespace {

constexpr int kBypassParameter = 7;
constexpr int kMixParameter = 9;

// Where an inner module's outputs point while it is being detached, so that its release
// cannot hand the Effect's own output records back to the pool.
SignalBuffer g_detachedOutput = {-1, 0, 0, kSignalBlock, 0, 0.0f, {}};

// The cast relies on the common module part sitting at the very start of EffectModuleInstance.
EffectModuleInstance& AsEffect(ModuleInstance* instance)
{
    return *reinterpret_cast<EffectModuleInstance*>(instance);
}

// Does nothing beyond resetting the fields when no inner module is held, so repeated calls are
// harmless. The outputs must be redirected before ReleaseModule, and the instance goes back to the
// pool last because the release still uses it.
void DetachInner(EffectModuleInstance& effect)
{
    ModuleInstance* inner = effect.inner;
    effect.inner = nullptr;
    effect.innerKind = -1;
    if (inner == nullptr)
        return;
    for (int i = 0; i < 2; ++i)
        SetModuleOutputPointer(inner, i, &g_detachedOutput);
    ReleaseModule(inner);
    KernelGlobals* owner = effect.common.owner;
    if (owner != nullptr && owner->modulePools != nullptr)
        GiveBackModuleInstance(*owner->modulePools, inner);
}

} // namespace

void EffectModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    EffectModuleInstance& effect = AsEffect(instance);
    auto& r = *static_cast<EffectRecord*>(record);
    effect.mix = 0.0f;

    const int innerKind = r.innerKind;
    if (!IsEffectInnerKind(innerKind))
    {
        DetachInner(effect); // its record now belongs to another kind
        KernelFatalError(owner->errors, 30, 51);
        return;
    }
    // An inner module left from an earlier Init goes back first, so its place is free again before
    // the next one is taken. This also leaves inner null and innerKind -1 if the take below fails.
    DetachInner(effect);

    ModuleInstance* inner = nullptr;
    if (owner->modulePools != nullptr)
        inner = static_cast<ModuleInstance*>(
            TakeModuleInstance(owner->modulePools->Pool(GetModulePoolClass(innerKind)), innerKind));
    if (inner == nullptr)
    {
        KernelFatalError(owner->errors, 30, 11);
        return;
    }

    InitModuleOutputs(inner, innerKind);
    inner->flags &= ~kModuleWarmFlag;
    // Sharing the output pointers lets the inner module write straight into the Effect's outputs,
    // without a copy.
    SetModuleOutputPointer(inner, 0, effect.outputs[0]);
    SetModuleOutputPointer(inner, 1, effect.outputs[1]);
    InitModule(inner, innerKind, r.inner, r.header.part, owner);
    // Recorded only once the inner module is fully initialised.
    effect.inner = inner;
    effect.innerKind = innerKind;
}

void EffectModule::Release(ModuleInstance* instance)
{
    DetachInner(AsEffect(instance));
}

void EffectModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                KernelGlobals* owner)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    auto& r = *static_cast<EffectRecord*>(record);
    if (parameter == kBypassParameter)
    {
        r.bypass = static_cast<std::uint8_t>(StoredToChoice(stored, 0, 1));
        report.Display(static_cast<float>(r.bypass), kUnitOnOff);
        report.Changed(record, 6);
    }
    else if (parameter == kMixParameter)
    {
        // The record keeps a fraction and only the display is scaled: 0.25 shows as 25 percent.
        r.mix = StoredToValue(stored);
        report.Display(100.0f * r.mix, kUnitPercent);
        report.Changed(record, 7);
    }
    else if (parameter >= kEffectInnerParameterBase && IsEffectInnerKind(r.innerKind))
    {
        // The inner setter counts words from its own record, so its indices are shifted
        // afterwards: inner word 6 is reported as Effect word 16. Zero entries stay zero.
        if (!ApplyModuleSetter(r.innerKind, stored, parameter - kEffectInnerParameterBase, display, unit,
                               changedIndices, changedWords, r.inner, kEffectInnerRecordBytes, owner))
            return;
        // The inner record starts at word 10 of the Effect record.
        if (changedIndices != nullptr)
            for (int i = 0; i < SetterReport::kMaxChangedWords; ++i)
                if (changedIndices[i] != 0)
                    changedIndices[i] += kEffectInnerRecordByte / 4;
    }
}

void EffectModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<EffectRecord*>(record);
    // The kind is the high byte of the word: 0x0C05 gives 0x0C. An unsuitable kind returns before
    // any write, leaving the record as it was.
    const int innerKind = (in.Word(kEffectInnerStoredWord + 1) >> 8) & 0xFF;
    // A kind that cannot live in the slot would not fit the inner area, or not run there.
    if (!IsEffectInnerKind(innerKind) || ModuleRecordBytes(innerKind) > kEffectInnerRecordBytes)
        return;

    r.header.group = 1;
    r.innerKind = static_cast<std::uint8_t>(innerKind);
    r.instance = r.header.instance;
    r.bypass = in.Word(7) != 0 ? 1 : 0;
    r.mix = in.Value(9);

    // Clears what a previous kind left, so parameters the stored data doesn't reach start at zero.
    // The header is filled in after this for the same reason.
    std::memset(r.inner, 0, sizeof(r.inner));
    ModuleParamHeader& inner = r.InnerHeader();
    inner.owner = r.header.owner;
    inner.kind = static_cast<std::uint8_t>(innerKind);
    inner.instance = r.header.instance;
    inner.section = 3;
    inner.part = r.header.part;
    inner.slot = r.header.slot;

    // The inner record is the rest of the stored record, from word 10 to its end.
    const int innerCount = in.Count() - kEffectInnerStoredWord;
    // A stored record of 25 words passes 15 on; one of 10 or fewer leaves the inner parameters
    // zeroed.
    if (innerCount > 0)
        ApplyModuleLoader(innerKind, in.Words() + kEffectInnerStoredWord, innerCount, r.inner,
                          kEffectInnerRecordBytes, owner);
}

} // namespace Morvane::Kelto
