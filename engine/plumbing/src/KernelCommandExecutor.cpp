/*
 * Drains the committed words of the command FIFO and turns commands into calls on the target.
 * ExecuteCommands reads a header, splits it into a code and three argument bytes, takes the
 * payload words the code needs into a local array and calls the matching method; codes without a
 * case of their own go to the target's general dispatcher. MIDI messages pass through ExecuteMidi,
 * which also drives the external clock. The number of words taken has to agree with what was
 * queued, since the next word in the FIFO is read as a header.
 */
#include "engine/plumbing/KernelCommandExecutor.h"

#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelProtocol.h"

#include <bit>

namespace Morvane::Kelto {

namespace {

// Scales a stored integer. Its users subtract 0.5 afterwards, so 0 becomes -0.5, 8128 becomes 0
// and 16256 becomes 0.5.
constexpr float kStoredUnit = 1.0f / 16256.0f;

int WordsForBytes(int bytes)
{
    return (bytes + 3) / 4;
}

// Words that follow the header of a payload command in the FIFO.
int PayloadWordsAfterHeader(std::uint32_t header, const KernelCommandFifo& fifo)
{
    if (IsBlockCommand(CommandCodeOf(header)))
    {
        // A block command keeps half its length in bytes in byte 1 of the word after the header.
        // That word is only peeked at because it belongs to the payload: a byte of 10 means 20
        // bytes or 5 words, 4 of them after the header. A byte of 0 gives -1, which the callers
        // refuse.
        if (fifo.committedWords < 1)
            return 0;
        const int bytes = 2 * CommandByte(fifo.Peek(0), 1);
        return WordsForBytes(bytes) - 1;
    }
    const int length = PayloadCommandLength(header);
    return length > kCommandHeaderBytes ? WordsForBytes(length) - 1 : 0;
}

void ExecuteMidi(std::uint32_t header, KernelCommandTarget& target, ExternalMidiClock& clock, float samplePeriod)
{
    const int status = CommandByte(header, 1);
    const int data1 = CommandByte(header, 2);
    const int data2 = CommandByte(header, 3);

    // These statuses carry no channel, so they are compared whole before the low four bits are
    // masked off below.
    switch (status)
    {
    case 0xF8:
        clock.Tick(samplePeriod);
        return;
    case 0xFA:
        clock.transportRunning = 1;
        return;
    case 0xFC:
        clock.transportRunning = 0;
        return;
    default:
        break;
    }

    // The full status byte goes into the event, which keeps the channel readable in its low four
    // bits.
    ChannelMidiEvent event{ChannelMidiEvent::kReleaseAll, status, 0, 0.0f};
    switch (status & 0xF0)
    {
    case 0xA0:
        event.kind = ChannelMidiEvent::kPolyAftertouch;
        event.number = data1;
        event.value = data2 / 127.0f - 0.5f;
        break;
    case 0xB0:
        event.number = data1;
        event.value = static_cast<float>(data2);
        switch (data1)
        {
        case 1:
            event.kind = ChannelMidiEvent::kModWheelCoarse;
            break;
        case 33:
            event.kind = ChannelMidiEvent::kModWheelFine;
            break;
        case 4:
            event.kind = ChannelMidiEvent::kFootCoarse;
            break;
        case 36:
            event.kind = ChannelMidiEvent::kFootFine;
            break;
        case 120:
        case 123:
            event.kind = ChannelMidiEvent::kReleaseAll;
            event.value = 0.0f;
            break;
        default:
            return;
        }
        break;
    case 0xD0:
        event.kind = ChannelMidiEvent::kChannelPressure;
        // Channel pressure has a single data byte, so the value is in data1; 0 to 127 becomes -0.5
        // to 0.5.
        event.value = data1 / 127.0f - 0.5f;
        break;
    case 0xE0:
        event.kind = ChannelMidiEvent::kPitchBend;
        // The two 7-bit halves form 0 to 16383 with 8192 as the centre. data2 = 64 with data1 = 0
        // gives 0, both 0 give -0.5, and both 127 give 8191 / 16384, just under 0.5.
        event.value = static_cast<float>((data2 * 128 + data1) - 8192) * (1.0f / 16384.0f);
        break;
    default:
        return; // notes never get here; other system messages mean nothing to the parts
    }
    target.ApplyChannelMidi(event);
}

} // namespace

// Runs on a MIDI clock tick, of which there are 24 to a quarter note. It moves the interval
// history down by one and derives the tempo from the first four entries. With samplePeriod 1/48000
// and a sum of 125, a beat lasts 125 * 192 / 48000 = 0.5 s, which is a tempo of 120.
void ExternalMidiClock::Tick(float samplePeriod)
{
    tickInBeat = (tickInBeat + 1) % 24;
    for (int i = 0; i < kIntervals - 1; ++i)
        intervals[i] = intervals[i + 1];
    intervals[kIntervals - 1] = 0.0f;

    const float sum = intervals[0] + intervals[1] + intervals[2] + intervals[3];
    const float secondsPerBeat = sum * 192.0f * samplePeriod;
    // The negated test also catches a NaN. With a sum of zero the old tempo stays and nothing is
    // divided by zero.
    if (!(secondsPerBeat > 0.0f))
        return;
    const float tempo = 60.0f / secondsPerBeat;
    externalTempo = tempo;
    smoothedTempo = tempo;
}

// Returns -2 when the target refuses a header, the dispatcher's negative result when that fails,
// and otherwise the last dispatcher result, or 0 if it was not called.
std::int32_t ExecuteCommands(KernelCommandFifo& fifo, KernelCommandTarget& target, ExternalMidiClock& clock,
                             float samplePeriod, KernelErrorRecord& errors)
{
    std::int32_t result = 0;
    std::uint32_t words[256]; // payloads are at most 256 words (the parser refuses longer ones)

    while (fifo.committedWords > 0)
    {
        const std::uint32_t header = fifo.Peek();
        // The header is only peeked at until the target agrees, so a refused command stays at the
        // front and the next call meets it again.
        if (target.PeekCommand(header) < 0)
            return -2;
        fifo.Pop();

        const int code = CommandCodeOf(header);
        const bool payload = CommandHasPayload(header);
        const int p = CommandByte(header, 1);
        const int a = CommandByte(header, 2);
        const int b = CommandByte(header, 3);

        // Takes n words into `words`; false (nothing taken) when fewer are committed.
        auto take = [&](int n) -> bool {
            if (n < 0 || n > 256 || fifo.committedWords < n)
                return false;
            for (int i = 0; i < n; ++i)
                words[i] = fifo.Pop();
            return true;
        };
        // Commands whose row reads payload words must carry the payload flag; one
        // without it would take the next command's header for its value.
        auto takePayload = [&](int n) -> bool { return payload && take(n); };

        switch (code)
        {
        case CommandCode_PARAMETER:
            if (takePayload(1))
            {
                const ParameterCommand command = DecodeParameterCommand(header, words[0]);
                target.SetParameter(command.id, command.value, command.flags);
            }
            break;
        case CommandCode_CONNECTION_AMOUNT:
        case CommandCode_CONNECTION_AMOUNT2:
        case CommandCode_CONNECTION_MODE:
            if (takePayload(1))
            {
                // The low half is read as a signed 16-bit value: 0xFFFF is -1.
                const auto value = static_cast<std::int16_t>(words[0] & 0xFFFF);
                if (code == CommandCode_CONNECTION_AMOUNT)
                    target.SetConnectionAmount(p, b, value);
                else if (code == CommandCode_CONNECTION_AMOUNT2)
                    target.SetConnectionAmount2(p, b, value);
                else
                    target.SetConnectionMode(p, b, value);
            }
            break;
        case CommandCode_CONNECTION_INSERT:
            if (takePayload(4))
            {
                const std::uint32_t description[4] = {words[0], words[1], words[2], words[3]};
                target.InsertConnection(p, b, description);
            }
            break;
        case CommandCode_CONNECTION_REMOVE:
            target.RemoveConnection(p, b);
            break;
        case CommandCode_MIDI:
        case CommandCode_PAD_NOTE:
        case CommandCode_PROCESSOR_PAD_NOTE:
            ExecuteMidi(header, target, clock, samplePeriod);
            break;
        case CommandCode_PART_DISABLE:
        case CommandCode_PART_ENABLE:
            target.SetPartEnabled(p, code == CommandCode_PART_ENABLE);
            break;
        case CommandCode_VOICE_ON:
        case CommandCode_VOICE_ON_LEGATO:
        case CommandCode_VOICE_ON_ALTERNATE:
            if (take(1))
                target.VoiceOn(header, words[0], code == CommandCode_VOICE_ON_LEGATO);
            break;
        case CommandCode_VOICE_OFF:
            if (take(1))
                target.VoiceOff(header, words[0]);
            break;
        case CommandCode_BEGIN_PART_LOAD:
            // Byte 1 holds the part in its low seven bits and a flag in the top one: 0x83 is part
            // 3 with the flag set. Bytes 2 and 3 form a 16-bit number, low byte first.
            target.BeginPartLoad(p & 0x7F, (p & 0x80) != 0, a | b << 8);
            break;
        case CommandCode_REMOVE_MODULE:
            // The word still has to leave the FIFO, or it would be read as the next header.
            take(1); // its argument word is not used
            break;
        case CommandCode_FINISH_PART_LOAD:
            target.FinishPartLoad(p & 0x7F, (p & 0x80) != 0);
            break;
        case CommandCode_XY_POSITION:
            if (takePayload(1))
                target.SetXYPosition(p, a, static_cast<float>(words[0] & 0xFFFF) * kStoredUnit - 0.5f,
                                     static_cast<float>(words[0] >> 16) * kStoredUnit - 0.5f);
            break;
        case CommandCode_RESET_ALL_PARTS:
            target.ResetAllParts();
            break;
        case CommandCode_SELECT_PROGRAM:
            target.SelectProgram(p & 0x0F, a);
            break;
        case CommandCode_GLOBAL_VALUE:
            if (takePayload(1))
                target.SetGlobalValue(static_cast<float>(static_cast<std::int32_t>(words[0])) * kStoredUnit - 0.5f);
            break;
        case CommandCode_LOAD_BLOCK:
        case CommandCode_RAW_BLOCK:
        {
            const int n = PayloadWordsAfterHeader(header, fifo);
            // The span points into the local array, which later commands overwrite, so the target
            // must copy whatever it wants to keep.
            if (n > 0 && takePayload(n))
                target.WriteModuleBlock(header, std::span<const std::uint32_t>(words, static_cast<std::size_t>(n)),
                                        code == CommandCode_RAW_BLOCK);
            break;
        }
        case CommandCode_COMMIT_PROGRAM:
        case CommandCode_ABANDON_PROGRAM:
            target.SwapPartProgram(p, code == CommandCode_COMMIT_PROGRAM);
            break;
        case CommandCode_STOP_VOICE:
        case CommandCode_STOP_VOICE_MARKED:
            target.StopVoice(p, a, code == CommandCode_STOP_VOICE);
            break;
        case CommandCode_VOICE_WEIGHTS:
            if (take(1))
                target.SetVoiceWeights(p, static_cast<std::int32_t>((words[0] & 0xFFFF) * 256),
                                       static_cast<std::int32_t>((words[0] >> 16) * 256));
            break;
        case CommandCode_MODULE_WORDS:
            // One index word and b values: b = 2 takes 3 words, and b = 255 takes 256, just what
            // the array holds. All are taken, even though at most four values are passed on.
            if (takePayload(b + 1))
            {
                // Only four indexes fit the index word; further values have no index.
                const int k = b < 4 ? b : 4;
                std::uint8_t indexes[4];
                for (int i = 0; i < 4; ++i)
                    indexes[i] = static_cast<std::uint8_t>(words[0] >> (8 * i));
                target.WriteModuleWords(p, a, std::span<const std::uint8_t>(indexes, static_cast<std::size_t>(k)),
                                        std::span<const std::uint32_t>(words + 1, static_cast<std::size_t>(k)));
            }
            break;
        case CommandCode_HOLD:
            target.SetHold(p, a != 0);
            break;
        case CommandCode_USER_WORD:
            target.SetUserWord(p, a, b);
            break;
        case CommandCode_MODULE_PARAM_VALUE:
        {
            const int n = PayloadWordsAfterHeader(header, fifo);
            if (n > 0 && takePayload(n))
                target.WriteModuleParamValue(header,
                                             std::span<const std::uint32_t>(words, static_cast<std::size_t>(n)));
            break;
        }
        case 24:
        case 25:
        case 59:
        case 67:
        case 68:
        case 75:
        // With the payload flag set, the parser uses this command up itself and does not queue it,
        // so no words are taken for it here.
        case CommandCode_WEIGHTED_NOTE_ON:
        case 88:
        case CommandCode_LOAD_DONE:
            break;
        default:
        {
            // A header without the payload flag is dispatched with an empty span, since taking 0
            // words succeeds.
            const int n = payload ? PayloadWordsAfterHeader(header, fifo) : 0;
            if (!take(n))
                break;
            result = target.DispatchCommand(header, std::span<const std::uint32_t>(words, static_cast<std::size_t>(n)));
            if (result < 0)
            {
                // The dispatcher's state is broken; nothing after it can be trusted.
                KernelFatalError(errors, 4, 23);
                return result;
            }
            break;
        }
        }
    }
    return result;
}

} // namespace Morvane::Kelto
