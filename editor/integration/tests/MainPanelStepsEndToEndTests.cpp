// The main panel's step row on the real processor (factory demo installed): a click on an
// empty step of instrument 0 (Seq step mode, page 0) writes only the step press; the engine
// sets the step of the current pattern as an undoable pattern action, the render gains a hit
// there, and one undo renders the unedited pattern again. The KeltoLE edition's panel is made
// when the controller-GUI kind is 1.

#include "MainPanelOnProcessor.h"
#include "PatternRender.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/main/SequencerSection.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace {

using MainPanelStepsEndToEnd = MainPanelOnProcessorTest;

TEST_F(MainPanelStepsEndToEnd, AStepClickIsPressedByTheEngineHeardInTheRenderAndUndone)
{
    ZRKPatternRecallInfoReader& store = m_processor->GetChunkManager()->GetPatternInfoReader();
    const int length = store.GetPatternLength(0, 0);
    ASSERT_GE(length, 2);
    // A step of the first page of A1 on which no track plays, after the first: a render begins
    // with whatever the one before left ringing, which would blur a hit on step 1.
    int step = -1;
    for (int s = 1; s < std::min(length, 16) && step < 0; ++s)
    {
        bool silent = true;
        for (int track = 0; track < kPatternTracks; ++track)
            silent = silent && store.GetStepByte0(0, 0, s, track) == 0;
        if (silent)
            step = s;
    }
    ASSERT_GE(step, 0) << "A1 has a silent step on its first page";

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    for (const auto& [id, value] : std::vector<std::pair<int, float>> { { ParamId::ControllerGui, 0.0f },
                                                                         { ParamId::Bank, 0.0f },
                                                                         { ParamId::Pattern, 0.0f },
                                                                         { ParamId::CurrentSteps, 0.0f },
                                                                         { ParamId::SelectedInstrument, 0.0f },
                                                                         { ParamId::StepMode, 0.0f },
                                                                         { ParamId::PadMode, 0.0f } })
        m_processor->GetUIEventManager()->SetParameter(ParamId{id}, value, {});
    auto panel = CreateMainPanel(editor, nullptr, nullptr, &store, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    editor.setSize(panel->getWidth(), panel->getHeight());
    editor.addAndMakeVisible(*panel);
    panel->SetPreset(nullptr);
    ZRKSeqSectionStepComp* row = panel->GetStepComponent();
    ASSERT_NE(row, nullptr);

    const juce::File target = GetTestRoot().getChildFile("main-panel-A1.wav");
    const std::vector<float> before = RenderA1(*m_processor, target);
    ASSERT_FALSE(before.empty());
    const auto frame = static_cast<std::size_t>(step * static_cast<double>(before.size()) / length);

    juce::UndoManager* undo = editor.GetUndoManager();
    ASSERT_NE(undo, nullptr);
    const int entries = undo->getUndoDescriptions().size();
    Morvane::Testing::MouseDriver mouse(editor);
    auto& button = row->GetButton(step);
    mouse.Click(editor.getLocalArea(&button, button.getLocalBounds()).getCentre());
    ASSERT_TRUE(RunUntil([&] { return store.GetStepByte0(0, 0, step, 0) != 0; })) << "the engine set step " << step;
    EXPECT_EQ(store.GetStepByte0(0, 0, step, 0) != 0, true);
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entries; }));

    const std::vector<float> edited = RenderA1(*m_processor, target);
    ASSERT_EQ(edited.size(), before.size());
    EXPECT_GT(Attack(edited, frame), 4.0 * Attack(before, frame) + 1e-7) << "a hit at step " << step;

    ASSERT_TRUE(undo->undo());
    ASSERT_TRUE(RunUntil([&] { return store.GetStepByte0(0, 0, step, 0) == 0; }));
    const std::vector<float> undone = RenderA1(*m_processor, target);
    ASSERT_EQ(undone.size(), before.size());
    EXPECT_LT(Attack(undone, frame), 2.0 * Attack(before, frame) + 1e-7);
    EXPECT_NEAR(Morvane::Testing::Rms(undone), Morvane::Testing::Rms(before), 0.1 * Morvane::Testing::Rms(before));
    target.deleteFile();

    // The other edition's panel for kind 1.
    panel.reset();
    editor.SetParameterValue(ParamId::ControllerGui, 1.0f, TQGuiInterface::kUserEdit);
    ASSERT_EQ(editor.GetControllerGuiKind(), 1);
    const auto le = CreateMainPanel(editor, nullptr, nullptr, &store, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dynamic_cast<ZRKKeltoLEMainPanel*>(le.get()), nullptr);
    EXPECT_EQ(le->getBounds(), juce::Rectangle<int>(0, 0, 878, 636));
}

} // namespace
} // namespace Morvane::Kelto::Testing
