/*
 * Runs the setter or loader of a module kind on a caller's record, but only after Fits accepts the
 * pointer, the kind and the record's size. A refusal returns false and leaves the record and the
 * setter's outputs untouched.
 */
#include "dsp/ModuleContract.h"

#include "dsp/EffectModule.h"


namespace Morvane::Kelto {

std::uint32_t SeedFromPerformanceCounter(const KernelGlobals* owner)
{
    return RandomSeed(owner);
}

int ModuleRecordBytes(int kind)
{
    return IsEffectInnerKind(kind) ? kEffectInnerRecordBytes : GetModuleRecordSize(kind);
}

namespace {

bool Fits(int kind, const void* record, int recordBytes)
{
    // The kind is checked before its size is looked up, so ModuleRecordBytes sees only valid kinds
    // here. A larger record than needed is accepted.
    return record != nullptr && IsValidModuleKind(kind) && ModuleRecordBytes(kind) <= recordBytes;
}

} // namespace

bool ApplyModuleSetter(int kind, std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                       std::int32_t* changedIndices, std::uint32_t* changedWords, void* record, int recordBytes,
                       KernelGlobals* owner)
{
    if (!Fits(kind, record, recordBytes))
        return false;
    GetModuleSetter(kind)(stored, parameter, display, unit, changedIndices, changedWords, record, owner);
    return true;
}

bool ApplyModuleLoader(int kind, const std::int16_t* stored, int count, void* record, int recordBytes,
                       KernelGlobals* owner)
{
    if (!Fits(kind, record, recordBytes))
        return false;
    GetModuleLoader(kind)(stored, count, record, owner);
    return true;
}

} // namespace Morvane::Kelto
