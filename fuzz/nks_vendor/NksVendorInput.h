#pragma once

// The input of the keyboard-host target: records of one vendor-specific call each.
//   byte 0: family (0 get "NI", 1 describe "Ni", 2 set "ni", else its own 16-bit family from
//           bytes 1-2 of the record's extra word)
//   bytes 1-2: property id
//   bytes 3-10: value (int64)
//   byte 11: flags (bit 0 null pointer, bit 1 host confirms key messages, bit 2 a pad note
//            on and off before the call)
//   bytes 12-27: the buffer the pointer points to

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto::Fuzzing {

constexpr std::size_t kNksRecordBytes = 28;
constexpr std::size_t kNksBufferBytes = 16;
constexpr std::uint8_t kNksNullPointer = 1;
constexpr std::uint8_t kNksHostConfirms = 2;
constexpr std::uint8_t kNksPadNote = 4;
constexpr std::int32_t kNksFamilies[3] = { 0x4E49, 0x4E69, 0x6E69 };

} // namespace Morvane::Kelto::Fuzzing
