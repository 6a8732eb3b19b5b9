#pragma once

// The input of the Quillax instance target: host calls on one instance of Quillax_Parameters
// over a fake guest host, all numbers little-endian.
//   1 byte       guest parameters (value % 16)
//   then calls, each 1 byte of kind (value % kCallKinds) and its arguments:
//     kSetParameter    1 byte parameter (0 the bypass, 1-17 "0".."16", 18 "x", 19 ""), 8 bytes value (double)
//     kBypassWord      4 bytes: the word the host puts in the bypass port
//     kSetChunk        1 byte id (0 the kit's, 1 the guest's, other: 4 bytes follow), 4 bytes size field,
//                      2 bytes capacity C, then C bytes (as many as are left)
//     kGetChunk        1 byte id (as above), 2 bytes capacity
//     kChunkQueries    1 byte index (signed)
//     kProcess         2 bytes length (value % 4098 - 1), 1 byte: bits 0-4 fields made null for this call
//                      (bypass, inputs, outputs, length, private data), bit 5 the guest throws
//     kView            1 byte: 0 open, 1 close, 2 timer, 3 size
//     kGuestAutomates  1 byte parameter index, 8 bytes value (double)
// The seed writer builds the same form around the chunks an instance saves.

#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Quillax::Fuzzing {

enum CallKind : std::uint8_t
{
    kSetParameter,
    kBypassWord,
    kSetChunk,
    kGetChunk,
    kChunkQueries,
    kProcess,
    kView,
    kGuestAutomates,
    kCallKinds
};

inline constexpr int kMaxBlock = 4096;

inline void Append(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendDouble(std::vector<std::uint8_t>& out, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Append(out, bits, 8);
}

} // namespace Morvane::Quillax::Fuzzing
