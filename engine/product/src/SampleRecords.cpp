/*
 * Resets the sample records of one part inside a program state block: instrument, samples, zones
 * and zone groups. Each record gets a header derived from its slot number and then a default body.
 * The same slot number must index the record and go into its header, or the header would describe
 * another slot.
 */
#include "engine/product/SampleRecords.h"

#include "RecordBodies.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kSampleSlotCount = 1024;
constexpr int kSampleZoneSlotCount = 64;
constexpr int kSampleZoneGroupSlotCount = 8;

constexpr int kSlotReferenceLeadBytes = 40;
constexpr int kSlotReferenceCount = 16;

void WriteHeader(std::uint8_t* record, int slot, KernelGlobals* owner, int partNumber)
{
    ModuleParamHeader header{};
    header.owner = owner;
    header.kind = static_cast<std::uint8_t>(GetModuleSlotKind(slot));
    header.instance = static_cast<std::uint16_t>(GetModuleSlotInstance(slot));
    header.section = static_cast<std::uint8_t>(GetModuleSlotSection(slot));
    // Keeps the low 8 bits only, so a partNumber of 256 would be stored as 0.
    header.part = static_cast<std::uint8_t>(partNumber);
    header.slot = static_cast<std::uint16_t>(slot);
    std::memcpy(record, &header, sizeof(header));
}

} // namespace

void ResetSlotReferenceRecord(void* body)
{
    auto* b = static_cast<std::uint8_t*>(body);
    std::memset(b, 0, kSlotReferenceLeadBytes);
    // All bits set makes each 64-bit reference read as -1. The body written is 40 + 16 * 8 = 168
    // bytes.
    std::memset(b + kSlotReferenceLeadBytes, 0xFF, kSlotReferenceCount * sizeof(std::int64_t));
}

void ResetSampleRecords(ProgramStateBlock& block, KernelGlobals* owner, int partNumber)
{
    std::uint8_t* instrument = block.records[kSampleInstrumentSlot];
    WriteHeader(instrument, kSampleInstrumentSlot, owner, partNumber);
    FillSampleInstrumentBody(GetRecordBody(instrument));

    for (int i = 0; i < kSampleSlotCount; ++i)
    {
        std::uint8_t* record = block.records[kFirstSampleSlot + i];
        WriteHeader(record, kFirstSampleSlot + i, owner, partNumber);
        FillSampleBody(GetRecordBody(record));
    }
    for (int i = 0; i < kSampleZoneSlotCount; ++i)
    {
        std::uint8_t* record = block.records[kFirstSampleZoneSlot + i];
        WriteHeader(record, kFirstSampleZoneSlot + i, owner, partNumber);
        // With true, byte 43 of the body outlives the reset, so it must already hold a meaningful
        // value when the block is first used.
        FillSampleZoneBody(GetRecordBody(record), true);
    }
    for (int i = 0; i < kSampleZoneGroupSlotCount; ++i)
    {
        std::uint8_t* record = block.records[kFirstSampleZoneGroupSlot + i];
        WriteHeader(record, kFirstSampleZoneGroupSlot + i, owner, partNumber);
        ResetSlotReferenceRecord(GetRecordBody(record));
    }
}

} // namespace Morvane::Kelto
