/*
 * Walks a program stream from record to record by the length in each header and lists what it
 * passes, stopping quietly at the first record that does not fit.
 */
#include "StoredRecords.h"

#include "model/ModuleRecordHeader.h"

namespace Morvane::Kelto::TestRecords {

std::vector<Listed> ListRecords(const std::vector<std::uint8_t>& stream)
{
    std::vector<Listed> records;
    // Skips the eight tag bytes and the version byte.
    std::size_t at = 9;
    while (at + 6 <= stream.size())
    {
        const std::uint8_t* header = stream.data() + at;
        if (at + static_cast<std::size_t>(ModuleRecordHeader::GetHeaderSize(header)) > stream.size())
            break;
        const int bytes = 2 * ModuleRecordHeader::GetSizeInWords(header);
        // A length shorter than its own header ends the walk; a length of 0 would otherwise never
        // advance at.
        if (bytes < ModuleRecordHeader::GetHeaderSize(header) || at + static_cast<std::size_t>(bytes) > stream.size())
            break;
        records.push_back({static_cast<int>(at), ModuleRecordHeader::GetKind(header),
                           ModuleRecordHeader::GetIndex(header), bytes});
        at += static_cast<std::size_t>(bytes);
    }
    return records;
}

} // namespace Morvane::Kelto::TestRecords
