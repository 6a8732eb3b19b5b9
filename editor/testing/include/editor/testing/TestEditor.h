#pragma once

// The editor of tests: the editor base with the product editor's slots answered from settable
// fakes. The parameter write follows the product editor's rule (the UI event manager's write,
// then the echo the flags ask for) with a recorder in place of the UI event manager; a test
// through the real processor gives a write handler that passes each write to the real one.
// Over a FakeEditorProcessor without a handler, a write stores the value in the fake.

#include "editor/shell/core/MorvaneAudioFilterEditor.h"
#include "editor/shell/services/EditorServices.h"

#include <functional>
#include <vector>

namespace Morvane::Testing {

class TestEditor : public MorvaneAudioFilterEditor, public Kelto::EditorServices
{
public:
    // One parameter write as the UI event manager receives it (it always stores and shows
    // the value); forward: an engine command is sent with the two option bits.
    struct UIEventWrite
    {
        int id = 0;
        float value = 0.0f;
        bool forward = false;
        bool option0 = false;
        bool option1 = false;

        friend bool operator==(const UIEventWrite&, const UIEventWrite&) = default;
    };
    using WriteHandler = std::function<void(const UIEventWrite&)>;

    TestEditor(Kelto::EditorProcessorInterface& editorProcessor, MorvaneMidiManagerInterface* midiManager = nullptr);
    ~TestEditor() override;

    void SetWriteHandler(WriteHandler handler) { m_writeHandler = std::move(handler); }
    // Every write, and the engine commands among them, in order.
    const std::vector<UIEventWrite>& Writes() const { return m_writes; }
    const std::vector<UIEventWrite>& EngineCommands() const { return m_commands; }
    void ClearWrites();

    // --- the fakes the product slots answer (null unless set; the undo manager is the
    // editor's own unless set) ---
    void SetUndoManager(juce::UndoManager* undo) { m_undo = undo; }
    void SetSampleEditorListener(Kelto::SampleItemEdits* listener) { m_sampleEditorListener = listener; }
    void SetPresetChunkInterface(Kelto::ZRKPresetChunkInterface* chunks) { m_chunks = chunks; }
    void SetUIEventManager(Kelto::ZRKUIEventManager* manager) { m_uiEventManager = manager; }
    void SetCurrentPreset(MorvanePreset* preset) { m_currentPreset = preset; }
    void SetPresetFilterManager(Kelto::ZRKPresetFilterManager* manager) { m_presetFilterManager = manager; }
    void SetPresetManager(JuceMorvaneLib::IPresetManager* manager) { m_presetManager = manager; }
    void SetSong(Kelto::Song* song) { m_song = song; }
    void SetValueDisplayState(Kelto::ValueDisplayState* state) { m_valueDisplayState = state; }
    void SetUIBuilder(Kelto::KeltoUIBuilder* builder) { m_uiBuilder = builder; }
    // The answer of HasNoPhysicalModelInstrument; without one the preset filter manager's kit
    // of that identity is checked, and without a manager the answer is true.
    void SetPhysicalModelCheck(std::function<bool(const juce::String&)> check) { m_physicalModelCheck = std::move(check); }
    juce::UndoManager& GetOwnUndoManager() { return m_ownUndo; }

    void SetParameterValue(Kelto::ParamId id, float value, int writeFlags) override;

    juce::UndoManager* GetUndoManager() override { return m_undo; }
    int GetSkinIndex() override;
    int GetControllerGuiKind() override;
    int GetControllerLedMode() override;
    MorvanePreset* GetCurrentPreset() override { return m_currentPreset; }
    // The id's MIDI-learn pop-up by the widget.
    void OpenParameterContextMenu(Kelto::ParamId id, juce::Component* widget) override;
    bool IsControlOn(Kelto::ParamId id) override;

    Kelto::SampleItemEdits* GetSampleEditorListener() override { return m_sampleEditorListener; }
    Kelto::ZRKPresetChunkInterface* GetPresetChunkInterface() override { return m_chunks; }
    Kelto::ZRKUIEventManager* GetUIEventManager() override { return m_uiEventManager; }
    Kelto::ZRKPresetFilterManager* GetPresetFilterManager() override { return m_presetFilterManager; }
    JuceMorvaneLib::IPresetManager* GetPresetManager() override { return m_presetManager; }
    Kelto::Song* GetSong() override { return m_song; }
    Kelto::ValueDisplayState* GetValueDisplayState() override { return m_valueDisplayState; }
    Kelto::KeltoUIBuilder* GetUIBuilder() override { return m_uiBuilder; }
    bool HasNoPhysicalModelInstrument(const juce::String& presetId) override;

private:
    WriteHandler m_writeHandler;
    std::vector<UIEventWrite> m_writes;
    std::vector<UIEventWrite> m_commands;
    juce::UndoManager m_ownUndo;
    juce::UndoManager* m_undo = &m_ownUndo;
    Kelto::SampleItemEdits* m_sampleEditorListener = nullptr;
    Kelto::ZRKPresetChunkInterface* m_chunks = nullptr;
    Kelto::ZRKUIEventManager* m_uiEventManager = nullptr;
    MorvanePreset* m_currentPreset = nullptr;
    Kelto::ZRKPresetFilterManager* m_presetFilterManager = nullptr;
    JuceMorvaneLib::IPresetManager* m_presetManager = nullptr;
    Kelto::Song* m_song = nullptr;
    Kelto::ValueDisplayState* m_valueDisplayState = nullptr;
    Kelto::KeltoUIBuilder* m_uiBuilder = nullptr;
    std::function<bool(const juce::String&)> m_physicalModelCheck;
};

} // namespace Morvane::Testing
