// The about overlay: its info text, the credits' scroll and pulse, and how a click closes it.

#include "editor/shell/panels/ZRKAboutPanel.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/ImageFixtures.h"
#include "testing/AllocationWatch.h"
#include "ui/widgets/AboutPanel.h"
#include "ui/skin/Colour.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/MouseDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <iostream>
#include <regex>

namespace {

using Morvane::Kelto::ZRKAboutPanel;
using ::testing::HasSubstr;
using ::testing::Not;

// The registration list and the registry behind it are static state shared by the whole test
// process. The fixture therefore sets them up before a test body builds its panel and clears them
// once that panel is gone.
class AboutPanelTest : public ::testing::Test
{
protected:
    // The product's pictures: the background is the skin's image 17.
    AboutPanelTest()
    {
        Morvane::JuceMorvaneLib::EmbeddedResources::SetRegistrationList(Morvane::JuceMorvaneLib::ProductEmbeddedResources());
        // Drops a registry that an earlier test may have left, so that lookups in this test start
        // from the list just set.
        Morvane::JuceMorvaneLib::EmbeddedResources::Destroy();
    }
    ~AboutPanelTest() override
    {
        Morvane::JuceMorvaneLib::EmbeddedResources::Destroy();
        Morvane::JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
    }

    Morvane::Testing::FakeGuiInterface gui;
};

TEST_F(AboutPanelTest, TheInfoTextNamesVersionBuildRevisionAndTheControllerOnlyWhenOneIsConnected)
{
    ZRKAboutPanel panel(gui);
    const std::string revision = Morvane::JuceMorvaneLib::DeclarativeUI::AboutPanel::GetBuildIdentifier();
    // The controller line is an optional group, so one pattern fits the text with and without it.
    // The day may start with a space because the compiler's __DATE__ pads single digits that way.
    const std::regex shape("Kelto 2\\.0\\.0\nBuild [0-9]+ \\(rev: " + revision +
                           "\\) 64 bit(\nController Version: [0-9.]+)?\nBuild date: [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} "
                           "[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(panel.GetInfoText().toStdString(), shape)) << panel.GetInfoText();

    // The ids 3850 to 3853 hold the four version parts as floats. The 200 checks that a part above
    // 127 is not printed as a negative number.
    const float version[] = { 1.0f, 2.0f, 3.0f, 200.0f };
    for (int i = 0; i < 4; ++i)
        gui.SetStored(Morvane::Kelto::ParamId{3850 + i}, version[i]);
    // Only models 1 and 3 count as connected. The panel was built before these values were stored,
    // so GetInfoText has to read the parameters on each call.
    for (int model = 0; model <= 4; ++model)
    {
        gui.SetStored(Morvane::Kelto::ParamId{3849}, float(model));
        const std::string text = panel.GetInfoText().toStdString();
        if (model == 1 || model == 3)
            EXPECT_THAT(text, HasSubstr(" 64 bit\nController Version: 1.2.3.200\nBuild date: ")) << model;
        else
            EXPECT_THAT(text, Not(HasSubstr("Controller"))) << model;
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
    }
    // Each part keeps its low eight bits.
    gui.SetStored(Morvane::Kelto::ParamId{3849}, 1.0f);
    // 257.9 is cut to 257, which is 0x101, and its low eight bits leave 1.
    gui.SetStored(Morvane::Kelto::ParamId{3853}, 257.9f);
    EXPECT_THAT(panel.GetInfoText().toStdString(), HasSubstr("Controller Version: 1.2.3.1\n"));
}

TEST_F(AboutPanelTest, TheCreditsScrollAPixelATickAndThePulseRestartsEveryFortyTicks)
{
    ZRKAboutPanel panel(gui);
    // Nothing has called setSize yet, so the panel must have sized itself.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 600, 400)) << "the background's size";
    auto& credits = panel.GetCredits();
    EXPECT_EQ(credits.getBounds(), juce::Rectangle<int>(100, 130, 340, 140));
    ASSERT_TRUE(credits.GetTextImage().isValid());
    const int length = credits.GetScrollLength();
    // The 140 is the height of the credits' box and 70 is half of it. A scroll length of 200 would
    // need an image 270 pixels high.
    EXPECT_EQ(credits.GetTextImage().getHeight(), 140 + (length - 70));
    ASSERT_GT(length, 70);

    panel.setVisible(true);
    // JUCE delivers timer callbacks through the message loop, which this test never runs. The
    // calls by hand below are thus the only ticks, and the offsets can be exact.
    EXPECT_TRUE(credits.isTimerRunning());
    for (int tick = 1; tick < length; ++tick)
    {
        credits.timerCallback();
        ASSERT_EQ(credits.GetScrollOffset(), tick);
        if (tick % 40 == 0)
            EXPECT_FLOAT_EQ(credits.GetPulse(), 1.0f) << tick;
    }
    // The loop ended at offset length - 1. One more tick wraps to 0, so the offset never equals
    // the length.
    credits.timerCallback();
    EXPECT_EQ(credits.GetScrollOffset(), 0);

    // Shown again, it starts from the top.
    credits.timerCallback();
    panel.setVisible(false);
    EXPECT_FALSE(credits.isTimerRunning());
    panel.setVisible(true);
    // The offset was 1 when the panel was hidden, so 0 here proves a reset and not just a pause.
    EXPECT_EQ(credits.GetScrollOffset(), 0);

    // No room for a layout: nothing to scroll, nothing divided by zero.
    credits.setSize(0, 0);
    EXPECT_EQ(credits.GetScrollLength(), 0);
    credits.timerCallback();
    EXPECT_EQ(credits.GetScrollOffset(), 0);
}

TEST_F(AboutPanelTest, AClickOnThePanelOrItsCreditsHidesItAndStopsTheScroll)
{
    for (bool onCredits : { false, true })
    {
        // A click leaves the panel hidden, so each pass builds a new one.
        ZRKAboutPanel panel(gui);
        panel.setSize(600, 400);
        panel.setVisible(true);
        Morvane::Testing::MouseDriver mouse(panel);
        // The point (150, 200) lies inside the credits' box, which spans x 100 to 440 and y 130 to
        // 270. The point (20, 20) hits the panel itself.
        mouse.Click(onCredits ? juce::Point<int>(150, 200) : juce::Point<int>(20, 20));
        EXPECT_FALSE(panel.isVisible()) << onCredits;
        EXPECT_FALSE(panel.GetCredits().isTimerRunning()) << onCredits;
    }
}

TEST_F(AboutPanelTest, PaintsTheCreditsAndRingWithoutAllocatingATick)
{
    ZRKAboutPanel panel(gui);
    panel.setSize(600, 400);
    panel.setVisible(true);
    auto& credits = panel.GetCredits();
    // Ticking by hand fixes how far the scroll has got, so the painted frame does not depend on
    // elapsed time.
    for (int i = 0; i < 100; ++i)
        credits.timerCallback();
    juce::Image image(juce::Image::ARGB, 600, 400, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        panel.paintEntireComponent(g, false);
    }
    // To look at it: KELTO_DUMP_IMAGES=<folder>.
    if (const char* dump = std::getenv("KELTO_DUMP_IMAGES"))
        std::ofstream(std::filesystem::path(dump) / "about.png", std::ios::binary) << Morvane::Testing::PngBytes(image);
    // Some credit text in "kelto-grey" shows in the credits' box.
    const juce::Colour grey = Morvane::JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-grey");
    int greyish = 0;
    // These bounds are the credits' rectangle: 100 + 340 = 440 and 130 + 140 = 270. The image was
    // filled with black first, so bright pixels can only come from the panel.
    for (int y = 130; y < 270; ++y)
        for (int x = 100; x < 440; ++x)
            if (image.getPixelAt(x, y).getBrightness() > grey.getBrightness() * 0.8f)
                ++greyish;
    EXPECT_GT(greyish, 20);

    // The text image is made once per size: ticks allocate nothing, and a paint only what
    // JUCE's renderer takes for the ring and the image (the same every time).
    {
        Morvane::Testing::AllocationWatch watch;
        for (int i = 0; i < 50; ++i)
            credits.timerCallback();
        EXPECT_EQ(watch.Seen().allocations, 0) << watch.Seen();
    }
    // paint() is called directly on the credits, so it draws from their own origin and an image of
    // their size is enough.
    juce::Image small(juce::Image::ARGB, 340, 140, true);
    std::vector<int> perPaint;
    for (int i = 0; i < 3; ++i)
    {
        juce::Graphics g(small);
        // The watch starts after the Graphics is built, which keeps the context's own allocations
        // out of the count. The count is also read before push_back can grow the vector.
        Morvane::Testing::AllocationWatch watch;
        credits.paint(g);
        perPaint.push_back(watch.Seen().allocations);
    }
    // The first paint is left out of the comparison, so a one-time allocation there does not fail
    // the test.
    EXPECT_EQ(perPaint[1], perPaint[2]);
    std::cout << "credits paint: " << perPaint[2] << " heap calls\n";
}

} // namespace
