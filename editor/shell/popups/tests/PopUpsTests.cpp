// The controller connection pop-up and prompts over the fake GUI interface (timers called
// directly, a clock set by the test), and the progress pop-up's visibility and bar.

#include "editor/shell/popups/AudioRendererPopUp.h"
#include "editor/shell/popups/ControllerConnection.h"

#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Morvane::Kelto {
namespace {

using State = HWConnectPopUp::State;

// Allocations and releases are added up, so a body that frees one block and takes another gives 2
// and cannot pass for one that leaves the heap alone.
template <class Body>
int HeapCalls(Body&& body)
{
    Morvane::Testing::AllocationWatch watch;
    body();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    return seen.allocations + seen.releases;
}

// HWConnectPopUp::Clock is a plain function pointer and can carry no object, so the time lives in
// a global that the fixture sets again for each test.
juce::uint32 g_now = 0;
juce::uint32 TestClock()
{
    return g_now;
}

// Stands in for the editor: it counts the requests and updates, keeps the warning texts, and
// returns dontShowAgain as the toggle's position when the warning window closes.
struct RecordingActions : ControllerConnection::Actions
{
    void RequestControllerConnection() override { ++requests; }
    void StartControllerFirmwareUpdate() override { ++updates; }
    bool RunMidiConnectionsWarning(const juce::String& message) override
    {
        warnings.push_back(message);
        return dontShowAgain;
    }
    int requests = 0;
    int updates = 0;
    bool dontShowAgain = false;
    std::vector<juce::String> warnings;
};

class ControllerConnectionTest : public ::testing::Test
{
protected:
    ControllerConnectionTest()
    {
        // A start other than 0 makes the time-out depend on the difference from the moment of
        // ShowConnecting and not on the clock's bare value.
        g_now = 5000;
        m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
    }
    // The pictures the pop-up asked for are held by the process-wide registry.
    ~ControllerConnectionTest() override { JuceMorvaneLib::EmbeddedResources::Destroy(); }

    // The controller's report of its state, heard at once.
    void Report(float state) { m_gui.SetParameterValue(ParamId::ControllerModel, state, TQGuiInterface::kRefresh); }

    // Ticks as the timer would, the clock moving by the interval, until the pop-up hides.
    int TickUntilHidden()
    {
        // The limit of 1000 keeps a pop-up that never hides from hanging the test. An outcome
        // needs one tick; a full unanswered wait needs 252, the 251st passing 10000 ms and the
        // last one hiding the failure.
        int ticks = 0;
        while (Pop().isVisible() && ticks < 1000)
        {
            g_now += static_cast<juce::uint32>(Pop().getTimerInterval());
            Pop().timerCallback();
            ++ticks;
        }
        return ticks;
    }

    HWConnectPopUp& Pop() { return m_connection.GetPopUp(); }

    Morvane::Testing::ScopedSkinSingletons m_skin;
    Morvane::Testing::ScriptedModalRunner m_runner;
    Morvane::Testing::FakeGuiInterface m_gui;
    RecordingActions m_actions;
    // Declared last and so destroyed first: its destructor takes the listener off m_gui, and it
    // holds references to m_gui and m_actions, which must both still exist.
    ControllerConnection m_connection { m_gui, m_actions, &TestClock };
};

TEST_F(ControllerConnectionTest, AControllerThatNeverAnswersFailsAfterTenSecondsWithoutTheWarning)
{
    m_connection.ToggleControllerConnection();
    EXPECT_EQ(m_actions.requests, 1);
    EXPECT_TRUE(Pop().isVisible());
    EXPECT_EQ(Pop().GetState(), HWConnectPopUp::kConnecting);
    EXPECT_STREQ(HWConnectPopUp::GetStateText(Pop().GetState()), "Connecting...");
    EXPECT_EQ(Pop().getTimerInterval(), 40);

    // The spinner turns a step a tick and allocates nothing of ours, up to the 10 s limit.
    for (int tick = 1; tick <= 250; ++tick)
    {
        g_now += 40;
        EXPECT_EQ(HeapCalls([&] { Pop().timerCallback(); }), 0);
        ASSERT_EQ(Pop().GetState(), HWConnectPopUp::kConnecting) << tick;
        EXPECT_EQ(Pop().GetStep(), tick);
    }
    // After 250 ticks of 40 the clock reads 15000, exactly 10000 past the start. The comparison is
    // strict, so the wait still goes on there and ends one millisecond later.
    g_now += 1;
    Pop().timerCallback();
    EXPECT_EQ(Pop().GetState(), HWConnectPopUp::kFailed);
    EXPECT_STREQ(HWConnectPopUp::GetStateText(Pop().GetState()), "Connection Failed");
    EXPECT_EQ(Pop().getTimerInterval(), 1000);
    EXPECT_TRUE(Pop().isVisible());

    // The clock need not move here: outside the connecting state the callback does not read it and
    // hides the pop-up at the first tick.
    Pop().timerCallback();
    EXPECT_FALSE(Pop().isVisible());
    EXPECT_FALSE(Pop().isTimerRunning());
    EXPECT_TRUE(m_actions.warnings.empty()) << "a time-out is no reported failure";
}

TEST_F(ControllerConnectionTest, AFailureReportedWhileConnectingBringsTheWarningUnlessTurnedOff)
{
    // The rows are a plug-in with the warning on, the standalone application, and a plug-in where
    // the user turned the warning off. Only the first may warn.
    const struct
    {
        float standalone;
        float warningOff;
        bool warned;
    } cases[] = { { 0, 0, true }, { 1, 0, false }, { 0, 1, false } };
    for (const auto& c : cases)
    {
        m_actions.warnings.clear();
        m_gui.SetStored(ParamId::HostKind, c.standalone);
        m_gui.SetStored(ParamId::MidiWarningOff, c.warningOff);
        // The toggle reads this value. If it were not 0 the pop-up would say "Disconnecting...",
        // and the report below would not count as a failure.
        m_gui.SetStored(ParamId::ControllerModel, 0.0f);
        m_connection.ToggleControllerConnection();
        // The model is already 0, so this report repeats the stored value; the listener has to
        // hear it all the same for the attempt to fail.
        Report(0.0f);
        EXPECT_EQ(Pop().GetState(), HWConnectPopUp::kFailed);
        EXPECT_TRUE(Pop().WillWarnAfterHiding());
        EXPECT_TRUE(m_actions.warnings.empty()) << "the warning follows the hiding";
        EXPECT_EQ(TickUntilHidden(), 1);
        ASSERT_EQ(m_actions.warnings.size(), c.warned ? 1u : 0u) << c.standalone << " " << c.warningOff;
        if (c.warned)
        {
            EXPECT_EQ(m_actions.warnings[0], ControllerConnection::kMidiWarningText);
        }
        // The flag falls even when the owner decides against a warning. ShowFor only ever adds to
        // it, so a flag left standing would make a later time-out warn as well.
        EXPECT_FALSE(Pop().WillWarnAfterHiding());
    }
    m_actions.warnings.clear();

    // "Don't show this message again" stores ParamId::MidiWarningOff = 1: no warning after the next failure.
    m_gui.SetStored(ParamId::HostKind, 0.0f);
    m_gui.SetStored(ParamId::MidiWarningOff, 0.0f);
    m_actions.dontShowAgain = true;
    m_connection.ToggleControllerConnection();
    Report(0.0f);
    TickUntilHidden();
    EXPECT_EQ(m_gui.GetParameterValue(ParamId::MidiWarningOff), 1.0f);
    m_connection.ToggleControllerConnection();
    Report(0.0f);
    TickUntilHidden();
    // Two failures were reported but one text was kept: closing the first warning stored the
    // choice, and the second failure stopped at the check of MidiWarningOff.
    EXPECT_EQ(m_actions.warnings.size(), 1u);
}

TEST_F(ControllerConnectionTest, MidiControllerModeDisconnectsTellsHowToSwitchBackAndToggles)
{
    const struct
    {
        float state;
        const char* edition;
    } cases[] = { { 2, "Kelto" }, { 4, "KeltoLE" } };
    for (const auto& c : cases)
    {
        m_actions.requests = 0;
        // The answer is queued before the report because the alert opens inside it, between the
        // two toggles.
        m_runner.AnswerAlert("Ok");
        Report(c.state);
        EXPECT_EQ(m_actions.requests, 2) << "disconnect, then connect again";
        ASSERT_FALSE(m_runner.Alerts().empty());
        EXPECT_EQ(m_runner.Alerts().back().title, "Switch to Kelto Mode");
        EXPECT_EQ(m_runner.Alerts().back().message,
                  juce::String("You are using ") + c.edition +
                      " in MIDI Controller mode.\nTo switch back to Kelto mode,\npress simultaneously:\n\n"
                      "Filter + Slicer + Roller");
    }
    // With dialogs not allowed nothing shows; the toggles happen all the same.
    m_gui.SetStored(ParamId::AlertsEnabled, 0.0f);
    // The alerts of the loop above are still in the list, so the check compares with this count
    // and not with zero.
    const std::size_t shown = m_runner.Alerts().size();
    m_actions.requests = 0;
    Report(2.0f);
    EXPECT_EQ(m_runner.Alerts().size(), shown);
    EXPECT_EQ(m_actions.requests, 2);
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(ControllerConnectionTest, AConnectedFullControllerWithOldFirmwareIsWarnedOrOfferedTheUpdate)
{
    const struct
    {
        // The state comes first, then the version: 1.1.1, 0.9.9 and 1.0.5 are old, 1.1.2 and 2.0.0
        // are not. The last row has version 0.0.0, which would be old for state 1, so its silence
        // shows that state 3 skips the check.
        float state, major, minor, patch;
        bool old;
    } versions[] = {
        { 1, 1, 1, 1, true },  { 1, 0, 9, 9, true },   { 1, 1, 0, 5, true },
        { 1, 1, 1, 2, false }, { 1, 2, 0, 0, false },  { 3, 0, 0, 0, false }, // the KeltoLE is not checked
    };
    for (const auto& v : versions)
    {
        m_gui.SetStored(ParamId::ControllerVersion1, v.major);
        m_gui.SetStored(ParamId::ControllerVersion2, v.minor);
        m_gui.SetStored(ParamId::ControllerVersion3, v.patch);
        const std::size_t before = m_runner.Alerts().size();
        if (v.old)
            m_runner.AnswerAlert("Ok");
        // Takes the pop-up out of the success state left by the round before, so the state checked
        // below comes from this round's report.
        Report(0.0f);
        Report(v.state);
        EXPECT_EQ(Pop().GetState(), HWConnectPopUp::kSucceeded);
        EXPECT_EQ(m_runner.Alerts().size(), before + (v.old ? 1u : 0u)) << v.major << v.minor << v.patch;
    }
    EXPECT_EQ(m_actions.updates, 0) << "outside the standalone application only a warning";
    EXPECT_TRUE(m_runner.Unanswered().empty());

    m_gui.SetStored(ParamId::HostKind, 1.0f);
    m_gui.SetStored(ParamId::ControllerVersion1, 1.0f);
    m_gui.SetStored(ParamId::ControllerVersion2, 1.0f);
    m_gui.SetStored(ParamId::ControllerVersion3, 0.0f);
    // Both answers bring up the same question, but only "Ok" may start the update, hence the
    // single update expected after the loop.
    for (const char* answer : { "Cancel", "Ok" })
    {
        m_runner.AnswerAlert(answer);
        Report(1.0f);
        EXPECT_EQ(m_runner.Alerts().back().message,
                  "Your Kelto Controller is not up to date, do you want to update it now?");
    }
    EXPECT_EQ(m_actions.updates, 1);

    // Connected, then lost: "Disconnecting..." for a second; a lost state when hidden does nothing.
    Report(0.0f);
    // No tick has run since the last success, so its notice is still visible, which the step to
    // "Disconnecting..." requires.
    EXPECT_EQ(Pop().GetState(), HWConnectPopUp::kDisconnecting);
    TickUntilHidden();
    Report(0.0f);
    EXPECT_FALSE(Pop().isVisible());
}

// The pop-up painted over a page of one colour, as the editor paints its children.
juce::Image PaintOverPage(juce::Component& popUp, juce::Colour page)
{
    // The page is filled in first and the pop-up painted on top, so its translucent veil and card
    // blend with the page colour as they would on screen.
    juce::Image image(juce::Image::ARGB, popUp.getWidth(), popUp.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(page);
    popUp.paintEntireComponent(g, false);
    return image;
}

// Bright (text) and dark (card) pixels of a row of the card.
struct RowInk
{
    int bright = 0;
    int dark = 0;
    int all = 0;
};

// Pixels between the two limits, such as the soft edges of letters, count only in the total, so
// bright and dark together may fall short of it.
RowInk InkIn(const juce::Image& image, juce::Rectangle<int> row)
{
    RowInk ink;
    for (int y = row.getY(); y < row.getBottom(); ++y)
        for (int x = row.getX(); x < row.getRight(); ++x)
        {
            const float brightness = image.getPixelAt(x, y).getBrightness();
            ink.bright += brightness > 0.85f ? 1 : 0;
            ink.dark += brightness < 0.25f ? 1 : 0;
            ++ink.all;
        }
    return ink;
}

// The title and the state read over a white page as over a black one: they sit on a dark card
// in the picture's place (drawn even without the pictures), inside its width; elsewhere the
// page shows under a light veil.
TEST_F(ControllerConnectionTest, TheTitleAndTheStateReadOverAnyPageOnTheirCard)
{
    Pop().setSize(880, 710);
    m_connection.ToggleControllerConnection();
    const juce::Rectangle<int> card = Pop().GetCardBounds();
    EXPECT_EQ(card, juce::Rectangle<int>((880 - 234) / 2, (710 - 142) / 2, 234, 142));
    // On a height of 710 the title row runs from 289 to 319 and the state row from 386 to 416,
    // both inside the card's 284 to 426.
    const juce::Rectangle<int> title = card.withY((710 - 122) / 2 - 5).withHeight(30);
    const juce::Rectangle<int> state = card.withY((710 + 122) / 2 - 30).withHeight(30);
    for (const juce::Colour page : { juce::Colours::white, juce::Colour(0xffd1d1d1), juce::Colours::black })
    {
        SCOPED_TRACE(page.toDisplayString(false).toStdString());
        const juce::Image image = PaintOverPage(Pop(), page);
        for (const auto& [row, what] : { std::pair { title, "Kelto Controller" }, std::pair { state, "Connecting..." } })
        {
            // Both counts are needed. A veiled white page has a brightness of about 0.9 and would
            // pass as bright without any text or card; the dark share rules that out.
            const RowInk ink = InkIn(image, row);
            EXPECT_GT(ink.bright, 100) << what;
            EXPECT_GT(ink.dark, ink.all / 2) << what << ": the card under it";
            // Nothing of the text beside the card: the veiled page alone.
            int unlike = 0;
            // Starts two pixels past the card's right edge, at 559, and compares with the point
            // (5, 5), where only the veil lies over the page.
            for (int y = row.getY(); y < row.getBottom(); ++y)
                for (int x = card.getRight() + 2; x < card.getRight() + 200; ++x)
                    unlike += image.getPixelAt(x, y) != image.getPixelAt(5, 5) ? 1 : 0;
            EXPECT_EQ(unlike, 0) << what;
        }
        const juce::Colour corner = image.getPixelAt(5, 5);
        EXPECT_NEAR(corner.getBrightness(), page.getBrightness() * 0.9f, 0.02f) << "a veil of black at 10 %";
    }
}

// The controller picture and the spinner are the product's own images (drawn with the look at
// build time); the spinner turns with the ticks while connecting.
TEST_F(ControllerConnectionTest, ThePicturesAreTheProductsAndTheSpinnerTurns)
{
    JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
    JuceMorvaneLib::EmbeddedResources::Destroy();
    const juce::Image picture = JuceMorvaneLib::EmbeddedResources::GetImage(HWConnectPopUp::kPictureImage, 0, 0);
    const juce::Image spinner = JuceMorvaneLib::EmbeddedResources::GetImage(HWConnectPopUp::kSpinnerImage, 0, 0);
    EXPECT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 234, 142));
    EXPECT_EQ(spinner.getBounds(), juce::Rectangle<int>(0, 0, 64, 56));
    {
        struct : HWConnectPopUp::Owner
        {
            void ShowMidiConnectionsWarning() override {}
        } owner;
        HWConnectPopUp popUp(owner, &TestClock);
        popUp.setSize(880, 710);
        // Showing is what loads the pictures, so the registration above has to come first. It also
        // sets the step to 0, which leaves the spinner unturned in the first image.
        popUp.ShowConnecting();
        const juce::Rectangle<int> spin = popUp.getLocalBounds().withSizeKeepingCentre(64, 56);
        const juce::Image first = PaintOverPage(popUp, juce::Colours::white);
        // The picture's face beside the spinner: its lit pads in the product's blue.
        int blue = 0;
        // Scans x from 323 to 407, the part of the card left of the spinner. Blue must exceed red
        // by more than 80, which white text and the grey card cannot do.
        for (int y = spin.getY(); y < spin.getBottom(); ++y)
            for (int x = popUp.GetCardBounds().getX(); x < spin.getX(); ++x)
            {
                const juce::Colour c = first.getPixelAt(x, y);
                blue += c.getBlue() > c.getRed() + 80 ? 1 : 0;
            }
        EXPECT_GT(blue, 50) << "the controller picture";
        // Three steps turn the spinner by 3/12 of a radian, about 14 degrees. The clock stands
        // still, so no time-out can replace the connecting state.
        for (int tick = 0; tick < 3; ++tick)
            popUp.timerCallback();
        const juce::Image turned = PaintOverPage(popUp, juce::Colours::white);
        int changed = 0;
        for (int y = spin.getY(); y < spin.getBottom(); ++y)
            for (int x = spin.getX(); x < spin.getRight(); ++x)
                changed += first.getPixelAt(x, y) != turned.getPixelAt(x, y) ? 1 : 0;
        EXPECT_GT(changed, 40) << "the spinner turned";
        // Row 100 lies well above the card, so a tick must leave it exactly as it was.
        int outside = 0;
        for (int x = 0; x < 880; ++x)
            outside += first.getPixelAt(x, 100) != turned.getPixelAt(x, 100) ? 1 : 0;
        EXPECT_EQ(outside, 0);
    }
    // The registry and its list are shared by the whole process and are put back for later tests.
    // The checks above are EXPECTs, which do not leave the function, so a failed one still gets
    // here.
    JuceMorvaneLib::EmbeddedResources::Destroy();
    JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
}

// The pop-up is a notice: a click anywhere on it, the card included, reaches the page.
TEST_F(ControllerConnectionTest, ClicksGoThroughThePopUpToThePage)
{
    juce::Component editor;
    editor.setSize(880, 710);
    editor.setVisible(true);
    juce::TextButton under("under the card");
    under.setBounds(400, 330, 80, 50);
    editor.addAndMakeVisible(under);
    // Added after the button, the pop-up lies above it and would take the click if it intercepted
    // the mouse. This call leaves it hidden until the toggle shows it.
    editor.addChildComponent(Pop());
    Pop().setBounds(editor.getLocalBounds());
    m_connection.ToggleControllerConnection();
    ASSERT_TRUE(Pop().isVisible());
    int clicks = 0;
    under.onClick = [&] { ++clicks; };
    Morvane::Testing::MouseDriver mouse(editor);
    // This is the middle of the button and also lies on the card, which covers 323 to 557 across
    // and 284 to 426 down.
    mouse.Click({ 440, 355 });
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(editor.getComponentAt(10, 10), &editor);
    // The pop-up belongs to the fixture and outlives this local editor, so it is taken out before
    // the editor goes.
    editor.removeChildComponent(&Pop());
}

class RendererPopUpTest : public ::testing::Test
{
protected:
    Morvane::Testing::ScopedSkinSingletons m_skin;
    Morvane::Testing::ScopedResourcesFolder m_resources;
};

TEST_F(RendererPopUpTest, ShownOnlyStrictlyBetweenZeroAndOneWithThatShareOfTheBar)
{
    // Both files must exist before the pop-up is built, since its constructor looks the images up
    // and paint never asks again.
    m_resources.WritePng(AudioRendererPopUp::kProgressEmpty, 100, 10, juce::Colours::darkgrey);
    m_resources.WritePng(AudioRendererPopUp::kProgressFull, 100, 10, juce::Colours::orange);
    AudioRendererPopUp popUp;
    EXPECT_EQ(popUp.getBounds(), juce::Rectangle<int>(0, 0, 250, 80));
    EXPECT_FALSE(popUp.isVisible());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float value;
        bool shown;
    } cases[] = { { 0.0f, false }, { 0.01f, true }, { 0.5f, true }, { 1.0f, false }, { 1.5f, false },
                  { -0.2f, false }, { nan, false } };
    // One pop-up goes through all the values, so the rows also test the changes: 0.5 shows it and
    // the following 1.0 has to hide it again.
    for (const auto& c : cases)
    {
        popUp.Show("Rendering", "Pattern A1", c.value);
        EXPECT_EQ(popUp.isVisible(), c.shown) << c.value;
    }

    // A level report with the same texts allocates nothing of ours.
    const juce::String title("Rendering");
    const juce::String message("Pattern A1");
    // This first report makes the pop-up share both texts and become visible. The measured one
    // then changes neither, only the progress.
    popUp.Show(title, message, 0.25f);
    EXPECT_EQ(HeapCalls([&] { popUp.Show(title, message, 0.5f); }), 0);

    const juce::Image image = Morvane::Testing::PaintComponent(popUp);
    // The bar starts at x = 75, and half of 100 pixels fills it up to 124. The samples at 49 and
    // 51 stand on either side of that edge, and y = 55 lies within the bar's 50 to 59.
    const int left = (250 - 100) / 2;
    EXPECT_EQ(image.getPixelAt(left + 10, 55), juce::Colours::orange);
    EXPECT_EQ(image.getPixelAt(left + 49, 55), juce::Colours::orange);
    EXPECT_EQ(image.getPixelAt(left + 51, 55), juce::Colours::darkgrey);
    EXPECT_EQ(image.getPixelAt(left + 90, 55), juce::Colours::darkgrey);
    EXPECT_EQ(image.getPixelAt(125, 2), juce::Colours::white) << "the title bar";
    EXPECT_EQ(image.getPixelAt(5, 75), juce::Colour(47, 47, 47));
}

} // namespace
} // namespace Morvane::Kelto
