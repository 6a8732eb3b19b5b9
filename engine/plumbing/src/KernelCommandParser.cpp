/*
 * Assembles kernel commands from a byte stream and queues them in the FIFO. ParseCommandBytes
 * feeds the bytes one at a time through a small state machine: four header bytes, then for block
 * commands two more that end in the length, then the payload. The state lives on between calls, so
 * a command may be split over messages. Plain and weighted notes go to the hooks, while other
 * commands are pushed whole and then committed, so that a reader of committed words does not meet
 * half a command.
 */
#include "engine/plumbing/KernelCommandParser.h"

#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelMessage.h"

namespace Morvane::Kelto {

namespace {

bool IsMidiCode(int code)
{
    return code == CommandCode_MIDI || code == CommandCode_PAD_NOTE || code == CommandCode_PROCESSOR_PAD_NOTE;
}

// A note-on with velocity 0 is a note-off, as everywhere in MIDI.
int NoteNibble(int nibble, int velocity)
{
    return (nibble == 9 && velocity == 0) ? 8 : nibble;
}

} // namespace

// Gives the whole length in bytes, header included. It need not be a multiple of 4, and two of the
// results are markers rather than lengths.
int PayloadCommandLength(std::uint32_t headerWord)
{
    const int code = CommandCodeOf(headerWord);
    // Codes 17, 23 and 46-48 have a length but no command of this product's.
    switch (code)
    {
    case CommandCode_REMOVE_MODULE:
        return 5;
    case CommandCode_CONNECTION_AMOUNT:
    case CommandCode_CONNECTION_AMOUNT2:
    case CommandCode_CONNECTION_MODE:
    case CommandCode_GLOBAL_VALUE:
        return 6;
    case CommandCode_PARAMETER:
    case CommandCode_XY_POSITION:
    case CommandCode_WEIGHTED_NOTE_ON:
        return 8;
    case CommandCode_CONNECTION_INSERT:
    case 17:
        return 20;
    case 23:
        return CommandByte(headerWord, 1) * 16 + 4;
    case 46:
    case 47:
    case 48:
        return 88;
    case CommandCode_GUI_EVENT:
    case CommandCode_MODULE_PARAM_VALUE:
        return CommandByte(headerWord, 2) | (CommandByte(headerWord, 3) << 8);
    case CommandCode_MODULE_WORDS:
        // Header, index word and one word per value: 2 values make 16 bytes.
        return CommandByte(headerWord, 3) * 4 + 8;
    case CommandCode_PRODUCT_BLOCK_A:
    case CommandCode_PRODUCT_BLOCK_B:
    case CommandCode_LOAD_BLOCK:
    case CommandCode_RAW_BLOCK:
        return kLengthFromBlockWord;
    default:
        return kNoLengthEntry;
    }
}

void KernelCommandParser::Reset()
{
    state = kStateHeader;
    bytesSeen = 0;
    totalBytes = 0;
    headerAccumulator = 0;
    code = 0;
    wordAccumulator = 0;
    // Counts down to the end of the current payload word, so 4 means that none of its bytes has
    // been read.
    bytesMissing = 4;
    payloadCount = 0;
}

bool KernelCommandParser::AppendPayloadWord(std::uint32_t word)
{
    if (payloadCount >= kPayloadWords)
        return false;
    payload[payloadCount++] = word;
    return true;
}

std::int32_t KernelCommandParser::ParseCommandByte(std::uint8_t byte, KernelCommandFifo& fifo,
                                                   KernelCommandParserHooks& hooks)
{
    ++bytesSeen;
    switch (state)
    {
    case kStateHeader:
        if (bytesSeen == 1)
        {
            code = byte & 0x7F;
            payloadCount = 0;
        }
        // Each byte enters at the top and moves down as others follow, so 01 02 03 04 ends as
        // 0x04030201.
        headerAccumulator = (headerAccumulator >> 8) | (std::uint32_t(byte) << 24);
        if (bytesSeen < 4)
            return kParseInsideCommand;
        return FinishHeader(fifo, hooks);

    case kStateBlockLength:
        wordAccumulator = (wordAccumulator >> 8) | (std::uint32_t(byte) << 24);
        --bytesMissing;
        if (bytesSeen == 6)
        {
            // The sixth byte holds half the total length: 10 means 20 bytes, header included. The
            // current word is only half read at this point, and the payload state goes on with the
            // same accumulator and the 2 bytes still missing.
            totalBytes = 2 * byte;
            // The chunk holds at least its header and its selector word.
            if (totalBytes < 8)
            {
                Reset();
                return kParseOversize;
            }
            state = kStatePayload;
        }
        return kParseInsideCommand;

    case kStatePayload:
    default:
        wordAccumulator = (wordAccumulator >> 8) | (std::uint32_t(byte) << 24);
        if (--bytesMissing == 0)
        {
            if (!AppendPayloadWord(wordAccumulator))
            {
                Reset();
                return kParseOversize;
            }
            wordAccumulator = 0;
            bytesMissing = 4;
        }
        if (bytesSeen < totalBytes)
            return kParseInsideCommand;
        return FinishCommand(fifo, hooks);
    }
}

std::int32_t KernelCommandParser::FinishHeader(KernelCommandFifo& fifo, KernelCommandParserHooks& hooks)
{
    const std::uint32_t header = headerAccumulator;
    const std::uint8_t b1 = CommandByte(header, 1);
    const std::uint8_t b2 = CommandByte(header, 2);
    const std::uint8_t b3 = CommandByte(header, 3);

    if (!CommandHasPayload(header))
    {
        totalBytes = 4;
        if (IsMidiCode(code))
        {
            if (hooks.HandleMidi(b1, b2, b3, code))
            {
                Reset();
                return kParseInsideCommand;
            }
            const int nibble = b1 >> 4;
            if (nibble == 8 || nibble == 9)
            {
                // A note is routed by the hook and its header is not pushed here. Status 0x93 has
                // nibble 9 and channel 3; with velocity 0 it goes out as nibble 8, the velocity
                // still 0.
                const bool accepted = hooks.RouteNote(NoteNibble(nibble, b3), b1 & 0x0F, b2, b3);
                Reset();
                if (!accepted)
                    return kParseInsideCommand;
                fifo.Commit();
                return kParseCommandDone;
            }
        }
        if (!fifo.Push(header))
        {
            fifo.Rollback();
            Reset();
            return kParseFifoFull;
        }
        fifo.Commit();
        Reset();
        return kParseCommandDone;
    }

    AppendPayloadWord(header); // the buffer was emptied on the first byte
    const int length = PayloadCommandLength(header);
    if (length == kNoLengthEntry)
    {
        Reset();
        return kParseUnknownLength;
    }
    // This comes before the range check because the length table holds a marker, not a length, for
    // block commands.
    if (IsBlockCommand(code))
    {
        state = kStateBlockLength;
        return kParseInsideCommand;
    }
    // A length the payload buffer cannot hold, or one shorter than the header already
    // read, is refused here: its bytes would otherwise be taken for later commands.
    if (length < kCommandHeaderBytes || length > kPayloadWords * 4)
    {
        Reset();
        return kParseOversize;
    }
    totalBytes = length;
    // No further byte would come to finish a command that consists of its header alone, so it is
    // finished here.
    if (length == kCommandHeaderBytes)
        return FinishCommand(fifo, hooks);
    state = kStatePayload;
    return kParseInsideCommand;
}

std::int32_t KernelCommandParser::FinishCommand(KernelCommandFifo& fifo, KernelCommandParserHooks& hooks)
{
    if (bytesMissing < 4)
    {
        // A last word cut short sits in the top bytes and is moved down. For a 6-byte command
        // ending in 34 12 the accumulator is 0x12340000 with 2 bytes missing, and the shift by 16
        // leaves 0x1234.
        if (!AppendPayloadWord(wordAccumulator >> (8 * bytesMissing)))
        {
            Reset();
            return kParseOversize;
        }
    }

    if (code == CommandCode_WEIGHTED_NOTE_ON)
    {
        const std::uint32_t header = payload[0];
        const int channel = CommandByte(header, 1) & 0x0F;
        const int note = CommandByte(header, 2);
        const int velocity = CommandByte(header, 3);
        // The weights are set only after the note has been accepted. A refused one still reports a
        // finished command, unlike a plain note in FinishHeader.
        if (hooks.RouteNote(NoteNibble(9, velocity), channel, note, velocity))
        {
            const std::uint32_t weights = payloadCount > 1 ? payload[1] : 0;
            hooks.SetVoiceWeights(channel, static_cast<std::int32_t>((weights & 0xFFFF) * 256),
                                  static_cast<std::int32_t>((weights >> 16) * 256));
            fifo.Commit();
        }
        Reset();
        return kParseCommandDone;
    }

    if (!fifo.PushAll(payload, payloadCount))
    {
        fifo.Rollback();
        Reset();
        return kParseFifoFull;
    }
    fifo.Commit();
    Reset();
    return kParseCommandDone;
}

std::int32_t KernelCommandParser::ParseCommandBytes(const std::int32_t* streamWords, std::int32_t byteCount,
                                                    KernelCommandFifo& fifo, KernelCommandParserHooks& hooks)
{
    if (byteCount < 0 || byteCount > KernelMessage::kMaxBytes)
    {
        Reset();
        return kParseOversize;
    }
    std::int32_t result = kParseInsideCommand;
    for (std::int32_t k = 0; k < byteCount; ++k)
    {
        const auto word = static_cast<std::uint32_t>(streamWords[k / 4]);
        result = ParseCommandByte(static_cast<std::uint8_t>(word >> (8 * (k % 4))), fifo, hooks);
        if (result < 0)
        {
            // Command boundaries are lost after an error, so the rest of the message is dropped
            // and the next byte to arrive counts as the first of a header. An unknown length
            // resets the FIFO as well.
            Reset();
            if (result == kParseUnknownLength)
                fifo.Reset();
            return result;
        }
    }
    // This is the result of the last byte alone; commands that finished earlier in the same
    // message do not show in it.
    return result;
}

} // namespace Morvane::Kelto
