#pragma once

// A GUI interface over fakes, for the tests of views that need no editor: a parameter store,
// the real messenger (so listener tables, posting and the shifted-id rule are the editor's),
// and a record of every parameter write. Echo flags are followed as the editor follows them;
// nothing is sent to an engine, the writes are only recorded.

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/services/EditorServices.h"
#include "events/TQParameterMessenger.h"
#include "interface/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Morvane::Testing {

class FakeGuiInterface : public TQGuiInterface, public Kelto::EditorServices
{
public:
    struct Write
    {
        Kelto::ParamId id {};
        float value = 0.0f;
        int flags = 0;
    };

    FakeGuiInterface() = default;

    // The store and the names the processor would answer.
    void SetStored(Kelto::ParamId id, float value) { m_values[id] = value; }
    void SetName(Kelto::ParamId id, const juce::String& name) { m_names[id] = name; }
    void SetText(Kelto::ParamId id, const juce::String& text) { m_texts[id] = text; }
    void SetMidiManager(MorvaneMidiManagerInterface* manager) { m_midiManager = manager; }
    void SetUndoManager(juce::UndoManager* undo) { m_undo = undo; }
    void SetCurrentPreset(MorvanePreset* preset) { m_currentPreset = preset; }
    void SetSong(Kelto::Song* song) { m_song = song; }
    // The controller's LED mode (1 or 3) GetControllerLedMode answers.
    void SetControllerLedMode(int mode) { m_ledMode = mode; }

    const std::vector<Write>& Writes() const { return m_writes; }
    // The last write of the id, or null.
    const Write* LastWrite(Kelto::ParamId id) const
    {
        for (auto it = m_writes.rbegin(); it != m_writes.rend(); ++it)
            if (it->id == id)
                return &*it;
        return nullptr;
    }
    void ClearWrites() { m_writes.clear(); }
    TQParameterMessenger& Messenger() { return m_messenger; }

    void AddParameterListener(Kelto::ParamId id, TQParameterListener* listener) override;
    void RemoveParameterListener(Kelto::ParamId id, TQParameterListener* listener) override;
    void AddKernelListener(int kind, TQKernelListener* listener) override;
    void RemoveKernelListener(int kind, TQKernelListener* listener) override;
    void DispatchKernelMessage(int kind, const TQGuiMessage& record) override;
    void AddGuiMessageListener(int kind, TQGuiMessageListener* listener) override;
    void RemoveGuiMessageListener(int kind, TQGuiMessageListener* listener) override;
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) override;
    MorvaneMidiManagerInterface* GetMidiManager() override { return m_midiManager; }

    void SetParameterValue(Kelto::ParamId id, float value, int flags) override;
    float GetParameterValue(Kelto::ParamId id) override;
    void PostParameterValue(Kelto::ParamId id, float value, bool now) override;
    void PostShiftedParameterValue(Kelto::ParamId id, float value, bool now) override;
    juce::String GetParameterName(Kelto::ParamId id) override;
    juce::String GetParameterText(Kelto::ParamId id) override;
    juce::UndoManager* GetUndoManager() override { return m_undo; }
    MorvanePreset* GetCurrentPreset() override { return m_currentPreset; }
    Kelto::Song* GetSong() override { return m_song; }
    int GetControllerLedMode() override { return m_ledMode; }

    // --- Bubbles, preferences, skin and motion (the widgets' tests) ---
    // A bubble shown or hidden: "ShowParameter", "HideParameter", "ShowMidiCc", "ShowMidiNote",
    // with the id and widget it was shown for (-1 and null for hides).
    struct BubbleCall
    {
        std::string what;
        Kelto::ParamId id {};
        juce::Component* near = nullptr;
    };
    const std::vector<BubbleCall>& Bubbles() const { return m_bubbles; }
    void ClearBubbles() { m_bubbles.clear(); }
    // Preferences answered instead of their defaults.
    void SetPreferenceAnswer(const juce::String& key, const juce::String& value) { m_preferences[key] = value; }
    // Ids whose motion is on.
    void SetControlOn(Kelto::ParamId id, bool on);

    void ShowParameterBubble(Kelto::ParamId id, juce::Component* near) override { m_bubbles.push_back({ "ShowParameter", id, near }); }
    void HideParameterBubble() override { m_bubbles.push_back({ "HideParameter" }); }
    void ShowMidiCcBubble(Kelto::ParamId id, juce::Component* near) override { m_bubbles.push_back({ "ShowMidiCc", id, near }); }
    void ShowMidiNoteBubble(Kelto::ParamId id, juce::Component* near) override { m_bubbles.push_back({ "ShowMidiNote", id, near }); }
    juce::String GetPreference(const juce::String& key, const juce::String& fallback) override;
    int GetPreferenceInt(const juce::String& key, int fallback) override;
    // The stored values of the skin (ParamId::SkinIndex) and edition (ParamId::ControllerGui)
    // parameters.
    int GetSkinIndex() override { return Kelto::EditorIntFromValue(GetParameterValue(Kelto::ParamId::SkinIndex)); }
    int GetControllerGuiKind() override { return Kelto::EditorIntFromValue(GetParameterValue(Kelto::ParamId::ControllerGui)); }
    bool IsControlOn(Kelto::ParamId id) override { return m_controlsOn.contains(id); }

private:
    std::vector<BubbleCall> m_bubbles;
    std::map<juce::String, juce::String> m_preferences;
    std::set<Kelto::ParamId> m_controlsOn;

    TQParameterMessenger m_messenger;
    std::map<Kelto::ParamId, float> m_values;
    std::map<Kelto::ParamId, juce::String> m_names;
    std::map<Kelto::ParamId, juce::String> m_texts;
    std::vector<Write> m_writes;
    MorvaneMidiManagerInterface* m_midiManager = nullptr;
    juce::UndoManager* m_undo = nullptr;
    MorvanePreset* m_currentPreset = nullptr;
    Kelto::Song* m_song = nullptr;
    int m_ledMode = 3;
};

} // namespace Morvane::Testing
