// A REX loop in a program: its slice files and the records the REX player reads.

#include "model/ZRKProgramPreset.h"

#include "model/RexFileImport.h"

#include "engine/modules/ModuleKind.h"
#include "platform/rex/RexLibrary.h"

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kZoneSliceCountByte = 13;
constexpr int kRexInfoValuesByte = 8;
constexpr int kRexSliceRecordBytes = 20;
// Long header: program kind 1, layout version 1; the kind with the in-use bit.
constexpr std::uint16_t kRexSliceHeaderWord0 = 0x8101;
// In the long form the kind sits in the low bits of this word and the top bit marks the record in
// use.
constexpr std::uint16_t kRexSliceHeaderWord1 = 0x8000 | static_cast<std::uint16_t>(ModuleKind::RexSliceInfo);

// Copies the bytes in the machine's own order, and works at any address because memcpy needs no
// alignment.
void PutU16(std::uint8_t* at, std::uint16_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

void PutI32(std::uint8_t* at, std::int32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

} // namespace

// Fills the zone's slice count, the loop values and one record per slice, and returns how many
// slice records were written. A record that Record cannot supply is skipped, or ends the slice
// loop.
int ZRKProgramPreset::WriteRexRecords(const StreamingService::RexLoopInfo& loopInfo,
                                      std::span<const StreamingService::RexSliceInfo> slices)
{
    const std::int32_t sliceCount = loopInfo.values[Morvane::Platform::Rex::kLoopInfoSliceCount];
    if (auto* zone = reinterpret_cast<std::uint8_t*>(Record(kFirstSampleZoneSlot)))
        zone[kZoneSliceCountByte] = static_cast<std::uint8_t>(sliceCount & 0xff);
    if (auto* info = reinterpret_cast<std::uint8_t*>(Record(kRexInfoSlot)))
        std::memcpy(info + kRexInfoValuesByte, loopInfo.values, sizeof(loopInfo.values));
    // The loop's count, the list and the records may disagree: never read or write past any.
    const auto limit = std::min<std::int64_t>(
        {sliceCount, static_cast<std::int64_t>(slices.size()), std::int64_t{kRexSliceRecordCount}});
    // A negative count becomes 0 and writes nothing. With a count of 40 but 32 slices in the list,
    // 32 records are written.
    const int written = static_cast<int>(std::max<std::int64_t>(limit, 0));
    for (int s = 0; s < written; ++s)
    {
        auto* record = reinterpret_cast<std::uint8_t*>(Record(kFirstRexSliceSlot + s));
        if (record == nullptr)
            break;
        const StreamingService::RexSliceInfo& slice = slices[static_cast<std::size_t>(s)];
        // Eight header bytes (two fixed words, the slice index, the size in bytes) and three
        // 4-byte values make up the 20 bytes that CapacityOf allows a slice.
        PutU16(record, kRexSliceHeaderWord0);
        PutU16(record + 2, kRexSliceHeaderWord1);
        PutU16(record + 4, static_cast<std::uint16_t>(s));
        PutU16(record + 6, kRexSliceRecordBytes);
        PutI32(record + 8, s);
        PutI32(record + 12, slice.position);
        PutI32(record + 16, slice.frames);
    }
    return written;
}

// Returns the slice folder, or an empty string when the import fails; the program's records are
// then left as they were.
juce::String ZRKProgramPreset::LoadRexFile(const juce::File& rexFile, float sampleRate, bool showMessages,
                                           ModelDialogInterface* dialogs, StreamingService::RexLoopInfo* loopInfo,
                                           std::vector<StreamingService::RexSliceInfo>* slices)
{
    StreamingService::RexLoopInfo info{};
    std::vector<StreamingService::RexSliceInfo> found;
    const juce::String folder = ImportRexFile(rexFile, sampleRate, info, found, showMessages, dialogs);
    if (folder.isNotEmpty())
        WriteRexRecords(info, found);
    // Both outputs are optional and are set after a failed import too, so only the returned folder
    // tells success. The list is moved out last, once WriteRexRecords has read it.
    if (loopInfo != nullptr)
        *loopInfo = info;
    if (slices != nullptr)
        *slices = std::move(found);
    return folder;
}

} // namespace Morvane::Kelto
