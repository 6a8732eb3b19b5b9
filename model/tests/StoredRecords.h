#pragma once

// Building stored records and program streams word by word for the tests.

#include "model/ZRKProgramPreset.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Morvane::Kelto::TestRecords {

using Words = std::vector<std::int16_t>;

// A short-form record: header, then the payload words from word 3 on (length from them).
inline Words Short(int programKind, int version, int kind, int instance, Words payload)
{
    Words record = {static_cast<std::int16_t>(programKind | version << 8),
                    static_cast<std::int16_t>(instance | kind << 8),
                    static_cast<std::int16_t>(3 + payload.size())};
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

inline Words WithLength(Words record, int length)
{
    record[2] = static_cast<std::int16_t>(length);
    return record;
}

inline void Put(std::vector<std::uint8_t>& bytes, const Words& words)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 2 * words.size());
    std::memcpy(bytes.data() + at, words.data(), 2 * words.size());
}

// "PGM ZRK\0", the version byte, then the records.
inline std::vector<std::uint8_t> Stream(std::initializer_list<Words> records, int version = 7)
{
    std::vector<std::uint8_t> bytes = {'P', 'G', 'M', ' ', 'Z', 'R', 'K', 0, static_cast<std::uint8_t>(version)};
    for (const Words& record : records)
        Put(bytes, record);
    return bytes;
}

// The stored block: the 32-bit count, then the bytes.
inline juce::MemoryBlock Block(const std::vector<std::uint8_t>& stream, int count)
{
    juce::MemoryOutputStream out;
    out.writeInt(count);
    out.write(stream.data(), stream.size());
    return out.getMemoryBlock();
}

inline juce::MemoryBlock Block(const std::vector<std::uint8_t>& stream)
{
    return Block(stream, static_cast<int>(stream.size()));
}

inline std::vector<std::uint8_t> Written(ZRKProgramPreset& program)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    const int length = program.WriteToBuffer(*buffer);
    return {buffer->begin(), buffer->begin() + length};
}

inline bool Matches(ZRKProgramPreset& program, const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in(block, false);
    return program.MatchesStream(&in);
}

inline int Load(ZRKProgramPreset& program, const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in(block, false);
    return program.LoadFromStream(&in);
}

// The records of a stream in order: offset and header words.
struct Listed
{
    int offset;
    int kind;
    int instance;
    int bytes;
};

std::vector<Listed> ListRecords(const std::vector<std::uint8_t>& stream);

} // namespace Morvane::Kelto::TestRecords
