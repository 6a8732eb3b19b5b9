/*
 * Answers the editor's questions to its processor from maps and a set that tests fill, and
 * supplies a silent JUCE processor where a real object is required. Lookups do not add entries: an
 * id without one reads as 0 or as an empty string. Undoable actions are really performed, on the
 * fake's own undo manager, so a test can undo and redo them.
 */
#include "editor/testing/FakeEditorProcessor.h"

#include "model/undo/ZRKUndoableAction.h"

namespace Morvane::Testing {

// The juce::AudioProcessor an editor needs to exist: silent, no editor of its own.
class FakeEditorProcessor::Processor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "FakeEditorProcessor"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    // The buffer comes in holding the input, so it has to be cleared for the output to be silent.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

FakeEditorProcessor::FakeEditorProcessor() : m_processor(std::make_unique<Processor>()) {}

// Defaulted here and not in the header, where Processor is only declared: destroying the
// unique_ptr needs the complete type.
FakeEditorProcessor::~FakeEditorProcessor() = default;

juce::AudioProcessor& FakeEditorProcessor::GetAudioProcessor()
{
    return *m_processor;
}

float FakeEditorProcessor::GetParameterValue(Kelto::ParamId id)
{
    const auto found = m_values.find(id);
    return found != m_values.end() ? found->second : 0.0f;
}

juce::String FakeEditorProcessor::GetParameterName(Kelto::ParamId id)
{
    const auto found = m_names.find(id);
    return found != m_names.end() ? found->second : juce::String();
}

juce::String FakeEditorProcessor::GetParameterValueText(Kelto::ParamId id, float value)
{
    // With the prefix "Level " the value 0.5 gives "Level 0.5"; an id without a prefix gives an
    // empty text for every value.
    const auto found = m_valuePrefixes.find(id);
    return found != m_valuePrefixes.end() ? found->second + juce::String(value) : juce::String();
}

juce::String FakeEditorProcessor::GetParameterText(Kelto::ParamId id)
{
    const auto found = m_texts.find(id);
    return found != m_texts.end() ? found->second : juce::String();
}

void FakeEditorProcessor::SetControlState(Kelto::ParamId id, bool on)
{
    // Repeating a state is harmless: the set holds an id once, and erasing an absent one does
    // nothing.
    if (on)
        m_controlsOn.insert(id);
    else
        m_controlsOn.erase(id);
}

void FakeEditorProcessor::PerformUndoableAction(std::unique_ptr<Kelto::ZRKUndoableAction> action)
{
    if (action == nullptr)
        return;
    // A new transaction for each action lets one undo take back just that action; otherwise JUCE
    // would add it to the current transaction.
    m_undo.beginNewTransaction(action->GetDescription());
    // The undo manager takes ownership of the raw pointer, also when the action fails, so the
    // unique_ptr must let go of it.
    m_undo.perform(action.release());
}

} // namespace Morvane::Testing
