#pragma once

// The 32-bit word that names one connection of a module graph, the 8-byte record the
// connection table keeps, and the key the table is sorted by.
//
// Word bits: 0-2 signal kind, 3 flag, 4-10 source slot, 11-14 source output, 15-16 mode,
// 17-23 destination slot, 24-27 destination input, 28-31 source sub-index.

#include <cstdint>

namespace Morvane::Kelto {

using ConnectionWord = std::uint32_t;

// The slot fields are 7 bits wide: only slots 0-127 can be connected.
constexpr int kConnectableSlotCount = 128;

// Connection modes: 0 value plus the source's offset, 1 offset dropped, 2 inverted;
// 3 behaves as 0.
enum ConnectionMode : std::uint8_t
{
    kConnectionModeNormal = 0,
    kConnectionModeNoOffset = 1,
    kConnectionModeInverted = 2,
};

namespace ConnectionWordBits {

constexpr std::uint32_t SignalKind(ConnectionWord w) { return w & 0x7u; }
constexpr std::uint32_t Flag(ConnectionWord w) { return (w >> 3) & 0x1u; }
constexpr std::uint32_t SourceSlot(ConnectionWord w) { return (w >> 4) & 0x7Fu; }
constexpr std::uint32_t SourceOutput(ConnectionWord w) { return (w >> 11) & 0xFu; }
constexpr std::uint32_t Mode(ConnectionWord w) { return (w >> 15) & 0x3u; }
constexpr std::uint32_t DestinationSlot(ConnectionWord w) { return (w >> 17) & 0x7Fu; }
constexpr std::uint32_t DestinationInput(ConnectionWord w) { return (w >> 24) & 0xFu; }
constexpr std::uint32_t SubIndex(ConnectionWord w) { return (w >> 28) & 0xFu; }

constexpr ConnectionWord WithMode(ConnectionWord w, std::uint32_t mode)
{
    return (w & ~(0x3u << 15)) | ((mode & 0x3u) << 15);
}

constexpr ConnectionWord WithSubIndex(ConnectionWord w, std::uint32_t subIndex)
{
    return (w & ~(0xFu << 28)) | ((subIndex & 0xFu) << 28);
}

} // namespace ConnectionWordBits

// Packs the fields, each masked to its width.
constexpr ConnectionWord MakeConnectionWord(std::uint32_t signalKind, std::uint32_t flag, std::uint32_t sourceSlot,
                                            std::uint32_t sourceOutput, std::uint32_t mode,
                                            std::uint32_t destinationSlot, std::uint32_t destinationInput,
                                            std::uint32_t subIndex)
{
    return (signalKind & 0x7u) | (flag & 0x1u) << 3 | (sourceSlot & 0x7Fu) << 4 | (sourceOutput & 0xFu) << 11 |
           (mode & 0x3u) << 15 | (destinationSlot & 0x7Fu) << 17 | (destinationInput & 0xFu) << 24 |
           (subIndex & 0xFu) << 28;
}

// The 27-bit order and search key: bits 0-3 source output, 4-10 source slot, 11 zero,
// 12-15 sub-index, 16-19 destination input, 20-26 destination slot. As an unsigned number
// it orders by destination slot, input, sub-index, source slot, source output.
constexpr std::uint32_t ConnectionKeyOf(ConnectionWord w)
{
    using namespace ConnectionWordBits;
    return SourceOutput(w) | SourceSlot(w) << 4 | SubIndex(w) << 12 | DestinationInput(w) << 16 |
           DestinationSlot(w) << 20;
}

// One connection of a table: the word, the gain (16256 = 1.0) and a second value that is
// only stored and restored.
struct ConnectionRecord
{
    ConnectionWord word;
    std::int16_t amount;
    std::int16_t amount2;
};

static_assert(sizeof(ConnectionRecord) == 8);

constexpr float kConnectionAmountScale = 6.151575e-05f; // 1 / 16256

} // namespace Morvane::Kelto
