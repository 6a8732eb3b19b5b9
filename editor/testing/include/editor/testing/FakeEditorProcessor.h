#pragma once

// The processor seam over fakes, for editor tests without a processor: a parameter store with
// names and texts, settable controller answers, motion switches, an undo manager that performs
// the actions handed to it, and a record of the editor's calls.

#include "editor/shell/core/EditorProcessorInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Morvane::Testing {

class FakeEditorProcessor : public Kelto::EditorProcessorInterface
{
public:
    FakeEditorProcessor();
    ~FakeEditorProcessor() override;

    // --- what the fakes answer ---
    void SetStored(Kelto::ParamId id, float value) { m_values[id] = value; }
    void StoreParameterValue(Kelto::ParamId id, float value) override { SetStored(id, value); }
    void SetName(Kelto::ParamId id, const juce::String& name) { m_names[id] = name; }
    // The current value's text of the id.
    void SetText(Kelto::ParamId id, const juce::String& text) { m_texts[id] = text; }
    // The value text of the id is this prefix then the value (empty: no value mapping).
    void SetValueTextPrefix(Kelto::ParamId id, const juce::String& prefix) { m_valuePrefixes[id] = prefix; }
    void SetControllerLedMode(int mode) { m_ledMode = mode; }
    void SetUsable(bool usable) { m_usable = usable; }
    void SetLiveInstanceCount(int count) { m_liveInstances = count; }
    void SetMidiClockSelector(Kelto::MidiClockSelectorListener* selector) { m_clockSelector = selector; }

    juce::UndoManager& GetUndoManager() { return m_undo; }
    int EditorClosedCount() const { return m_closedCount; }
    const std::vector<std::pair<int, int>>& RefreshedControls() const { return m_refreshedControls; }
    int ControllerOutputRefreshCount() const { return m_outputRefreshes; }

    juce::AudioProcessor& GetAudioProcessor() override;
    bool IsUsable() const override { return m_usable; }
    int GetLiveInstanceCount() const override { return m_liveInstances; }

    float GetParameterValue(Kelto::ParamId id) override;
    juce::String GetParameterName(Kelto::ParamId id) override;
    juce::String GetParameterValueText(Kelto::ParamId id, float value) override;
    juce::String GetParameterText(Kelto::ParamId id) override;

    int GetControllerLedMode() override { return m_ledMode; }
    bool IsControlOn(Kelto::ParamId id) override { return m_controlsOn.contains(id); }
    void SetControlState(Kelto::ParamId id, bool on) override;
    void RefreshControlParameter(int pad, int type) override { m_refreshedControls.emplace_back(pad, type); }
    void RefreshControllerOutputs() override { ++m_outputRefreshes; }
    void StartControllerFirmwareUpdate() override {}
    Kelto::MidiClockSelectorListener* GetMidiClockSelector() override { return m_clockSelector; }

    // Performed on the fake's undo manager as one transaction named by the action.
    void PerformUndoableAction(std::unique_ptr<Kelto::ZRKUndoableAction> action) override;

    juce::Point<int> GetEditorSize() const override { return m_editorSize; }
    void SetEditorSize(juce::Point<int> size) override { m_editorSize = size; }
    void EditorClosed() override { ++m_closedCount; }
    std::uint64_t GetEditorStateWord() const override { return 0; }

private:
    class Processor;

    std::unique_ptr<Processor> m_processor;
    std::map<Kelto::ParamId, float> m_values;
    std::map<Kelto::ParamId, juce::String> m_names;
    std::map<Kelto::ParamId, juce::String> m_texts;
    std::map<Kelto::ParamId, juce::String> m_valuePrefixes;
    std::set<Kelto::ParamId> m_controlsOn;
    int m_ledMode = 3;
    Kelto::MidiClockSelectorListener* m_clockSelector = nullptr;
    bool m_usable = true;
    int m_liveInstances = 1;
    int m_closedCount = 0;
    int m_outputRefreshes = 0;
    std::vector<std::pair<int, int>> m_refreshedControls;
    juce::Point<int> m_editorSize;
    juce::UndoManager m_undo;
};

} // namespace Morvane::Testing
