#pragma once

// The GUI messages the editor acts on, one type each: its kind, the record it travels as
// (Encode) and the record read back (Decode). Senders build these instead of filling integer
// vectors by position; the editor's dispatcher routes a record to the handler of its type.
// A decoder checks only the record's shape: the record class and that it carries the
// integers the message has. What the values mean (a pad in range, a known operation) is the
// handler's to check. Message thread only.

#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/MessageKinds.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace Morvane {

// Why a record was not read: one of another class (a listener of a kind may meet records its
// message does not use) is passed over in silence; one too short for its message is refused.
enum class DecodeFault
{
    kOtherRecord,
    kTooFewIntegers,
};

// A decoded message, or why there is none.
template <class Message>
class Decoded
{
public:
    Decoded(Message message) : m_message(std::move(message)) {}
    Decoded(DecodeFault fault) : m_fault(fault) {}

    explicit operator bool() const { return m_message.has_value(); }
    const Message& operator*() const { return *m_message; }
    const Message* operator->() const { return &*m_message; }
    DecodeFault Fault() const { return m_fault; }

private:
    std::optional<Message> m_message;
    DecodeFault m_fault = DecodeFault::kOtherRecord;
};

// The pattern views reload one track (16: every track).
struct ReloadTracksMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::ReloadTracks;
    static constexpr int kAllTracks = 16;
    int track = kAllTracks;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<ReloadTracksMessage> Decode(const TQGuiMessage* record);

    bool operator==(const ReloadTracksMessage&) const = default;
};

// A pattern of a bank chosen.
struct ChoosePatternMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::ChoosePattern;
    int pattern = 0;
    int bank = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<ChoosePatternMessage> Decode(const TQGuiMessage* record);

    bool operator==(const ChoosePatternMessage&) const = default;
};

// The pattern the sequencer stands on now (the pattern recall lights it).
struct CurrentPatternMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::CurrentPattern;
    int pattern = 0;
    int bank = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<CurrentPatternMessage> Decode(const TQGuiMessage* record);

    bool operator==(const CurrentPatternMessage&) const = default;
};

// A sample file for a pad's layer (an empty file clears the layer); with typeChanged the pad
// becomes a sample instrument first, and without load only the model changes.
struct LoadSampleMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::LoadSample;
    int pad = 0;
    int layer = 0;
    bool typeChanged = false;
    bool load = true;
    juce::File file;

    std::unique_ptr<TQGuiMessageWithFile> Encode() const;
    static Decoded<LoadSampleMessage> Decode(const TQGuiMessage* record);

    bool operator==(const LoadSampleMessage&) const = default;
};

// A folder dropped on a pad: a sample pack.
struct SamplePackFolderMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::SamplePackFolder;
    int pad = 0;
    juce::File folder;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<SamplePackFolderMessage> Decode(const TQGuiMessage* record);

    bool operator==(const SamplePackFolderMessage&) const = default;
};

// Play a pad; the editor reads both as bytes.
struct PlayPadMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::PlayPad;
    int pad = 0;
    int velocity = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<PlayPadMessage> Decode(const TQGuiMessage* record);

    bool operator==(const PlayPadMessage&) const = default;
};

// An effect kind for a slot: part 0-15 an instrument, 16 and 17 the project's sends, 18 on
// the master.
struct EffectSlotMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::EffectSlot;
    int part = 0;
    int slot = 0;
    int effectKind = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<EffectSlotMessage> Decode(const TQGuiMessage* record);

    bool operator==(const EffectSlotMessage&) const = default;
};

// An effect's stored parameter written; the editor reads the first three as bytes and the
// value as 16 bits.
struct EffectParameterMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::EffectParameter;
    int program = 0;
    int slot = 0;
    int parameter = 0;
    int value = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<EffectParameterMessage> Decode(const TQGuiMessage* record);

    bool operator==(const EffectParameterMessage&) const = default;
};

// A module's stored parameter written; the value is read as 16 bits.
struct ModuleParameterMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::ModuleParameter;
    int program = 0;
    int position = 0;
    int parameter = 0;
    int value = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<ModuleParameterMessage> Decode(const TQGuiMessage* record);

    bool operator==(const ModuleParameterMessage&) const = default;
};

// An instrument of a preset (source: a preset index, -1 the current preset, -2 the preset
// for index -1) loaded into a pad from its instrument slot.
struct LoadInstrumentMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::LoadInstrument;
    int source = 0;
    int pad = 0;
    int slot = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<LoadInstrumentMessage> Decode(const TQGuiMessage* record);

    bool operator==(const LoadInstrumentMessage&) const = default;
};

// Move (1), copy (2) or swap (3) two items of a kind (0 patterns, 1 banks, 2 instruments,
// 3 sequencer parts, 4 insert effects, 5 tracks, 6 patterns from the step buttons), once
// confirmed.
struct MoveCopySwapMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::MoveCopySwap;
    int operation = 0;
    int kind = 0;
    int source = 0;
    int destination = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<MoveCopySwapMessage> Decode(const TQGuiMessage* record);

    bool operator==(const MoveCopySwapMessage&) const = default;
};

// A pad released; read as a byte.
struct ReleasePadMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::ReleasePad;
    int pad = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<ReleasePadMessage> Decode(const TQGuiMessage* record);

    bool operator==(const ReleasePadMessage&) const = default;
};

// A pad's pressure; both read as bytes.
struct PadPressureMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::PadPressure;
    int pad = 0;
    int pressure = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<PadPressureMessage> Decode(const TQGuiMessage* record);

    bool operator==(const PadPressureMessage&) const = default;
};

// Sample files dropped as a kit, six to a pad from pad 1 on. Read from either record that
// carries names.
struct SampleKitMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::SampleKit;
    juce::StringArray files;

    std::unique_ptr<TQGuiMessageWithMultipleString> Encode() const;
    static Decoded<SampleKitMessage> Decode(const TQGuiMessage* record);

    bool operator==(const SampleKitMessage&) const = default;
};

// Reset a pattern (0), its motion (1), a track (2), its motion (3) or one lane (4), once
// confirmed; the editor reads the bank as a byte and the pattern as 16 bits. Only a lane's
// reset names a lane: the others travel without one.
struct ResetMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::Reset;
    static constexpr int kNoLane = -1;
    int resetKind = 0;
    int track = 0;
    int bank = 0;
    int pattern = 0;
    int lane = kNoLane;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<ResetMessage> Decode(const TQGuiMessage* record);

    bool operator==(const ResetMessage&) const = default;
};

// A motion switch from a knob's menu: action 0 turns the parameter's motion to the opposite
// of wasOn.
struct MotionMenuMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::MotionMenu;
    int action = 0;
    int parameterId = 0;
    int wasOn = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<MotionMenuMessage> Decode(const TQGuiMessage* record);

    bool operator==(const MotionMenuMessage&) const = default;
};

// One status line; the editor passes it on as a text command. A record without a text is
// another record.
struct StatusTextMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::StatusText;
    juce::String text;

    std::unique_ptr<TQGuiMessageWithMultipleString> Encode() const;
    static Decoded<StatusTextMessage> Decode(const TQGuiMessage* record);

    bool operator==(const StatusTextMessage&) const = default;
};

// Render a pattern of a bank into a file; without a file (no record, or a record naming no
// absolute path) a running render stops. The file name comes in either record that carries
// names.
struct AudioExportMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::AudioExport;
    std::optional<juce::File> file;
    int bank = 0;
    int pattern = 0;

    // A stop travels as no record at all.
    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<AudioExportMessage> Decode(const TQGuiMessage* record);

    bool operator==(const AudioExportMessage&) const = default;
};

// A pad's layer routing mode changed.
struct PadRoutingMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::PadRouting;
    int pad = 0;
    int mode = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<PadRoutingMessage> Decode(const TQGuiMessage* record);

    bool operator==(const PadRoutingMessage&) const = default;
};

// A pad's longest sample measured again; read as a byte.
struct RefreshLongestSampleMessage
{
    static constexpr GuiMessageKind kKind = GuiMessageKind::RefreshLongestSample;
    int pad = 0;

    std::unique_ptr<TQGuiMessage> Encode() const;
    static Decoded<RefreshLongestSampleMessage> Decode(const TQGuiMessage* record);

    bool operator==(const RefreshLongestSampleMessage&) const = default;
};

// Sends a typed message under its kind (now: its listeners run inside the call).
template <class Message>
void SendEditorMessage(TQGuiInterface& gui, const Message& message, bool now)
{
    gui.SendGuiMessage(ToInt(Message::kKind), message.Encode(), now);
}

} // namespace Morvane
