// Dialogs run for real: their own window on the desktop and JUCE's modal loop, driven by
// clicks and keys posted before the loop starts. Needs a display (the test command's Xvfb); a
// deadline ends a loop that nothing closed, so such a test fails instead of hanging.

#include "ui/skin/Colour.h"
#include "ui/skin/Dialog.h"
#include "ui/skin/LookAndFeel.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/testing/KeyDriver.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/testing/WidgetTree.h"

#include "base/files/XmlFile.h"

#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::ModalDeadline;

// Ten seconds for a single run: each call of RunModal gets a deadline object of its own.
constexpr int kDeadlineMs = 10000;

// An empty DISPLAY counts as none, just like an unset one.
bool HaveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

// Runs the body on the message loop once the dialog's run has started.
void Post(std::function<void()> body)
{
    juce::MessageManager::callAsync(std::move(body));
}

// The dialog's parent is a TempDialog only while it runs. At other times the cast gives null, so
// callers check the result or call this from inside a run.
TempDialog* WindowOf(MorvaneDialog& dialog)
{
    return dynamic_cast<TempDialog*>(dialog.getParentComponent());
}

class DialogRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running at all; the members below are already
        // constructed by then.
        if (!HaveDisplay())
            GTEST_SKIP() << "no display";
    }

    // Declared first, so JUCE is up before the other members are made and shut down after they are
    // gone.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedResourcesFolder m_resources;
};

TEST_F(DialogRunTest, ButtonsCloseButtonAndEscapeEndTheRun)
{
    enum class Ending { First, Second, CloseButton, Escape };
    // A button's result is its index in the order of adding. The close button and Escape both give
    // 0, which a caller cannot tell from a click on the first button.
    const std::vector<std::pair<Ending, int>> cases {
        { Ending::First, 0 }, { Ending::Second, 1 }, { Ending::CloseButton, 0 }, { Ending::Escape, 0 }
    };
    for (const auto& [ending, expected] : cases)
    {
        MorvaneDialog dialog("Confirm", 400, 120, nullptr);
        dialog.SetText("Erase the pattern?", -1);
        dialog.AddButton("Erase", [](MorvaneDialog*) { return true; });
        dialog.AddButton("Keep", [](MorvaneDialog*) { return true; });
        // Posted before RunModal because that call blocks; the body waits in the message queue
        // until the modal loop picks it up. The reference to the dialog holds since the dialog
        // outlives the run. The init-capture is there because C++17 does not let a lambda capture
        // a structured binding by its plain name.
        Post([&dialog, ending = ending] {
            switch (ending)
            {
            case Ending::First:
                dialog.GetButtons()[0].button->triggerClick();
                break;
            case Ending::Second:
                dialog.GetButtons()[1].button->triggerClick();
                break;
            case Ending::CloseButton:
                // With no window or no close button nothing is clicked, and the run then ends by
                // its deadline, which the check below reports.
                if (TempDialog* window = WindowOf(dialog); window != nullptr && window->getCloseButton() != nullptr)
                    window->getCloseButton()->triggerClick();
                break;
            case Ending::Escape:
                Morvane::Testing::PressKey(dialog, juce::KeyPress(juce::KeyPress::escapeKey));
                break;
            }
        });
        // Has to exist before RunModal is called, as nothing after that line executes until the
        // loop ends.
        const ModalDeadline deadline(kDeadlineMs);
        EXPECT_EQ(dialog.RunModal(), expected) << int(ending);
        EXPECT_FALSE(deadline.Expired()) << int(ending);
        // This dialog had no parent before the run, so it must be left without one.
        EXPECT_EQ(dialog.getParentComponent(), nullptr);
    }
}

TEST_F(DialogRunTest, TheWindowIsTitledOnTopAndOnTheWindowColour)
{
    // Differs from the table's default E6808080, so the checks below prove that the window takes
    // its colour from the table.
    AColour::GetInstance()->SetColour("window-bg", juce::Colour(0xFF304050u));
    juce::Component centre;
    MorvaneDialog dialog("SaveDialog", 300, 120, &centre);
    dialog.SetTitle("Save preset");
    dialog.AddButton("Close", [](MorvaneDialog*) { return true; });
    // Shows that the posted body got past its assertion; without it, a body that never ran could
    // go unnoticed.
    bool checked = false;
    Post([&] {
        TempDialog* window = WindowOf(dialog);
        // In a lambda a failed ASSERT leaves the lambda only. The closing click is then never
        // reached and the deadline ends the run.
        ASSERT_NE(window, nullptr);
        checked = true;
        EXPECT_TRUE(window->isOnDesktop());
        EXPECT_TRUE(window->isCurrentlyModal());
        EXPECT_TRUE(window->isAlwaysOnTop()); // inside a plug-in
        EXPECT_EQ(window->getName(), "Save preset");
        EXPECT_EQ(window->getBackgroundColour(), juce::Colour(0xFF304050u));
        EXPECT_EQ(window->getContentComponent(), &dialog);
        // The window's own painting: its colour where the dialog draws nothing.
        const juce::Image image = Morvane::Testing::PaintComponent(*window);
        // The point is the middle of the 300 by 120 dialog, clear of the button, whose row starts
        // at y 93. It is converted because the image has the window's coordinates, where the
        // dialog need not start at the origin.
        const juce::Point<int> inside = window->getLocalPoint(&dialog, juce::Point<int>(150, 60));
        EXPECT_EQ(image.getPixelAt(inside.x, inside.y), juce::Colour(0xFF304050u));
        // Comes last, since it ends the run that the checks above need.
        dialog.GetButtons()[0].button->triggerClick();
    });
    const ModalDeadline deadline(kDeadlineMs);
    EXPECT_EQ(dialog.RunModal(), 0);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(deadline.Expired());
}

TEST_F(DialogRunTest, ARefusingCallbackKeepsTheRunGoing)
{
    MorvaneDialog dialog("Dialog", 400, 120, nullptr);
    int refusals = 0;
    dialog.AddButton("Close", [](MorvaneDialog*) { return true; });
    dialog.AddButton("Stay", [&](MorvaneDialog* which) {
        ++refusals;
        // The callback runs while the window is still up and modal; its answer decides whether
        // that changes.
        EXPECT_TRUE(WindowOf(*which)->isCurrentlyModal());
        return false;
    });
    Post([&] { dialog.GetButtons()[1].button->triggerClick(); });
    Post([&] { dialog.GetButtons()[0].button->triggerClick(); }); // its click is posted after Stay's
    const ModalDeadline deadline(kDeadlineMs);
    // The result is Close's index, so the refused click on Stay left no trace in it.
    EXPECT_EQ(dialog.RunModal(), 0);
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(deadline.Expired());
}

TEST_F(DialogRunTest, OkOfTheNameDialogReturnsOneWithTheTypedName)
{
    // Accepts only a name that is not empty. GetAttribute reads collected values and not the
    // editor, so they must have been collected by the time this is asked.
    OkCancelDialog dialog("Save preset", "Name the preset", [](MorvaneDialog* which) {
        return !which->GetAttribute("preset").empty();
    });
    // The editor gets no callback of its own, yet Return ends the run with 1 and Escape with 0.
    dialog.AddTextEditor("preset", "Name", "", 24, 64, nullptr);
    Post([&] {
        juce::TextEditor& editor = *dialog.GetEditors()[0].editor;
        Morvane::Testing::TypeText(editor, "Dusty Kit");
        Morvane::Testing::PressKey(editor, juce::KeyPress(juce::KeyPress::returnKey));
    });
    const ModalDeadline deadline(kDeadlineMs);
    EXPECT_EQ(dialog.RunModal(), 1);
    EXPECT_EQ(dialog.GetAttribute("preset"), "Dusty Kit");
    EXPECT_FALSE(deadline.Expired());

    // Run again: Escape in the editor is Cancel; the values are those of this run.
    // (Between two runs the message loop delivers what the first window's end posted.)
    Morvane::Testing::DispatchMessages(20);
    Post([&] {
        juce::TextEditor& editor = *dialog.GetEditors()[0].editor;
        // Selected first so that the typing replaces whatever the first run left in the editor
        // instead of adding to it.
        editor.selectAll();
        Morvane::Testing::TypeText(editor, "Other");
        Morvane::Testing::PressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey));
    });
    // A new deadline for the second run, as the first one has been counting since before the first
    // run.
    const ModalDeadline again(kDeadlineMs);
    EXPECT_EQ(dialog.RunModal(), 0);
    // Cancelling collects the values as well, so a caller must look at the result before using
    // them.
    EXPECT_EQ(dialog.GetAttribute("preset"), "Other");
    EXPECT_FALSE(again.Expired());
}

// The whole path: a skin file read by the safe reader, its look-and-feel applied and seen on
// plain JUCE controls, its dialog built by the skin factory with the common attributes, given
// an editor and buttons in code and run modally.
TEST_F(DialogRunTest, SkinFileLookAndFeelAndDialogEndToEnd)
{
    const auto path = m_resources.Write("skins/save.xml", Morvane::Testing::kFixtureDialogSkin);
    m_resources.WritePng("bitmap/predefined/CrossBtn_Inactive.png", 12, 12, juce::Colours::grey);
    m_resources.WritePng("bitmap/predefined/CrossBtn_Hover.png", 12, 12, juce::Colours::white);
    m_resources.WritePng("bitmap/predefined/CrossBtn_Pressed.png", 12, 12, juce::Colours::black);
    // rapidxml parses in place: the document owns the nodes, and their names and values point into
    // the text. Both must therefore outlive every use of rootNode.
    rapidxml::xml_document<char> document;
    std::string text;
    DeclarativeUI::XmlNode* rootNode = Morvane::LoadXmlFile(path.string(), document, text);
    ASSERT_NE(rootNode, nullptr);

    // The look-and-feel, as every editor shares it.
    ALookAndFeel& lookAndFeel = *ALookAndFeel::GetInstance();
    ASSERT_TRUE(lookAndFeel.InitFromXML(rootNode->first_node("lookandfeel")));
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    // Puts JUCE's own default back even when an ASSERT leaves the test early. It is declared
    // before the controls below and so is destroyed after them; they never see the default change.
    struct DefaultBack
    {
        ~DefaultBack() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    } defaultBack;

    juce::ComboBox box("Type");
    box.setBounds(0, 0, 120, 30);
    const juce::Image combo = Morvane::Testing::PaintComponent(box);
    EXPECT_EQ(combo.getPixelAt(60, 15), juce::Colour(0xFF202020u));
    EXPECT_EQ(combo.getPixelAt(15, 19), juce::Colours::white); // the down arrow
    EXPECT_EQ(combo.getPixelAt(15, 11), juce::Colours::white); // and the up arrow
    juce::ToggleButton toggle("Mute");
    toggle.setBounds(0, 0, 100, 30);
    toggle.setToggleState(true, juce::dontSendNotification);
    const juce::Image ticked = Morvane::Testing::PaintComponent(toggle);
    EXPECT_EQ(ticked.getPixelAt(10, 0), juce::Colour(0xFF2A2A2Au));
    // The tick's exact place is left open; some pixels of its colour are enough.
    EXPECT_FALSE(Morvane::Testing::BoundsOfColour(ticked, AColour::GetInstance()->GetColour("kelto-blue"), 8).isEmpty());

    // The dialog, as the builder makes it.
    DeclarativeUI::UIBuildContext context;
    DeclarativeUI::ResetMacros(context);
    DeclarativeUI::SmartComponent root("Root");
    root.setSize(400, 300);
    // The factory takes the root as the component to centre the dialog on.
    context.root = &root;
    DeclarativeUI::XmlNode* dialogNode = rootNode->first_node("components")->first_node("dialog");
    auto made = MorvaneDialog::Create(dialogNode, "SaveDialog", context);
    // Ownership is moved away here, so from now on the test holds a plain pointer, which must stay
    // valid across the modal run.
    auto* dialog = static_cast<MorvaneDialog*>(
        Morvane::Testing::AddConfiguredChild(root, std::move(made), dialogNode, context));
    EXPECT_EQ(dialog->getBounds(), juce::Rectangle<int>(0, 100, 400, 160));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->GetEditorInset(), 90);

    // Hands the skin's own edit length back in, because adding an editor sets the dialog's length
    // to the value given.
    dialog->AddTextEditor("preset", "Preset", "", 24, dialog->GetEditLength(), nullptr);
    dialog->AddButton("Cancel", [](MorvaneDialog*) { return true; });
    dialog->AddButton("Save", [](MorvaneDialog*) { return true; });
    // The inset of 90 applies on both sides, 400 - 2 * 90 = 220, and without a message the first
    // row starts at y 5.
    EXPECT_EQ(dialog->GetEditors()[0].editor->getBounds(), juce::Rectangle<int>(90, 5, 220, 24));
    Post([dialog] {
        Morvane::Testing::TypeText(*dialog->GetEditors()[0].editor, "Dusty Kit");
        dialog->GetButtons()[1].button->triggerClick();
    });
    const ModalDeadline deadline(kDeadlineMs);
    // Save was added second, hence 1.
    EXPECT_EQ(dialog->RunModal(), 1);
    EXPECT_FALSE(deadline.Expired());
    EXPECT_EQ(dialog->GetAttribute("preset"), "Dusty Kit");
    // Back in its parent, where and as it was.
    EXPECT_EQ(dialog->getParentComponent(), &root);
    // The run takes the dialog out of its parent and into a window, so its place under the root,
    // its bounds and its hidden state all have to be restored.
    EXPECT_EQ(root.GetChild("SaveDialog"), dialog);
    EXPECT_EQ(dialog->getBounds(), juce::Rectangle<int>(0, 100, 400, 160));
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace
