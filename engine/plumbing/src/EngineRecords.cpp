/*
 * Holds a table of parameter descriptors per module kind and uses it to turn raw 64-bit values
 * into typed records, with a bit counter beside it. A kind must be registered before its lookups
 * find anything.
 */
#include "engine/plumbing/EngineRecords.h"

#include <cstring>

namespace Morvane::Kelto {

namespace {

struct DescriptorArray
{
    const ModuleParamDescriptor* descriptors = nullptr;
    int count = 0;
};

DescriptorArray gDescriptorTable[kModuleKindCount];

} // namespace

void RegisterModuleParamDescriptors(int moduleKind, const ModuleParamDescriptor* descriptors, int count)
{
    if (moduleKind < 0 || moduleKind >= kModuleKindCount)
        return;
    // Only the pointer is stored, so the array must outlive its use here. Registering a kind again
    // replaces its entry.
    gDescriptorTable[moduleKind] = {descriptors, descriptors != nullptr && count > 0 ? count : 0};
}

const ModuleParamDescriptor* GetModuleParamDescriptor(int moduleKind, int parameter)
{
    if (moduleKind < 0 || moduleKind >= kModuleKindCount)
        return nullptr;
    const DescriptorArray& array = gDescriptorTable[moduleKind];
    if (parameter < 0 || parameter >= array.count)
        return nullptr;
    // An entry of the invalid kind fills a gap in a kind's table: no descriptor.
    const ModuleParamDescriptor& descriptor = array.descriptors[parameter];
    return descriptor.valueKind <= kParamValueString ? &descriptor : nullptr;
}

void MakeModuleParamValue(ModuleParamValue& out, int moduleKind, int parameter, std::uint64_t raw)
{
    const ModuleParamDescriptor* descriptor = GetModuleParamDescriptor(moduleKind, parameter);
    const int kind = descriptor != nullptr ? descriptor->valueKind : kParamValueInvalid;
    if (kind > 9)
    {
        // Only the kind is written on this path; the length and the bytes keep what they held.
        out.valueKind = kParamValueInvalid;
        return;
    }
    out.valueKind = static_cast<std::uint16_t>(kind);
    out.byteLength = 0;
    std::memset(out.value.bytes, 0, sizeof(out.value.bytes));
    const int width = ModuleParamValueWidth(kind);
    // Lowest byte first: raw 0x1234 with a width of 2 gives 0x34, 0x12, and the remaining bytes
    // stay zero.
    for (int i = 0; i < width; ++i)
        out.value.bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
}

int CountBits(std::uint32_t word)
{
    int count = 0;
    // Two bits a step cover 32 bits in 16 steps: 0b1011 adds 2, then 1, which makes 3.
    for (int step = 0; step < 16; ++step)
    {
        count += static_cast<int>((word & 1u) + ((word >> 1) & 1u));
        word >>= 2;
    }
    return count;
}

} // namespace Morvane::Kelto
