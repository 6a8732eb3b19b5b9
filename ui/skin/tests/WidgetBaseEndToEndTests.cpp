// A skin fragment made into widgets as the builder will make it, painted, hovered, resized and
// written to the state file.

#include "ui/skin/SignalConnector.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/testing/WidgetTree.h"

#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::AllPixelsNear;
using Morvane::Testing::BoundsOfColour;
using Morvane::Testing::BoundsOfPixels;
using Morvane::Testing::MouseDriver;
using Morvane::Testing::PaintComponent;

class WidgetBaseEndToEnd : public ::testing::Test
{
protected:
    // The images are on disk before the tree is built, so they can be found whenever a widget
    // loads them.
    WidgetBaseEndToEnd()
    {
        m_resources.WritePng("bitmap/pad.png", 8, 8, juce::Colours::red);
        m_resources.WritePng("bitmap/pad_hover.png", 8, 8, juce::Colours::orange);
        ResetMacros(m_context);
        m_root = Morvane::Testing::BuildTree(m_skin.Root(), m_context);
    }

    // Searches below direct children too, as "Led" sits three levels down. The result is
    // dereferenced unchecked, so the name must exist in the skin.
    SmartComponent& Child(const char* name) { return *m_root->GetChild(name, true); }

    // m_root is declared last and so destroyed first, while the context, the skin, the images and
    // JUCE still exist.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ParsedSkin m_skin { Morvane::Testing::kFixtureWidgetSkin };
    UIBuildContext m_context;
    std::unique_ptr<SmartComponent> m_root;
};

TEST_F(WidgetBaseEndToEnd, PaintedWhereTheAttributesSay)
{
    // Bounds are relative to Panel: Pad starts at 10 and is 40 wide, and offset-x adds 4, giving
    // 54.
    EXPECT_EQ(Child("Caption").getBounds(), juce::Rectangle<int>(54, 10, 60, 20)); // after Pad
    const juce::Image image = PaintComponent(*m_root);
    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(10, 50), juce::Colours::yellow); // the panel's 1-pixel border
    EXPECT_EQ(image.getPixelAt(11, 50), juce::Colours::blue);
    // Pad lies at (20, 20, 40, 40) in the root. The checked area leaves out a 1-pixel rim and ends
    // at y = 49, just above the led.
    EXPECT_TRUE(AllPixelsNear(image, { 21, 21, 38, 28 }, juce::Colours::red)); // the pad's image, stretched
    EXPECT_TRUE(AllPixelsNear(image, { 50, 50, 10, 10 }, juce::Colours::lime)); // its child
    // The caption's text, left-aligned and vertically centred in (64, 20, 60, 20).
    const juce::Rectangle<int> text = BoundsOfColour(image.getClippedImage({ 64, 20, 60, 20 }), juce::Colours::white, 60);
    // Coordinates count from the clipped area's corner, so the centre of its 20 rows is 10. An
    // empty rectangle would make the position checks below meaningless.
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LE(text.getX(), 3);
    EXPECT_NEAR(text.getCentreY(), 10, 2);
    // Hidden by its attribute.
    EXPECT_FALSE(Child("Popup").isVisible());
    // The middle of the popup's area, which would be magenta if it were shown.
    EXPECT_EQ(image.getPixelAt(170, 30), juce::Colours::black);
}

TEST_F(WidgetBaseEndToEnd, HoverImageOverThePadButNotOverItsChild)
{
    MouseDriver mouse(*m_root);
    mouse.MoveTo({ 25, 25 });
    EXPECT_EQ(PaintComponent(*m_root).getPixelAt(25, 25), juce::Colours::orange);
    // This point is inside Pad's bounds as well, yet being over the child must end Pad's hover.
    // The colour is still sampled at (25, 25), where the led doesn't cover the image.
    mouse.MoveTo({ 55, 55 }); // the led
    EXPECT_EQ(PaintComponent(*m_root).getPixelAt(25, 25), juce::Colours::red);
}

TEST_F(WidgetBaseEndToEnd, TwiceTheSizeRepaintsEveryChildAtTwiceItsPlace)
{
    const juce::Image before = PaintComponent(*m_root);
    // Taken before the resize, because the loop below tests points in the old coordinates.
    const juce::Rectangle<int> caption = Child("Caption").getScreenBounds(); // no peer: the root's coordinates
    m_root->setSize(400, 200);
    // The root grows from 200 x 100 to 400 x 200, so the bounds double even though they are
    // relative to the parent.
    EXPECT_EQ(Child("Pad").getBounds(), juce::Rectangle<int>(20, 20, 80, 80));
    EXPECT_EQ(Child("Caption").getBounds(), juce::Rectangle<int>(108, 20, 120, 40));
    const juce::Image after = PaintComponent(*m_root);
    int compared = 0;
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 3)
        {
            const juce::Colour was = before.getPixelAt(x, y);
            // Plain areas only: edges and text are drawn anew at the new size.
            if (caption.contains(x, y))
                continue;
            // Other colours, such as the yellow border, are left out of the comparison.
            if (was != juce::Colours::black && was != juce::Colours::blue && was != juce::Colours::red &&
                was != juce::Colours::lime)
                continue;
            // Both diagonal neighbours must match, which drops samples beside an edge. Points on
            // the image's rim drop out too, as JUCE returns a transparent colour outside the
            // image.
            if (before.getPixelAt(x + 1, y + 1) != was || before.getPixelAt(x - 1, y - 1) != was)
                continue;
            // For example (30, 30), red inside Pad, must be red again at (60, 60).
            EXPECT_EQ(after.getPixelAt(2 * x, 2 * y), was) << x << ", " << y;
            ++compared;
        }
    // The grid has 34 x 67 = 2278 points. This keeps the test from passing because nearly all of
    // them were skipped.
    EXPECT_GT(compared, 1000);
    // The caption's text is drawn in its new place.
    const juce::Rectangle<int> text =
        BoundsOfColour(after.getClippedImage({ 128, 40, 120, 40 }), juce::Colours::white, 60);
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(WidgetBaseEndToEnd, AClickOpensAConnectedPanelAndTheTreeIsWrittenAndDeleted)
{
    // The connector is a temporary that is gone after this statement, so the connection has to
    // work without it when the click comes.
    ASSERT_TRUE(SignalConnector(&Child("Pad"), &Child("Popup")).Connect("MouseDown", "OpenComponent"));
    MouseDriver mouse(*m_root);
    mouse.Click({ 25, 25 });
    EXPECT_TRUE(Child("Popup").isVisible());
    EXPECT_TRUE(AllPixelsNear(PaintComponent(*m_root), { 150, 10, 40, 40 }, juce::Colours::magenta));

    const std::filesystem::path state = m_resources.Outside() / "tmp" / "uistate.xml";
    ASSERT_TRUE(m_root->WriteStateToFile(state.string()));
    std::ifstream in(state);
    std::ostringstream text;
    text << in.rdbuf();
    // Siblings come by name, so Caption precedes Pad although the skin lists Pad first.
    EXPECT_EQ(text.str(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n"
                          "\t<smartcomponent name=\"RootWindow\">\n"
                          "\t\t<smartcomponent name=\"Panel\">\n"
                          "\t\t\t<smartcomponent name=\"Caption\"/>\n"
                          "\t\t\t<smartcomponent name=\"Pad\">\n"
                          "\t\t\t\t<smartcomponent name=\"Led\"/>\n"
                          "\t\t\t</smartcomponent>\n"
                          "\t\t</smartcomponent>\n"
                          "\t\t<smartcomponent name=\"Popup\"/>\n"
                          "\t</smartcomponent>\n</rootnode>\n\n");

    // The tree is deleted by hand below because this local would otherwise be destroyed before the
    // fixture's m_root, leaving the widgets with a dangling listener.
    Morvane::Testing::RecordingListener listener;
    for (const char* name : { "Panel", "Pad", "Led", "Caption", "Popup" })
        Child(name).AddListener(&listener);
    m_root.reset();
    // A parent reports before its children, and siblings go by name. The listener was added in
    // another order, so the list reflects the deletion itself. The root has no listener and isn't
    // in it.
    EXPECT_EQ(listener.Notices(), (std::vector<std::string> { "deleted Panel", "deleted Caption", "deleted Pad",
                                                              "deleted Led", "deleted Popup" }));
}

} // namespace
