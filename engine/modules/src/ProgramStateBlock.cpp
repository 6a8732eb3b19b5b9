/*
 * Clears a program's state block, then points each slot before the master slots at its own record,
 * packed back to back in slot order inside the block's storage.
 */
#include "engine/modules/ProgramStateBlock.h"

#include "engine/modules/ModuleKind.h"

#include <cstring>

namespace Morvane::Kelto {

void InitProgramStateBlock(ProgramStateBlock& block)
{
    std::memset(&block, 0, sizeof(block));
    std::size_t offset = 0;
    for (int slot = 0; slot < kFirstMasterSlot; ++slot)
    {
        block.records[slot] = block.storage + offset;
        offset += static_cast<std::size_t>(GetModuleRecordSize(GetModuleSlotKind(slot)));
    }
}

} // namespace Morvane::Kelto
