#pragma once

// The walk over the whole module records that end a program or project stream.

#include "model/ModuleRecordHeader.h"

#include <cstdint>

namespace Morvane::Kelto {

// A stored record met in a walk: where it is and what its header says.
struct WalkedRecord
{
    int offset;
    int bytes;
    int programKind;
    int kind;
    int instance;
    int version;
    bool longForm;
};

// Walks the records of a stream from `start` on. Stops (and leaves position short of the
// end) at a header that does not fit, a record shorter than its header, or one that runs
// past the end; every record it gives moves it on by the record's length.
class RecordWalk
{
public:
    RecordWalk(const std::uint8_t* stream, int length, int start)
        : m_stream(stream), m_length(length), m_position(start)
    {
    }

    bool Next(WalkedRecord& record)
    {
        const int left = m_length - m_position;
        if (left < kShortRecordHeaderBytes)
            return false;
        const std::uint8_t* header = m_stream + m_position;
        const int headerBytes = ModuleRecordHeader::GetHeaderSize(header);
        if (left < headerBytes)
            return false;
        const int bytes = 2 * ModuleRecordHeader::GetSizeInWords(header);
        if (bytes < headerBytes || bytes > left)
            return false;
        record.offset = m_position;
        record.bytes = bytes;
        record.programKind = ModuleRecordHeader::GetProgramKind(header);
        record.kind = ModuleRecordHeader::GetKind(header);
        record.instance = ModuleRecordHeader::GetIndex(header);
        record.version = ModuleRecordHeader::GetVersion(header);
        record.longForm = ModuleRecordHeader::GetForm(header) == 2;
        m_position += bytes;
        return true;
    }

    int Position() const { return m_position; }

private:
    const std::uint8_t* m_stream;
    int m_length;
    int m_position;
};

} // namespace Morvane::Kelto
