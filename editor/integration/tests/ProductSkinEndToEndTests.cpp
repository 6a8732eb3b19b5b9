// The product's skin on the real processor (factory demo installed): a "keltoslider" on pad 1's
// volume and its motion lane (ParamId::MixerInstTrack1Volume1 and Volume2) built by KeltoUIBuilder, and a switch button on pad 1's
// mute (7) made in code, both over the test editor. A drag makes pad 1 louder and settles into
// an undo entry, a click on mute silences it once the kernel has it. The product builder writes
// no "uistate.xml".

#include "EditorOnProcessor.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"

#include "base/core/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Morvane::Kelto::Testing {
namespace ProductSkinEndToEndTests {

constexpr ParamId kVolume1 = ParamId::MixerInstTrack1Volume1;
constexpr ParamId kMute1 = ParamId::MixerInstTrack1Mute;

// The image starts transparent and is then filled whole with one colour, so the button's two given
// images are easy to tell apart.
juce::Image Plain(juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    image.clear(image.getBounds(), colour);
    return image;
}

using ProductSkinEndToEnd = EditorOnProcessorTest;

// The order of steps matters: the level is measured before the drag, after it, and again after the
// mute, and each check compares with a level measured earlier in the run.
TEST_F(ProductSkinEndToEnd, ASliderDragRaisesPadOneAndAMuteClickSilencesIt)
{
    // The volume must start clearly below 1.0, or the drag to the top would have nothing to raise.
    ASSERT_LT(m_processor->GetParameter(ParamId{kVolume1}), 0.9f);
    ASSERT_EQ(m_processor->GetParameter(ParamId{kMute1}), 0.0f);
    const double quiet = PadOneLevel();
    ASSERT_GT(quiet, 1e-4) << "pad 1 of the demo sounds";

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    const std::string resources = Resources::GetInstance()->GetResourcesFolderPath();
    ASSERT_FALSE(resources.empty());
    const std::filesystem::path uiState = std::filesystem::path(resources).parent_path() / "tmp" / "uistate.xml";
    // A file left by an earlier run would fail the checks below; removing one that does not exist
    // is no error.
    std::filesystem::remove(uiState);

    // Root is declared before the builder and the button and after the editor, so it outlives the
    // first two and is destroyed while the editor still exists. Adding it to the editor passes no
    // ownership.
    JuceMorvaneLib::DeclarativeUI::SmartComponent root("root");
    KeltoUIBuilder builder(editor, &root);
    const juce::File skin = GetTestRoot().getChildFile("product.xml");
    // The order of the multiple_params entries sets the index: 39 comes first and 3227 second,
    // which is what GetParamIdAtIndex(1) checks after the build.
    ASSERT_TRUE(skin.replaceWithText(R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="200" h="200">
        <keltoslider title="Volume" x="84" y="150" w="32" h="32"><multiple_params param="39"/><multiple_params param="3227"/>
        </keltoslider></components></rootnode>)"));
    ASSERT_TRUE(builder.BuildUI(skin.getFullPathName().toStdString()));
    EXPECT_FALSE(std::filesystem::exists(uiState));
    editor.addAndMakeVisible(root);
    auto* slider = dynamic_cast<SliderAutomatableAndMIDIAssinable*>(builder.GetComponent("Volume"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetParamIdAtIndex(1), 3227);

    TQSwitchButton mute(&editor, kMute1, { Plain(juce::Colours::grey), {}, {}, {}, Plain(juce::Colours::red), {}, {}, {} });
    root.addAndMakeVisible(mute);
    mute.setTopLeftPosition(10, 10);

    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    Morvane::Testing::MouseDriver mouse(editor);
    // The press lands on the slider's centre: 84 + 32 / 2 = 100 across and 150 + 32 / 2 = 166
    // down. The drag then goes up by 166 - 41 = 125 pixels, enough to reach the maximum from the
    // starting volume.
    mouse.Down({ 100, 166 });
    mouse.DragTo({ 100, 41 });
    mouse.Up({ 100, 41 });
    EXPECT_EQ(m_processor->GetParameter(ParamId{kVolume1}), 1.0f);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 1.0f);
    // The last write must be for the volume, not for the second parameter the slider carries.
    EXPECT_EQ(editor.Writes().back(), (Morvane::Testing::TestEditor::UIEventWrite { kVolume1, 1.0f, true, true, true }));
    const double loud = PadOneLevel();
    EXPECT_GT(loud, 2.0 * quiet);
    // The entry appears some time after the release, so the test waits for the count to grow
    // instead of reading it at once.
    EXPECT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));

    // The button's corner is at (10, 10), so this point is 10 pixels inside it on both axes.
    mouse.Click({ 20, 20 });
    EXPECT_EQ(m_processor->GetParameter(ParamId{kMute1}), 1.0f);
    EXPECT_TRUE(mute.getToggleState());
    // The kernel takes the mute with its next blocks.
    for (int i = 0; i < 20; ++i)
        RenderSilentKitBlock(*m_processor);
    EXPECT_LT(PadOneLevel(), 0.01 * loud) << "muted";
    // Checked again here, because the dragging and clicking must not write the file either.
    EXPECT_FALSE(std::filesystem::exists(uiState));
}

// The editor stores a value before the kernel hears of it: the undo entry still starts from
// the value the control held before the edit, for a single click and for a drag.
TEST_F(ProductSkinEndToEnd, OneUndoPutsBackWhatAMuteClickOrASliderDragChanged)
{
    // Kept for the exact comparison after the undo.
    const float volumeBefore = m_processor->GetParameter(ParamId{kVolume1});
    ASSERT_LT(volumeBefore, 0.9f);
    ASSERT_EQ(m_processor->GetParameter(ParamId{kMute1}), 0.0f);

    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    JuceMorvaneLib::DeclarativeUI::SmartComponent root("root");
    KeltoUIBuilder builder(editor, &root);
    const juce::File skin = GetTestRoot().getChildFile("product.xml");
    ASSERT_TRUE(skin.replaceWithText(R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="200" h="200">
        <keltoslider title="Volume" x="84" y="150" w="32" h="32"><multiple_params param="39"/><multiple_params param="3227"/>
        </keltoslider>
        </components></rootnode>)"));
    ASSERT_TRUE(builder.BuildUI(skin.getFullPathName().toStdString()));
    editor.addAndMakeVisible(root);
    auto* slider = dynamic_cast<SliderAutomatableAndMIDIAssinable*>(builder.GetComponent("Volume"));
    ASSERT_NE(slider, nullptr);
    TQSwitchButton mute(&editor, kMute1, { Plain(juce::Colours::grey), {}, {}, {}, Plain(juce::Colours::red), {}, {}, {} });
    root.addAndMakeVisible(mute);
    mute.setTopLeftPosition(10, 10);

    juce::UndoManager* undo = editor.GetUndoManager();
    Morvane::Testing::MouseDriver mouse(editor);
    const int entriesBefore = undo->getUndoDescriptions().size();
    mouse.Click({ 20, 20 });
    ASSERT_EQ(m_processor->GetParameter(ParamId{kMute1}), 1.0f);
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; })) << "the click made no entry";
    // The wait ends at the first new entry; this check also rejects a click that made two.
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(m_processor->GetParameter(ParamId{kMute1}), 0.0f);

    // Counted afresh: the undone click is no longer among the undo descriptions, so the earlier
    // count plus one would be the wrong base.
    const int entriesBeforeDrag = undo->getUndoDescriptions().size();
    mouse.Down({ 100, 166 });
    // The moves stop at y = 150, 130, 110, 90, 70 and 50, and the line after the loop adds 41.
    // These seven moves, each able to change the value, must still share one entry.
    for (int y = 150; y >= 41; y -= 20)
        mouse.DragTo({ 100, y });
    mouse.DragTo({ 100, 41 });
    mouse.Up({ 100, 41 });
    ASSERT_EQ(m_processor->GetParameter(ParamId{kVolume1}), 1.0f);
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBeforeDrag; }));
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBeforeDrag + 1) << "one drag, one entry";
    ASSERT_TRUE(undo->undo());
    // A start value taken from the middle of the drag would differ from this one.
    EXPECT_EQ(m_processor->GetParameter(ParamId{kVolume1}), volumeBefore);
    // The control must follow the undo too, not just the stored parameter.
    EXPECT_EQ(slider->GetPosition(), volumeBefore);
}

} // namespace ProductSkinEndToEndTests
} // namespace Morvane::Kelto::Testing
