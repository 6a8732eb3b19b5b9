#pragma once

// The input of the VST2 guest target, all numbers little-endian:
//   the guest's script
//     1 byte   vendor: 0 "Morvane", 1 "MORVANE", 2 "Morvane ", other: 256 bytes follow (no zero)
//     1 byte   unique id: 0 'MvZK', 1 zero, other: 4 bytes follow
//     4 bytes  vendor version
//     1 byte   parameters (value % 40; 255: -1, 254: 2^20)
//     1 byte   programs (% 5), 1 byte inputs (% 6), 1 byte outputs (% 41)
//     8 bytes  parameter value (double)
//     1 byte   failures: bit 0 no effect, 1 the entry throws, 2 wrong magic, 3 no processReplacing,
//              4 no editor rectangle, 5 no chunk pointer, 6 a negative chunk length
//     8 bytes  editor rectangle (top, left, bottom, right)
//     2 bytes  chunk length (% 4097)
//     1 byte   MIDI output events (% 9), 4 bytes the count the block claims, 32 bytes per event
//   then up to 32 host calls, each 1 byte of kind (% kCallKinds) and its arguments:
//     kProcess       2 bytes length (% 2049), 1 byte packets (% 8) of 10 bytes each (timestamp 4,
//                    length 1, data 4, immediate 1), 1 byte rate (0 44100, 1 48000, 2 96000, other:
//                    4 bytes float), 1 byte playing, 8 bytes ticks
//     kSetParameter  1 byte parameter (% 20, 19 the bypass), 8 bytes value (double)
//     kAutomate      4 bytes index, 4 bytes value (float)
//     kSaveChunks
//     kRestoreChunk  4 bytes size field, 2 bytes capacity C, C bytes
//     kView          1 byte: 0 open, 1 timer, 2 close, 3 size
//     kSizeWindow    4 bytes width, 4 bytes height

#include <cstdint>

namespace Morvane::Quillax::Fuzzing {

enum GuestCall : std::uint8_t
{
    kProcess,
    kSetParameter,
    kAutomate,
    kSaveChunks,
    kRestoreChunk,
    kView,
    kSizeWindow,
    kCallKinds
};

} // namespace Morvane::Quillax::Fuzzing
