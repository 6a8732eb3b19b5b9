#pragma once

// Small records several engine parts share: the typed value that carries one module
// parameter into a stored module record, the per-kind parameter descriptors and a bit
// counter.

#include <cstdint>

namespace Morvane::Kelto {

constexpr int kModuleKindCount = 108;

// Value kinds 0-9 have a fixed width, kind 10 is a byte string of its own length.
constexpr int kParamValueString = 10;
constexpr int kParamValueInvalid = 11;

// Byte width of a value kind 0-9, or -1.
int ModuleParamValueWidth(int valueKind);

struct ModuleParamDescriptor
{
    std::uint16_t valueKind; // 0-10
    std::uint16_t length;    // byte length in the kind's record
    std::uint16_t offset;    // byte offset in the kind's parameter block
};

// The descriptor tables belong to the module kinds; each kind registers its array (indexed
// by parameter number) once at start-up, before any kernel renders.
void RegisterModuleParamDescriptors(int moduleKind, const ModuleParamDescriptor* descriptors, int count);

// The descriptor of (kind, parameter), or null when the kind has none for it (an entry of a
// value kind above 10 fills a gap in a table and counts as none).
const ModuleParamDescriptor* GetModuleParamDescriptor(int moduleKind, int parameter);

struct ModuleParamValue
{
    std::uint16_t valueKind = kParamValueInvalid;
    std::int32_t byteLength = 0; // kind 10 only
    union
    {
        std::uint8_t bytes[8];
        const std::uint8_t* string; // kind 10: byteLength bytes, not owned
    } value = {};

    // Zeroes the destination's length bytes and copies the value into it. -1, leaving
    // the destination untouched, when it is too short or the value is invalid.
    int CopyTo(void* destination, int length) const;

    // Bytes of the value as they travel (the width of its kind, or the string).
    const std::uint8_t* Data() const { return valueKind == kParamValueString ? value.string : value.bytes; }
    // Its length in bytes, or -1 when invalid.
    int Length() const;
};

// The value kind from the descriptor, and the first 1, 2, 4 or 8 bytes of raw (little-endian)
// by its width; kinds above 9 (and unknown parameters) give the invalid kind 11.
void MakeModuleParamValue(ModuleParamValue& out, int moduleKind, int parameter, std::uint64_t raw);

// The number of set bits, counted two at a time.
int CountBits(std::uint32_t word);

} // namespace Morvane::Kelto
