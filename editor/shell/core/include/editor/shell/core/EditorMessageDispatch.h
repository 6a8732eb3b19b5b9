#pragma once

// What the editor does with the GUI messages it listens to: confirmations before destructive
// pattern, bank and instrument edits (moves, copies, swaps, resets), sample drops, pad and
// effect commands, render and import requests. The pattern edits work on the pattern store;
// everything else goes through DispatchActions, which the editor implements over the UI event
// manager and the processor (tests and the fuzz target record the calls). Every int of a
// message is checked before it is used: a bad one is logged and the message ignored.
// Message thread only.

#include <juce_core/juce_core.h>

#include <cstdint>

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
    // A sample dropped on a pad layer, as one undoable action (kind 4's request).
    virtual void PerformSampleLoad(const TQGuiMessage& request) = 0;
    virtual void SetControlState(int parameterId, bool on) = 0;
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

class EditorMessageDispatch
{
public:
    // The kinds the editor listens to, in its registration order.
    static constexpr int kRegisteredKinds[] = { 42, 43, 33, 31, 30, 2, 4, 5, 12, 11, 32, 6, 21,
                                                23, 7,  8,  9,  15, 16, 17, 29, 35, 26, 10, 34, 40 };
    static constexpr int kReloadTracksKind = 0;
    static constexpr int kAllTracks = 16;
    static constexpr int kLayers = 6;
    static constexpr int kPads = 16;

    // The store may be null (pattern edits then do nothing).
    EditorMessageDispatch(TQGuiInterface& gui, DispatchActions& actions, ZRKPatternRecallInfoReader* patterns);

    void OnGuiMessage(int kind, TQGuiMessage* message);

    // Kind 17's edit, once confirmed.
    void ApplyMoveCopySwap(int operation, int kind, int source, int destination);
    // Kind 30's edit, once confirmed.
    void ApplyReset(int resetKind, int track, int bank, int pattern, int lane);
    // A dropped sample-pack folder into the pad.
    void LoadSamplePack(const juce::File& folder, int pad);

private:
    bool DialogsAllowed();
    ZRKPreset* CurrentKit();
    void OnMoveCopySwap(const TQGuiMessage& message);
    void OnReset(const TQGuiMessage& message);
    void OnSampleKit(const TQGuiMessage* message);
    void OnPadRouting(const TQGuiMessage& message);
    void OnEffectSlot(const TQGuiMessage& message);
    void SendReloadTracks(int track);

    TQGuiInterface& m_gui;
    DispatchActions& m_actions;
    ZRKPatternRecallInfoReader* m_patterns;
};

} // namespace Morvane::Kelto
