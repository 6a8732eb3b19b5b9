#pragma once

// The fixed numbering of the module slots shared by the whole system: per slot its module
// kind, instance number, section (0 voice, 1 program, 2 master) and the index of its first
// input among the kernel's per-input connection counters. The slots reached by name are in
// interface/RecordSlots.h.

#include "interface/RecordSlots.h"

#include <cstdint>

namespace Morvane::Kelto {

struct ModuleSlotEntry;

constexpr int kConnectionInputCounterCount = 402;

enum ModuleSection : std::uint8_t
{
    kSectionVoice = 0,
    kSectionProgram = 1,
    kSectionMaster = 2,
};

constexpr bool IsValidModuleSlot(int slot)
{
    return slot >= 0 && slot < kModuleSlotCount;
}

// The four constant tables, by slot; kind -1, section -1 and input base -1 outside the
// table. The input count is the number of inputs the slot's counters cover (0 without).
int GetModuleSlotKind(int slot);
int GetModuleSlotInstance(int slot);
int GetModuleSlotSection(int slot);
int GetModuleSlotInputBase(int slot);
int GetModuleSlotInputCount(int slot);

// The slot of (section, kind, instance), or -1 for anything the table does not hold.
int GetModuleSlotIndex(int section, int kind, int instance);

// The slot's kind, instance and section as the editor's remove-module command carries
// them. False for a slot outside the table or an instance that does not fit the byte.
bool LookupModuleSlot(int slot, ModuleSlotEntry& out);

} // namespace Morvane::Kelto
