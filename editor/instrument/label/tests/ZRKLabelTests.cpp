// Renaming in place: a double click opens an editor of at most 16 characters over the label;
// Return stores (listeners hear it later), an empty Return and Escape restore silently, and
// leaving the editor shows the typed text without telling anyone.

#include "editor/instrument/label/ZRKLabel.h"

#include "ui/testing/KeyDriver.h"
#include "ui/testing/MouseDriver.h"

#include "editor/testing/PendingMessages.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

// Keeps the text the label holds when each notification arrives, which for an asynchronous one is
// later than the setText that caused it.
struct Heard : juce::Label::Listener
{
    void labelTextChanged(juce::Label* label) override { texts.add(label->getText()); }
    juce::StringArray texts;
};

class ZRKLabelTest : public ::testing::Test
{
protected:
    ZRKLabelTest()
    {
        m_window.setBounds(0, 0, 200, 40);
        m_window.addAndMakeVisible(m_label);
        m_label.setBounds(10, 10, 120, 15);
        m_label.addListener(&m_heard);
        // The label's editor can only grab the keyboard focus inside a visible window on the
        // desktop.
        m_window.addToDesktop(0);
        m_window.setVisible(true);
    }
    // m_heard is declared after m_label and is destroyed first, so the label must let go of it
    // here.
    ~ZRKLabelTest() override { m_label.removeListener(&m_heard); }

    // Opens the editor through the double click handler and replaces its text with typed
    // characters. The reference holds only until the edit ends, as EndEditing destroys the editor.
    juce::TextEditor& Edit(const juce::String& typed)
    {
        m_mouse.Click({ 20, 15 });
        m_label.mouseDoubleClick(m_mouse.MakeEvent(m_label, { 20, 15 }, {}));
        EXPECT_TRUE(m_label.IsEditing());
        juce::TextEditor& editor = *m_label.GetInPlaceEditor();
        // The editor opens with the label's text; left in, "Kick" would use up 4 of the 16
        // characters.
        editor.clear();
        Morvane::Testing::TypeText(editor, typed);
        return editor;
    }


    juce::ScopedJuceInitialiser_GUI m_juce;
    juce::Component m_window;
    ZRKLabel m_label { "name", "Kick" };
    Heard m_heard;
    Morvane::Testing::MouseDriver m_mouse { m_window };
};

TEST_F(ZRKLabelTest, EditorCoversTheLabelAndTakesSixteenCharactersAtMost)
{
    juce::TextEditor& editor = Edit("a very long name that goes on");
    EXPECT_EQ(editor.getBounds(), m_label.getLocalBounds());
    // "a very long name" is exactly 16 characters, so the typing stops counting there.
    EXPECT_EQ(editor.getText(), "a very long name");
    EXPECT_EQ(m_label.getText(), "");
    EXPECT_EQ(editor.findColour(juce::TextEditor::highlightColourId), juce::Colour(0x66FF9900u));
}

TEST_F(ZRKLabelTest, EndingTheEditStoresOnlyANonEmptyReturn)
{
    struct Case
    {
        const char* typed;
        // A default KeyPress is not valid, which sends the case down the focus branch below.
        juce::KeyPress key; // none: the editor loses the focus
        const char* shown;
        bool told;
    };
    const Case cases[] = {
        { "Snare", juce::KeyPress(juce::KeyPress::returnKey), "Snare", true },
        { "", juce::KeyPress(juce::KeyPress::returnKey), "Kick", false },
        { "Snare", juce::KeyPress(juce::KeyPress::escapeKey), "Kick", false },
        { "Snare", juce::KeyPress(), "Snare", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // An earlier case may have left "Snare", so each one starts from "Kick" again.
        m_label.setText("Kick", juce::dontSendNotification);
        m_heard.texts.clear();
        juce::TextEditor& editor = Edit(c.typed);
        if (c.key.isValid())
            Morvane::Testing::PressKey(editor, c.key);
        else
            m_label.textEditorFocusLost(editor);
        // Return notifies asynchronously; without running the queue the first case would hear
        // nothing.
        Morvane::Testing::DeliverPendingMessages();
        EXPECT_FALSE(m_label.IsEditing());
        EXPECT_EQ(m_label.getText(), c.shown);
        // Joined with a bar, a second notification would show as "Snare|Snare" and fail.
        EXPECT_EQ(m_heard.texts.joinIntoString("|"), c.told ? juce::String(c.shown) : juce::String());
    }
}

TEST_F(ZRKLabelTest, ADisabledLabelIsNotEdited)
{
    m_label.setEnabled(false);
    m_label.mouseDoubleClick(m_mouse.MakeEvent(m_label, { 20, 15 }, {}));
    EXPECT_FALSE(m_label.IsEditing());
    EXPECT_EQ(m_label.getText(), "Kick");
}

} // namespace
} // namespace Morvane::Kelto
