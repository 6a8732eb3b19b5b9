#include "plugin/EditorDialogs.h"

#include "LogCapture.h"
#include "editor/shell/look/ZRKLookAndFeel.h"
#include "platform/WindowSystem.h"
#include "testing/Processes.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
class AtADisplayOfItsOwn : public ::testing::Test
{
protected:
    explicit AtADisplayOfItsOwn(const char* what) : deadline(std::chrono::seconds(60), what)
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

    Morvane::Testing::PrivateXServer server;
    Morvane::Testing::ScopedEnvironment environment;
    const Morvane::Testing::ScopedDeadline deadline;
    std::optional<Platform::WindowManagerAtoms> atoms;
    std::optional<juce::ScopedJuceInitialiser_GUI> juce;
};

class LibraryQuestion : public AtADisplayOfItsOwn
{
protected:
    LibraryQuestion() : AtADisplayOfItsOwn("the library folder question") {}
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
        std::function<void(Morvane::Testing::ScopedEnvironment&)> change;
        const char* reason;
    };
    const Case cases[] = {
        { "no window open", [](Morvane::Testing::ScopedEnvironment&) {}, "no window of the plug-in is open" },
        { "turned off", [](Morvane::Testing::ScopedEnvironment& changed) { changed.Set("KELTO_NO_DIALOGS", "1"); },
          "dialogs are turned off" },
        { "no display", [](Morvane::Testing::ScopedEnvironment& changed) { changed.Unset("DISPLAY"); }, "no display" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Morvane::Testing::ScopedEnvironment changed;
        c.change(changed);
        ASSERT_NE(JuceLibraryFolderDialogs::WhyNoWindows(), nullptr);
        EXPECT_STREQ(JuceLibraryFolderDialogs::WhyNoWindows(), c.reason);
        EXPECT_FALSE(JuceLibraryFolderDialogs::CanShowWindows());
        EXPECT_FALSE(dialogs.AskToLocateLibrary("Error", "Can not find Kelto Library folder:\n/nowhere"));
        EXPECT_EQ(dialogs.ChooseFolder("Please select your Kelto Library Folder", juce::File()), juce::File());
    }

    // Through the folder finder: a missing library (no setting names one) is answered as
    // cancelled and kept.
    Morvane::Testing::ScopedTempFolder folder("kelto-dialogs");
    Morvane::Testing::ScopedEnvironment settings;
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

namespace Morvane::Kelto {
namespace {

// Runs the message loop until the test holds (or about five seconds have passed).
bool DispatchUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

// Runs the message loop for a while: what was posted is delivered, a kept alert's poll runs.
void DispatchFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The scripted windows, watched while each alert is up (its extra component and owner exist
// only then).
class WatchedRunner final : public JuceMorvaneLib::ModalRunner
{
public:
    WatchedRunner() : m_previous(Install(this)) {}
    ~WatchedRunner() override { Install(m_previous); }
    WatchedRunner(const WatchedRunner&) = delete;
    WatchedRunner& operator=(const WatchedRunner&) = delete;

    int ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options) override
    {
        return script.ShowMenu(menu, options);
    }
    int RunDialog(JuceMorvaneLib::MorvaneDialog& dialog) override { return script.RunDialog(dialog); }
    juce::File ChooseFile(const JuceMorvaneLib::FileChoice& choice) override { return script.ChooseFile(choice); }
    int RunAlert(const JuceMorvaneLib::AlertChoice& alert) override
    {
        if (whileUp)
            whileUp(alert);
        return script.RunAlert(alert);
    }
    bool DragFilesOut(const juce::StringArray& files, bool canMoveFiles, juce::Component* source) override
    {
        return script.DragFilesOut(files, canMoveFiles, source);
    }

    // Installed first, so that this one is on top of it.
    Morvane::Testing::ScriptedModalRunner script;
    std::function<void(const JuceMorvaneLib::AlertChoice&)> whileUp;

private:
    JuceMorvaneLib::ModalRunner* m_previous;
};

ModelQuestion MissingFileQuestion()
{
    ModelQuestion question;
    question.title = "File not found";
    question.message = "Can not find /gone/kick.wav";
    question.buttons = { "Yes", "Skip", "Skip all" };
    question.results = { 1, 2, 3 };
    question.unanswered = 9;
    return question;
}

std::vector<juce::String> Titles(const Morvane::Testing::ScriptedModalRunner& runner)
{
    std::vector<juce::String> titles;
    for (const JuceMorvaneLib::AlertChoice& alert : runner.Alerts())
        titles.push_back(alert.title);
    return titles;
}

// One instance's dialogs at a display of the test's own, a user there (dialogs not turned
// off), and its editor's window opened and closed by the test; the modal runner's script
// stands in for the windows.
class ModelDialogsTest : public AtADisplayOfItsOwn
{
protected:
    ModelDialogsTest() : AtADisplayOfItsOwn("the model's dialogs") {}

    void SetUp() override
    {
        AtADisplayOfItsOwn::SetUp();
        if (IsSkipped())
            return;
        runner = std::make_unique<WatchedRunner>();
        dialogs = std::make_unique<JuceModelDialogs>([this] { return editor.get(); });
    }

    void TearDown() override
    {
        dialogs.reset();
        runner.reset();
        editor.reset();
    }

    void OpenEditor()
    {
        editor = std::make_unique<juce::Component>();
        editor->setSize(300, 200);
        editor->addToDesktop(0);
        editor->setVisible(true);
    }

    Morvane::Testing::LogCapture log { { "gui" } };
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<WatchedRunner> runner;
    std::unique_ptr<JuceModelDialogs> dialogs;
};

// Where nobody can answer, nothing is shown and nothing waits: an alert goes to the log, a
// question gets its cautious answer and a chooser none, each logged with what was asked.
TEST_F(ModelDialogsTest, WhereNobodyCanAnswerAlertsAreLoggedAndQuestionsGetTheirCautiousAnswer)
{
    struct Case
    {
        const char* why;
        std::function<void(Morvane::Testing::ScopedEnvironment&)> set;
    };
    const Case cases[] = {
        { "the editor is not open", [this](Morvane::Testing::ScopedEnvironment&) { editor.reset(); } },
        { "the editor is not open", [this](Morvane::Testing::ScopedEnvironment&) { editor->setVisible(false); } },
        { "dialogs are turned off", [](Morvane::Testing::ScopedEnvironment& e) { e.Set("KELTO_NO_DIALOGS", "1"); } },
        { "no display", [](Morvane::Testing::ScopedEnvironment& e) { e.Unset("DISPLAY"); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        OpenEditor();
        Morvane::Testing::ScopedEnvironment changed;
        c.set(changed);
        log.Clear();
        runner->script.AnswerAlert("Yes");
        ASSERT_STREQ(dialogs->WhyNotShown(), c.why);

        dialogs->ShowAlertMessage(AlertIcon::Warning, "Error", "Can not write file:\n/out/beat.wav");
        const ModelAnswer answer = dialogs->AskQuestion(MissingFileQuestion());
        EXPECT_EQ(answer.result, 9);
        EXPECT_FALSE(answer.toggleOn);
        EXPECT_EQ(dialogs->ChooseFile("Please locate file...", juce::File(), "*.wav"), "");
        DispatchFor(50);

        EXPECT_TRUE(runner->script.Alerts().empty());
        EXPECT_TRUE(runner->script.FileChoices().empty());
        const std::string why = c.why;
        EXPECT_NE(log.LineWith("alert not shown (" + why + "): Error: Can not write file: /out/beat.wav"), "");
        EXPECT_NE(log.LineWith("question not asked (" + why + "), answered 9: File not found: Can not find /gone/kick.wav"),
                  "");
        EXPECT_NE(log.LineWith("file chooser not shown (" + why + "): Please locate file..."), "");
        runner.reset();
        runner = std::make_unique<WatchedRunner>();
    }
}

// With the editor on the screen each alert, question and chooser is a modal window of it, in
// the product's look; the answer is the button clicked, the toggle as ticked, and a closed
// window is no answer.
TEST_F(ModelDialogsTest, WithTheEditorOpenEachDialogIsAWindowOfTheEditor)
{
    OpenEditor();
    ASSERT_EQ(dialogs->WhyNotShown(), nullptr);
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> toggles;
    std::vector<juce::Component*> owners;
    runner->whileUp = [&](const JuceMorvaneLib::AlertChoice& alert) {
        owners.push_back(alert.owner);
        if (auto* toggle = dynamic_cast<juce::ToggleButton*>(alert.extra))
            toggles.emplace_back(toggle->getButtonText(), toggle->getBounds());
    };

    runner->script.AnswerAlert("Ok");
    dialogs->ShowAlertMessage(AlertIcon::Warning, "Error", "Can not open file:\n/out/beat.wav");
    ASSERT_EQ(runner->script.Alerts().size(), 1u);
    const JuceMorvaneLib::AlertChoice& alert = runner->script.Alerts()[0];
    EXPECT_EQ(alert.title, "Error");
    EXPECT_EQ(alert.message, "Can not open file:\n/out/beat.wav");
    EXPECT_EQ(alert.icon, juce::MessageBoxIconType::WarningIcon);
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].text, "Ok");
    EXPECT_EQ(alert.lookAndFeel, GetZRKLookAndFeel());

    runner->script.AnswerAlert("Skip");
    EXPECT_EQ(dialogs->AskQuestion(MissingFileQuestion()).result, 2);
    const JuceMorvaneLib::AlertChoice& question = runner->script.Alerts()[1];
    ASSERT_EQ(question.buttons.size(), 3u);
    EXPECT_EQ(question.buttons[2].text, "Skip all");
    EXPECT_EQ(question.buttons[2].result, 3);
    EXPECT_EQ(question.icon, juce::MessageBoxIconType::NoIcon);
    runner->script.AnswerAlertClosed();
    EXPECT_EQ(dialogs->AskQuestion(MissingFileQuestion()).result, 9) << "a closed window";

    ModelQuestion copy;
    copy.title = "Save a copy?";
    copy.message = "Do you want to save a copy of the audio samples with the project?";
    copy.buttons = { "Yes", "No" };
    copy.results = { 1, 0 };
    copy.toggleText = "Don't ask me again";
    copy.toggleWidth = 100;
    copy.toggleHeight = 20;
    runner->script.AnswerAlert("Yes", true);
    const ModelAnswer yes = dialogs->AskQuestion(copy);
    EXPECT_EQ(yes.result, 1);
    EXPECT_TRUE(yes.toggleOn);
    runner->script.AnswerAlert("No");
    const ModelAnswer no = dialogs->AskQuestion(copy);
    EXPECT_EQ(no.result, 0);
    EXPECT_FALSE(no.toggleOn);
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0].first, "Don't ask me again");
    EXPECT_EQ(toggles[0].second.getWidth(), 100);
    EXPECT_EQ(toggles[0].second.getHeight(), 20);
    EXPECT_EQ(owners, std::vector<juce::Component*>(5, editor.get()));

    const juce::File located = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kick.wav");
    runner->script.AnswerFile(located);
    EXPECT_EQ(dialogs->ChooseFile("Please locate file...", juce::File("/home"), "*.wav;*.aif;*.aiff"),
              located.getFullPathName());
    ASSERT_EQ(runner->script.FileChoices().size(), 1u);
    EXPECT_EQ(runner->script.FileChoices()[0].title, "Please locate file...");
    EXPECT_EQ(runner->script.FileChoices()[0].patterns, "*.wav;*.aif;*.aiff");
    EXPECT_EQ(runner->script.FileChoices()[0].kind, JuceMorvaneLib::FileChoice::Kind::kOpenFile);
    EXPECT_EQ(dialogs->ChooseFile("Select a file", juce::File(), "*.ktu"), "") << "cancelled";
    EXPECT_TRUE(runner->script.Unanswered() == std::vector<std::string> { "file" });
}

// One dialog at a time in the process: alerts asked while one is open (this instance's or
// another's) are shown after it closes, in order; a question or chooser asked then gets its
// cautious answer at once.
TEST_F(ModelDialogsTest, ADialogAskedWhileAnotherIsOpenWaitsItsTurn)
{
    OpenEditor();
    JuceModelDialogs other([this] { return editor.get(); });
    std::optional<ModelAnswer> nested;
    juce::String nestedFile = "none";
    runner->whileUp = [&](const JuceMorvaneLib::AlertChoice& alert) {
        if (alert.title != "first")
            return;
        EXPECT_TRUE(JuceModelDialogs::IsDialogOpen());
        dialogs->ShowAlertMessage(AlertIcon::None, "second", "");
        other.ShowAlertMessage(AlertIcon::None, "third", "");
        nested = dialogs->AskQuestion(MissingFileQuestion());
        nestedFile = other.ChooseFile("Please locate file...", juce::File(), "*.wav");
    };
    for (int i = 0; i < 3; ++i)
        runner->script.AnswerAlert("Ok");

    dialogs->ShowAlertMessage(AlertIcon::None, "first", "");
    EXPECT_EQ(Titles(runner->script), std::vector<juce::String> { "first" }) << "none inside another";
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->result, 9);
    EXPECT_EQ(nestedFile, "");
    EXPECT_NE(log.LineWith("question not asked (another dialog is open)"), "");
    EXPECT_FALSE(JuceModelDialogs::IsDialogOpen());

    // One asked now goes behind those waiting.
    runner->script.AnswerAlert("Ok");
    dialogs->ShowAlertMessage(AlertIcon::None, "fourth", "");
    ASSERT_TRUE(DispatchUntil([&] { return runner->script.Alerts().size() == 4; }));
    EXPECT_EQ(Titles(runner->script), (std::vector<juce::String> { "first", "second", "third", "fourth" }));
    EXPECT_TRUE(runner->script.Unanswered().empty());
}

// Another thread (a render's, a loader's) never waits for the user: its alert waits for its
// turn on the message thread, and its question is answered cautiously at once, even while
// the message thread waits for that thread.
TEST_F(ModelDialogsTest, OffTheMessageThreadNothingWaits)
{
    OpenEditor();
    runner->script.AnswerAlert("Ok");
    ModelAnswer answer { 0, true };
    juce::String chosen = "none";
    std::thread render([&] {
        dialogs->ShowAlertMessage(AlertIcon::None, "Error", "Can not write file:\n/out/beat.wav");
        answer = dialogs->AskQuestion(MissingFileQuestion());
        chosen = dialogs->ChooseFile("Select a file", juce::File(), "*.ktu");
    });
    render.join();
    EXPECT_EQ(answer.result, 9);
    EXPECT_FALSE(answer.toggleOn);
    EXPECT_EQ(chosen, "");
    EXPECT_NE(log.LineWith("question not asked (not on the message thread)"), "");
    EXPECT_TRUE(runner->script.Alerts().empty()) << "not yet: the message thread was busy";
    ASSERT_TRUE(DispatchUntil([&] { return runner->script.Alerts().size() == 1; }));
    EXPECT_EQ(runner->script.Alerts()[0].message, "Can not write file:\n/out/beat.wav");

    // An instance that closes before its alert's turn: the alert is logged, never shown.
    std::thread([&] { dialogs->ShowAlertMessage(AlertIcon::None, "Error", "late"); }).join();
    dialogs.reset();
    ASSERT_TRUE(DispatchUntil([&] { return !log.LineWith("its instance closed").empty(); }));
    EXPECT_EQ(runner->script.Alerts().size(), 1u);
}

// What the start could not load comes before any editor: it is kept and shown once the
// editor is on the screen; an instance closed before that logs it.
TEST_F(ModelDialogsTest, AnAlertForTheUsersNextLookWaitsForTheEditor)
{
    runner->script.AnswerAlert("Ok");
    dialogs->ShowAlertWhenSeen(AlertIcon::Warning, "Error", "The project \"Deep\" could not be loaded");
    DispatchFor(3 * JuceModelDialogs::kSeenPollMilliseconds);
    EXPECT_TRUE(runner->script.Alerts().empty());
    OpenEditor();
    ASSERT_TRUE(DispatchUntil([&] { return runner->script.Alerts().size() == 1; }));
    EXPECT_EQ(runner->script.Alerts()[0].title, "Error");

    editor.reset();
    dialogs->ShowAlertWhenSeen(AlertIcon::Warning, "Error", "never seen");
    dialogs.reset();
    EXPECT_NE(log.LineWith("alert not shown (no editor opened): Error: never seen"), "");
}

} // namespace
} // namespace Morvane::Kelto
