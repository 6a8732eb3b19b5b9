#pragma once

// The stored records of one program: a pointer per module slot, then the records of the
// voice and program slots in slot order with no gaps. Built once with the program; no
// record is ever allocated or freed afterwards.

#include "engine/modules/ModuleSlotTable.h"

#include <cstdint>

namespace Morvane::Kelto {

// Bytes of all records of slots 0 to kFirstMasterSlot - 1.
constexpr int kProgramRecordBytes = 94224;

struct ProgramStateBlock
{
    // The record of slot s; null for the master slots, which belong to the kernel.
    std::uint8_t* records[kModuleSlotCount];
    alignas(8) std::uint8_t storage[kProgramRecordBytes];
};

static_assert(sizeof(ProgramStateBlock) == 104664);

// Zero-fills the block and points every voice and program slot at its record.
void InitProgramStateBlock(ProgramStateBlock& block);

} // namespace Morvane::Kelto
