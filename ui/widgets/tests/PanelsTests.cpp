// Pop-ups as a user meets them: the top-level panel placed, closed by outside clicks and
// veiling its view; the window's title bar and close button; the error window and strip;
// the change-name row's states and rows.

#include "ui/skin/Colour.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/ATopLevelComponent.h"
#include "ui/widgets/ChangeNameComponent.h"
#include "ui/widgets/ErrorMessageManager.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::IsNear;
using Morvane::Testing::LogCapture;

class Panels : public Morvane::Testing::ActionsFixture
{
protected:
    Panels()
    {
        // The odd height brings rounding into the centring: a pop-up 100 high gets (601 - 100) / 2
        // = 250, with the half pixel dropped.
        Root().setSize(1000, 601);
        // The predefined cross-button images of a 20-pixel close button.
        for (const char* name : { "Pressed", "Hover", "Inactive" })
            m_resources.WritePng(std::string("bitmap/predefined/CrossBtn_") + name + ".png", 20, 20,
                                 juce::Colours::white);
    }
};

TEST_F(Panels, TopLevelIsCentredClosesOnOutsideClicksAndVeils)
{
    // Both pop-ups are centred on the same spot, x 400 to 599 and y 250 to 349, while "Under"
    // fills the top left corner. A click at (10, 10) is thus outside the pop-ups yet over a
    // widget.
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="1000" h="601">
        <button title="Under" x="0" y="0" w="50" h="50" bg-color="FF00FF00"/>
        <toplevel title="Pop" x="0" y="0" w="200" h="100" close-on-click="1" bg-color="FF0000FF"/>
        <toplevel title="Stay" x="0" y="0" w="200" h="100" bg-color="FF0000FF"/>
        </components>)"));
    auto* pop = Widget<ATopLevelComponent>("Pop");
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->getPosition(), juce::Point<int>(400, 250));
    EXPECT_FALSE(pop->GetTransparentPanel().isVisible());

    // Opening also shows the transparent panel, which covers the whole parent. That panel is what
    // receives clicks made outside the pop-up.
    pop->OpenComponent("");
    EXPECT_TRUE(pop->isVisible());
    EXPECT_EQ(pop->GetTransparentPanel().getBounds(), Root().getLocalBounds());
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 450, 300 }); // inside
    EXPECT_TRUE(pop->isVisible());
    auto* under = Widget<Button>("Under");
    // Taken just before the outside click, so the comparison below shows that the panel kept the
    // click from the button.
    const auto state = under->GetButtonState();
    mouse.Click({ 10, 10 }); // outside, over another widget
    EXPECT_FALSE(pop->isVisible());
    EXPECT_FALSE(pop->GetTransparentPanel().isVisible());
    EXPECT_EQ(under->GetButtonState(), state) << "the widget underneath got nothing";

    // Without close-on-click an outside click only logs.
    auto* stay = Widget<ATopLevelComponent>("Stay");
    stay->OpenComponent("");
    {
        LogCapture log({ "gui" }, Morvane::kLogError);
        mouse.Click({ 10, 10 });
        // The panel is named after its pop-up, with "_TransparentPanel" added, and the log line
        // carries that name.
        EXPECT_NE(log.LineWith("Click on transparent panel Stay_TransparentPanel"), "");
    }
    EXPECT_TRUE(stay->isVisible());

    // The veil: black at half alpha over the parent while open.
    stay->SetDimmedBackground(true);
    // The probe at (700, 50) lies outside the pop-up and the button. Black at half alpha over
    // white gives 255 / 2, about 0x7F, and the tolerance of 2 takes up the rounding.
    const juce::Image dimmed = Morvane::Testing::PaintComponent(Root(), 1.0f, juce::Colours::white);
    EXPECT_TRUE(IsNear(dimmed.getPixelAt(700, 50), juce::Colour(0xFF7F7F7Fu), 2)) << dimmed.getPixelAt(700, 50).toString();
    EXPECT_TRUE(IsNear(dimmed.getPixelAt(450, 300), juce::Colours::blue)) << "the pop-up is in front of the veil";
    stay->SetDimmedBackground(false);
    const juce::Image clear = Morvane::Testing::PaintComponent(Root(), 1.0f, juce::Colours::white);
    // The pop-up is still open here, so the panel goes on catching clicks while painting nothing.
    EXPECT_TRUE(IsNear(clear.getPixelAt(700, 50), juce::Colours::white));
    stay->CloseComponent("");
    EXPECT_FALSE(stay->GetTransparentPanel().isVisible());
}

TEST_F(Panels, WindowTitleBarAndCloseButton)
{
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="1000" h="601">
        <window title="Win" window-title="Settings" x="0" y="0" w="300" h="260"/>
        </components>)"));
    auto* window = Widget<AWindow>("Win");
    ASSERT_NE(window, nullptr);
    Button& close = window->GetCloseButton();
    // The button is 20 pixels wide with a margin of 3 at the top and right, so its x is 300 - 3 -
    // 20 = 277.
    EXPECT_EQ(close.getBounds(), juce::Rectangle<int>(300 - 23, 3, 20, 20));
    EXPECT_FALSE(close.IsToggle());
    // The ratio is taken of the window's height: 0.1 of 260 is 26, the 20-pixel button with its
    // margin of 3 above and below.
    EXPECT_FLOAT_EQ(window->GetTitleBarRatio(), 0.1f);

    // Set after the window was built, so the painted bar can match only if the colour is looked up
    // later than the build.
    AColour::GetInstance()->SetColour("window-title-bg", juce::Colour(0xFF2040A0u));
    // Twice the built size in both directions. The button grows to 40 with a margin of 6, so x is
    // 600 - 6 - 40 = 554, and the bar becomes 52 high.
    window->setSize(600, 520);
    EXPECT_EQ(close.getBounds(), juce::Rectangle<int>(600 - 46, 6, 40, 40)) << "scaled with the window";
    const juce::Image painted = Morvane::Testing::PaintComponent(*window);
    const AColour& colours = *AColour::GetInstance();
    const juce::Colour bar = colours.GetColour("window-title-bg");
    const juce::Colour background = colours.GetColour("window-bg");
    // Column 5 is far from both the centred title and the close button, so the probe meets only
    // the bar itself.
    EXPECT_TRUE(IsNear(painted.getPixelAt(5, 20), bar)) << painted.getPixelAt(5, 20).toString();
    EXPECT_TRUE(IsNear(painted.getPixelAt(5, 100), background));
    // The line is measured against the background and not against pure black, so a line blended
    // with its surroundings passes too.
    EXPECT_GT(painted.getPixelAt(5, 52).getAlpha(), background.getAlpha() / 2) << "the black line at y 52";
    EXPECT_LT(painted.getPixelAt(5, 52).getBrightness(), background.getBrightness());
    // The title, centred in the bar, in "window-title-text" (black).
    const juce::Rectangle<int> title = Morvane::Testing::BoundsOfPixels(painted, [](juce::Colour c) {
        // Accepts nearly opaque, dark pixels only. The bar colour 0xFF2040A0 has a brightness of
        // 160 / 255, about 0.63, so it is not taken for text.
        return c.getAlpha() > 200 && c.getBrightness() < 0.2f;
    });
    ASSERT_FALSE(title.isEmpty());
    EXPECT_NEAR(title.getCentreX(), 300, 3);
    // The bottom edge is exclusive. If the line at y 52 had matched the predicate, the bottom
    // would be at least 53, so this also shows that the line was left out.
    EXPECT_LT(title.getBottom(), 52);

    window->OpenComponent("");
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 5, 5 }); // outside: a window only logs
    EXPECT_TRUE(window->isVisible());
    // The mouse driver takes positions in the root's coordinates, while the button's centre is
    // known in its own.
    const juce::Point<int> centre = Root().getLocalPoint(&close, close.getLocalBounds().getCentre());
    mouse.Click(centre);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->GetTransparentPanel().isVisible());
}

TEST_F(Panels, BadNodesAndParents)
{
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="100" h="100"><window title="W" @/></components>)"),
              "Attribute (window-title) required not defined");
    Reset();
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="100" h="100"><toplevel title="T" close-on-click="2" @/></components>)"),
              "Invalid argument for attribute close-on-click in node T: required 0 or 1");
    // A bare juce::Component is not a SmartComponent. The parent is checked in
    // UpdateAfterChildrenLoading, called by hand here because no builder is involved, and not in
    // the constructor.
    juce::Component plain;
    ATopLevelComponent pop("Lost", false);
    plain.addAndMakeVisible(pop);
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { pop.UpdateAfterChildrenLoading(); }),
              "The parent component of toplevel Lost should be a smartcomponent");
    ErrorMessageManager errors("Lost");
    plain.addAndMakeVisible(errors);
    // The manager fails with the same wording as a top-level panel, "toplevel" included, but under
    // its own name.
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { errors.UpdateAfterChildrenLoading(); }),
              "The parent component of toplevel Lost should be a smartcomponent");
}

TEST_F(Panels, ErrorWindowAndNotificationStrip)
{
    // This size puts the centre at (250, 150), from which the expected window bounds below are
    // worked out.
    Root().setSize(500, 300);
    ASSERT_TRUE(Build(R"(<sharedcomponents><errormanager/></sharedcomponents>
        <components x="0" y="0" w="500" h="300"/>)"));
    auto* errors = GetErrorMessageManager(Builder());
    ASSERT_NE(errors, nullptr);
    // The node has no title, so the manager goes by a fixed name, and a lookup by that name must
    // give the same object as the helper.
    EXPECT_EQ(Widget("Error Message Manager"), errors);
    const juce::Font font(15.0f);
    struct Case
    {
        std::string text;
        int window;
        int strip;
    };
    const std::string wide(80, 'W');
    // Widths are measured with the font at run time, so the table does not depend on the machine's
    // fonts. The window adds 40 pixels to the text and the strip adds 20; eighty letters W are
    // wider than the root, so both stop at 500.
    const Case cases[] = {
        { "Disk full", font.getStringWidth("Disk full") + 40, font.getStringWidth("Disk full") + 20 },
        { wide, 500, 500 },
    };
    for (const Case& c : cases)
    {
        // Each round ends with the strip showing, so both parts are hidden first to make the
        // visibility checks mean something in the second round.
        errors->GetWindow().CloseComponent("");
        errors->GetNotification().setVisible(false);
        errors->ShowErrorWindow(c.text);
        ATopLevelComponent& window = errors->GetWindow();
        // Integer halves are used throughout: 61 / 2 is 30, so the window's top is at 150 - 30 =
        // 120.
        EXPECT_EQ(window.getBounds(), juce::Rectangle<int>(250 - c.window / 2, 150 - 61 / 2, c.window, 61)) << c.text;
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.GetText(), c.text);
        EXPECT_EQ(window.GetTransparentPanel().GetBackgroundColour(), juce::Colour(0x80000000u));
        EXPECT_EQ(errors->GetNotification().GetText(), c.text) << "the strip's text follows, hidden";
        EXPECT_FALSE(errors->GetNotification().isVisible());

        // Closed by hand so that the checks below can tell whether a notification opens the window
        // again; it must not.
        window.CloseComponent("");
        errors->ShowErrorNotification("other " + c.text);
        // The strip sits at the bottom left: 300 - 15 gives y 285. Its width is measured with the
        // "other " prefix included and is capped at the root's 500.
        EXPECT_EQ(errors->GetNotification().getBounds(),
                  juce::Rectangle<int>(0, 285, std::min(500, font.getStringWidth("other " + c.text) + 20), 15));
        EXPECT_TRUE(errors->GetNotification().isVisible());
        EXPECT_FALSE(window.isVisible());
        // The text is shared in both directions: a notification also updates the hidden window.
        EXPECT_EQ(window.GetText(), "other " + c.text);
    }
    // Hidden by the tick 3000 ms after the last notice.
    EXPECT_TRUE(errors->IsNotificationTimerRunning());
    EXPECT_EQ(errors->GetNotificationTimerInterval(), 3000);
    // The tick is called directly, so the test does not have to wait three seconds.
    errors->TickNotificationTimer();
    EXPECT_FALSE(errors->GetNotification().isVisible());

    // The window closes on an outside click.
    errors->ShowErrorWindow("Disk full");
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 2, 2 });
    EXPECT_FALSE(errors->GetWindow().isVisible());
}

class ChangeName : public Morvane::Testing::ActionsFixture
{
protected:
    ChangeName()
    {
        // The row's button is drawn from these two pictures, and their 16 pixels give the button
        // size expected in the layout checks.
        m_resources.WritePng("bitmap/buttons/VoicesLEDOn.png", 16, 16, juce::Colours::green);
        m_resources.WritePng("bitmap/buttons/VoicesLEDOff.png", 16, 16, juce::Colours::darkgrey);
    }

    std::unique_ptr<ChangeNameComponent> Make(int height = 90)
    {
        // Captures the log of the construction and the first layout only. The signal is connected
        // afterwards, so whatever the row emits directly while being built is not recorded in
        // m_emitted.
        LogCapture log({ "gui" }, Morvane::kLogNotice);
        auto row = std::make_unique<ChangeNameComponent>("Row", "Kit 1", "Kit 1 copy", "Name", 12);
        row->setSize(200, height);
        m_lines = log.Lines();
        row->m_stateChanged.connect([this](const std::string& name) { m_emitted.push_back(name); });
        return row;
    }
    static void Deliver()
    {
        // A JUCE TextEditor can report changes through the message queue, so the loop has to run
        // for a moment before such signals arrive.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    // Holds the log of the last Make call; each call replaces it.
    std::vector<std::string> m_lines;
    std::vector<std::string> m_emitted;
};

TEST_F(ChangeName, AFreshRow)
{
    auto row = Make();
    EXPECT_TRUE(row->IsButtonOn());
    EXPECT_TRUE(row->GetEditor().isEnabled());
    EXPECT_TRUE(row->GetEditor().isVisible());
    EXPECT_EQ(row->GetEditor().getText(), "Kit 1 copy");
    EXPECT_EQ(row->GetComment().GetText(), "");
    EXPECT_EQ(row->GetComment().GetTextColour(), juce::Colour(0xFFFF0000u));
    int activations = 0;
    for (const std::string& line : m_lines)
        activations += line.find("Activate button for ChangeNameComponent Kit 1") != std::string::npos ? 1 : 0;
    // Exactly one activation: the constructor switches the button on, and the resize in Make does
    // not do so again.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(row->GetButton().GetNameUtf8(), "ChangeNameComponent_Button");
    EXPECT_TRUE(row->GetButton().IsToggle());

    // At most the length given, any character.
    row->GetEditor().setText("");
    // The text is inserted at the caret like typed input, so the length limit applies. "Wörld" is
    // 5 characters, "/<>:" is 4 and "123" is 3, which makes 12. The ö counts once although it
    // takes two bytes in UTF-8.
    row->GetEditor().insertTextAtCaret(juce::String::fromUTF8("Wörld/<>:12345678"));
    EXPECT_EQ(row->GetEditor().getText(), juce::String::fromUTF8("Wörld/<>:123"));
}

TEST_F(ChangeName, RowsFollowTheButtonAndTheComment)
{
    struct Case
    {
        bool on;
        const char* comment;
        int rows;
        juce::Rectangle<int> editor;
        juce::Rectangle<int> comment_;
    };
    // The label has a row in every case, the editor has one when the button is on, and the comment
    // has one when it is not empty. The height of 90 is shared equally, giving 90, 45 or 30 per
    // row. A part without a row gets height 0 at the place where it would have started.
    const Case cases[] = {
        { true, "", 2, { 0, 45, 200, 45 }, { 0, 90, 200, 0 } },
        { false, "", 1, { 0, 90, 200, 0 }, { 0, 90, 200, 0 } },
        { false, "Exists", 2, { 0, 45, 200, 0 }, { 0, 45, 200, 45 } },
        { true, "Exists", 3, { 0, 30, 200, 30 }, { 0, 60, 200, 30 } },
    };
    for (const Case& c : cases)
    {
        auto row = Make();
        // Setting the state in code is followed by UpdateButtonState, which makes the row take it
        // over, as a click would. SetComment needs no such call.
        row->GetButton().SetButtonState(c.on ? 1 : 0);
        row->UpdateButtonState();
        row->SetComment(c.comment);
        EXPECT_EQ(row->GetRowCount(), c.rows) << c.on << c.comment;
        EXPECT_EQ(row->GetEditor().getBounds(), c.editor) << c.on << c.comment;
        EXPECT_EQ(row->GetComment().getBounds(), c.comment_) << c.on << c.comment;
        EXPECT_EQ(row->GetLabel().getBounds().getHeight(), 90 / c.rows);
    }
}

TEST_F(ChangeName, SwitchingOffRestoresTheDefaultName)
{
    auto row = Make();
    // Lets notices still queued from the construction arrive now. Without this they would be
    // counted after the clear below.
    Deliver();
    // The false stops the editor from sending a change notice for this text.
    row->GetEditor().setText("Typed", false);
    m_emitted.clear();
    Morvane::Testing::MouseDriver mouse(*row);
    row->setVisible(true);
    // Two rows share the height of 90, so the label row is 45 high, and the 16-pixel button is
    // centred in it at (45 - 16) / 2 = 14.
    EXPECT_EQ(row->GetButton().getBounds(), juce::Rectangle<int>(0, (45 - 16) / 2, 16, 16));
    mouse.Click(row->GetButton().getBounds().getCentre());
    EXPECT_FALSE(row->IsButtonOn());
    EXPECT_EQ(row->GetEditor().getText(), "Kit 1");
    EXPECT_FALSE(row->GetEditor().isEnabled());
    EXPECT_FALSE(row->GetEditor().isVisible());
    // Only the direct signal of the switch has arrived so far. Putting the default name back
    // changes the editor, and that change reports later through the message loop.
    EXPECT_EQ(m_emitted, std::vector<std::string>({ "Row" }));
    Deliver();
    EXPECT_EQ(m_emitted, std::vector<std::string>({ "Row", "Row" })) << "the field's change, through the message loop";

    // ActivateButton on a row already on still emits and lays out again.
    row->ActivateButton();
    ASSERT_TRUE(row->IsButtonOn());
    row->setSize(200, 60);
    m_emitted.clear();
    // Spoils the layout on purpose, so the bounds checked below can come only from ActivateButton
    // laying the row out again: two rows of 60 / 2 = 30.
    row->GetEditor().setBounds(0, 0, 1, 1);
    row->ActivateButton();
    // No message loop has run since the clear, so this first signal came directly from the call.
    EXPECT_EQ(m_emitted.front(), "Row");
    EXPECT_EQ(row->GetEditor().getBounds(), juce::Rectangle<int>(0, 30, 200, 30));
}

} // namespace
