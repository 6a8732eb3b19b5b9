#pragma once

// The Effect (two per instrument program, four in the master section) wraps one effect kind
// as its inner module, with bypass and a wet/dry mix. Every effect kind lives only inside
// it. The engine runs it in an effect slot (ProcessEffectSlot); the instance layout is the
// engine's EffectModuleInstance.

#include "dsp/ModuleContract.h"

#include "engine/modules/ModuleDispatch.h"

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kEffectInnerRecordByte = 40;
inline constexpr int kEffectInnerRecordBytes = 120;
// Stored words: 7 bypass, 9 mix, the inner module's stored record from word 10 on.
inline constexpr int kEffectInnerStoredWord = 10;
inline constexpr int kEffectInnerParameterBase = 10;

struct EffectRecord
{
    ModuleParamHeader header;       // byte 16 (group) is 1
    std::uint8_t innerKind;         // byte 24
    std::uint8_t bypass;            // byte 25: non-zero = bypassed
    std::uint16_t instance;         // bytes 26-27
    float mix;                      // word 7, 0..1
    std::uint32_t words8to9[2];
    std::uint8_t inner[kEffectInnerRecordBytes]; // the inner module's own parameter record

    ModuleParamHeader& InnerHeader() { return *reinterpret_cast<ModuleParamHeader*>(inner); }
};

static_assert(sizeof(EffectRecord) == 160);
static_assert(offsetof(EffectRecord, bypass) == kEffectRecordBypassByte);
static_assert(offsetof(EffectRecord, mix) == kEffectRecordMixTargetByte);
static_assert(offsetof(EffectRecord, inner) == kEffectInnerRecordByte);

struct EffectModule
{
    // Replaces the inner module by a fresh one of the record's kind, taken from its pool
    // and wired to the Effect's outputs; the mix starts at 0 (a new effect fades in).
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    // Detaches the inner module and gives it back to its pool.
    static void Release(ModuleInstance* instance);
    // Parameters 7 (bypass) and 9 (mix) set the wrapper; from 10 on they go to the inner
    // kind's setter, which is refused (nothing changes) unless that kind can live in an
    // effect slot (IsEffectInnerKind).
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    // Refused (the record left as it was) when the stored inner kind cannot live in an
    // effect slot.
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
