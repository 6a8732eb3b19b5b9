#pragma once

// The one road from every view of the editor to the rest of the plug-in: parameter values
// and their listeners, GUI and kernel messages, the bubbles, preferences and the undo
// manager. The editor implements it; views, the model and the event managers hold it only
// while an editor is open. Everything it names is declared, never included, so the base
// library stays below the libraries that define those types; the editor's own objects (its
// event manager, filter managers, song, builder) are handed to its views by
// editor/shell/services/EditorServices.h.
//
// The first three operations are what the model and the event managers call; the rest have
// bodies that answer as an editor showing nothing would, so that headless owners (the
// model's jobs and their tests) implement only what they use. The editor overrides every one.

#include "base/messages/TQMessage.h"
#include "interface/ParameterIds.h"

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

class TQGuiInterface
{
public:
    // Bits of SetParameterValue's flags.
    enum ParameterFlags : int
    {
        kEchoToViews = 1,        // the value then reaches the views' parameter listeners
        kSendToEngine = 2,       // also sent to the engine as a parameter command
        kEngineOption0 = 4,      // the engine reports the change to the host
        kEngineOption1 = 8,      // the engine records it as motion and as one undo entry
        kEchoAtOnce = 16,        // the echo is delivered inside the call, not posted
        kUserEdit = kEchoToViews | kSendToEngine | kEngineOption0 | kEngineOption1,        // 15
        kControllerEdit = kUserEdit | kEchoAtOnce,                                         // 31
        kRefresh = kEchoToViews | kEchoAtOnce,                                             // 17
    };

    virtual ~TQGuiInterface() = default;

    // --- Listeners (the messenger's tables) ---
    virtual void AddParameterListener(Kelto::ParamId /*id*/, TQParameterListener* /*listener*/) {}
    virtual void RemoveParameterListener(Kelto::ParamId /*id*/, TQParameterListener* /*listener*/) {}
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
    virtual void SetParameterValue(Kelto::ParamId id, float value, int flags) = 0;
    virtual float GetParameterValue(Kelto::ParamId id) = 0;
    // now: the id's listeners run inside the call; else the value is posted.
    virtual void PostParameterValue(Kelto::ParamId /*id*/, float /*value*/, bool /*now*/) {}
    // The same for the id's shifted value (a second channel of the parameter, which a knob
    // shows beside its own): the listeners hear it through SecondaryParameterChanged.
    virtual void PostShiftedParameterValue(Kelto::ParamId /*id*/, float /*value*/, bool /*now*/) {}
    virtual juce::String GetParameterName(Kelto::ParamId /*id*/) { return {}; }
    // The given value with its unit; empty when the id has no value mapping.
    virtual juce::String GetParameterValueText(Kelto::ParamId /*id*/, float /*value*/) { return {}; }
    // The value last stored for the id, as text.
    virtual juce::String GetParameterText(Kelto::ParamId /*id*/) { return {}; }
    virtual bool IsParameterTracked(Kelto::ParamId /*id*/) { return true; }

    // --- Bubbles ---
    virtual void ShowValueBubble(const juce::String& /*text*/, juce::Component* /*near*/) {}
    virtual void SetValueBubbleText(const juce::String& /*text*/) {}
    virtual void HideValueBubble() {}
    virtual void ShowParameterBubble(Kelto::ParamId /*id*/, juce::Component* /*near*/) {}
    virtual void HideParameterBubble() {}
    virtual void ShowMidiNoteBubble(Kelto::ParamId /*id*/, juce::Component* /*near*/) {}
    virtual void HideMidiNoteBubble() {}
    virtual void ShowMidiCcBubble(Kelto::ParamId /*id*/, juce::Component* /*near*/) {}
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
    virtual MorvanePreset* GetCurrentPreset() { return nullptr; }
    // Opens the id's MIDI-learn pop-up next to the widget that asks (a Ctrl-click).
    virtual void OpenParameterContextMenu(Kelto::ParamId /*id*/, juce::Component* /*widget*/) {}
    // True when the motion of the id's automation lane is on.
    virtual bool IsControlOn(Kelto::ParamId /*id*/) { return false; }
};

} // namespace Morvane
