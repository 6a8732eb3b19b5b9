#include "plugin/EditorDialogs.h"

#include "platform/WindowSystem.h"
#include "testing/Processes.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace Morvane {
namespace {

// The assignment menus reach JUCE with their ids, texts and ticks, every entry enabled, in
// the editor's look (or the default one).
TEST(EditorDialogs, ChoicesBecomeAPopupMenuInTheGivenLook)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::LookAndFeel_V4 look;
    const MenuChoices choices = {{1, "none", false}, {2, "0", true}, {3, "127", false}};
    for (juce::LookAndFeel* lookAndFeel : {static_cast<juce::LookAndFeel*>(nullptr), static_cast<juce::LookAndFeel*>(&look)})
    {
        juce::PopupMenu menu = BuildPopupMenu(choices, lookAndFeel);
        std::size_t i = 0;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++i)
        {
            ASSERT_LT(i, choices.size());
            const auto& item = it.getItem();
            EXPECT_EQ(item.itemID, choices[i].id);
            EXPECT_EQ(item.text.toStdString(), choices[i].text);
            EXPECT_EQ(item.isTicked, choices[i].ticked);
            EXPECT_TRUE(item.isEnabled);
        }
        EXPECT_EQ(i, choices.size());
    }
}

// A user at a display of the test's own (dialogs not turned off), with JUCE running there.
// A question that is asked where it should not be would wait for an answer forever: the
// deadline ends the program instead.
class LibraryQuestion : public ::testing::Test
{
protected:
    LibraryQuestion()
    {
        environment.Unset(JuceLibraryFolderDialogs::kNoDialogsVariable);
        environment.Unset("WAYLAND_DISPLAY");
        if (server.Started())
            environment.Set("DISPLAY", server.Display());
    }

    void SetUp() override
    {
        if (!server.Started())
            GTEST_SKIP() << "Xvfb is not installed";
        atoms.emplace();
        juce.emplace();
    }

    Testing::PrivateXServer server;
    Testing::ScopedEnvironment environment;
    const Testing::ScopedDeadline deadline { std::chrono::seconds(60), "the library folder question" };
    std::optional<Platform::WindowManagerAtoms> atoms;
    std::optional<juce::ScopedJuceInitialiser_GUI> juce;
};

// A window of the plug-in on the screen, as an open editor is.
struct OpenWindow : juce::Component
{
    OpenWindow()
    {
        setSize(200, 100);
        addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        setVisible(true);
    }
};

// The library folder question is asked only where someone can answer it: a user, a display,
// the message thread and a window of the plug-in already open. Otherwise it is answered as
// cancelled at once: a modal alert in a host that only creates the plug-in (a scan, a render)
// would hold it for an answer nobody sees.
TEST_F(LibraryQuestion, IsAskedOnlyWhereSomeoneCanAnswerIt)
{
    JuceLibraryFolderDialogs& dialogs = JuceLibraryFolderDialogs::Get();

    struct Case
    {
        const char* what;
        std::function<void(Testing::ScopedEnvironment&)> change;
        const char* reason;
    };
    const Case cases[] = {
        { "no window open", [](Testing::ScopedEnvironment&) {}, "no window of the plug-in is open" },
        { "turned off", [](Testing::ScopedEnvironment& changed) { changed.Set("KELTO_NO_DIALOGS", "1"); },
          "dialogs are turned off" },
        { "no display", [](Testing::ScopedEnvironment& changed) { changed.Unset("DISPLAY"); }, "no display" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Testing::ScopedEnvironment changed;
        c.change(changed);
        ASSERT_NE(JuceLibraryFolderDialogs::WhyNoWindows(), nullptr);
        EXPECT_STREQ(JuceLibraryFolderDialogs::WhyNoWindows(), c.reason);
        EXPECT_FALSE(JuceLibraryFolderDialogs::CanShowWindows());
        EXPECT_FALSE(dialogs.AskToLocateLibrary("Error", "Can not find Kelto Library folder:\n/nowhere"));
        EXPECT_EQ(dialogs.ChooseFolder("Please select your Kelto Library Folder", juce::File()), juce::File());
    }

    // Through the folder finder: a missing library (no setting names one) is answered as
    // cancelled and kept.
    Testing::ScopedTempFolder folder("kelto-dialogs");
    Testing::ScopedEnvironment settings;
    settings.Set("XDG_CONFIG_HOME", folder.MakeFolder("config").string());
    MorvaneFindFolder finder(juce::String(folder.Path().string()));
    finder.SetDialogs(&dialogs);
    EXPECT_EQ(finder.GetSavePresetFolder().getFullPathName().toStdString(), (folder.Path() / "Kelto Library").string());

    // Off the message thread, even with a window open, nothing modal can run.
    const OpenWindow editor;
    const char* elsewhere = "";
    std::thread([&elsewhere] { elsewhere = JuceLibraryFolderDialogs::WhyNoWindows(); }).join();
    EXPECT_STREQ(elsewhere, "not on the message thread");
}

// With a window of the plug-in open the alert is asked, as a user sees it ("Locate", and
// "Cancel" also on Escape), on a display where no window manager ever ran: its window must
// not send an atom the server does not know (the X library's default handler would end this
// program).
TEST_F(LibraryQuestion, WithAWindowOfThePluginOpenTheAlertIsAskedAndItsButtonsAnswer)
{
    const OpenWindow editor;
    ASSERT_TRUE(JuceLibraryFolderDialogs::CanShowWindows());

    // The user's answer, given once the alert is up.
    struct Answer
    {
        std::function<void(juce::AlertWindow&)> give;
        bool located;
    };
    const Answer answers[] = {
        { [](juce::AlertWindow& alert) { alert.triggerButtonClick("Locate"); }, true },
        { [](juce::AlertWindow& alert) {
             static_cast<juce::Component&>(alert).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
         },
          false },
        { [](juce::AlertWindow& alert) { alert.triggerButtonClick("Cancel"); }, false },
    };
    for (const Answer& answer : answers)
    {
        juce::StringArray buttons;
        juce::String title;
        std::function<void()> whenUp;
        whenUp = [&] {
            auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
            if (alert == nullptr)
            {
                juce::Timer::callAfterDelay(20, whenUp);
                return;
            }
            title = alert->getName();
            for (juce::Component* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(child))
                    buttons.add(button->getButtonText());
            answer.give(*alert);
        };
        juce::Timer::callAfterDelay(20, whenUp);
        EXPECT_EQ(JuceLibraryFolderDialogs::Get().AskToLocateLibrary("Error", "Can not find Kelto Library folder:\n/x"),
                  answer.located);
        EXPECT_EQ(title, "Error");
        EXPECT_EQ(buttons, juce::StringArray({ "Locate", "Cancel" }));
    }
}

} // namespace
} // namespace Morvane
