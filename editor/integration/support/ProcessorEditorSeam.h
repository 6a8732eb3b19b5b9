/*
 * Adapts a ZRKAudioProcessor to the interface the editor calls. Parameter, control and undo calls
 * pass straight through to the processor, which keeps their state. The editor's size is held here
 * instead, and the state word is a constant.
 */
#pragma once

// The real processor behind the editor's processor seam, for tests that run the editor on a
// ZRKAudioProcessor before the processor implements the seam itself: every operation forwards
// to the processor's own.

#include "editor/shell/core/EditorProcessorInterface.h"
#include "model/undo/ZRKUndoableAction.h"
#include "plugin/MorvaneAudioFilter.h"
#include "plugin/ZRKAudioProcessor.h"

namespace Morvane::Kelto::Testing {

class ProcessorEditorSeam : public EditorProcessorInterface
{
public:
    explicit ProcessorEditorSeam(ZRKAudioProcessor& processor) : m_processor(processor) {}

    juce::AudioProcessor& GetAudioProcessor() override { return m_processor; }
    bool IsUsable() const override { return m_processor.IsUsable(); }
    // Asked of the filter class, not of m_processor, so the count isn't tied to this one
    // processor.
    int GetLiveInstanceCount() const override { return MorvaneAudioFilter::GetLiveInstanceCount(); }

    float GetParameterValue(int id) override { return m_processor.GetParameter(id); }
    juce::String GetParameterName(int id) override { return m_processor.GetParameterDisplayName(id); }
    juce::String GetParameterValueText(int id, float value) override
    {
        return m_processor.GetParameterValueText(id, value);
    }
    // Formats the value read at this moment, so it matches GetParameterValueText called with
    // GetParameterValue's result.
    juce::String GetParameterText(int id) override
    {
        return m_processor.GetParameterValueText(id, m_processor.GetParameter(id));
    }

    int GetControllerLedMode() override { return m_processor.GetControllerLedMode(); }
    bool IsControlOn(int id) override { return m_processor.IsControlOn(id); }
    void SetControlState(int id, bool on) override { m_processor.SetControlOn(id, on); }
    void RefreshControlParameter(int pad, int type) override { m_processor.RefreshControlParameter(pad, type); }
    void RefreshControllerOutputs() override { m_processor.RefreshControllerOutputs(); }
    // The interface returns nothing, so the update's result is dropped here and the editor can't
    // learn it from this call.
    void StartControllerFirmwareUpdate() override { (void)m_processor.UpdateControllerFirmware(); }

    // Takes ownership from the caller and hands it on; nothing of the action stays in the seam.
    void PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) override
    {
        m_processor.PerformUndoableAction(std::move(action));
    }

    // Reads (0, 0) until SetEditorSize is first called; the size never reaches the processor and
    // is lost with the seam.
    juce::Point<int> GetEditorSize() const override { return m_editorSize; }
    void SetEditorSize(juce::Point<int> size) override { m_editorSize = size; }
    void EditorClosed() override { m_processor.OnEditorClosed(); }
    std::uint64_t GetEditorStateWord() const override { return 0; }

private:
    // Not owned: the processor must outlive the seam.
    ZRKAudioProcessor& m_processor;
    juce::Point<int> m_editorSize;
};

} // namespace Morvane::Kelto::Testing
