#pragma once

// The editor base: the juce::AudioProcessorEditor that carries the GUI interface. It owns the
// messenger through which every view exchanges parameter values, GUI messages and kernel
// messages, and the four bubbles any view can show next to a widget; it answers every slot
// that needs no product knowledge (listeners, messages, the MIDI manager, parameter reads and
// texts, bubbles, preferences). The product editor derives from it and adds the parameter
// write and the product's slots. Message thread only.

#include "editor/shell/bubbles/TQBubbleMidiSettings.h"
#include "editor/shell/bubbles/TQBubbleParamComponent.h"
#include "editor/shell/bubbles/TQBubbleStringComponent.h"

#include "base/messages/TQGuiInterface.h"
#include "events/TQParameterMessenger.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Morvane {

namespace Kelto {
class EditorProcessorInterface;
}

class MorvaneAudioFilterEditor : public juce::AudioProcessorEditor, public TQGuiInterface
{
public:
    // The MIDI manager is the processor's (not owned; may be null): slot 9 hands it out, and
    // it tells its listeners on the message thread.
    MorvaneAudioFilterEditor(Kelto::EditorProcessorInterface& editorProcessor, MorvaneMidiManagerInterface* midiManager);
    ~MorvaneAudioFilterEditor() override;

    // Draws the background image over the whole editor; nothing without one.
    void paint(juce::Graphics& g) override;

    // Hands a value to the parameter bubble when that bubble does not follow its parameter
    // (every parameter is followed here, so this shows nothing then).
    virtual void ShowParameterValue(float value, int unitKind);

    // --- Listeners and messages ---
    void AddParameterListener(Kelto::ParamId id, TQParameterListener* listener) override;
    void RemoveParameterListener(Kelto::ParamId id, TQParameterListener* listener) override;
    void AddKernelListener(int kind, TQKernelListener* listener) override;
    void RemoveKernelListener(int kind, TQKernelListener* listener) override;
    void DispatchKernelMessage(int kind, const TQGuiMessage& record) override;
    void AddGuiMessageListener(int kind, TQGuiMessageListener* listener) override;
    void RemoveGuiMessageListener(int kind, TQGuiMessageListener* listener) override;
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) override;
    MorvaneMidiManagerInterface* GetMidiManager() override { return m_midiManager; }

    // --- Parameters (the write is the product editor's) ---
    float GetParameterValue(Kelto::ParamId id) override;
    void PostParameterValue(Kelto::ParamId id, float value, bool now) override;
    void PostShiftedParameterValue(Kelto::ParamId id, float value, bool now) override;
    juce::String GetParameterName(Kelto::ParamId id) override;
    juce::String GetParameterValueText(Kelto::ParamId id, float value) override;
    juce::String GetParameterText(Kelto::ParamId id) override;
    bool IsParameterTracked(Kelto::ParamId id) override;

    // --- Bubbles ---
    void ShowValueBubble(const juce::String& text, juce::Component* near) override;
    void SetValueBubbleText(const juce::String& text) override;
    void HideValueBubble() override;
    void ShowParameterBubble(Kelto::ParamId id, juce::Component* near) override;
    void HideParameterBubble() override;
    void ShowMidiNoteBubble(Kelto::ParamId id, juce::Component* near) override;
    void HideMidiNoteBubble() override;
    void ShowMidiCcBubble(Kelto::ParamId id, juce::Component* near) override;
    void HideMidiCcBubble() override;

    // --- Preferences (none attached: the getters answer the default) ---
    juce::String GetPreference(const juce::String& key, const juce::String& fallback) override;
    int GetPreferenceInt(const juce::String& key, int fallback) override;
    void SetPreferenceInt(const juce::String& key, int value) override;
    void SetPreference(const juce::String& key, const juce::String& value) override;

    TQBubbleStringComponent& GetValueBubble() { return *m_valueBubble; }
    TQBubbleParamComponent& GetParameterBubble() { return *m_parameterBubble; }
    TQBubbleMidiSettings& GetMidiCcBubble() { return *m_midiCcBubble; }
    TQBubbleMidiSettings& GetMidiNoteBubble() { return *m_midiNoteBubble; }
    TQParameterMessenger& GetMessenger() { return m_messenger; }

protected:
    Kelto::EditorProcessorInterface& GetProcessor() { return m_processor; }
    // The product editor's destructor calls it before its views go: views that unregister
    // in their destructors then find empty tables, and nothing is delivered to a view half
    // destroyed.
    void ClearListenerTables() { m_messenger.Clear(); }

private:
    void ShowMidiBubble(TQBubbleMidiSettings& shown, TQBubbleMidiSettings& other, Kelto::ParamId id, juce::Component* near);
    bool IsMidiBubbleShown() const;

    Kelto::EditorProcessorInterface& m_processor;
    MorvaneMidiManagerInterface* m_midiManager;
    juce::Image m_background;
    std::unique_ptr<juce::PropertySet> m_preferences;
    // Before the bubbles: the parameter bubble unregisters from it when it goes.
    TQParameterMessenger m_messenger;
    std::unique_ptr<TQBubbleParamComponent> m_parameterBubble;
    std::unique_ptr<TQBubbleMidiSettings> m_midiCcBubble;
    std::unique_ptr<TQBubbleMidiSettings> m_midiNoteBubble;
    std::unique_ptr<TQBubbleStringComponent> m_valueBubble;
    // Shows a name cut short with an ellipsis whole (the widgets' own tooltips go through the
    // skins' tooltip managers); on the desktop, not among the editor's children.
    juce::TooltipWindow m_cutNameTips { nullptr, 700 };
};

} // namespace Morvane
