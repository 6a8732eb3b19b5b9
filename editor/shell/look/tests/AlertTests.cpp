// The editor's alerts go through the modal runner: a false show flag shows nothing; Ok/Cancel
// answers true only for "Ok".

#include "editor/shell/look/Alerts.h"
#include "editor/shell/look/ZRKLookAndFeel.h"

#include "ui/testing/ScriptedModalRunner.h"

#include "LookTestSupport.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::ScriptedModalRunner;

// Checks the alert helpers without anyone clicking: each test queues answers on the scripted
// runner, calls the helper, then reads back what the runner recorded. The members are built before
// the constructor body runs, so JUCE and the skin singletons are ready when the editor look is
// made. Shown alerts are expected to carry that look, and the fixture's destructor deletes it
// again.
class AlertTest : public ::testing::Test
{
protected:
    AlertTest() { CreateZRKLookAndFeel(); }

    Morvane::Testing::LookFixture m_fixture { {} };
    ScriptedModalRunner m_runner;
};

TEST_F(AlertTest, OkCancelIsTrueOnlyForOkAndShowsNothingWhenNotAllowed)
{
    EXPECT_FALSE(ShowAlertOkCancel(juce::MessageBoxIconType::WarningIcon, "Erase", "Erase the pattern?", false));
    EXPECT_TRUE(m_runner.Alerts().empty());

    // The answers are used in the order queued, one for each allowed call below: "Ok" gives true,
    // "Cancel" gives false, and closing the alert without a button also gives false.
    m_runner.AnswerAlert("Ok");
    m_runner.AnswerAlert("Cancel");
    m_runner.AnswerAlertClosed();
    EXPECT_TRUE(ShowAlertOkCancel(juce::MessageBoxIconType::WarningIcon, "Erase", "Erase the pattern?", true));
    EXPECT_FALSE(ShowAlertOkCancel(juce::MessageBoxIconType::WarningIcon, "Erase", "Erase the pattern?", true));
    EXPECT_FALSE(ShowAlertOkCancel(juce::MessageBoxIconType::WarningIcon, "Erase", "Erase the pattern?", true));
    // Three, not four: the call with the false flag left no record. The assertion stops the test
    // here if the list is short, before the first entry is read.
    ASSERT_EQ(m_runner.Alerts().size(), 3u);
    const JuceMorvaneLib::AlertChoice& shown = m_runner.Alerts()[0];
    EXPECT_EQ(shown.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(shown.title, "Erase");
    EXPECT_EQ(shown.message, "Erase the pattern?");
    ASSERT_EQ(shown.buttons.size(), 2u);
    EXPECT_EQ(shown.buttons[0].text, "Ok");
    EXPECT_EQ(shown.buttons[1].text, "Cancel");
    EXPECT_EQ(shown.lookAndFeel, GetZRKLookAndFeel());
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(AlertTest, AMessageHasOneOkButtonAndIsShownOnlyWhenAllowed)
{
    ShowAlertMessage(juce::MessageBoxIconType::InfoIcon, "Export", "Done", false);
    EXPECT_TRUE(m_runner.Alerts().empty());
    m_runner.AnswerAlert("Ok");
    ShowAlertMessage(juce::MessageBoxIconType::InfoIcon, "Export", "Done", true);
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    ASSERT_EQ(m_runner.Alerts()[0].buttons.size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].buttons[0].text, "Ok");
    EXPECT_EQ(m_runner.Alerts()[0].buttons[0].result, 1);
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

} // namespace
} // namespace Morvane::Kelto
