#pragma once

// What the editor does with the GUI messages it listens to: confirmations before destructive
// pattern, bank and instrument edits (moves, copies, swaps, resets), sample drops, pad and
// effect commands, render and import requests. The pattern edits work on the pattern store;
// everything else goes through DispatchActions, which the editor implements over the UI event
// manager and the processor (tests and the fuzz target record the calls). A record is read as
// the typed message of its kind (base/messages/EditorMessages.h); every value of a message is
// checked before it is used: a bad one is logged and the message ignored.
// Message thread only.

#include "base/messages/EditorMessages.h"
#include "interface/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Morvane {
class TQGuiInterface;
class TQGuiMessage;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;
class ZRKPreset;

class DispatchActions
{
public:
    virtual ~DispatchActions() = default;

    // --- the processor ---
    // A sample dropped on a pad layer, as one undoable action (LoadSample's request).
    virtual void PerformSampleLoad(const TQGuiMessage& request) = 0;
    virtual void SetControlState(ParamId parameterId, bool on) = 0;
    virtual void RefreshControlParameter(int pad, int type) = 0;

    // --- the UI event manager ---
    virtual void TriggerPad(int pad, int velocity) = 0;
    virtual void ReleasePad(int pad) = 0;
    virtual void SendPadPressure(int pad, int pressure) = 0;
    // Program 0 the project, 1-16 the pads.
    virtual void ChangeEffectSlot(int program, int slot, int effectKind) = 0;
    virtual void WriteEffectParameter(int program, int slot, int parameter, std::int16_t value) = 0;
    virtual void WriteModuleParameter(int program, int position, int parameter, std::int16_t value) = 0;
    virtual void LoadInstrumentFromSource(int source, int slot, int pad) = 0;
    virtual void SendTextCommand(const juce::String& text) = 0;
    virtual void StartAudioExport(const juce::File& file, int bank, int pattern) = 0;
    virtual void StopAudioExport() = 0;
    // Byte 12 of the stored record of the pad's routing module (-1: none).
    virtual int GetPadRoutingByte(int pad) = 0;
    virtual void AddPadRoutingConnection(int pad) = 0;
    virtual void RemovePadRoutingConnection(int pad) = 0;
    // The sample editor told that the pad's routing changed (change 3, value 4, pair (1, mode)).
    virtual void NotifyPadRouting(int pad, int mode) = 0;
    virtual void RefreshLongestSample(int pad) = 0;
    // Operation 1 move, 2 copy, 3 swap.
    virtual void MoveCopySwapInstruments(int operation, int source, int destination) = 0;
    // Up to six files per pad, from pad 1 on.
    virtual void LoadSampleKit(const juce::StringArray& files) = 0;
    // One file of a sample pack into a layer of the pad; its length in ms (negative: not
    // loaded).
    virtual int LoadPackSample(int pad, int layer, const juce::File& file) = 0;
    virtual void SetPadSampleLength(int pad, int milliseconds) = 0;

    // --- the editor ---
    // The content view shown again with the cached current preset.
    virtual void RefreshContent() = 0;
};

// The messages the editor acts on, routed by type.
template <class... Messages>
struct MessageList
{
    static constexpr std::array<GuiMessageKind, sizeof...(Messages)> kKinds { Messages::kKind... };
};

using EditorHandledMessages =
    MessageList<ChoosePatternMessage, LoadSampleMessage, SamplePackFolderMessage, PlayPadMessage, EffectSlotMessage,
                EffectParameterMessage, ModuleParameterMessage, LoadInstrumentMessage, MoveCopySwapMessage,
                ReleasePadMessage, PadPressureMessage, SampleKitMessage, ResetMessage, MotionMenuMessage,
                StatusTextMessage, AudioExportMessage, PadRoutingMessage, RefreshLongestSampleMessage>;

class EditorMessageDispatch
{
public:
    // Kinds the editor listens to and leaves to the views.
    static constexpr std::array kHeardOnlyKinds { GuiMessageKind::ReservedA,         GuiMessageKind::InstrumentEdit,
                                                  GuiMessageKind::ReservedB,         GuiMessageKind::ReservedC,
                                                  GuiMessageKind::PhysicalValue,     GuiMessageKind::EffectSlotCleared,
                                                  GuiMessageKind::ReservedD,         GuiMessageKind::LongPress };
    // Every kind the editor registers for: those it acts on, then those it only hears.
    static constexpr auto kRegisteredKinds = [] {
        std::array<GuiMessageKind, EditorHandledMessages::kKinds.size() + kHeardOnlyKinds.size()> kinds {};
        std::size_t n = 0;
        for (const GuiMessageKind kind : EditorHandledMessages::kKinds)
            kinds[n++] = kind;
        for (const GuiMessageKind kind : kHeardOnlyKinds)
            kinds[n++] = kind;
        return kinds;
    }();
    static constexpr int kAllTracks = ReloadTracksMessage::kAllTracks;
    static constexpr int kLayers = 6;
    static constexpr int kPads = 16;

    // The store may be null (pattern edits then do nothing).
    EditorMessageDispatch(TQGuiInterface& gui, DispatchActions& actions, ZRKPatternRecallInfoReader* patterns);

    // Decodes the record as the kind's message and hands it to that message's handler; a
    // record too short for its message is refused with a log line.
    void OnGuiMessage(int kind, TQGuiMessage* message);

    // The move, copy or swap, once confirmed.
    void ApplyMoveCopySwap(int operation, int kind, int source, int destination);
    // The reset, once confirmed.
    void ApplyReset(int resetKind, int track, int bank, int pattern, int lane);
    // A dropped sample-pack folder into the pad.
    void LoadSamplePack(const juce::File& folder, int pad);

private:
    template <class... Messages>
    void Route(MessageList<Messages...>, int kind, const TQGuiMessage* record);
    template <class Message>
    void Deliver(const TQGuiMessage* record);

    void On(const ChoosePatternMessage& message);
    void On(const LoadSampleMessage& message);
    void On(const SamplePackFolderMessage& message);
    void On(const PlayPadMessage& message);
    void On(const EffectSlotMessage& message);
    void On(const EffectParameterMessage& message);
    void On(const ModuleParameterMessage& message);
    void On(const LoadInstrumentMessage& message);
    void On(const MoveCopySwapMessage& message);
    void On(const ReleasePadMessage& message);
    void On(const PadPressureMessage& message);
    void On(const SampleKitMessage& message);
    void On(const ResetMessage& message);
    void On(const MotionMenuMessage& message);
    void On(const StatusTextMessage& message);
    void On(const AudioExportMessage& message);
    void On(const PadRoutingMessage& message);
    void On(const RefreshLongestSampleMessage& message);

    bool DialogsAllowed();
    ZRKPreset* CurrentKit();
    std::optional<int> Pad(GuiMessageKind kind, int value);
    void SendReloadTracks(int track);

    TQGuiInterface& m_gui;
    DispatchActions& m_actions;
    ZRKPatternRecallInfoReader* m_patterns;
};

} // namespace Morvane::Kelto
