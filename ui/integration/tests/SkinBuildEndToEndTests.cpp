// A whole view built by the test builder from the fixture skin, its parameter controllers over
// the model's parameter store: painted, its meter following writes of two views, and a click
// opening a hidden panel through the skin's "connect".

#include "ui/skin/CpuMeter.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "model/ZRKParameterHandler.h"

#include "base/core/Exception.h"

#include "ParameterStoreControllers.h"
#include "SkinFixtures.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::AllPixelsNear;
using Morvane::Testing::PaintComponent;

class SkinBuildEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    SkinBuildEndToEnd() { m_resources.Write("skins/sub.xml", Morvane::Testing::kFixtureBuilderSubFile); }
};

TEST_F(SkinBuildEndToEnd, ViewBuiltFromTheSkinShowsAndFollowsTheParameterStore)
{
    Morvane::Testing::TestSkinBuilder builder(&m_root, m_controllers, &m_midi);
    builder.SetWriteUIState(false);
    const auto path = m_resources.Write("main.xml", Morvane::Testing::kFixtureBuilderSkin);
    ASSERT_TRUE(builder.BuildUI(path.string()));

    // Constants, skin, shared objects, the sub-file's container and its named widget.
    EXPECT_EQ(builder.GetContext().currentSkin, "dark");
    ASSERT_NE(builder.GetParamTooltipManager(), nullptr);
    EXPECT_NE(builder.GetComponent("Sub"), nullptr);
    ASSERT_NE(builder.GetComponent("Inner_Led"), nullptr);
    EXPECT_EQ(builder.GetComponent("Inner_Led")->getParentComponent(), builder.GetComponent("Sub"));

    // The 16 pads at their places in the style's colour, on the root's black.
    const juce::Image image = PaintComponent(m_root);
    for (int pad = 0; pad < 16; ++pad)
    {
        auto* widget = builder.GetComponent("Pad_" + std::to_string(pad));
        ASSERT_NE(widget, nullptr) << pad;
        EXPECT_EQ(widget->getBounds(), juce::Rectangle<int>(pad * 25, 0, 20, 20)) << pad;
        EXPECT_TRUE(AllPixelsNear(image, { pad * 25, 0, 20, 20 }, juce::Colour(0xff2040c0))) << pad;
        if (pad < 15)
            EXPECT_TRUE(AllPixelsNear(image, { pad * 25 + 20, 0, 5, 20 }, juce::Colour(0xff000000))) << pad;
    }
    EXPECT_TRUE(AllPixelsNear(image, { 4, 164, 10, 10 }, juce::Colour(0xff00ff00)));
    EXPECT_FALSE(builder.GetComponent("Panel")->isVisible());

    // The meter follows its own writes and those of another view, through the store.
    auto* meter = dynamic_cast<CpuMeter*>(builder.GetComponent("Cpu"));
    ASSERT_NE(meter, nullptr);
    meter->GetParameterController(ParamId{0})->SetValue(0.5, true);
    EXPECT_EQ(m_handler.GetParameter(ParamId{0}), 0.5f);
    EXPECT_EQ(meter->GetLoad(), 50);
    auto* knob = dynamic_cast<IViewControlled*>(builder.GetComponent("Knob"));
    ASSERT_NE(knob, nullptr);
    knob->GetParameterController(ParamId{0})->SetValue(0.75, true);
    EXPECT_EQ(m_handler.GetParameter(ParamId{0}), 0.75f);
    EXPECT_EQ(meter->GetLoad(), 75);
    EXPECT_FALSE(AllPixelsNear(PaintComponent(*meter), { 32, 10, 10, 14 }, juce::Colour(0xff000000), 8));

    // "Pad_3" pressed: its "MouseDown" opens the hidden panel.
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Click({ 3 * 25 + 10, 10 });
    EXPECT_TRUE(builder.GetComponent("Panel")->isVisible());
    EXPECT_TRUE(AllPixelsNear(PaintComponent(m_root), { 0, 100, 100, 50 }, juce::Colour(0xffc02020)));
}

TEST_F(SkinBuildEndToEnd, BuilderAndRootGoInEitherOrderAfterAFailedBuild)
{
    const auto path = m_resources.Write(
        "bad.xml", std::string(R"(<rootnode><sharedcomponents><param_tooltip/><text_tooltip/></sharedcomponents>
<components x="0" y="0" w="400" h="200"><label title="A" x="0" y="0" w="10" h="10" tooltip="t"/>
<cpumeter title="Cpu" param="0" x="0" y="20" w="60" h="30"/><label title="A" x="0" y="0" w="10" h="10"/></components></rootnode>)"));
    for (const bool rootFirst : { true, false })
    {
        auto root = std::make_unique<SmartComponent>("Root");
        auto builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(root.get(), m_controllers, &m_midi);
        builder->SetWriteUIState(false);
        EXPECT_THROW((void)builder->BuildUI(path.string()), Morvane::CException);
        if (rootFirst)
            root.reset();
        builder.reset();
        root.reset();
    }
}

} // namespace
