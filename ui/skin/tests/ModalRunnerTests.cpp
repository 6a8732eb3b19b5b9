// The scripted modal runner answers menus, choosers, dialogs and alerts in order, without a
// modal loop, and records drags out; a dialog opened by a skin's "open" goes through the
// runner in use. The product's runner shows an alert in JUCE's modal loop (with a display).

#include "ui/skin/Dialog.h"
#include "ui/skin/ModalRunner.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::ScriptedModalRunner;

class ModalRunnerTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so JUCE is up before the two
    // scopes below and outlives them. Components local to a test body go earlier still.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedResourcesFolder m_resources;
};

// Constructing a scripted runner makes it the one Get() returns, and destroying it brings back the
// runner that was in use before. Runners therefore have to be nested like blocks, as the inner
// scope shows.
TEST_F(ModalRunnerTest, InstalledForItsLifetimeThenTheProductsRunnerComesBack)
{
    // The address is kept because the checks compare identity: the very same object has to come
    // back, not just one of the same type.
    ModalRunner* const product = &ModalRunner::Get();
    {
        ScriptedModalRunner runner;
        EXPECT_EQ(&ModalRunner::Get(), &runner);
        {
            ScriptedModalRunner inner;
            EXPECT_EQ(&ModalRunner::Get(), &inner);
        }
        EXPECT_EQ(&ModalRunner::Get(), &runner);
    }
    EXPECT_EQ(&ModalRunner::Get(), product);
    EXPECT_NE(dynamic_cast<JuceModalRunner*>(product), nullptr);
}

// Two menu answers are queued for three menus, and two file answers for two choosers. Each kind
// has its own queue, so the spare menu does not eat a file answer.
TEST_F(ModalRunnerTest, MenusAndChoosersAnswerInOrderAndRecordWhatWasShown)
{
    ScriptedModalRunner runner;
    juce::Component target;
    juce::PopupMenu menu;
    menu.addItem(1, "Saw");
    // Neither the separator nor the "More" heading gets an entry of its own. The record holds
    // three items: "Saw", "Square" and the submenu's "Noise", flattened in after its parent's
    // items.
    menu.addSeparator();
    // The last two arguments are enabled and ticked, so this item is greyed out yet ticked. The
    // script may still answer 2 for it: the runner returns the queued number whatever the item's
    // state.
    menu.addItem(2, "Square", false, true);
    juce::PopupMenu sub;
    sub.addItem(7, "Noise");
    menu.addSubMenu("More", sub);

    runner.AnswerMenu(2);
    // JUCE menus return 0 when dismissed without a choice. A menu with no queued answer also gives
    // 0, so the second and third results below look alike, and only Unanswered() tells them apart.
    runner.AnswerMenu(0);
    const auto options = juce::PopupMenu::Options().withTargetComponent(&target);
    EXPECT_EQ(ModalRunner::Get().ShowMenu(menu, options), 2);
    EXPECT_EQ(ModalRunner::Get().ShowMenu(menu, options), 0);
    EXPECT_EQ(ModalRunner::Get().ShowMenu(menu, options), 0);
    // ASSERT rather than EXPECT, because the lines below index into the list and would read past
    // its end if it were short.
    ASSERT_EQ(runner.Menus().size(), 3u);
    const auto& items = runner.Menus()[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].text, "Square");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_TRUE(items[1].ticked);
    EXPECT_EQ(items[2].id, 7);
    EXPECT_EQ(runner.Menus()[0].target, &target);

    const juce::File chosen = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("a.wav");
    runner.AnswerFile(chosen);
    // An empty File stands for a cancelled chooser. As it was queued on purpose, it counts as an
    // answer and leaves no entry in Unanswered().
    runner.AnswerFile({});
    const FileChoice choice { FileChoice::Kind::kOpenFile, "Load", {}, "*.wav" };
    EXPECT_EQ(ModalRunner::Get().ChooseFile(choice), chosen);
    EXPECT_EQ(ModalRunner::Get().ChooseFile(choice), juce::File());
    ASSERT_EQ(runner.FileChoices().size(), 2u);
    EXPECT_EQ(runner.FileChoices()[0].patterns, "*.wav");

    // Just the third menu ran out of answers; the dismissed menu and the cancelled chooser are not
    // listed.
    EXPECT_EQ(runner.Unanswered(), std::vector<std::string> { "menu" });
}

// Three scripts are queued and the dialog runs four times. A script acts on the dialog while it is
// up, and the run's result is the index of the button that ended it, or 0 if it was dismissed.
TEST_F(ModalRunnerTest, ADialogsScriptTypesAndClicksAndTheRunEndsWithTheButton)
{
    ScriptedModalRunner runner;
    juce::Component parent;
    parent.setSize(300, 200);
    MorvaneDialog dialog("Rename", 200, 100, nullptr);
    // Added without being made visible, so the check for a hidden dialog at the end shows that a
    // run puts the visibility back as well as the parent and bounds.
    parent.addChildComponent(dialog);
    dialog.setBounds(10, 20, 200, 100);
    dialog.SetTitle("Rename");
    int cancels = 0;
    // Added first, so its index and result are 0, and OK's is 1. A callback that returns true ends
    // the run; false keeps the dialog open. The counter is needed because a dismissed run also
    // gives 0.
    dialog.AddButton("Cancel", [&](MorvaneDialog*) { ++cancels; return true; });
    // The editor is added just after this button. That order is fine because the callback looks it
    // up when clicked, not when it is registered.
    dialog.AddButton("OK", [](MorvaneDialog* d) { return d->GetEditors()[0].editor->getText() != "bad"; });
    dialog.AddTextEditor("name", "Name", "old", 20, 32, nullptr);

    runner.AnswerDialog([](MorvaneDialog& d) {
        ScriptedModalRunner::TypeText(d, "name", "Kick 2");
        ScriptedModalRunner::ClickButton(d, "OK");
    });
    // OK refused: the dialog stays open until the script gives up, which dismisses it.
    runner.AnswerDialog([](MorvaneDialog& d) {
        ScriptedModalRunner::TypeText(d, "name", "bad");
        ScriptedModalRunner::ClickButton(d, "OK");
    });
    runner.AnswerDialog([](MorvaneDialog& d) { ScriptedModalRunner::ClickButton(d, "Cancel"); });

    EXPECT_EQ(ModalRunner::Get().RunDialog(dialog), 1);
    EXPECT_EQ(dialog.GetAttribute("name"), "Kick 2");
    // This 0 comes from the dismissal, not from Cancel: the cancel count is still just 1 after the
    // third run.
    EXPECT_EQ(ModalRunner::Get().RunDialog(dialog), 0);
    // The typed text reaches the attribute even though OK's callback refused it, so a changed
    // attribute does not mean that the dialog was accepted.
    EXPECT_EQ(dialog.GetAttribute("name"), "bad");
    EXPECT_EQ(ModalRunner::Get().RunDialog(dialog), 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(runner.Dialogs().size(), 3u);

    // Back where it was after every run.
    EXPECT_EQ(dialog.getParentComponent(), &parent);
    EXPECT_EQ(dialog.getBounds(), juce::Rectangle<int>(10, 20, 200, 100));
    EXPECT_FALSE(dialog.isVisible());

    // A skin's "open" of the dialog runs it through the runner too.
    dialog.OpenComponent("");
    // No script is left for this run. It is still recorded in Dialogs(), and is reported once in
    // Unanswered().
    EXPECT_EQ(runner.Dialogs().size(), 4u);
    EXPECT_EQ(runner.Unanswered(), std::vector<std::string> { "dialog" });
}

// A warning alert whose Cancel button has the result 0, the same as an alert that was closed.
// Tests that must tell the two apart need more than the result.
AlertChoice OkCancel()
{
    return { juce::MessageBoxIconType::WarningIcon, "Erase", "Erase the pattern?", { { "Ok", 1 }, { "Cancel", 0 } } };
}

// Five alerts are shown against four queued answers. An answer names a button by its text, and the
// runner returns the result that this alert gives to that button.
TEST_F(ModalRunnerTest, AlertsAnswerTheirButtonsResultOrClosedAndDragsOutAreRecorded)
{
    ScriptedModalRunner runner;
    runner.AnswerAlert("Ok");
    runner.AnswerAlert("Cancel");
    runner.AnswerAlertClosed();
    // Not a button of the alert: a script error, answered as closed.
    runner.AnswerAlert("Retry");
    EXPECT_EQ(ModalRunner::Get().RunAlert(OkCancel()), 1);
    EXPECT_EQ(ModalRunner::Get().RunAlert(OkCancel()), 0);
    // The sole button would give 7, so the 0 can come only from the queued close and not from a
    // button.
    EXPECT_EQ(ModalRunner::Get().RunAlert({ juce::MessageBoxIconType::InfoIcon, "Note", "Saved", { { "Ok", 7 } } }),
              0);
    EXPECT_EQ(ModalRunner::Get().RunAlert(OkCancel()), 0);
    // Nothing queued.
    EXPECT_EQ(ModalRunner::Get().RunAlert(OkCancel()), 0);
    ASSERT_EQ(runner.Alerts().size(), 5u);
    EXPECT_EQ(runner.Alerts()[2].title, "Note");
    EXPECT_EQ(runner.Alerts()[2].message, "Saved");
    EXPECT_EQ(runner.Alerts()[2].icon, juce::MessageBoxIconType::InfoIcon);
    // One entry is for "Retry", which matches no button, and one for the empty queue; the scripted
    // close is not listed. The extra parentheses keep the macro from splitting its arguments at
    // the comma inside the braces.
    EXPECT_EQ(runner.Unanswered(), (std::vector<std::string> { "alert", "alert" }));

    juce::Component source;
    // The paths are recorded as given and nothing here creates the files. The scripted drag
    // reports success.
    EXPECT_TRUE(ModalRunner::Get().DragFilesOut({ "/tmp/a.wav", "/tmp/b.mid" }, false, &source));
    ASSERT_EQ(runner.FileDrags().size(), 1u);
    EXPECT_EQ(runner.FileDrags()[0].files, juce::StringArray({ "/tmp/a.wav", "/tmp/b.mid" }));
    EXPECT_FALSE(runner.FileDrags()[0].canMoveFiles);
    EXPECT_EQ(runner.FileDrags()[0].source, &source);
}

// JUCE's alert window, modal, with the look asked for and the buttons in order; the button
// clicked is the answer.
TEST_F(ModalRunnerTest, TheProductsRunnerShowsTheAlertModallyAndAnswersTheButtonClicked)
{
    // The real alert window needs a display. An empty DISPLAY counts as none, and the test is then
    // skipped instead of failing.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display";
    // Declared ahead of the alert and the runner because a component keeps only a pointer to its
    // look, which has to outlive the window.
    juce::LookAndFeel_V4 look;
    AlertChoice alert = OkCancel();
    alert.lookAndFeel = &look;
    JuceModalRunner runner;
    for (const auto& [click, expected] : { std::pair<const char*, int> { "Ok", 1 }, { "Cancel", 0 } })
    {
        juce::StringArray buttons;
        juce::LookAndFeel* seenLook = nullptr;
        // A named std::function, so that the lambda can pass itself to the timer again. It refers
        // to locals of this pass, which stay alive because RunAlert returns only after the click.
        std::function<void()> whenUp;
        whenUp = [&, click = juce::String(click)] {
            // Runs from a timer inside the alert's modal loop. Until the alert is the modal
            // component, it tries again every 20 ms.
            auto* window = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
            if (window == nullptr)
            {
                juce::Timer::callAfterDelay(20, whenUp);
                return;
            }
            seenLook = &window->getLookAndFeel();
            for (juce::Component* child : window->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(child))
                    buttons.add(button->getButtonText());
            // Clicked last: it ends the modal run, so the look and the button texts have to be
            // read from the window before it.
            window->triggerButtonClick(click);
        };
        // Scheduled before RunAlert, which blocks until the alert is answered; nothing after that
        // call could do the clicking.
        juce::Timer::callAfterDelay(20, whenUp);
        const Morvane::Testing::ModalDeadline deadline(10000);
        EXPECT_EQ(runner.RunAlert(alert), expected);
        // For "Cancel" the expected 0 is also what a closed alert gives, so the result alone would
        // not prove that the click arrived in time.
        EXPECT_FALSE(deadline.Expired());
        EXPECT_EQ(buttons, juce::StringArray({ "Ok", "Cancel" }));
        EXPECT_EQ(seenLook, &look);
    }
}

// An alert of a window (an editor) is centred over it with its extra component below the
// message, and ends as closed (0) when that window is deleted while it is up: nothing of the
// alert reaches the window afterwards.
TEST_F(ModalRunnerTest, AnAlertOfAWindowShowsItsExtraAndClosesWhenTheWindowGoes)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display";
    // Held by pointer so that the callback can delete the window while the alert is up.
    auto owner = std::make_unique<juce::Component>();
    // The centre is x = 300 + 400/2 = 500 and y = 200 + 300/2 = 350, the point the alert is
    // compared with below.
    owner->setBounds(300, 200, 400, 300);
    owner->addToDesktop(0);
    owner->setVisible(true);
    // Lives on the stack and is merely lent to the alert. The window must let go of it without
    // deleting it, which the null parent at the end of the test confirms.
    juce::ToggleButton extra("Don't ask me again");
    extra.setSize(100, 20);
    AlertChoice alert = OkCancel();
    alert.extra = &extra;
    // A plain pointer that dangles once the callback resets the owner, so the runner may not rely
    // on it after the window has gone.
    alert.owner = owner.get();

    juce::Point<int> centre;
    bool extraShown = false;
    std::function<void()> whenUp;
    whenUp = [&] {
        auto* window = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        if (window == nullptr)
        {
            juce::Timer::callAfterDelay(20, whenUp);
            return;
        }
        // Position and parentage are read first, as deleting the owner on the last line makes the
        // alert close.
        centre = window->getScreenBounds().getCentre();
        extraShown = extra.getParentComponent() == window && extra.isVisible();
        owner.reset();
    };
    juce::Timer::callAfterDelay(20, whenUp);
    const Morvane::Testing::ModalDeadline deadline(10000);
    JuceModalRunner runner;
    EXPECT_EQ(runner.RunAlert(alert), 0);
    EXPECT_FALSE(deadline.Expired()) << "the alert closed with its window";
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(extraShown);
    // Two pixels either way, 498 to 502, leave room for rounding when a window of odd size is
    // centred.
    EXPECT_LE(std::abs(centre.x - 500), 2);
    EXPECT_LE(std::abs(centre.y - 350), 2);
    EXPECT_EQ(extra.getParentComponent(), nullptr);
}

} // namespace
