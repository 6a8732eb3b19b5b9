// The assigned-parameter knob: which parameters its sixteen sliders stand for, which one shows,
// and the tooltip listing when a skin builder makes them.

#include "editor/shell/widgets/ZRKAssignedParameterKnob.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/Tooltip.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ValueControllers.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

constexpr const char* kStrip = "Resources/GUI/Images/Test/Strip.png";

class AssignedParameterKnobTest : public ::testing::Test
{
protected:
    // With the frame count of 10 that Make passes, the 400-pixel height divides into frames of 40
    // by 40. The file has to exist before a knob is built from its path.
    AssignedParameterKnobTest() { m_resources.WritePng(kStrip, 40, 400, juce::Colours::orange); }

    std::unique_ptr<ZRKAssignedParameterKnob> Make(int shown, int slot,
                                                   JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder)
    {
        return std::make_unique<ZRKAssignedParameterKnob>(&m_gui, nullptr, nullptr, shown, slot, builder, kStrip, 10);
    }

    // Collects every visible slider, so a test also fails when a second one is left showing.
    // isVisible reads the component's own flag, so the knob needs no parent or window.
    std::vector<int> Visible(const ZRKAssignedParameterKnob& knob) const
    {
        std::vector<int> shown;
        for (int i = 0; i < ZRKAssignedParameterKnob::kInstruments; ++i)
            if (knob.GetSlider(i).isVisible())
                shown.push_back(i);
        return shown;
    }

    // Members are destroyed in reverse order, so the GUI and the controllers go before the skin
    // singletons and the image folder. The knobs are locals of the tests and go before all of
    // them.
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::FakeGuiInterface m_gui;
    Morvane::Testing::ValueControllerGenerator m_values;
};

TEST_F(AssignedParameterKnobTest, EachSlotsSlidersStandForItsParameterAndMotionLaneOfEveryInstrument)
{
    struct Case
    {
        int slot;
        int firstParameter;
        int firstMotion;
    };
    // Motion ids rise by 16 per slot throughout: 3291 + 3 * 16 = 3339. Parameter ids do so only
    // within slots 0 to 2 and 3 to 5, with a jump from 175 to 287 between them. Slot 3 with
    // instrument 15 therefore expects 302 and 3354.
    for (const Case c : { Case { 0, 143, 3291 }, Case { 2, 175, 3323 }, Case { 3, 287, 3339 }, Case { 5, 319, 3371 } })
    {
        SCOPED_TRACE(c.slot);
        auto knob = Make(0, c.slot, &m_values);
        for (int i = 0; i < ZRKAssignedParameterKnob::kInstruments; ++i)
        {
            const auto& slider = knob->GetSlider(i);
            EXPECT_EQ(slider.getName(), "SubZRKAssignedParameterKnob" + juce::String(i));
            EXPECT_EQ(slider.GetParamIdAtIndex(0), c.firstParameter + i);
            EXPECT_EQ(slider.GetParamIdAtIndex(1), c.firstMotion + i);
        }
    }
}

TEST_F(AssignedParameterKnobTest, ShowsOneInstrumentsSliderAndIgnoresIndicesOfNoInstrument)
{
    auto knob = Make(4, 1, &m_values);
    EXPECT_EQ(knob->getName(), "ZRKAssignedParameterKnob");
    // Sized as one frame of the strip; every slider covers it.
    EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(0, 0, 40, 40));
    knob->setBounds(10, 10, 60, 50);
    // Slider 9 is hidden at this point, which shows that resizing reaches the sliders that are not
    // on display too.
    EXPECT_EQ(knob->GetSlider(9).getBounds(), juce::Rectangle<int>(0, 0, 60, 50));
    EXPECT_EQ(Visible(*knob), std::vector<int> { 4 });

    knob->ShowKnob(15);
    EXPECT_EQ(Visible(*knob), std::vector<int> { 15 });
    // 16 is the first index past the last instrument. Each of these must leave both the visible
    // slider and the reported instrument at 15.
    for (const int wrong : { 16, -1, 255 })
    {
        knob->ShowKnob(wrong);
        EXPECT_EQ(Visible(*knob), std::vector<int> { 15 });
        EXPECT_EQ(knob->GetShownInstrument(), 15);
    }
}

TEST_F(AssignedParameterKnobTest, ASkinBuildersParameterTooltipsListEverySlider)
{
    // Declared in this order so that the knob is destroyed first, then the builder, then the root
    // it points to.
    JuceMorvaneLib::DeclarativeUI::SmartComponent root("Root");
    KeltoUIBuilder builder(m_gui, &root);
    auto knob = Make(0, 4, &builder);
    auto* tooltips = builder.GetParamTooltipManager();
    ASSERT_NE(tooltips, nullptr);
    // All sixteen sliders are registered while the knob is built, not just the one shown.
    EXPECT_EQ(tooltips->GetRegisteredCount(), 16u);
    EXPECT_TRUE(tooltips->IsRegistered(&knob->GetSlider(7)));
    // The builder's controllers: a drag of the shown knob reaches the stored parameter.
    m_gui.SetStored(Morvane::Kelto::ParamId{303}, 0.25f);
    // 303 is slot 4's parameter for instrument 0, 287 + 16. The slider is told to refresh directly
    // and fetches the stored 0.25 itself.
    knob->GetSlider(0).UpdateFromParameter(ParamId{303});
    EXPECT_FLOAT_EQ(knob->GetSlider(0).GetPosition(), 0.25f);
}

} // namespace
} // namespace Morvane::Kelto
