#pragma once

// The kernel command format: every command starts with a 4-byte header, read as a
// little-endian word (code in bits 0-6, payload flag in bit 7, arguments in bits 8-31).

#include "interface/ParameterChangeFlags.h"

#include <array>
#include <cstdint>

namespace Morvane::Kelto {

enum CommandCode : int
{
    CommandCode_PARAMETER = 12,
    CommandCode_CONNECTION_AMOUNT = 13,
    CommandCode_CONNECTION_AMOUNT2 = 14,
    CommandCode_CONNECTION_INSERT = 15,
    CommandCode_CONNECTION_REMOVE = 16,
    CommandCode_MIDI = 18,
    CommandCode_PART_DISABLE = 20,
    CommandCode_PART_ENABLE = 21,
    // Block-framed commands the base hands to the product kernel unread.
    CommandCode_PRODUCT_BLOCK_A = 22,
    CommandCode_VOICE_ON = 26,
    CommandCode_VOICE_OFF = 27,
    CommandCode_BEGIN_PART_LOAD = 33,
    CommandCode_REMOVE_MODULE = 34,
    CommandCode_FINISH_PART_LOAD = 35,
    CommandCode_XY_POSITION = 36,
    CommandCode_CONNECTION_MODE = 44,
    CommandCode_RESET_ALL_PARTS = 45,
    CommandCode_VOICE_ON_LEGATO = 51,
    CommandCode_SELECT_PROGRAM = 66,
    CommandCode_GLOBAL_VALUE = 69,
    CommandCode_PRODUCT_BLOCK_B = 70,
    CommandCode_LOAD_BLOCK = 71,
    CommandCode_RAW_BLOCK = 72,
    CommandCode_COMMIT_PROGRAM = 74,
    CommandCode_STOP_VOICE = 76,
    CommandCode_ABANDON_PROGRAM = 77,
    CommandCode_VOICE_ON_ALTERNATE = 78, // starts voices as CommandCode_VOICE_ON does
    CommandCode_STOP_VOICE_MARKED = 80,
    CommandCode_WEIGHTED_NOTE_ON = 81,
    CommandCode_VOICE_WEIGHTS = 82,
    CommandCode_GUI_EVENT = 83, // short requests and events: KernelProtocol.h
    CommandCode_MODULE_WORDS = 84,
    CommandCode_HOLD = 85,
    CommandCode_USER_WORD = 86,
    CommandCode_LOAD_DONE = 89,
    CommandCode_PARTS_LOADED = 90,
    CommandCode_PAD_NOTE = 91,           // a pad note from the editor or the sequencer
    CommandCode_PROCESSOR_PAD_NOTE = 92, // a sequencer pad note the processor handles
    CommandCode_PARTS_READY = 93,
    CommandCode_MODULE_PARAM_VALUE = 94,
};

constexpr std::uint8_t kCommandPayloadFlag = 0x80;
constexpr int kCommandHeaderBytes = 4;

// Block commands carry at most this many data halfwords per chunk.
constexpr int kBlockChunkHalfwords = 128;

struct KernelCommandHeader
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};

    static KernelCommandHeader Make(int code, bool payload, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3)
    {
        KernelCommandHeader h;
        h.bytes[0] = static_cast<std::uint8_t>((code & 0x7F) | (payload ? kCommandPayloadFlag : 0));
        h.bytes[1] = a1;
        h.bytes[2] = a2;
        h.bytes[3] = a3;
        return h;
    }

    std::uint32_t Word() const
    {
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
               std::uint32_t(bytes[3]) << 24;
    }
};

constexpr int CommandCodeOf(std::uint32_t word) { return static_cast<int>(word & 0x7F); }
constexpr bool CommandHasPayload(std::uint32_t word) { return (word & kCommandPayloadFlag) != 0; }
constexpr std::uint8_t CommandByte(std::uint32_t word, int index)
{
    return static_cast<std::uint8_t>(word >> (8 * index));
}

constexpr bool IsBlockCommand(int code)
{
    return code == CommandCode_PRODUCT_BLOCK_A || code == CommandCode_PRODUCT_BLOCK_B || code == CommandCode_LOAD_BLOCK ||
           code == CommandCode_RAW_BLOCK;
}

// A parameter command (code 12) carries five parties of the change's audience in bits 0-4 of
// its third argument byte; the kernel decides the others itself (EditorCommandAudience).
namespace ParameterCommandBits {
constexpr std::uint8_t kUpdateController = 1u << 0;
constexpr std::uint8_t kNotifyHost = 1u << 1;
constexpr std::uint8_t kNotifyEditor = 1u << 2;
constexpr std::uint8_t kMayRecordMotion = 1u << 3;
constexpr std::uint8_t kTrackUndo = 1u << 4;
} // namespace ParameterCommandBits

constexpr std::uint8_t EncodeParameterCommandFlags(const ParameterAudience& flags)
{
    using namespace ParameterCommandBits;
    return static_cast<std::uint8_t>((flags.updateController ? kUpdateController : 0) |
                                     (flags.notifyHost ? kNotifyHost : 0) | (flags.notifyEditor ? kNotifyEditor : 0) |
                                     (flags.mayRecordMotion ? kMayRecordMotion : 0) |
                                     (flags.trackUndo ? kTrackUndo : 0));
}

// The five carried flags; every other flag clear.
constexpr ParameterChangeFlags ComputeParameterCommandFlags(std::uint8_t bits)
{
    using namespace ParameterCommandBits;
    ParameterChangeFlags flags;
    flags.notifyEditor = (bits & kNotifyEditor) != 0;
    flags.updateController = (bits & kUpdateController) != 0;
    flags.notifyHost = (bits & kNotifyHost) != 0;
    flags.mayRecordMotion = (bits & kMayRecordMotion) != 0;
    flags.trackUndo = (bits & kTrackUndo) != 0;
    return flags;
}

// Every combination of the five bits, decoded once: the executor copies a row per command
// instead of building the record field by field.
inline constexpr auto kParameterCommandFlags = [] {
    std::array<ParameterChangeFlags, 32> table{};
    for (std::uint8_t bits = 0; bits < 32; ++bits)
        table[bits] = ComputeParameterCommandFlags(bits);
    return table;
}();

// The five carried flags of a parameter command (bits above them ignored).
constexpr ParameterChangeFlags DecodeParameterCommandFlags(std::uint8_t bits)
{
    return kParameterCommandFlags[bits & 0x1F];
}

// Results of PayloadCommandLength besides a byte count.
constexpr int kLengthFromBlockWord = 0; // block commands: byte 5 gives the length in halfwords
constexpr int kNoLengthEntry = -1;      // the code may not carry a payload

// Total length in bytes (header included) of a command that has the payload flag set.
int PayloadCommandLength(std::uint32_t headerWord);

} // namespace Morvane::Kelto
