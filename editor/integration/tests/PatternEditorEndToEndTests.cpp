// The pattern editor on the real processor (factory demo installed): a click on an empty step
// of track 0 stores a full-velocity trig in pattern A1, whose render then gains a hit there;
// one undo through the editor's undo manager renders the unedited pattern again.
// (Renders of the same pattern differ in their first samples with the kit's state left by the
// previous render, so they are compared by their hits and level.)

#include "EditorOnProcessor.h"
#include "PatternRender.h"

#include "editor/sequencer/pattern/SequencerView.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "events/ZRKAudioExporter.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace {

using PatternEditorEndToEnd = EditorOnProcessorTest;

TEST_F(PatternEditorEndToEnd, AClickedStepSoundsInTheRenderAndOneUndoTakesItBack)
{
    ZRKPatternRecallInfoReader& store = m_processor->GetChunkManager()->GetPatternInfoReader();
    const int length = store.GetPatternLength(0, 0);
    ASSERT_GE(length, 2);
    // A step of A1 on which no track plays, within the first 32.
    int step = -1;
    for (int s = 1; s < std::min(length, 32) && step < 0; ++s)
    {
        bool silent = true;
        for (int track = 0; track < kPatternTracks; ++track)
            silent = silent && store.GetStepByte0(0, 0, s, track) == 0;
        if (silent)
            step = s;
    }
    ASSERT_GE(step, 0) << "A1 has a silent step";

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    editor.setSize(900, 700);
    m_processor->GetUIEventManager()->SetParameter(ParamId::Bank, 0.0f, {});
    m_processor->GetUIEventManager()->SetParameter(ParamId::Pattern, 0.0f, {});
    m_processor->GetUIEventManager()->SetParameter(ParamId::CurrentSteps, 0.0f, {});
    m_processor->GetUIEventManager()->SetParameter(ParamId::PadVelocity, 1.0f, {});
    ZRKSequencerView view(editor, nullptr, &store, nullptr);
    view.setBounds(0, 0, 900, 670);
    editor.addAndMakeVisible(view);
    view.SetPreset(nullptr);

    const juce::File target = GetTestRoot().getChildFile("pattern-editor-A1.wav");
    const std::vector<float> before = RenderA1(*m_processor, target);
    ASSERT_FALSE(before.empty());
    const double stepFrames = static_cast<double>(before.size()) / length;
    const auto frame = static_cast<std::size_t>(step * stepFrames);

    juce::UndoManager* undo = editor.GetUndoManager();
    ASSERT_NE(undo, nullptr);
    const int entries = undo->getUndoDescriptions().size();
    Morvane::Testing::MouseDriver mouse(editor);
    ZRKTrackStepComp& row = view.GetTracksView().GetTrack(0).GetSteps();
    mouse.Click(row.getScreenPosition() - editor.getScreenPosition() + row.GetButton(step).getBounds().getCentre());
    EXPECT_EQ(store.GetStepByte0(0, 0, step, 0), 127);
    EXPECT_EQ(undo->getUndoDescriptions().size(), entries + 1);
    EXPECT_EQ(undo->getUndoDescription(), "Pattern Edit");

    const std::vector<float> edited = RenderA1(*m_processor, target);
    ASSERT_EQ(edited.size(), before.size());
    EXPECT_GT(Attack(edited, frame), 4.0 * Attack(before, frame) + 1e-7) << "a hit at step " << step;

    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(store.GetStepByte0(0, 0, step, 0), 0);
    const std::vector<float> undone = RenderA1(*m_processor, target);
    ASSERT_EQ(undone.size(), before.size());
    // The render of the unedited pattern again: no hit at the step, the same level overall
    // (renders start from a kit in whatever state the last one left it, so not to the sample).
    EXPECT_LT(Attack(undone, frame), 2.0 * Attack(before, frame) + 1e-7);
    EXPECT_NEAR(Morvane::Testing::Rms(undone), Morvane::Testing::Rms(before), 0.1 * Morvane::Testing::Rms(before));
    target.deleteFile();
}

} // namespace
} // namespace Morvane::Kelto::Testing
