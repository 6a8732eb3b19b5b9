// The colour selector (a desktop window: the test command's Xvfb) with its key stepping and
// "color.txt", and the scoped timer on a clock the test moves.

#include "ui/skin/ColorSelector.h"
#include "ui/skin/Timing.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace SmallPanelsTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::CTiming;
using Morvane::Testing::LogCapture;

// --- Scoped timing ---

CTiming::TimePoint g_time;

// Passed to CTiming as its clock, so the elapsed time is exactly what a test adds to g_time while
// the timer is alive. g_time is not set back between uses; only differences count.
CTiming::TimePoint TestClock()
{
    return g_time;
}

TEST(Timing, LogsTheElapsedTimeInItsUnit)
{
    LogCapture log({ "timing" }, Morvane::kLogNotice);
    {
        CTiming timing("Build Array Pads", false, &TestClock);
        g_time += std::chrono::microseconds(2500);
        EXPECT_EQ(timing.GetElapsed(), 2500);
        EXPECT_EQ(timing.GetUnit(), "micros");
    }
    {
        CTiming timing("BuildComponentsNode", true, &TestClock);
        // With true as the second argument the line is in whole milliseconds: 2500 microseconds
        // are logged as 2 ms, the remainder dropped, where the first timer logged 2500 micros.
        g_time += std::chrono::microseconds(2500);
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Build Array Pads : 2500 micros\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("BuildComponentsNode : 2 ms\n"), std::string::npos) << lines[1];

    LogCapture quiet({ "timing" }, Morvane::kLogWarning);
    {
        CTiming timing("unseen", true, &TestClock);
    }
    EXPECT_EQ(quiet.Count(), 0u);
}

// --- Colour selector ---

class ColorSelectorTest : public ::testing::Test
{
protected:
    // Set before a test body can build its selector, so that "color.txt" goes to the temporary
    // folder and not to the real desktop.
    ColorSelectorTest() { m_environment.Set("XDG_DESKTOP_DIR", m_desktop.Path().string()); }

    // A file that cannot be opened gives the same empty string as an empty file. A test that must
    // know whether the file exists has to ask the file system, as the stepping test does.
    std::string ColourFile() const
    {
        std::ifstream in(m_desktop.Path() / "color.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Three entries, the first current; keys come from `m_held`.
    void Fill(ColorSelector& selector)
    {
        selector.SetColours({ { juce::Colours::red, "MyColor" }, { juce::Colour(0xff00ff00), "Grass" },
                              { juce::Colours::blue, "Sky" } });
        selector.SetCurrentIndex(0);
        selector.ShowCurrentEntry();
        // The query reads m_held at each call, so a test presses another key just by assigning it.
        // It captures the fixture, which outlives the selectors local to the test bodies.
        selector.SetKeyDownQuery([this](int keyCode) { return keyCode == m_held; });
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedTempFolder m_desktop { "kelto-desktop" };
    Morvane::Testing::ScopedEnvironment m_environment;
    int m_held = 0;
};

TEST_F(ColorSelectorTest, BackspaceAndSpaceStepThroughTheListAroundItsEnds)
{
    ColorSelector selector;
    Fill(selector);
    EXPECT_EQ(selector.getName(), "Color Selector : MyColor");
    m_held = juce::KeyPress::backspaceKey;
    // From index 0 one step back wraps to 2, the last of three entries; the space key then steps
    // forward from 2 to 0.
    EXPECT_TRUE(selector.keyStateChanged(true));
    EXPECT_EQ(selector.GetCurrentIndex(), 2);
    EXPECT_EQ(selector.getName(), "Color Selector : Sky");
    EXPECT_EQ(selector.GetChooser().getCurrentColour(), juce::Colours::blue);
    m_held = juce::KeyPress::spaceKey;
    EXPECT_TRUE(selector.keyStateChanged(true));
    EXPECT_EQ(selector.GetCurrentIndex(), 0);
    EXPECT_EQ(selector.getName(), "Color Selector : MyColor");
    m_held = 0;
    // With no key held the call still returns true, but the index must stay where it was.
    EXPECT_TRUE(selector.keyStateChanged(false));
    EXPECT_EQ(selector.GetCurrentIndex(), 0);
    // Showing an entry is no edit: nothing was saved.
    EXPECT_FALSE(std::filesystem::exists(m_desktop.Path() / "color.txt"));
}

TEST_F(ColorSelectorTest, AChooserChangeRewritesTheFileAndTellsOnce)
{
    ColorSelector selector;
    Fill(selector);
    int told = 0;
    selector.m_colorChanged.connect([&] { ++told; });
    // Set silently so that the message sent on the next line is the only change the selector hears
    // of; otherwise `told` could count more than one.
    selector.GetChooser().setCurrentColour(juce::Colours::yellow, juce::dontSendNotification);
    selector.GetChooser().sendSynchronousChangeMessage();
    EXPECT_EQ(told, 1);
    // One line per entry with the colour as eight hex digits, alpha first. Only the current entry,
    // index 0, took the chooser's yellow. The folder listing below also fails on any file left
    // beside "color.txt".
    EXPECT_EQ(ColourFile(), "MyColor : ffffff00\nGrass : ff00ff00\nSky : ff0000ff\n");
    EXPECT_EQ(Morvane::Testing::FileNamesIn(m_desktop.Path()), std::set<std::string> { "color.txt" });
}

TEST_F(ColorSelectorTest, ATargetHearsOfEveryChange)
{
    // Declared ahead of the selector that is given its address, so it is destroyed after it. Both
    // messages below carry the same colour, and both still have to reach it.
    struct Target : SmartComponent
    {
        Target() : SmartComponent("Target") {}
        void UpdateOnColorChanged() override { ++updates; }
        int updates = 0;
    } target;
    ColorSelector selector(&target);
    Fill(selector);
    selector.GetChooser().sendSynchronousChangeMessage();
    selector.GetChooser().sendSynchronousChangeMessage();
    EXPECT_EQ(target.updates, 2);
}

// Without a desktop folder (or with one that cannot take the file) nothing is written
// anywhere else, the previous file stays, and the change is still told.
TEST_F(ColorSelectorTest, AFileThatCannotBeWrittenIsLoggedAndNothingElseIsTouched)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    ColorSelector selector;
    Fill(selector);
    // Puts a good file in place first, so that the last check can show both failed writes left its
    // text alone.
    ASSERT_TRUE(selector.Save());
    const std::string saved = ColourFile();
    int told = 0;
    selector.m_colorChanged.connect([&] { ++told; });

    selector.SetDesktopFolder([] { return std::optional<std::string>(); });
    selector.GetChooser().setCurrentColour(juce::Colours::white, juce::dontSendNotification);
    selector.GetChooser().sendSynchronousChangeMessage();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(log.LineWith("No desktop folder: color.txt not written").empty());

    // A plain file used as the folder: nothing can be created below it, so Save has to return
    // false, unlike the case above where no folder is given at all.
    const std::filesystem::path notAFolder = m_desktop.Path() / "file";
    std::ofstream(notAFolder) << "x";
    selector.SetDesktopFolder([&] { return std::optional<std::string>(notAFolder.string()); });
    EXPECT_FALSE(selector.Save());
    EXPECT_EQ(ColourFile(), saved);
}

} // namespace SmallPanelsTests
