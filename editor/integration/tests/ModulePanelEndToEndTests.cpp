// A module panel of the modular editor on the real processor (factory content installed): the
// panel of pad 1's first Envelope (slot 14, which opens the pad's two amplifiers) built over
// the editor's GUI interface and model; a drag up on its attack knob makes pad 1's rise
// longer in the next render, the drag back restores it. Module parameters take no undo entry.

#include "EditorOnProcessor.h"

#include "editor/instrument/graph/PresetGraph.h"
#include "editor/instrument/panels/ModulePanels.h"
#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "model/ParameterMaps.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

constexpr int kPadOneEnvelope = 14;

class ModulePanelEndToEnd : public EditorOnProcessorTest
{
protected:
    // Pad 1 hit at velocity 100: the RMS of the main pair over its first 35 ms (three blocks),
    // then the pad released and left to ring out.
    double PadOneOnset()
    {
        std::vector<float> onset;
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, kKitFirstNote, static_cast<juce::uint8>(100)), 0);
        for (int b = 0; b < 3; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            midi.clear();
            for (int i = 0; i < kKitBlock; ++i)
                onset.push_back(buffer.getSample(0, i) + buffer.getSample(1, i));
        }
        midi.addEvent(juce::MidiMessage::noteOff(1, kKitFirstNote), 0);
        for (int b = 0; b < 60; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            midi.clear();
        }
        return Morvane::Testing::Rms(onset);
    }

    // Drags the knob vertically by dy pixels (negative: up) in the editor.
    static void DragKnob(juce::Component& editor, juce::Component& knob, int dy)
    {
        Morvane::Testing::MouseDriver mouse(editor);
        const juce::Point<int> centre = editor.getLocalPoint(&knob, knob.getLocalBounds().getCentre());
        mouse.Down(centre);
        mouse.DragTo(centre + juce::Point<int>(0, dy / 2));
        mouse.DragTo(centre + juce::Point<int>(0, dy));
        mouse.Up(centre + juce::Point<int>(0, dy));
    }
};

TEST_F(ModulePanelEndToEnd, TheAttackKnobOfPadOnesEnvelopeLengthensItsRiseAndBack)
{
    ASSERT_EQ(GetPathSlotKind(kPadOneEnvelope), 6);
    const int attackId = GetModuleParameterId(kPadOneEnvelope, "attack");
    ASSERT_NE(attackId, -1);
    const double sharp = PadOneOnset();
    ASSERT_GT(sharp, 1e-4) << "pad 1 of the factory kit sounds";

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    ZRKPresetChunkManager* chunks = m_processor->GetChunkManager();
    PresetGraph graph(&editor, chunks, m_processor->GetUIEventManager());
    graph.setProgramNumber(1);
    graph.setConnections(chunks->GetConnectionManager(1));
    const int kind = GetPathSlotKind(kPadOneEnvelope);
    graph.addModule({"Envelope 1", kPadOneEnvelope, getModuleInputCount(kind), getModuleOutputCount(kind)}, 0.1, 0.1);
    std::unique_ptr<ModulePanel> panel = CreateModulePanel(&editor, graph.findModule(kPadOneEnvelope), graph, kind);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->IsBuilt());
    editor.addAndMakeVisible(*panel);
    juce::Component* knob = panel->GetBuiltComponent("attack");
    ASSERT_NE(knob, nullptr);

    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    const float start = m_processor->GetParameter(ParamId{attackId});
    DragKnob(editor, *knob, -60);
    const float raised = m_processor->GetParameter(ParamId{attackId});
    EXPECT_GT(raised, start);
    const double slow = PadOneOnset();
    EXPECT_LT(slow, 0.7 * sharp);

    DragKnob(editor, *knob, 60);
    EXPECT_NEAR(m_processor->GetParameter(ParamId{attackId}), start, 0.01f);
    const double restored = PadOneOnset();
    EXPECT_NEAR(restored, sharp, 0.15 * sharp);

    // The kernel settles the edits without an undo entry.
    RunUntil([] { return false; });
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore);
    editor.removeChildComponent(panel.get());
}

} // namespace
} // namespace Morvane::Kelto::Testing
