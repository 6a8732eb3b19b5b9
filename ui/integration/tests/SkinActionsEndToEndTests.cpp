// A view with every action kind built by the test builder over the model's parameter store: a
// tab button switching pages and re-stacking a layout, an animated row following the
// "show-animation" preference, two linked parameters and a function generator writing the
// store.

#include "ui/skin/Animation.h"
#include "ui/skin/FunctionGenerator.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/widgets/Button.h"

#include "model/ZRKParameterHandler.h"

#include "SkinFixtures.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

class SkinActionsEndToEnd : public Morvane::Testing::StoreViewFixture
{
};

TEST_F(SkinActionsEndToEnd, TabsLayoutLinkGeneratorAndPreferencesWorkTogether)
{
    Morvane::Testing::TestSkinBuilder builder(&m_root, m_controllers, &m_midi);
    builder.SetWriteUIState(false);
    ASSERT_TRUE(builder.BuildUI(m_resources.Write("main.xml", Morvane::Testing::kFixtureActionsSkin).string()));
    const auto widget = [&](const char* name) { return dynamic_cast<SmartComponent*>(builder.GetComponent(name)); };
    const auto ys = [&] {
        return std::vector<int> { widget("Row1")->getY(), widget("Row2")->getY(), widget("Row3")->getY() };
    };
    EXPECT_EQ(ys(), (std::vector<int> { 0, 20, 50 }));
    EXPECT_EQ(widget("Stack")->getHeight(), 90);
    EXPECT_TRUE(widget("Page1")->isVisible());
    EXPECT_FALSE(widget("Page2")->isVisible());

    // With the preference at 0 the animated row hides at once; the layout waits for the tabs.
    widget("Row2")->setVisible(true); // the first request after the build passes
    m_controllers.Write(41, 0.0f);
    EXPECT_FALSE(dynamic_cast<Animation*>(builder.GetAction("FadeRow2"))->IsEnabled());
    widget("Row2")->setVisible(false);
    EXPECT_FALSE(widget("Row2")->isVisible());
    EXPECT_EQ(ys(), (std::vector<int> { 0, 20, 50 }));

    // A click on the second tab shows page 2, hides page 1 and re-stacks the rows.
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Click({ 60, 10 });
    EXPECT_EQ(dynamic_cast<Button*>(builder.GetComponent("Tab2"))->GetButtonState(), 1);
    EXPECT_EQ(dynamic_cast<Button*>(builder.GetComponent("Tab1"))->GetButtonState(), 0);
    EXPECT_TRUE(widget("Page2")->isVisible());
    EXPECT_FALSE(widget("Page1")->isVisible());
    const juce::Image image = Morvane::Testing::PaintComponent(m_root);
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { 0, 30, 100, 60 }, juce::Colour(0xff2020c0)));
    EXPECT_EQ(ys(), (std::vector<int> { 0, 20, 20 }));
    EXPECT_EQ(widget("Stack")->getHeight(), 60);

    // A write to 39 through a view reaches 40 in the store.
    auto* knob = dynamic_cast<Morvane::Testing::RecordingView*>(builder.GetComponent("Knob"));
    ASSERT_NE(knob, nullptr);
    knob->SetValueOf(ParamId{39}, 0.25, true);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{39}), 0.25f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(ParamId{40}), 0.25f);

    // Two ticks of the square generator write 1, then 0, into parameter 0.
    auto* generator = dynamic_cast<FunctionGenerator*>(builder.GetAction("Lfo"));
    ASSERT_NE(generator, nullptr);
    generator->Tick();
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{0}), 1.0f);
    generator->Tick();
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{0}), 0.0f);
}

} // namespace
