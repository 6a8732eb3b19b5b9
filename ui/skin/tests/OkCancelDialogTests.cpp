// The naming rule and the OK/Cancel dialog that applies it, run in a headless stand-in for its
// modal window.

#include "ui/skin/OkCancelDialog.h"
#include "ui/testing/KeyDriver.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::DispatchMessages;
using Morvane::Testing::DispatchMessagesUntil;
using Morvane::Testing::ModalHost;

// The number in this text is the limit passed to CheckName, 128 throughout these tests; other
// limits give other texts, as checked further down.
constexpr const char* kTooLong = "The name's length cannot exceed 128 characters";
constexpr const char* kEmpty = "Please enter a name for this config";
constexpr const char* kCharacters = "Please use alphanumeric characters or any of ' _-.&(){}[]'";

// CheckName returns true for a good name and leaves the message alone. On failure it returns false
// and sets the message of the first rule broken, with length tested before characters.
TEST(CheckName, OneRuleForEveryName)
{
    struct Case
    {
        std::string name;
        const char* message; // null: passes
    };
    // The limit is inclusive: 128 characters pass and 129 do not. The 200-character name with a
    // slash breaks two rules and reports the length. The name with a zero byte is given its size
    // of 3, as it would otherwise end at that byte and pass as "a". Names made up of dots count as
    // empty, but "..a" passes.
    const std::vector<Case> cases {
        { std::string(128, 'a'), nullptr },
        { std::string(129, 'a'), kTooLong },
        { "Kick (2) Room", nullptr },
        { "Bank_1.v2 - [Live] {A} & B's", nullptr },
        { "..a", nullptr },
        { "a/b", kCharacters },
        { "a\\b", kCharacters },
        { "Caf\xc3\xa9", kCharacters },
        { std::string("a\0b", 3), kCharacters },
        { "tab\there", kCharacters },
        { "", kEmpty },
        // Names become file and folder names: none may name the current or parent folder.
        { ".", kEmpty },
        { "..", kEmpty },
        { "....", kEmpty },
        { std::string(199, 'a') + "/", kTooLong },
    };
    for (const Case& test : cases)
    {
        // A marker rather than an empty string, so that a passing check that cleared the message
        // would be noticed.
        std::string message = "untouched";
        EXPECT_EQ(CheckName(test.name, 128, message), test.message == nullptr) << test.name;
        EXPECT_EQ(message, test.message == nullptr ? "untouched" : test.message) << test.name;
    }
    std::string message;
    EXPECT_FALSE(CheckName("abcd", 3, message));
    EXPECT_EQ(message, "The name's length cannot exceed 3 characters");
    // With a limit of -1 even an empty name is too long, and that message comes before the one for
    // empty names. The comparison has to be signed: as an unsigned number, -1 would be a huge
    // limit.
    EXPECT_FALSE(CheckName("", -1, message));
    EXPECT_EQ(message, "The name's length cannot exceed -1 characters");
    // 62 letters and digits plus 12 others: the space, the apostrophe and _ - . & ( ) { } [ ].
    EXPECT_EQ(kNameCharacters.size(), 74u);
}

// Builds one dialog per test, with callbacks that count their calls and keep the name they were
// given. The dialog is declared after the JUCE and singleton scopes, so it is destroyed while both
// still exist.
class OkCancelDialogTest : public ::testing::Test
{
protected:
    OkCancelDialogTest()
    {
        m_dialog = std::make_unique<OkCancelDialog>("Save preset", "Name the preset", [this](MorvaneDialog* dialog) {
            ++m_okCalls;
            m_typed = dialog->GetAttribute("preset");
            // Read at each click and not when the dialog is built, so a test can make OK refuse by
            // changing the member later.
            return m_okAnswer;
        });
    }

    void AddEditors(const std::string& first, const std::string& second)
    {
        m_dialog->AddTextEditor("preset", "Name", first, 24, 128, [this](MorvaneDialog*) {
            ++m_editorCalls;
            return true;
        });
        m_dialog->AddTextEditor("author", "Author", second, 24, 128, nullptr);
        // Editors report changes through the message queue. A notice left over from here could
        // arrive in the middle of a test and enable OK after the test had disabled it.
        DispatchMessages(); // the initial texts' change notices
    }

    juce::TextEditor& Editor(std::size_t index) { return *m_dialog->GetEditors()[index].editor; }
    juce::String Message() { return m_dialog->GetMessageLabel().getText(); }
    bool OkEnabled() { return m_dialog->GetOkButton().isEnabled(); }

    // A click on OK as the mouse makes it.
    void ClickOk(ModalHost& host)
    {
        Morvane::Testing::MouseDriver mouse(host);
        mouse.Click(m_dialog->GetOkButton().getBounds().getCentre());
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    std::unique_ptr<OkCancelDialog> m_dialog;
    int m_okCalls = 0;
    int m_editorCalls = 0;
    bool m_okAnswer = true;
    std::string m_typed;
};

TEST_F(OkCancelDialogTest, CancelThenOkUnderTheMessage)
{
    EXPECT_EQ(m_dialog->getWidth(), 400);
    EXPECT_EQ(m_dialog->getHeight(), 200);
    EXPECT_EQ(m_dialog->GetTitle(), "Save preset");
    EXPECT_EQ(Message(), "Name the preset");
    // The label spans the dialog's width less 10 on each side: 400 - 20 = 380.
    EXPECT_EQ(m_dialog->GetMessageLabel().getBounds(), juce::Rectangle<int>(10, 5, 380, 163));
    ASSERT_EQ(m_dialog->GetButtons().size(), 2u);
    EXPECT_EQ(m_dialog->GetCancelButton().getButtonText(), "Cancel");
    EXPECT_EQ(m_dialog->GetOkButton().getButtonText(), "Ok");
    EXPECT_LT(m_dialog->GetCancelButton().getX(), m_dialog->GetOkButton().getX());
    EXPECT_TRUE(OkEnabled());

    // The button texts come last, OK's before Cancel's, although on screen Cancel stands to the
    // left.
    OkCancelDialog named("Delete", "", [](MorvaneDialog*) { return true; }, "Delete", "Keep");
    EXPECT_EQ(named.GetCancelButton().getButtonText(), "Keep");
    EXPECT_EQ(named.GetOkButton().getButtonText(), "Delete");
}

TEST_F(OkCancelDialogTest, OkRunsTheCallbackOnValidNamesAndEndsWithOne)
{
    AddEditors("Big Kick", "Me");
    ModalHost host(*m_dialog);
    ClickOk(host);
    // OK was added after Cancel, so its result is 1.
    EXPECT_EQ(host.WaitForResult(), 1);
    EXPECT_EQ(m_okCalls, 1);
    EXPECT_EQ(m_typed, "Big Kick"); // collected before the callback
    EXPECT_EQ(m_editorCalls, 0);    // the dialog's own editor callbacks never run here
}

// An OK click checks the editors in order, then the combo boxes, and stops at the first failure.
// Each correction below uncovers the next one: the preset name, the empty author, then the bank.
TEST_F(OkCancelDialogTest, OnlyTheFirstInvalidNameShowsAndOkWaitsForNewText)
{
    AddEditors("a/b", "");
    // No item is chosen, so its text is empty and fails the check, but this shows only once both
    // editors pass.
    m_dialog->AddComboBox("bank", "Bank", { "A", "B" }, "", 20, 128);
    int contentCalls = 0;
    juce::Component content;
    content.setSize(100, 20);
    // Counts the OK clicks that get as far as the checks. It rises even when a name is then
    // refused, while the OK callback stays at zero.
    m_dialog->SetContent(&content, [&] { ++contentCalls; });
    ModalHost host(*m_dialog);

    ClickOk(host);
    EXPECT_EQ(Message(), kCharacters); // the first editor's, not the second's nor the combo box's
    const juce::Label& label = m_dialog->GetMessageLabel();
    EXPECT_TRUE(label.getFont().isBold());
    EXPECT_EQ(label.findColour(juce::Label::textColourId), juce::Colour(0xFFFF0000u));
    // The error takes a label of 30 pixels in place of the taller one that showed the first
    // message.
    EXPECT_EQ(label.getHeight(), 30);
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(m_okCalls, 0);
    EXPECT_EQ(contentCalls, 1);
    // Gives a run that was wrongly ended time to finish, so that the check that it is still
    // running means something.
    DispatchMessages(20);
    EXPECT_TRUE(host.IsRunning());

    // A disabled OK does nothing; new text enables it.
    ClickOk(host);
    EXPECT_EQ(contentCalls, 1);
    // Selected so that the typing replaces "a/b"; added to it, the slash would stay and the name
    // would fail again.
    Editor(0).selectAll();
    Morvane::Testing::TypeText(Editor(0), "Kick");
    // The change notice comes through the message queue, so OK is enabled some time after the
    // typing and has to be waited for.
    EXPECT_TRUE(DispatchMessagesUntil([&] { return OkEnabled(); }));

    // Now the second editor is the first failure.
    ClickOk(host);
    EXPECT_EQ(Message(), kEmpty);
    EXPECT_EQ(contentCalls, 2);
    EXPECT_EQ(m_okCalls, 0);
    Morvane::Testing::TypeText(Editor(1), "Me");
    ASSERT_TRUE(DispatchMessagesUntil([&] { return OkEnabled(); }));
    // Then the combo box's empty text.
    ClickOk(host);
    EXPECT_EQ(Message(), kEmpty);
    EXPECT_EQ(m_okCalls, 0);
    EXPECT_EQ(contentCalls, 3);
}

// A combo box is checked on each change, without a click on OK and, as here, without a modal run.
TEST_F(OkCancelDialogTest, ComboBoxChoicesAreCheckedAsTheyChange)
{
    m_dialog->AddComboBox("type", "Type", { "Bass", "Kick/Snare" }, "Bass", 20, 128);
    DispatchMessages();
    juce::ComboBox& box = *m_dialog->GetComboBoxes()[0];
    // Item ids count from 1 in the order the items were given. The change is announced later,
    // through the message queue, hence the waits.
    box.setSelectedId(2); // "Kick/Snare"
    ASSERT_TRUE(DispatchMessagesUntil([&] { return !OkEnabled(); }));
    EXPECT_EQ(Message(), kCharacters);
    box.setSelectedId(1);
    EXPECT_TRUE(DispatchMessagesUntil([&] { return OkEnabled(); }));
    // A passing check leaves the earlier error shown.
    EXPECT_EQ(Message(), kCharacters);
}

TEST_F(OkCancelDialogTest, ReturnClicksOkOnlyWithText)
{
    AddEditors("", "Me");
    ModalHost host(*m_dialog);
    // Disabled by hand so that the empty case shows that Return neither enables OK, nor shows an
    // error, nor ends the run.
    m_dialog->SetOkEnabled(false);
    Morvane::Testing::PressKey(Editor(0), juce::KeyPress(juce::KeyPress::returnKey));
    DispatchMessages(30);
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(Message(), "Name the preset");
    EXPECT_TRUE(host.IsRunning());

    // Text that fails the check: the error shows, the dialog stays.
    Morvane::Testing::TypeText(Editor(0), "a:b");
    Morvane::Testing::PressKey(Editor(0), juce::KeyPress(juce::KeyPress::returnKey));
    // Return on a filled editor goes through the same check as a click, so it shows the error and
    // disables OK.
    ASSERT_TRUE(DispatchMessagesUntil([&] { return Message() == kCharacters; }));
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(m_okCalls, 0);
    EXPECT_TRUE(host.IsRunning());

    // Valid text: Return is OK.
    Editor(0).selectAll();
    Morvane::Testing::TypeText(Editor(0), "Clap");
    Morvane::Testing::PressKey(Editor(0), juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(host.WaitForResult(), 1);
    EXPECT_EQ(m_typed, "Clap");
}

TEST_F(OkCancelDialogTest, OkCallbackRefusingKeepsTheDialogOpen)
{
    AddEditors("Kick", "Me");
    m_okAnswer = false;
    ModalHost host(*m_dialog);
    ClickOk(host);
    DispatchMessages(20);
    EXPECT_EQ(m_okCalls, 1);
    EXPECT_TRUE(host.IsRunning());
}

// Escape and Cancel give the same result, 0, so a caller cannot tell one from the other.
TEST_F(OkCancelDialogTest, EscapeAndCancelEndWithZero)
{
    for (const bool escape : { true, false })
    {
        // A new dialog for each pass, as the run of the one before has already ended.
        OkCancelDialog dialog("Rename", "", [](MorvaneDialog*) { return true; });
        dialog.AddTextEditor("name", "Name", "Kick", 24, 128, nullptr);
        ModalHost host(dialog);
        if (escape)
            Morvane::Testing::PressKey(*dialog.GetEditors()[0].editor, juce::KeyPress(juce::KeyPress::escapeKey));
        else
            Morvane::Testing::MouseDriver(host).Click(dialog.GetCancelButton().getBounds().getCentre());
        EXPECT_EQ(host.WaitForResult(), 0) << escape;
        // Cancel collects nothing.
        EXPECT_EQ(dialog.GetAttribute("name"), "");
    }
}

} // namespace
