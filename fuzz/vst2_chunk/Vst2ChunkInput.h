#pragma once

// The input of the VST2 chunk target, all numbers little-endian:
//   1 byte       flags: bit 0 the chunk is the program's only, bit 1 process accumulating,
//                bits 2-3 the sample rate (44100, 48000, 96000, 22050)
//   2 bytes      block size announced (1 + value % 4096)
//   88 bytes     the host's VstTimeInfo, as it would hand it over
//   4 bytes      chunk length L, then L bytes: the chunk set with effSetChunk
//   then up to 16 host blocks, each:
//     1 byte     number of events E (modulo 32), then E events:
//                1 byte kind: 0 MIDI (2 bytes delta frames, 4 MIDI bytes), 1 SysEx (2 bytes
//                delta, 1 byte length S, S bytes), any other an event of another type
//                (2 bytes delta)
//     2 bytes    frames of the block (value % 2049)
// The seed writer builds the same form from JUCE's MIDI messages and the chunk the
// processor saves.

#include <cstdint>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

constexpr int kTimeInfoBytes = 88;

inline void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace Morvane::Kelto::Fuzzing
