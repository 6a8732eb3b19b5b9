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

constexpr int kValueWidths[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

} // namespace

int ModuleParamValueWidth(int valueKind)
{
    return valueKind >= 0 && valueKind < 10 ? kValueWidths[valueKind] : -1;
}

void RegisterModuleParamDescriptors(int moduleKind, const ModuleParamDescriptor* descriptors, int count)
{
    if (moduleKind < 0 || moduleKind >= kModuleKindCount)
        return;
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

int ModuleParamValue::Length() const
{
    if (valueKind == kParamValueString)
        return byteLength >= 0 && (byteLength == 0 || value.string != nullptr) ? byteLength : -1;
    return ModuleParamValueWidth(valueKind);
}

int ModuleParamValue::CopyTo(void* destination, int length) const
{
    const int width = Length();
    if (width < 0 || destination == nullptr || length < width)
        return -1;
    std::memset(destination, 0, static_cast<std::size_t>(length));
    if (width > 0)
        std::memcpy(destination, Data(), static_cast<std::size_t>(width));
    return 0;
}

void MakeModuleParamValue(ModuleParamValue& out, int moduleKind, int parameter, std::uint64_t raw)
{
    const ModuleParamDescriptor* descriptor = GetModuleParamDescriptor(moduleKind, parameter);
    const int kind = descriptor != nullptr ? descriptor->valueKind : kParamValueInvalid;
    if (kind > 9)
    {
        out.valueKind = kParamValueInvalid;
        return;
    }
    out.valueKind = static_cast<std::uint16_t>(kind);
    out.byteLength = 0;
    std::memset(out.value.bytes, 0, sizeof(out.value.bytes));
    const int width = ModuleParamValueWidth(kind);
    for (int i = 0; i < width; ++i)
        out.value.bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
}

int CountBits(std::uint32_t word)
{
    int count = 0;
    for (int step = 0; step < 16; ++step)
    {
        count += static_cast<int>((word & 1u) + ((word >> 1) & 1u));
        word >>= 2;
    }
    return count;
}

} // namespace Morvane::Kelto
