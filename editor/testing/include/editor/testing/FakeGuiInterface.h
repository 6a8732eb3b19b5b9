#pragma once

// A GUI interface over fakes, for the tests of views that need no editor: a parameter store,
// the real messenger (so listener tables, posting and the shifted-id rule are the editor's),
// and a record of every parameter write. Echo flags are followed as the editor follows them;
// nothing is sent to an engine, the writes are only recorded.

#include "base/messages/TQGuiInterface.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace Morvane::Testing {

class FakeGuiInterface : public TQGuiInterface
{
public:
    struct Write
    {
        int id = 0;
        float value = 0.0f;
        int flags = 0;
    };

    FakeGuiInterface() = default;

    // The store and the names the processor would answer.
    void SetStored(int id, float value) { m_values[id] = value; }
    void SetName(int id, const juce::String& name) { m_names[id] = name; }
    void SetText(int id, const juce::String& text) { m_texts[id] = text; }
    void SetMidiManager(MorvaneMidiManagerInterface* manager) { m_midiManager = manager; }
    void SetUndoManager(juce::UndoManager* undo) { m_undo = undo; }
    void SetCurrentPreset(MorvanePreset* preset) { m_currentPreset = preset; }

    // The bubbles asked for, in order.
    struct Bubble
    {
        enum class Kind
        {
            kMidiNote,
            kMidiCc,
        };
        Kind kind = Kind::kMidiNote;
        int id = 0;
        juce::Component* near = nullptr;
    };
    const std::vector<Bubble>& Bubbles() const { return m_bubbles; }

    const std::vector<Write>& Writes() const { return m_writes; }
    void ClearWrites() { m_writes.clear(); }
    TQParameterMessenger& Messenger() { return m_messenger; }

    void AddParameterListener(int id, TQParameterListener* listener) override;
    void RemoveParameterListener(int id, TQParameterListener* listener) override;
    void AddKernelListener(int kind, TQKernelListener* listener) override;
    void RemoveKernelListener(int kind, TQKernelListener* listener) override;
    void DispatchKernelMessage(int kind, const TQGuiMessage& record) override;
    void AddGuiMessageListener(int kind, TQGuiMessageListener* listener) override;
    void RemoveGuiMessageListener(int kind, TQGuiMessageListener* listener) override;
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) override;
    MorvaneMidiManagerInterface* GetMidiManager() override { return m_midiManager; }

    void SetParameterValue(int id, float value, int flags) override;
    float GetParameterValue(int id) override;
    void PostParameterValue(int id, float value, bool now) override;
    juce::String GetParameterName(int id) override;
    juce::String GetParameterText(int id) override;
    juce::UndoManager* GetUndoManager() override { return m_undo; }
    MorvanePreset* GetCurrentPreset() override { return m_currentPreset; }
    // The skin and the edition as the editor answers them: the stored 3033 and 4533.
    int GetSkinIndex() override;
    int GetControllerGuiKind() override;
    void ShowMidiNoteBubble(int id, juce::Component* near) override;
    void ShowMidiCcBubble(int id, juce::Component* near) override;

private:
    TQParameterMessenger m_messenger;
    std::map<int, float> m_values;
    std::map<int, juce::String> m_names;
    std::map<int, juce::String> m_texts;
    std::vector<Write> m_writes;
    MorvaneMidiManagerInterface* m_midiManager = nullptr;
    juce::UndoManager* m_undo = nullptr;
    MorvanePreset* m_currentPreset = nullptr;
    std::vector<Bubble> m_bubbles;
};

} // namespace Morvane::Testing
