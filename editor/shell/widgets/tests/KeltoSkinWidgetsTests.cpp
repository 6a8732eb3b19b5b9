// The product widgets as a skin places them, bound through the product's parameter
// controllers, driven with synthetic mouse events.

#include "editor/shell/widgets/ButtonMIDIAssignable.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"

#include "support/BubbleRecordingGui.h"
#include "support/ProductSkin.h"

#include "ui/testing/MouseDriver.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

namespace {

using Morvane::Kelto::ButtonMIDIAssignable;
using Morvane::Kelto::ParamId;
using Morvane::Kelto::SliderAutomatableAndMIDIAssinable;

// The skin is declared last because it is built from the resources and the GUI, so it is destroyed
// before them.
class KeltoSkinWidgetsTest : public ::testing::Test
{
protected:
    KeltoSkinWidgetsTest()
    {
        // Stored before a test calls Build, so the widgets start from these values; the slider,
        // for one, opens at 0.5.
        gui.SetStored(ParamId{39}, 0.5f);
        gui.SetStored(ParamId{3227}, 0.2f);
    }

    // A value the processor reports back, stored and told to the listeners at once.
    void Echo(int id, float value)
    {
        // The value is stored before listeners are told, so one that reads it back from the GUI
        // gets the new value. An echo does not count among the writes.
        gui.SetStored(ParamId{id}, value);
        gui.PostParameterValue(ParamId{id}, value, true);
    }

    // The writes of one id.
    int WritesOf(int id) const
    {
        // Counts since the last ClearWrites, or since the start if there was none.
        int count = 0;
        for (const auto& write : gui.Writes())
            count += write.id == id ? 1 : 0;
        return count;
    }

    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::BubbleRecordingGui gui;
    Morvane::Testing::ProductSkin skin { resources, gui };
};

// The first param, 39, is the main parameter and the second, 3227, its motion partner. The slider
// sits at the origin, so mouse positions in the root are also positions in the slider.
constexpr const char* kVolumeSkin = R"(<components x="0" y="0" w="300" h="200">
  <keltoslider title="Volume" x="0" y="0" w="40" h="40"><multiple_params param="39"/><multiple_params param="3227"/></keltoslider>
</components>)";

// The slider edits whichever of its two parameters was echoed last. After 3227 reports 0.25, an
// upward drag writes 3227 and leaves 39 alone; after 39 reports 0.75, a downward drag writes 39
// again.
TEST_F(KeltoSkinWidgetsTest, SliderFollowsTheEchoOfItsMotionPartnerUntilTheMainParameterChanges)
{
    ASSERT_TRUE(skin.Build(kVolumeSkin));
    auto* slider = skin.Widget<SliderAutomatableAndMIDIAssinable>("Volume");
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.5f);
    Morvane::Testing::MouseDriver mouse(skin.Root());

    // The kernel echoes an automation value of ParamId::MixerInstTrack1Volume2: shown, and the next drag edits it.
    Echo(3227, 0.25f);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.25f);
    mouse.Down({ 20, 30 });
    mouse.DragTo({ 20, 0 });
    mouse.Up({ 20, 0 });
    EXPECT_GT(gui.GetParameterValue(ParamId{3227}), 0.25f);
    EXPECT_GT(WritesOf(3227), 0);
    EXPECT_EQ(WritesOf(39), 0);

    // 39 changes: the slider is the volume's again.
    Echo(39, 0.75f);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.75f);
    // Drops the first drag's writes to 3227, which would otherwise spoil the zero count below.
    gui.ClearWrites();
    mouse.Down({ 20, 30 });
    mouse.DragTo({ 20, 40 });
    mouse.Up({ 20, 40 });
    EXPECT_LT(gui.GetParameterValue(ParamId{39}), 0.75f);
    EXPECT_EQ(WritesOf(3227), 0);
}

TEST_F(KeltoSkinWidgetsTest, CtrlClickOnTheSliderOpensTheCcBubbleOfTheMainParameterAndMovesNothing)
{
    ASSERT_TRUE(skin.Build(kVolumeSkin));
    auto* slider = skin.Widget<SliderAutomatableAndMIDIAssinable>("Volume");
    Morvane::Testing::MouseDriver mouse(skin.Root());
    const auto ctrl = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier;
    mouse.Down({ 20, 30 }, ctrl);
    // No modifier is passed here: the press with Ctrl decides for the whole gesture, so even this
    // long drag must not move the slider.
    mouse.DragTo({ 20, 0 });
    mouse.Up({ 20, 0 });
    ASSERT_EQ(gui.ccBubbles.size(), 1u);
    // The request must name 39 and not the partner 3227, and point to the slider as the component
    // the bubble belongs to.
    EXPECT_EQ(gui.ccBubbles[0], Morvane::Testing::BubbleRecordingGui::Request(39, slider));
    EXPECT_TRUE(gui.Writes().empty());
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.5f);
}

TEST_F(KeltoSkinWidgetsTest, ButtonTakesItsMacroAndTooltipNameAndItsCtrlPressOpensTheContextMenu)
{
    // Stored before the build: the macro "SelectedPanel" resolves to id 3123, so the button's
    // extra controller must read 0.625.
    gui.SetStored(ParamId{3123}, 0.625f);
    // Three buttons for three cases: one with a macro, one taking its tooltip name from the style,
    // and one whose own name "Solo" wins over the style's "Pad mute".
    ASSERT_TRUE(skin.Build(R"(<sharedcomponents><predefined-style title="Named" param-tooltip-name="Pad mute"/></sharedcomponents>
<components x="0" y="0" w="300" h="200">
  <keltobutton title="Mute" x="0" y="0" w="16" h="16" bg-color="FF00FF00" param="7" macro-param-id="SelectedPanel"/>
  <keltobutton title="Styled" x="20" y="0" w="16" h="16" bg-color="FF00FF00" param="8" predefined-style="Named"/>
  <keltobutton title="Own" x="40" y="0" w="16" h="16" bg-color="FF00FF00" param="9" predefined-style="Named"
               param-tooltip-name="Solo"/>
</components>)"));
    auto* mute = skin.Widget<ButtonMIDIAssignable>("Mute");
    ASSERT_NE(mute, nullptr);
    ASSERT_NE(mute->GetExtraParameterController(), nullptr);
    EXPECT_FLOAT_EQ(mute->GetExtraParameterController()->GetValue(), 0.625f);
    EXPECT_EQ(skin.Widget<ButtonMIDIAssignable>("Styled")->GetDisplayNameOverride(), "Pad mute");
    EXPECT_EQ(skin.Widget<ButtonMIDIAssignable>("Own")->GetDisplayNameOverride(), "Solo");
    // Without a macro-param-id there is no extra controller, so callers must expect null.
    EXPECT_EQ(skin.Widget<ButtonMIDIAssignable>("Styled")->GetExtraParameterController(), nullptr);

    Morvane::Testing::MouseDriver mouse(skin.Root());
    // The point is the middle of the 16x16 Mute button. With Ctrl held the click goes to the menu
    // alone, with no toggle and no write.
    mouse.Click({ 8, 8 }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    ASSERT_EQ(gui.contextMenus.size(), 1u);
    EXPECT_EQ(gui.contextMenus[0], Morvane::Testing::BubbleRecordingGui::Request(7, mute));
    EXPECT_TRUE(gui.Writes().empty());
    EXPECT_EQ(mute->GetButtonState(), 0);

    // A plain click toggles and writes the parameter.
    mouse.Click({ 8, 8 });
    EXPECT_EQ(mute->GetButtonState(), 1);
    EXPECT_FLOAT_EQ(gui.GetParameterValue(ParamId{7}), 1.0f);
    // Still the one menu from the Ctrl click, so the plain click opened none.
    EXPECT_EQ(gui.contextMenus.size(), 1u);
}

} // namespace
