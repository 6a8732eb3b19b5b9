#pragma once

// The sample-instrument records of a program as they live in memory (the SampleInstrument,
// the 1024 Sample, 64 SampleZone and 8 SampleZoneGroup records of the program state block),
// and their reset to the default contents of their kinds.

#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ProgramStateBlock.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;

// The parameter body of a record in memory, after its 24-byte header.
inline std::uint8_t* GetRecordBody(void* record)
{
    return static_cast<std::uint8_t*>(record) + kModuleParamHeaderBytes;
}

// Zeroes the first 40 bytes of a body that holds slot references and sets the 16 64-bit
// references after them to -1 (none).
void ResetSlotReferenceRecord(void* body);

// Resets the sample-instrument records of the block: each header gets the owner, the slot's
// kind, instance and section, the slot number and partNumber, zeros elsewhere; each body the
// default of its kind. The one byte of a SampleZone body that its stored form keeps at 0
// (body byte 43) is left as it was.
void ResetSampleRecords(ProgramStateBlock& block, KernelGlobals* owner, int partNumber);

} // namespace Morvane::Kelto
