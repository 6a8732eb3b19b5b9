#pragma once

// The kernel's messages by name: the codes of its events, the sub-kinds of the short
// requests the editor sends it (command 83) (those of the short events it and the processor
// post to the kernel event dispatcher, event 83, are the vocabulary's KernelShortEvent, which
// the editor's views share), and one encode/decode pair per message
// that has fields. The byte layouts are fixed (stored nowhere, but pinned by tests): an
// encoder writes the words of a KernelMessage (word 0 the byte count, stream bytes from
// word 1, little-endian), as AllocateOutgoingMessage hands them out; a decoder reads an
// event as outside bytes: a field not wholly inside the event's byte count reads 0.
//
// The command codes themselves are KernelCommand.h's CommandCode (numeric arithmetic on
// command words uses them as they are).

#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelMessage.h"
#include "interface/MessageKinds.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

namespace Morvane::Kelto {

// Byte 0 of an event on the kernel event queue.
enum class KernelEventCode : std::uint8_t
{
    ParameterValue = CommandCode_PARAMETER, // a value the kernel set, for the host and MIDI learn
    Midi = CommandCode_MIDI,                // incoming MIDI, for MIDI learn
    Short = CommandCode_GUI_EVENT,          // a short event: byte 1 is its KernelShortEvent (interface/MessageKinds.h)
    PartsLoaded = CommandCode_PARTS_LOADED, // bytes 1-3: the parts whose load finished
    PartsReady = CommandCode_PARTS_READY,   // bytes 1-2: the parts ready to play
};

// Byte 1 of a short request (command 83): what the editor and the processor ask of the
// product kernel (ZRKSoftwareKernel::DispatchCommand).
enum class ShortRequest : std::uint8_t
{
    ControllerLamp = 2,            // byte 2: 0 lights, 1 darkens element byte 3
    ControllerText = 3,            // payload: flag bytes, then the text
    KnownWithoutAction = 10,       // accepted, nothing to do
    SelectPattern = 11,            // pattern byte 2 of bank byte 3
    SelectBank = 12,               // accepted, nothing to do in this product
    CancelSampleLoads = 13,        // the sample loader drops its queue
    LoadSample = 14,               // payload: the sample load request
    SamplePreview = 15,            // two words: the preview source's handle, 0 to stop
    LoadingFinished = 17,          // byte 2: the kind of load that finished
    PartProgramHook = 30,          // accepted, the part program's hook is empty
    PadPress = 31,                 // the editor's pad: note byte 2, velocity byte 3
    PadRelease = 32,               // the editor's pad released
    RefreshControllerDisplay = 33, // the controller's display shown again
    SettleQuestion = 36,           // two words: whether a parameter still holds a value
    RefreshMotionLane = 44,        // track byte 2, lane byte 3 changed in the store
    ApplyStoredParameters = 45,    // after a whole-project transfer
};

constexpr std::uint8_t ToByte(KernelEventCode code) { return static_cast<std::uint8_t>(code); }
constexpr std::uint8_t ToByte(KernelShortEvent kind) { return static_cast<std::uint8_t>(kind); }
constexpr std::uint8_t ToByte(ShortRequest kind) { return static_cast<std::uint8_t>(kind); }

// --- header words --------------------------------------------------------------------------

// A code and three argument bytes as the first stream word.
constexpr std::uint32_t ShortWord(std::uint8_t code, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    return std::uint32_t { code } | std::uint32_t { a } << 8 | std::uint32_t { b } << 16 | std::uint32_t { c } << 24;
}

// Event 83's first word: the sub-kind in byte 1, arguments in bytes 2 and 3.
constexpr std::uint32_t ShortEventWord(KernelShortEvent kind, std::uint8_t b2 = 0, std::uint8_t b3 = 0)
{
    return ShortWord(ToByte(KernelEventCode::Short), ToByte(kind), b2, b3);
}

// Command 83's first word; `payload` sets the payload flag (the length then in bytes 2-3).
constexpr std::uint32_t ShortRequestWord(ShortRequest kind, std::uint8_t b2 = 0, std::uint8_t b3 = 0,
                                         bool payload = false)
{
    return ShortWord(static_cast<std::uint8_t>(CommandCode_GUI_EVENT | (payload ? kCommandPayloadFlag : 0)),
                     ToByte(kind), b2, b3);
}

// A short request as the product kernel reads its command word.
struct ShortRequestHeader
{
    ShortRequest kind {};
    std::uint8_t b2 = 0;
    std::uint8_t b3 = 0;
};

// Nothing unless the word is command 83 (payload flag or not); the sub-kind is bits 8-14.
constexpr std::optional<ShortRequestHeader> DecodeShortRequest(std::uint32_t word)
{
    if (CommandCodeOf(word) != CommandCode_GUI_EVENT)
        return std::nullopt;
    return ShortRequestHeader { static_cast<ShortRequest>((word >> 8) & 0x7F), CommandByte(word, 2),
                                CommandByte(word, 3) };
}

// --- reading an event ----------------------------------------------------------------------

// An event as outside bytes: its byte count held to what a slot carries, every field read
// within it (0 beyond).
class KernelEventView
{
public:
    explicit KernelEventView(const KernelMessage& message) : m_message(message) {}

    int Bytes() const { return std::clamp(m_message.ByteCount(), 0, KernelMessage::kMaxBytes); }

    std::uint8_t Byte(int k) const { return k >= 0 && k < Bytes() ? m_message.GetByte(k) : 0; }

    // The little-endian word at byte k (a multiple of 4).
    std::int32_t Int(int k) const { return k >= 0 && k + 4 <= Bytes() ? m_message.words[1 + k / 4] : 0; }

    float Float(int k) const { return std::bit_cast<float>(Int(k)); }

    std::uint8_t Code() const { return Byte(0); }
    // Byte 1: a short event's sub-kind (valid as KernelShortEvent only when Code is 83).
    std::uint8_t ShortKind() const { return Byte(1); }

private:
    const KernelMessage& m_message;
};

// --- messages ------------------------------------------------------------------------------

// Command 12 with its payload flag (8 bytes): the id in bytes 1-2, the five carried change
// flags in byte 3 (EncodeParameterCommandFlags), the value's bits as the next word. The editor
// side encodes it into the editor command queue; the executor decodes it from the header word
// and the one payload word it took.
struct ParameterCommand
{
    static constexpr std::int32_t kBytes = 8;
    static constexpr std::int32_t kLargestId = 0xFFFF;

    ParamId id {0};
    float value = 0.0f;
    ParameterChangeFlags flags {};
};

constexpr std::uint32_t ParameterCommandWord(const ParameterCommand& command)
{
    return ShortWord(static_cast<std::uint8_t>(CommandCode_PARAMETER | kCommandPayloadFlag),
                     static_cast<std::uint8_t>(command.id.value), static_cast<std::uint8_t>(command.id.value >> 8),
                     EncodeParameterCommandFlags(command.flags));
}

// False (words untouched) when the id does not fit the command's 16 bits.
inline bool Encode(const ParameterCommand& command, std::int32_t* words)
{
    if (command.id.value < 0 || command.id.value > ParameterCommand::kLargestId)
        return false;
    words[0] = ParameterCommand::kBytes;
    words[1] = static_cast<std::int32_t>(ParameterCommandWord(command));
    words[2] = std::bit_cast<std::int32_t>(command.value);
    return true;
}

constexpr ParameterCommand DecodeParameterCommand(std::uint32_t header, std::uint32_t valueWord)
{
    return { ParamId { CommandByte(header, 1) | CommandByte(header, 2) << 8 }, std::bit_cast<float>(valueWord),
             DecodeParameterCommandFlags(CommandByte(header, 3)) };
}


// Event 12, 12 bytes: the id in bytes 1-2, the parties in byte 3, the value at 4.
struct ParameterValueEvent
{
    static constexpr std::int32_t kBytes = 12;
    static constexpr std::uint8_t kForMidiLearn = 1u << 0;
    static constexpr std::uint8_t kForHost = 1u << 1;

    ParamId id {0};
    std::uint8_t parties = 0;
    float value = 0.0f;
};

inline void Encode(const ParameterValueEvent& event, std::int32_t* words)
{
    words[0] = ParameterValueEvent::kBytes;
    words[1] = static_cast<std::int32_t>(ShortWord(ToByte(KernelEventCode::ParameterValue),
                                                   static_cast<std::uint8_t>(event.id.value),
                                                   static_cast<std::uint8_t>(event.id.value >> 8), event.parties));
    words[2] = std::bit_cast<std::int32_t>(event.value);
}

inline ParameterValueEvent DecodeParameterValue(const KernelEventView& view)
{
    return { ParamId { view.Byte(1) | view.Byte(2) << 8 }, view.Byte(3), view.Float(4) };
}

// The three MIDI bytes of events 18 and of the short host and editor commands (18, 91, 92).
struct MidiBytes
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

inline MidiBytes DecodeMidiBytes(const KernelEventView& view)
{
    return { view.Byte(1), view.Byte(2), view.Byte(3) };
}

// Events 90 (three mask bytes) and 93 (two); the kernel writes 8 bytes with a 16-bit mask.
constexpr std::int32_t kPartsEventBytes = 8;

inline void EncodePartsEvent(KernelEventCode code, std::uint16_t mask, std::int32_t* words)
{
    words[0] = kPartsEventBytes;
    words[1] = static_cast<std::int32_t>(std::uint32_t { mask } << 8 | ToByte(code));
}

inline std::uint32_t DecodePartsLoaded(const KernelEventView& view)
{
    return std::uint32_t { view.Byte(1) } | std::uint32_t { view.Byte(2) } << 8 | std::uint32_t { view.Byte(3) } << 16;
}

inline std::uint32_t DecodePartsReady(const KernelEventView& view)
{
    return std::uint32_t { view.Byte(1) } | std::uint32_t { view.Byte(2) } << 8;
}

// A short event with no fields beyond its header word, as the kernel and the processor post
// them through the outbox: 8 bytes, the second word 0.
constexpr std::int32_t kBareShortEventBytes = 8;

inline void EncodeBareShortEvent(KernelShortEvent kind, std::int32_t* words)
{
    words[0] = kBareShortEventBytes;
    words[1] = static_cast<std::int32_t>(ShortEventWord(kind));
}

// Events 83/34 and 83/35 as the dispatcher reads them: the id at 4, a value at 8, the mark
// at 12 (1 on a switch's end), a host-gesture flag at 16.
struct ChangeEvent
{
    ParamId id {0};
    float value = 0.0f;
    float endMark = 0.0f;
    bool gesture = false;
};

inline ChangeEvent DecodeChangeEvent(const KernelEventView& view)
{
    return { ParamId { view.Int(4) }, view.Float(8), view.Float(12), view.Int(16) != 0 };
}

// The processor's start of a change (83/34, 24 bytes): the value it started from, the new
// value where the mark goes, and whether the host hears of it.
struct ChangeStartEvent
{
    static constexpr std::int32_t kBytes = 24;

    ParamId id {0};
    float start = 0.0f;
    float current = 0.0f;
    bool hostGesture = false;
};

inline void Encode(const ChangeStartEvent& event, std::int32_t* words)
{
    words[0] = ChangeStartEvent::kBytes;
    words[1] = static_cast<std::int32_t>(ShortEventWord(KernelShortEvent::ChangeStarted));
    words[2] = event.id.value;
    words[3] = std::bit_cast<std::int32_t>(event.start);
    words[4] = std::bit_cast<std::int32_t>(event.current);
    words[5] = event.hostGesture ? 1 : 0;
}

// The kernel's answer to a settle question: settled, 83/35 of 16 bytes (id, value); moved
// on, 83/34 of 20 bytes (id, value, 0).
struct SettleAnswer
{
    static constexpr std::int32_t kSettledBytes = 16;
    static constexpr std::int32_t kMovedOnBytes = 20;

    ParamId id {0};
    float current = 0.0f;
    bool settled = false;

    std::int32_t Bytes() const { return settled ? kSettledBytes : kMovedOnBytes; }
};

inline void Encode(const SettleAnswer& answer, std::int32_t* words)
{
    words[0] = answer.Bytes();
    words[1] = static_cast<std::int32_t>(
        ShortEventWord(answer.settled ? KernelShortEvent::ChangeEnded : KernelShortEvent::ChangeStarted));
    words[2] = answer.id.value;
    words[3] = std::bit_cast<std::int32_t>(answer.current);
    if (!answer.settled)
        words[4] = 0;
}

// The editor's question (command 83/36 with payload, 12 bytes): does the parameter still
// hold the value it saw?
struct SettleQuestion
{
    static constexpr std::int32_t kBytes = 12;

    ParamId id {0};
    float seen = 0.0f;
};

inline void Encode(const SettleQuestion& question, std::int32_t* words)
{
    words[0] = SettleQuestion::kBytes;
    words[1] = static_cast<std::int32_t>(ShortRequestWord(ShortRequest::SettleQuestion,
                                                          static_cast<std::uint8_t>(SettleQuestion::kBytes), 0, true));
    words[2] = question.id.value;
    words[3] = std::bit_cast<std::int32_t>(question.seen);
}

// From the payload words that follow the command word; nothing when they are fewer than two.
inline std::optional<SettleQuestion> DecodeSettleQuestion(std::span<const std::uint32_t> payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    return SettleQuestion { ParamId { static_cast<std::int32_t>(payload[0]) }, std::bit_cast<float>(payload[1]) };
}

// The controller's undo and redo buttons (83/38, 12 bytes): 1 at 4 undoes, anything else redoes.
struct ControllerUndoEvent
{
    static constexpr std::int32_t kBytes = 12;

    bool undo = false;
};

inline void Encode(const ControllerUndoEvent& event, std::int32_t* words)
{
    words[0] = ControllerUndoEvent::kBytes;
    words[1] = static_cast<std::int32_t>(ShortEventWord(KernelShortEvent::ControllerUndo));
    words[2] = event.undo ? 1 : 0;
}

// Nothing when the event is shorter than 8 bytes.
inline std::optional<ControllerUndoEvent> DecodeControllerUndo(const KernelEventView& view)
{
    if (view.Bytes() < 8)
        return std::nullopt;
    return ControllerUndoEvent { view.Int(4) == 1 };
}

// A step edit of the controller's pads (83/39, 28 bytes): the kind at 4 (2 trig, 3 accent);
// bank, pattern, step and track in bytes 8-11; the new value in byte 12, the old one in byte
// 13; the address of the pattern store the values were read from at 16 (the dispatcher edits
// its own store and only carries it).
struct PatternEditEvent
{
    static constexpr std::int32_t kBytes = 28;
    // The fields the dispatcher reads end with the values' word.
    static constexpr std::int32_t kLeastBytes = 16;

    int kind = 0;
    std::uint8_t bank = 0;
    std::uint8_t pattern = 0;
    std::uint8_t step = 0;
    std::uint8_t track = 0;
    std::uint8_t newValue = 0;
    std::uint8_t oldValue = 0;
    std::uint64_t storeAddress = 0;
};

inline void Encode(const PatternEditEvent& event, std::int32_t* words)
{
    words[0] = PatternEditEvent::kBytes;
    words[1] = static_cast<std::int32_t>(ShortEventWord(KernelShortEvent::StepToggled));
    words[2] = event.kind;
    words[3] = static_cast<std::int32_t>(ShortWord(event.bank, event.pattern, event.step, event.track));
    words[4] = static_cast<std::int32_t>(event.oldValue << 8 | event.newValue);
    words[5] = static_cast<std::int32_t>(static_cast<std::uint32_t>(event.storeAddress));
    words[6] = static_cast<std::int32_t>(static_cast<std::uint32_t>(event.storeAddress >> 32));
}

// Nothing when the event ends before the values' word.
inline std::optional<PatternEditEvent> DecodePatternEdit(const KernelEventView& view)
{
    if (view.Bytes() < PatternEditEvent::kLeastBytes)
        return std::nullopt;
    const auto low = static_cast<std::uint32_t>(view.Int(16));
    const auto high = static_cast<std::uint32_t>(view.Int(20));
    return PatternEditEvent { view.Int(4),
                              view.Byte(8),
                              view.Byte(9),
                              view.Byte(10),
                              view.Byte(11),
                              view.Byte(12),
                              view.Byte(13),
                              std::uint64_t { high } << 32 | low };
}

// The controller's erase (83/40, 16 bytes): what (1 pad, 2 pattern, 3 bank, 4 motion) and
// which.
struct EraseEvent
{
    static constexpr std::int32_t kBytes = 16;

    int what = 0;
    int which = 0;
};

// A short event of 16 bytes: two words, at 4 and 8.
inline void EncodeTwoWordEvent(KernelShortEvent kind, std::int32_t first, std::int32_t second, std::int32_t* words)
{
    words[0] = 16;
    words[1] = static_cast<std::int32_t>(ShortEventWord(kind));
    words[2] = first;
    words[3] = second;
}

inline void Encode(const EraseEvent& event, std::int32_t* words)
{
    static_assert(EraseEvent::kBytes == 16);
    EncodeTwoWordEvent(KernelShortEvent::Erase, event.what, event.which, words);
}

inline EraseEvent DecodeErase(const KernelEventView& view)
{
    return { view.Int(4), view.Int(8) };
}

// The kernel's fatal error (83/47, 16 bytes): the two codes that name the place, at 4 and 8.
struct EngineStoppedEvent
{
    static constexpr std::int32_t kBytes = 16;

    std::int32_t firstCode = 0;
    std::int32_t secondCode = 0;
};

inline void Encode(const EngineStoppedEvent& event, std::int32_t* words)
{
    static_assert(EngineStoppedEvent::kBytes == 16);
    EncodeTwoWordEvent(KernelShortEvent::EngineStopped, event.firstCode, event.secondCode, words);
}

inline EngineStoppedEvent DecodeEngineStopped(const KernelEventView& view)
{
    return { view.Int(4), view.Int(8) };
}

// The controller's copy (83/41, 40 bytes): four selections of (kind, value).
struct CopyEvent
{
    static constexpr std::int32_t kBytes = 40;
    static constexpr int kSelections = 4;

    struct Selection
    {
        int kind = 0;
        int value = 0;
    };
    std::array<Selection, kSelections> selections {};
};

inline void Encode(const CopyEvent& event, std::int32_t* words)
{
    words[0] = CopyEvent::kBytes;
    words[1] = static_cast<std::int32_t>(ShortEventWord(KernelShortEvent::Copy));
    for (int i = 0; i < CopyEvent::kSelections; ++i)
    {
        words[2 + 2 * i] = event.selections[static_cast<std::size_t>(i)].kind;
        words[3 + 2 * i] = event.selections[static_cast<std::size_t>(i)].value;
    }
}

inline CopyEvent DecodeCopy(const KernelEventView& view)
{
    CopyEvent event;
    for (int i = 0; i < CopyEvent::kSelections; ++i)
        event.selections[static_cast<std::size_t>(i)] = { view.Int(4 + 8 * i), view.Int(8 + 8 * i) };
    return event;
}

} // namespace Morvane::Kelto
