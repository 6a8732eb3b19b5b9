// A framework knob on a pad's volume, built by the test builder with the product's parameter
// controllers over the editor on the real processor (factory demo installed): dragged 125
// pixels up it writes the parameter's top with the controllers' flags and the pad sounds
// louder; once the kernel has settled the change, one undo through the editor's undo manager
// brings the value and the sound back.

#include "EditorOnProcessor.h"

#include "editor/shell/builder/KeltoParameterController.h"
#include "interface/ParameterIds.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace KnobEndToEndTests {

constexpr ParamId kVolume1 = ParamId::MixerInstTrack1Volume1;

using KnobEndToEnd = EditorOnProcessorTest;

TEST_F(KnobEndToEnd, AKnobDraggedUpRaisesPadOnesVolumeAndOneUndoBringsItBack)
{
    const float start = m_processor->GetParameter(kVolume1);
    ASSERT_LT(start, 0.9f);
    const double quiet = PadOneLevel();
    ASSERT_GT(quiet, 1e-4) << "pad 1 of the demo sounds";

    // The test editor on the processor, writing through its UI event manager and handing out
    // its undo manager, as the product editor does.
    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;

    // The knob, built by the test builder with the product's controllers over the editor.
    Morvane::Testing::StubMidiAssignmentManager assignments;
    KeltoParameterControllerGenerator controllers(editor);
    JuceMorvaneLib::DeclarativeUI::SmartComponent root("root");
    Morvane::Testing::TestSkinBuilder builder(&root, controllers, &assignments);
    builder.SetWriteUIState(false);
    const juce::File skin = GetTestRoot().getChildFile("knob.xml");
    ASSERT_TRUE(skin.replaceWithText(R"(<?xml version="1.0"?><rootnode>
        <components x="0" y="0" w="200" h="200"><knob title="Volume" x="84" y="150" w="32" h="32" param="39"/>
        </components></rootnode>)"));
    ASSERT_TRUE(builder.BuildUI(skin.getFullPathName().toStdString()));
    editor.addAndMakeVisible(root);
    auto* knob = dynamic_cast<JuceMorvaneLib::Slider*>(builder.GetComponent("Volume"));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetParameterController(kVolume1)->GetName(), "Volume 1");

    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    Morvane::Testing::MouseDriver mouse(editor);
    mouse.Down({ 100, 166 });
    mouse.DragTo({ 100, 41 });
    mouse.Up({ 100, 41 });

    // Flags 31: forwarded with both option bits.
    EXPECT_EQ(m_processor->GetParameter(kVolume1), 1.0f);
    ASSERT_FALSE(editor.Writes().empty());
    EXPECT_EQ(editor.Writes().back(), (Morvane::Testing::TestEditor::UIEventWrite { kVolume1, 1.0f, true, true, true }));
    EXPECT_EQ(knob->GetParameterController(kVolume1)->GetValue(), 1.0f);
    const double loud = PadOneLevel();
    EXPECT_GT(loud, 2.0 * quiet);

    // The kernel settles the change into one undo entry; undone through the editor's manager.
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(m_processor->GetParameter(kVolume1), start);
    for (int i = 0; i < 20; ++i)
        RenderSilentKitBlock(*m_processor);
    const double restored = PadOneLevel();
    // The value is exact; the render differs only by the voices' state between the two hits.
    EXPECT_NEAR(restored, quiet, 0.01 * quiet);
}

} // namespace KnobEndToEndTests
} // namespace Morvane::Kelto::Testing
