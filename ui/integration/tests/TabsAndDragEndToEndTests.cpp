// A fixture skin over the model's parameter store: a row of sixteen track mute buttons
// (parameters 7-22) set with one click-and-drag gesture, and a resizable tabbed group whose
// base panel takes the height of the page shown.

#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ClickAndDragSelector.h"
#include "ui/widgets/ResizableTabbedGroup.h"

#include "model/ZRKParameterHandler.h"

#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// Generates the skin text, writes it and the two button images through the fixture, has a test
// builder create the views under m_root, then works them with simulated mouse events. Results are
// read on two sides: parameter values from m_handler and pixels from painting m_root. The checks
// run in sequence on one set of views, so each step starts from the state the previous one left.
constexpr int kFirstMute = 7;
constexpr int kMutes = 16;
// The buttons touch without gaps: 16 * 20 = 320, the width of the Mutes label. The skin text
// repeats 20 and 320 as literals, so a new size has to be entered there too.
constexpr int kSide = 20;
constexpr juce::uint32 kOnColour = 0xffe02020;
constexpr juce::uint32 kOffColour = 0xff303030;

// The mutes (images "bitmap/muteOn.png" and "bitmap/muteOff.png") are listed to the selector
// through an array over their names.
std::string FixtureSkin()
{
    std::string mutes;
    // Yields Mute_7 at x 0 up to Mute_22 at x 300. The selector's TRACK range, 7 to 22, is a
    // literal in the skin below and has to change together with kFirstMute and kMutes.
    for (int i = 0; i < kMutes; ++i)
        mutes += "<buttoncontrolled title=\"Mute_" + std::to_string(kFirstMute + i) + "\" x=\"" +
                 std::to_string(i * kSide) + "\" y=\"0\" w=\"20\" h=\"20\" img-path=\"bitmap/mute\" no-hover-img=\"1\" "
                 "param=\"" + std::to_string(kFirstMute + i) + "\" istrigonmousedown=\"1\"/>";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <constants><string name="TRACK" value="7"/></constants>
  <components title="Editor" x="0" y="0" w="400" h="200">
    <label title="Mutes" x="0" y="0" w="320" h="20">)" +
           mutes + R"(</label>
    <test-button title="Tab1" x="0" y="30" w="40" h="20"/><test-button title="Tab2" x="50" y="30" w="40" h="20"/>
    <label title="Panel" x="0" y="60" w="200" h="140" bg-color="ff101010">
      <label title="Page1" x="0" y="10" w="200" h="50" is-resizing="0" bg-color="ff20c020"/>
      <label title="Page2" x="0" y="10" w="200" h="110" is-resizing="0" bg-color="ff2020c0"/>
    </label>
  </components>
  <actions>
    <click_and_drag_selector title="PaintMutes" parent-name="Mutes">
      <replace src="TRACK" from="7" to="22"/><children component="Mute_TRACK"/>
    </click_and_drag_selector>
    <resizable_tabbed_group title="Pages" base-component="Panel" base-h="10 + 10" resize-flags="2">
      <controller control="Tab1" component="Page1"/><controller control="Tab2" component="Page2"/>
      <default idx="0"/>
    </resizable_tabbed_group>
  </actions>
</rootnode>)";
}

class TabsAndDragEndToEnd : public Morvane::Testing::StoreViewFixture
{
};

TEST_F(TabsAndDragEndToEnd, OneDragSetsTheMutesAndATabFitsThePanel)
{
    m_resources.WritePng("bitmap/muteOn.png", kSide, kSide, juce::Colour(kOnColour));
    m_resources.WritePng("bitmap/muteOff.png", kSide, kSide, juce::Colour(kOffColour));
    Morvane::Testing::TestSkinBuilder builder(&m_root, m_controllers, &m_midi);
    builder.SetWriteUIState(false);
    ASSERT_TRUE(builder.BuildUI(m_resources.Write("main.xml", FixtureSkin()).string()));
    // The cast gives null for a missing action as well as for one of another type, and the ASSERT
    // stops the test before the pointer is used.
    auto* selector = dynamic_cast<ClickAndDragSelector*>(builder.GetAction("PaintMutes"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->GetMemberCount(), static_cast<std::size_t>(kMutes));
    const auto* panel = builder.GetComponent("Panel");
    // The skin declares the panel 140 high. The default page is 50 high and base-h adds 10 + 10,
    // which makes 70.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 60, 200, 70)) << "fitted to the first page";

    // Starting from 0 everywhere means that a 1 found after the drag was written by the gesture.
    for (int id = kFirstMute; id < kFirstMute + kMutes; ++id)
        ASSERT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{id}), 0.0f) << id;
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Down({ 10, 10 });
    // One move per button, to its centre: x 30, 50 and so on up to 310, with the press at x 10
    // covering the first.
    for (int i = 1; i < kMutes; ++i)
        mouse.DragTo({ i * kSide + 10, 10 });
    mouse.Up({ (kMutes - 1) * kSide + 10, 10 });
    const juce::Image image = Morvane::Testing::PaintComponent(m_root);
    for (int i = 0; i < kMutes; ++i)
    {
        EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{kFirstMute + i}), 1.0f) << kFirstMute + i;
        // The area is inset by 2 pixels on each side, leaving 16 x 16, so the button's edges do
        // not count.
        EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { i * kSide + 2, 2, kSide - 4, kSide - 4 }, juce::Colour(kOnColour)))
            << "mute " << i << " paints On";
    }

    // The store set back for one track paints it Off again.
    m_controllers.Write(kFirstMute + 3, 0.0f);
    // Index 3 is parameter 10, whose button starts at x 60.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(m_root), { 3 * kSide + 2, 2, kSide - 4, kSide - 4 },
                                                juce::Colour(kOffColour)));

    // A click on the second tab shows its page and fits the panel to it.
    mouse.Click({ 60, 40 });
    EXPECT_TRUE(builder.GetComponent("Page2")->isVisible());
    EXPECT_FALSE(builder.GetComponent("Page1")->isVisible());
    // The second page is 110 high, so the panel becomes 10 + 10 + 110 = 130.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 60, 200, 130));
    // Page2 lies at y 10 inside a panel at y 60, hence y 70 in the root.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(Morvane::Testing::PaintComponent(m_root), { 0, 70, 200, 110 },
                                                juce::Colour(0xff2020c0)));
}

} // namespace
