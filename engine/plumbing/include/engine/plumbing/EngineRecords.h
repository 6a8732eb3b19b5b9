#pragma once

// Small records several engine parts share: the typed value that carries one module
// parameter into a stored module record (interface/ModuleParamValue.h), the per-kind
// parameter descriptors and a bit counter.

#include "interface/ModuleParamValue.h"

#include <cstdint>

namespace Morvane::Kelto {

constexpr int kModuleKindCount = 108;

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

// The value kind from the descriptor, and the first 1, 2, 4 or 8 bytes of raw (little-endian)
// by its width; kinds above 9 (and unknown parameters) give the invalid kind 11.
void MakeModuleParamValue(ModuleParamValue& out, int moduleKind, int parameter, std::uint64_t raw);

// The number of set bits, counted two at a time.
int CountBits(std::uint32_t word);

} // namespace Morvane::Kelto
