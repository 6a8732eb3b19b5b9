#pragma once

// The one road from every view of the editor to the rest of the plug-in: parameter values
// and their listeners, GUI and kernel messages, the bubbles, preferences and the managers a
// view needs. The editor implements it; views, the model and the event managers hold it only
// while an editor is open. Everything it names is declared, never included, so the base
// library stays below the libraries that define those types.
//
// The first three operations are what the model and the event managers call; the rest have
// bodies that answer as an editor showing nothing would, so that headless owners (the
// model's jobs and their tests) implement only what they use. The editor overrides every one.

#include "base/messages/TQMessage.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace juce {
class Component;
class UndoManager;
} // namespace juce

namespace Morvane {

class MorvaneMidiManagerInterface;
class MorvanePreset;
class TQGuiMessageListener;
class TQKernelListener;
class TQParameterListener;

namespace JuceMorvaneLib {
class IPresetManager;
}

namespace Kelto {
class KeltoUIBuilder;
class SampleItemEdits;
class Song;
class ValueDisplayState;
class ZRKPresetChunkInterface;
class ZRKPresetFilterManager;
class ZRKUIEventManager;
} // namespace Kelto

class TQGuiInterface
{
public:
    // Bits of SetParameterValue's flags.
    enum ParameterFlags : int
    {
        kEchoToViews = 1,        // the value then reaches the views' parameter listeners
        kSendToEngine = 2,       // also sent to the engine as a parameter command
        kEngineOption0 = 4,
        kEngineOption1 = 8,
        kEchoAtOnce = 16,        // the echo is delivered inside the call, not posted
        kUserEdit = kEchoToViews | kSendToEngine | kEngineOption0 | kEngineOption1,        // 15
        kControllerEdit = kUserEdit | kEchoAtOnce,                                         // 31
        kRefresh = kEchoToViews | kEchoAtOnce,                                             // 17
    };

    // Values posted under id + kShiftedIdOffset reach the listeners of id as shifted values.
    static constexpr int kShiftedIdOffset = 100000;

    virtual ~TQGuiInterface() = default;

    // --- Listeners (the messenger's tables) ---
    virtual void AddParameterListener(int /*id*/, TQParameterListener* /*listener*/) {}
    virtual void RemoveParameterListener(int /*id*/, TQParameterListener* /*listener*/) {}
    virtual void AddKernelListener(int /*kind*/, TQKernelListener* /*listener*/) {}
    virtual void RemoveKernelListener(int /*kind*/, TQKernelListener* /*listener*/) {}
    // Calls the kind's kernel listeners at once with the record's words; the record stays the
    // caller's.
    virtual void DispatchKernelMessage(int /*kind*/, const TQGuiMessage& /*record*/) {}
    // A listener is listed once per kind; delivery follows registration order.
    virtual void AddGuiMessageListener(int /*kind*/, TQGuiMessageListener* /*listener*/) {}
    virtual void RemoveGuiMessageListener(int /*kind*/, TQGuiMessageListener* /*listener*/) {}
    // now: the kind's listeners get the message at once, in registration order; else it is
    // posted and delivered on the message thread. Deleted after the last listener, or at
    // once when the kind has none.
    virtual void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) = 0;
    virtual MorvaneMidiManagerInterface* GetMidiManager() { return nullptr; }

    // --- Parameters ---
    virtual void SetParameterValue(int id, float value, int flags) = 0;
    virtual float GetParameterValue(int id) = 0;
    // now: the id's listeners run inside the call; else the value is posted.
    virtual void PostParameterValue(int /*id*/, float /*value*/, bool /*now*/) {}
    virtual juce::String GetParameterName(int /*id*/) { return {}; }
    // The given value with its unit; empty when the id has no value mapping.
    virtual juce::String GetParameterValueText(int /*id*/, float /*value*/) { return {}; }
    // The value last stored for the id, as text.
    virtual juce::String GetParameterText(int /*id*/) { return {}; }
    virtual bool IsParameterTracked(int /*id*/) { return true; }

    // --- Bubbles ---
    virtual void ShowValueBubble(const juce::String& /*text*/, juce::Component* /*near*/) {}
    virtual void SetValueBubbleText(const juce::String& /*text*/) {}
    virtual void HideValueBubble() {}
    virtual void ShowParameterBubble(int /*id*/, juce::Component* /*near*/) {}
    virtual void HideParameterBubble() {}
    virtual void ShowMidiNoteBubble(int /*id*/, juce::Component* /*near*/) {}
    virtual void HideMidiNoteBubble() {}
    virtual void ShowMidiCcBubble(int /*id*/, juce::Component* /*near*/) {}
    virtual void HideMidiCcBubble() {}

    // --- Preferences (none are attached: the getters answer their default) ---
    virtual juce::String GetPreference(const juce::String& /*key*/, const juce::String& fallback)
    {
        return fallback;
    }
    virtual int GetPreferenceInt(const juce::String& /*key*/, int fallback) { return fallback; }
    virtual void SetPreferenceInt(const juce::String& /*key*/, int /*value*/) {}
    virtual void SetPreference(const juce::String& /*key*/, const juce::String& /*value*/) {}

    // --- The product ---
    virtual juce::UndoManager* GetUndoManager() { return nullptr; }
    virtual int GetSkinIndex() { return 0; }
    // 0 the full controller's editor, 1 the KeltoLE editor.
    virtual int GetControllerGuiKind() { return 0; }
    virtual int GetControllerLedMode() { return 3; }
    // The sample editor side of the UI event manager, as the editors edit items through it.
    virtual Kelto::SampleItemEdits* GetSampleEditorListener() { return nullptr; }
    virtual Kelto::ZRKPresetChunkInterface* GetPresetChunkInterface() { return nullptr; }
    virtual Kelto::ZRKUIEventManager* GetUIEventManager() { return nullptr; }
    virtual MorvanePreset* GetCurrentPreset() { return nullptr; }
    virtual Kelto::ZRKPresetFilterManager* GetPresetFilterManager() { return nullptr; }
    virtual JuceMorvaneLib::IPresetManager* GetPresetManager() { return nullptr; }
    virtual Kelto::Song* GetSong() { return nullptr; }
    virtual Kelto::ValueDisplayState* GetValueDisplayState() { return nullptr; }
    virtual Kelto::KeltoUIBuilder* GetUIBuilder() { return nullptr; }
    // False when a slot of the preset with that identity plays a physical model or REX loop.
    virtual bool HasNoPhysicalModelInstrument(const juce::String& /*presetId*/) { return true; }
    // Opens the id's MIDI-learn pop-up next to the widget that asks (a Ctrl-click).
    virtual void OpenParameterContextMenu(int /*id*/, juce::Component* /*widget*/) {}
    // True when the motion of the id's automation lane is on.
    virtual bool IsControlOn(int /*id*/) { return false; }
};

} // namespace Morvane
