#pragma once

// Byte-level parser of the kernel command stream. It reassembles commands from the bytes
// of queued messages, hands notes to the note router at once (they sound in the block
// that parsed them) and stores every other command in the command FIFO, which the
// executor drains after the block has rendered. Audio thread only.

#include "engine/plumbing/KernelCommandFifo.h"

#include <cstdint>

namespace Morvane::Kelto {

// Parse results.
enum : std::int32_t
{
    kParseInsideCommand = 0,
    kParseCommandDone = 1,
    kParseFifoFull = -1,      // the command was rolled back; stop draining this queue
    kParseUnknownLength = -2, // payload flag on a code without a length: parser and FIFO reset
    kParseOversize = -3,      // payload too long for the buffer, or an impossible length
};

// What the parser needs of the kernel.
class KernelCommandParserHooks
{
public:
    virtual ~KernelCommandParserHooks() = default;

    // MIDI commands (18, 91, 92) without payload come here first; true consumes them.
    virtual bool HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int code) = 0;

    // Hands a note to the parts (nibble 9 = note on, 8 = note off); false when notes are refused.
    virtual bool RouteNote(int statusNibble, int channel, int note, int velocity) = 0;

    // Voice weights carried by a weighted note-on, already scaled (value x 256).
    virtual void SetVoiceWeights(int part, std::int32_t firstWeight, std::int32_t secondWeight) = 0;
};

struct KernelCommandParser
{
    static constexpr int kPayloadWords = 256;

    enum : std::int32_t
    {
        kStateHeader = 1,
        kStateBlockLength = 2,
        kStatePayload = 3,
    };

    std::int32_t state = kStateHeader;
    std::int32_t bytesSeen = 0;
    std::int32_t totalBytes = 0;
    std::uint32_t headerAccumulator = 0;
    std::int32_t code = 0;
    std::uint32_t wordAccumulator = 0;
    std::int32_t bytesMissing = 4;
    std::uint32_t payload[kPayloadWords] = {};
    std::int32_t payloadCount = 0;

    void Reset();

    // Feeds one byte; returns one of the parse results.
    std::int32_t ParseCommandByte(std::uint8_t byte, KernelCommandFifo& fifo, KernelCommandParserHooks& hooks);

    // Feeds the stream words of one message (little-endian bytes, byteCount of them).
    // Stops at the first negative result and returns it; on kParseUnknownLength the
    // FIFO is reset as well. A byte count outside 0..264 drops the message (kParseOversize).
    std::int32_t ParseCommandBytes(const std::int32_t* streamWords, std::int32_t byteCount, KernelCommandFifo& fifo,
                                   KernelCommandParserHooks& hooks);

private:
    std::int32_t FinishHeader(KernelCommandFifo& fifo, KernelCommandParserHooks& hooks);
    std::int32_t FinishCommand(KernelCommandFifo& fifo, KernelCommandParserHooks& hooks);
    bool AppendPayloadWord(std::uint32_t word);
};

} // namespace Morvane::Kelto
