// The open editor's file chooser: the modal runner's chooser where someone can answer, else
// "cancelled" at once with a log line saying why.

#include "editor/shell/core/EditorModalFileChooser.h"

#include "LogCapture.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace Morvane::Kelto {
namespace {

// Gives the tests a scripted modal runner, so no real dialog opens, and an environment in which
// the chooser may ask. Tests that need a refusal take one of those conditions away again.
class EditorFileChooserTest : public ::testing::Test
{
protected:
    EditorFileChooserTest()
    {
        m_environment.Unset(EditorModalFileChooser::kNoDialogsVariable);
        // Without a Wayland display left over from the machine, unsetting DISPLAY alone is enough
        // to leave no display in the case below.
        m_environment.Unset("WAYLAND_DISPLAY");
        m_environment.Set("DISPLAY", ":0");
    }

    Morvane::Testing::ScopedEnvironment m_environment;
    Morvane::Testing::ScriptedModalRunner m_runner;
    EditorModalFileChooser m_chooser;
};

TEST_F(EditorFileChooserTest, AsksForOneFileToOpenAsTheCallerDescribesIt)
{
    const juce::File chosen("/samples/kick.wav");
    // The answer is queued before the call because ChooseFileToOpen returns the user's choice
    // directly.
    m_runner.AnswerFile(chosen);
    const juce::File start("/samples");
    EXPECT_EQ(m_chooser.ChooseFileToOpen("Please choose a sample file", start, "*.wav;*.aif;*.aiff"), chosen);
    // Asserted rather than expected, since the next line indexes the first element.
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    const JuceMorvaneLib::FileChoice& asked = m_runner.FileChoices()[0];
    EXPECT_EQ(asked.kind, JuceMorvaneLib::FileChoice::Kind::kOpenFile);
    EXPECT_EQ(asked.title, "Please choose a sample file");
    EXPECT_EQ(asked.start, start);
    EXPECT_EQ(asked.patterns, "*.wav;*.aif;*.aiff");

    // The user's cancel is the caller's "no file".
    m_runner.AnswerFile(juce::File());
    EXPECT_EQ(m_chooser.ChooseFileToOpen("Select a file", start, "*.bin"), juce::File());
}

TEST_F(EditorFileChooserTest, WithNobodyToAnswerNothingIsShownAndTheLogSaysWhy)
{
    struct Case
    {
        const char* what;
        std::function<void(Morvane::Testing::ScopedEnvironment&)> change;
        const char* reason;
    };
    const Case cases[] = {
        { "turned off", [](Morvane::Testing::ScopedEnvironment& changed) { changed.Set("KELTO_NO_DIALOGS", "1"); },
          "dialogs are turned off" },
        { "no display", [](Morvane::Testing::ScopedEnvironment& changed) { changed.Unset("DISPLAY"); }, "no display" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that a row's change ends with its pass. The second row
        // expects "no display" as its reason, which relies on KELTO_NO_DIALOGS from the first
        // being gone.
        Morvane::Testing::ScopedEnvironment changed;
        c.change(changed);
        // A fresh capture for each row keeps the count at one line per refused call.
        Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
        EXPECT_STREQ(EditorModalFileChooser::WhyNoChooser(), c.reason);
        EXPECT_EQ(m_chooser.ChooseFileToOpen("Select a file", juce::File("/tmp"), "*.bin"), juce::File());
        EXPECT_TRUE(m_runner.FileChoices().empty());
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find(std::string("\"Select a file\" is not shown (") + c.reason), std::string::npos)
            << log.Lines()[0];
    }
    // A caller off the message thread has no modal loop to run one in.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    // Starts as a real path, so an empty file afterwards shows that the call itself returned
    // "cancelled".
    juce::File answer("/not/cancelled");
    std::thread other([&] { answer = m_chooser.ChooseFileToOpen("Select a file", juce::File("/tmp"), "*.bin"); });
    // The join makes it sound to read the answer and the log here, after the other thread wrote
    // them.
    other.join();
    EXPECT_EQ(answer, juce::File());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("(not on the message thread)"), std::string::npos) << log.Lines()[0];
    EXPECT_TRUE(m_runner.FileChoices().empty());
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

} // namespace
} // namespace Morvane::Kelto
