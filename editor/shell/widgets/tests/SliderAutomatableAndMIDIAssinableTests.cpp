// The two-parameter slider as a view builds it in code: which parameter it shows and edits,
// and the Ctrl-click that belongs to the CC bubble.

#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"

#include "support/BubbleRecordingGui.h"

#include "ui/testing/MouseDriver.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ValueControllers.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

namespace {

using Morvane::Kelto::SliderAutomatableAndMIDIAssinable;
using Morvane::Kelto::SliderStyle;

class CodeSliderTest : public ::testing::Test
{
protected:
    CodeSliderTest()
    {
        values.At(39).value = 0.5f;
        values.At(3227).value = 0.2f;
        slider = std::make_unique<SliderAutomatableAndMIDIAssinable>("Volume", SliderStyle {}, &values, Morvane::Kelto::ParamId{39},
                                                                     Morvane::Kelto::ParamId{3227}, &gui);
        slider->setBounds(0, 0, 40, 40);
        slider->setVisible(true);
    }

    // A vertical drag upwards on the knob from its middle.
    void DragUp(int pixels, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
    {
        Morvane::Testing::MouseDriver mouse(*slider);
        mouse.Down({ 20, 30 }, modifiers);
        mouse.DragTo({ 20, 30 - pixels });
        mouse.Up({ 20, 30 - pixels });
    }

    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::BubbleRecordingGui gui;
    Morvane::Testing::ValueControllerGenerator values;
    std::unique_ptr<SliderAutomatableAndMIDIAssinable> slider;
};

TEST_F(CodeSliderTest, ShowsAndEditsTheParameterThatChangedLastUntilTheOtherChanges)
{
    EXPECT_EQ(slider->GetParameterCount(), 2u);
    EXPECT_EQ(slider->GetParamIdAtIndex(0), 39);
    EXPECT_EQ(slider->GetParamIdAtIndex(1), 3227);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.5f);

    DragUp(50);
    EXPECT_GT(values.At(39).value, 0.5f);
    EXPECT_FLOAT_EQ(values.At(3227).value, 0.2f);

    // An automation value of the motion lane arrives: the slider shows it and drags edit it.
    values.At(3227).value = 0.3f;
    slider->UpdateFromParameter(Morvane::Kelto::ParamId{3227});
    EXPECT_EQ(slider->GetCurrentIndex(), 1);
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.3f);
    const float main = values.At(39).value;
    DragUp(50);
    EXPECT_GT(values.At(3227).value, 0.3f);
    EXPECT_FLOAT_EQ(values.At(39).value, main);

    // The main parameter changes: back to it. An id it is not bound to changes nothing.
    slider->UpdateFromParameter(Morvane::Kelto::ParamId{39});
    EXPECT_EQ(slider->GetCurrentIndex(), 0);
    slider->UpdateFromParameter(Morvane::Kelto::ParamId{40});
    EXPECT_EQ(slider->GetCurrentIndex(), 0);
    EXPECT_FLOAT_EQ(slider->GetPosition(), main);
}

TEST_F(CodeSliderTest, CtrlClickOpensTheCcBubbleOfTheMainParameterAndMovesNothing)
{
    slider->UpdateFromParameter(Morvane::Kelto::ParamId{3227});
    DragUp(80, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    ASSERT_EQ(gui.ccBubbles.size(), 1u);
    EXPECT_EQ(gui.ccBubbles[0].first, 39);
    EXPECT_EQ(gui.ccBubbles[0].second, slider.get());
    EXPECT_FLOAT_EQ(values.At(39).value, 0.5f);
    EXPECT_FLOAT_EQ(values.At(3227).value, 0.2f);
    EXPECT_FALSE(slider->IsContextClick()) << "the release ends the bubble's gesture";

    // The next plain drag is the slider's again.
    DragUp(50);
    EXPECT_GT(values.At(3227).value, 0.2f);
    EXPECT_EQ(gui.ccBubbles.size(), 1u);
}

} // namespace
