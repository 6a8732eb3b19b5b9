// The general dialog without a window: its layout, its skin factory, its collected values and
// its buttons and editors, run in a headless stand-in for its modal window.

#include "ui/skin/Dialog.h"
#include "ui/testing/KeyDriver.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"

#include "base/core/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::ModalHost;
using Morvane::Testing::ParsedSkin;

// Makes a button or editor callback with a fixed answer that also counts its calls if given a
// counter. Only the pointer is captured, so the counter must live as long as the callback can be
// called.
MorvaneDialog::Callback Answer(bool close, int* calls = nullptr)
{
    return [close, calls](MorvaneDialog*) {
        if (calls != nullptr)
            ++*calls;
        return close;
    };
}

class DialogTest : public ::testing::Test
{
protected:
    // Declared first, so that it is destroyed last and the singletons go while JUCE is still up.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
};

// --- Layout ---

TEST_F(DialogTest, ButtonsShareTheRowFromTheRight)
{
    struct Case
    {
        int count;
        int width;
        std::vector<int> xs;
    };
    // Buttons are 80 wide and 20 apart, with a margin of 20 at the right: three of them in 400
    // start at 300, 200 and 100. Four need exactly 400 and still fit. Five would need 500, so each
    // gets a fifth of the width, 80, and shrinks to 60 to keep the gap.
    const std::vector<Case> cases {
        { 1, 80, { 300 } },
        { 3, 80, { 100, 200, 300 } },
        { 4, 80, { 0, 100, 200, 300 } },
        { 5, 60, { 0, 80, 160, 240, 320 } },
    };
    for (const Case& test : cases)
    {
        MorvaneDialog dialog("Dialog", 400, 150, nullptr);
        for (int i = 0; i < test.count; ++i)
            dialog.AddButton("B" + juce::String(i), Answer(true));
        ASSERT_EQ(dialog.GetButtons().size(), std::size_t(test.count));
        // The row starts 27 above the bottom edge and is 22 high, which leaves 5 free beneath it.
        for (int i = 0; i < test.count; ++i)
            EXPECT_EQ(dialog.GetButtons()[std::size_t(i)].button->getBounds(),
                      juce::Rectangle<int>(test.xs[std::size_t(i)], 150 - 27, test.width, 22))
                << test.count << " buttons, button " << i;
        EXPECT_EQ(dialog.GetButtons().back().button->getBounds().getRight(), 380);
    }
}

TEST_F(DialogTest, MessageAndRowsAreStackedUnderEachOther)
{
    MorvaneDialog dialog("Dialog", 400, 200, nullptr);
    // Without buttons, -1 still leaves the button row free.
    dialog.SetText("Save the preset?", -1);
    // The label spans the width less 10 on each side. It runs from y 5 to 168, 5 above the button
    // row at 200 - 27 = 173.
    EXPECT_EQ(dialog.GetMessageLabel().getBounds(), juce::Rectangle<int>(10, 5, 380, 163));
    EXPECT_EQ(dialog.GetMessageLabel().getText(), "Save the preset?");

    // An empty text takes no space, whatever height is asked for.
    dialog.SetText("", 40);
    EXPECT_EQ(dialog.GetMessageLabel().getBounds().getHeight(), 0);
    EXPECT_EQ(dialog.GetMessageLabel().getBounds().getWidth(), 0);
    dialog.AddTextEditor("preset", "Name", "Init", 24, 64, Answer(true));
    dialog.AddComboBox("bank", "Bank", { "B", "A" }, "A", 20, 32);
    const juce::TextEditor& editor = *dialog.GetEditors()[0].editor;
    const juce::ComboBox& box = *dialog.GetComboBoxes()[0];
    // The row starts 5 below the empty message at y 5. The inset of 100 counts on both sides,
    // leaving 400 - 200 = 200 for the editor. The box follows at 10 + 24 + 5 = 39.
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(100, 10, 200, 24));
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(100, 39, 200, 20));
    // The captions hang in the inset, left of their rows.
    ASSERT_EQ(dialog.GetCaptionLabels().size(), 2u);
    EXPECT_EQ(dialog.GetCaptionLabels()[0]->getText(), "Name");
    EXPECT_EQ(dialog.GetCaptionLabels()[0]->getRight(), 100);
    EXPECT_EQ(dialog.GetCaptionLabels()[0]->getY(), 10);
    EXPECT_EQ(dialog.GetCaptionLabels()[1]->getParentComponent(), &dialog);
    // One length is kept for the whole dialog, and the row added last sets it: 64 from the editor,
    // then 32 from the box.
    EXPECT_EQ(dialog.GetEditLength(), 32);

    // A message pushes the rows down.
    dialog.SetText("Pick one", 30);
    // The message takes 5 + 30 and a gap of 5, so the editor starts at 40 and the box at 40 + 24 +
    // 5 = 69.
    EXPECT_EQ(editor.getY(), 40);
    EXPECT_EQ(box.getY(), 69);
    // A resize lays the rows out anew: 500 - 2 * 100 = 300 wide, at unchanged heights.
    dialog.setSize(500, 200);
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(100, 40, 300, 24));
}

TEST_F(DialogTest, EditorsAndComboBoxesTakeWhatTheyAreGiven)
{
    MorvaneDialog dialog("Dialog", 400, 200, nullptr);
    dialog.AddTextEditor("preset", "Name", "Init", 24, 5, Answer(true));
    juce::TextEditor& editor = *dialog.GetEditors()[0].editor;
    EXPECT_EQ(editor.getName(), "preset");
    EXPECT_EQ(editor.getText(), "Init");
    EXPECT_TRUE(editor.getWantsKeyboardFocus());
    EXPECT_EQ(dialog.GetEditLength(), 5);
    // Selecting all lets the typing replace "Init". Of the eight letters typed, the limit of 5
    // lets "abcde" through.
    editor.selectAll();
    Morvane::Testing::TypeText(editor, "abcdefgh");
    EXPECT_EQ(editor.getText(), "abcde");

    // The items are given unsorted and come out in alphabetical order, with ids counted from 1,
    // since JUCE keeps 0 for no selection. "Hat" is not among them; the box is editable, so it
    // still shows as text.
    dialog.AddComboBox("type", "Type", { "Kick", "Bass", "Snare" }, "Hat", 20, 16);
    juce::ComboBox& box = *dialog.GetComboBoxes()[0];
    EXPECT_EQ(box.getName(), "type");
    EXPECT_TRUE(box.isTextEditable());
    ASSERT_EQ(box.getNumItems(), 3);
    EXPECT_EQ(box.getItemText(0), "Bass");
    EXPECT_EQ(box.getItemId(0), 1);
    EXPECT_EQ(box.getItemText(2), "Snare");
    EXPECT_EQ(box.getItemId(2), 3);
    EXPECT_EQ(box.getText(), "Hat");
    EXPECT_EQ(dialog.GetEditLength(), 16);
}

TEST_F(DialogTest, ContentGrowsTheDialogByItsHeight)
{
    MorvaneDialog dialog("Dialog", 400, 200, nullptr);
    dialog.AddButton("Ok", Answer(true));
    dialog.AddTextEditor("preset", "Name", "", 24, 128, Answer(true));
    juce::Component content;
    content.setSize(500, 50);
    // The content is wider than the dialog allows and is cut from 500 to 400 - 20 = 380. Its top
    // is 5 + 24 + 5 = 34, and the dialog grows from 200 to 250.
    dialog.SetContent(&content, [] {});
    EXPECT_EQ(content.getParentComponent(), &dialog);
    // After the editor row (the message is empty and at the top: rows start at y 5).
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(10, 34, 380, 50));
    EXPECT_EQ(dialog.getWidth(), 400);
    EXPECT_EQ(dialog.getHeight(), 250);
    // The button row moves along with the new bottom edge.
    EXPECT_EQ(dialog.GetButtons()[0].button->getY(), 250 - 27);

    // The caller resizing its content resizes the dialog.
    content.setSize(380, 80);
    EXPECT_EQ(dialog.getHeight(), 280);
    EXPECT_EQ(content.getPosition(), juce::Point<int>(10, 34));

    // A content without width takes the whole width; the first base size stays.
    juce::Component other;
    other.setSize(0, 40);
    // Replacing a content detaches the old one without deleting it. The new height is 200 + 40 =
    // 240, so repeated changes do not add up.
    dialog.SetContent(&other, [] {});
    EXPECT_EQ(content.getParentComponent(), nullptr);
    EXPECT_EQ(other.getWidth(), 380);
    EXPECT_EQ(dialog.getHeight(), 240);

    // Null removes the content, and again the component is only detached.
    dialog.SetContent(nullptr, {});
    EXPECT_EQ(dialog.GetContent(), nullptr);
    EXPECT_EQ(other.getParentComponent(), nullptr);
}

TEST_F(DialogTest, ContentOutlivesItsDialog)
{
    juce::Component content;
    content.setSize(100, 20);
    {
        MorvaneDialog dialog("Dialog", 400, 200, nullptr);
        // The dialog does not own its content: its destructor has to let go of a component that
        // lives on in the test. At 100 wide the content fits and keeps its width.
        dialog.SetContent(&content, [] {});
    }
    EXPECT_EQ(content.getParentComponent(), nullptr);
    EXPECT_EQ(content.getWidth(), 100);

    // And the other way round: the dialog forgets a content deleted first.
    MorvaneDialog dialog("Dialog", 400, 200, nullptr);
    dialog.AddButton("Ok", Answer(true));
    {
        juce::Component gone;
        gone.setSize(100, 20);
        // The content dies at the end of this block while the dialog still shows it. Had the
        // dialog kept the pointer, the layout started by setSize below would reach a destroyed
        // component.
        dialog.SetContent(&gone, [] {});
    }
    EXPECT_EQ(dialog.GetContent(), nullptr);
    dialog.setSize(300, 100);
    // In the smaller dialog the button sits at 300 - 20 - 80 = 200 and 100 - 27 = 73.
    EXPECT_EQ(dialog.GetButtons()[0].button->getBounds(), juce::Rectangle<int>(200, 73, 80, 22));
}

// --- From a skin ---

TEST_F(DialogTest, SkinFactoryReadsItsAttributes)
{
    DeclarativeUI::SmartComponent root("Root");
    DeclarativeUI::UIBuildContext context;
    context.root = &root;
    // Numbers are read leniently: the space before and the unit after 50 are ignored, a negative
    // value is kept, and text without a number gives 0.
    ParsedSkin skin(R"(<dialog window-title="Save preset" padding-w=" 50px" comp-h="-7" edit-length="abc"/>)");
    const std::unique_ptr<MorvaneDialog> dialog = MorvaneDialog::Create(skin.Root(), "SaveDialog", context);
    EXPECT_EQ(dialog->GetNameUtf8(), "SaveDialog");
    EXPECT_EQ(dialog->GetTitle(), "Save preset");
    EXPECT_EQ(dialog->GetEditorInset(), 50);
    EXPECT_EQ(dialog->GetComponentHeight(), -7.0f);
    EXPECT_EQ(dialog->GetEditLength(), 0);
    EXPECT_EQ(dialog->GetCentreComponent(), &root);
    // The factory leaves the bounds empty; position and size are not its job.
    EXPECT_EQ(dialog->getBounds(), juce::Rectangle<int>());

    // Values too large in either direction are held at the pixel limit. A missing edit-length
    // gives 128, not the 0 of an unreadable one above.
    ParsedSkin defaults(R"(<dialog window-title="T" padding-w="-99999999999" comp-h="77777777777"/>)");
    const std::unique_ptr<MorvaneDialog> plain = MorvaneDialog::Create(defaults.Root(), "Plain", context);
    EXPECT_EQ(plain->GetEditorInset(), -DeclarativeUI::kMaxSkinPixels);
    EXPECT_EQ(plain->GetComponentHeight(), float(DeclarativeUI::kMaxSkinPixels));
    EXPECT_EQ(plain->GetEditLength(), 128);

    // The title is required, while the other attributes may be left out.
    ParsedSkin untitled(R"(<dialog padding-w="50"/>)");
    try
    {
        (void)MorvaneDialog::Create(untitled.Root(), "Untitled", context);
        FAIL() << "no error";
    }
    catch (const Morvane::CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Attribute (window-title) required not defined(", 0), 0u)
            << error.what();
    }
}

// --- Values ---

TEST_F(DialogTest, ValuesAreCollectedByNameAndReadAfterwards)
{
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    MorvaneDialog dialog("SaveDialog", 400, 200, nullptr);
    dialog.AddTextEditor("preset", "Name", "Init", 24, 128, Answer(true));
    dialog.AddComboBox("bank", "Bank", { "A", "B" }, "B", 20, 128);
    // Nothing has been collected yet, so even a name that belongs to an editor is unknown: the
    // answer is empty and an error is logged.
    EXPECT_EQ(dialog.GetAttribute("preset"), "");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("Attribute preset not found for dialog SaveDialog"), std::string::npos);

    dialog.CollectValues();
    EXPECT_EQ(dialog.GetAttribute("preset"), "Init");
    EXPECT_EQ(dialog.GetAttribute("bank"), "B");
    // JUCE's string is built from UTF-8 bytes, and GetAttribute must give the same bytes back.
    dialog.GetEditors()[0].editor->setText(juce::String::fromUTF8("Caf\xc3\xa9"));
    EXPECT_EQ(dialog.GetAttribute("preset"), "Init"); // until collected again
    dialog.CollectValues();
    EXPECT_EQ(dialog.GetAttribute("preset"), "Caf\xc3\xa9");
}

// --- Buttons and editors, run headless ---

TEST_F(DialogTest, AButtonThatAnswersTrueEndsTheRunWithItsIndex)
{
    for (const int clicked : { 0, 1, 2 })
    {
        MorvaneDialog dialog("Dialog", 400, 150, nullptr);
        // Sized up front, because the callbacks keep pointers to its elements and growing the
        // vector later would invalidate them.
        std::vector<int> calls(3, 0);
        for (int i = 0; i < 3; ++i)
            dialog.AddButton("B" + juce::String(i), Answer(true, &calls[std::size_t(i)]));
        ModalHost host(dialog);
        Morvane::Testing::MouseDriver mouse(host);
        const juce::Rectangle<int> button = dialog.GetButtons()[std::size_t(clicked)].button->getBounds();
        mouse.Click(button.getCentre());
        EXPECT_EQ(host.WaitForResult(), clicked);
        EXPECT_EQ(calls[std::size_t(clicked)], 1);
        // The sum shows that no other button's callback ran.
        EXPECT_EQ(calls[0] + calls[1] + calls[2], 1);
    }
}

TEST_F(DialogTest, AButtonThatAnswersFalseKeepsTheDialogOpen)
{
    MorvaneDialog dialog("Dialog", 400, 150, nullptr);
    int refusals = 0;
    MorvaneDialog* seen = nullptr;
    dialog.AddButton("Close", Answer(true));
    dialog.AddButton("Stay", [&](MorvaneDialog* which) {
        seen = which;
        ++refusals;
        return false;
    });
    ModalHost host(dialog);
    // triggerClick only posts the click, so the messages have to be dispatched before anything can
    // be checked.
    dialog.GetButtons()[1].button->triggerClick();
    Morvane::Testing::DispatchMessagesUntil([&] { return refusals == 1; });
    // Gives an unwanted ending time to arrive; checking straight after the callback could miss it.
    Morvane::Testing::DispatchMessages(20);
    EXPECT_EQ(seen, &dialog);
    EXPECT_TRUE(host.IsRunning());
    EXPECT_FALSE(host.Result().has_value());
    // Shows that the refusal left the dialog usable: the next click still ends the run.
    dialog.GetButtons()[0].button->triggerClick();
    EXPECT_EQ(host.WaitForResult(), 0);
}

TEST_F(DialogTest, EditorCallbacksRunOnEveryChangeReturnAndEscape)
{
    MorvaneDialog dialog("Dialog", 400, 150, nullptr);
    int calls = 0;
    dialog.AddTextEditor("preset", "Name", "", 24, 128, Answer(false, &calls));
    int otherCalls = 0;
    // A second editor that is never touched, to prove that a callback belongs to its own editor
    // only.
    dialog.AddTextEditor("other", "Other", "", 24, 128, Answer(false, &otherCalls));
    ModalHost host(dialog);
    juce::TextEditor& editor = *dialog.GetEditors()[0].editor;
    Morvane::Testing::TypeText(editor, "ab");
    Morvane::Testing::DispatchMessagesUntil([&] { return calls >= 1; });
    // JUCE may merge the changes of quick typing into one notification, so the count after two
    // letters is not fixed. It serves as the base for the exact checks on Return and Escape.
    const int afterTyping = calls;
    EXPECT_GE(afterTyping, 1);
    Morvane::Testing::PressKey(editor, juce::KeyPress(juce::KeyPress::returnKey));
    Morvane::Testing::DispatchMessagesUntil([&] { return calls == afterTyping + 1; });
    Morvane::Testing::PressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey));
    Morvane::Testing::DispatchMessagesUntil([&] { return calls == afterTyping + 2; });
    // Exactly one call for each of the two keys; a key reported twice would show here.
    EXPECT_EQ(calls, afterTyping + 2);
    EXPECT_EQ(otherCalls, 0);
    // The answers are not the dialog's business here: it stays open.
    EXPECT_TRUE(host.IsRunning());
}

TEST_F(DialogTest, ErrorsShowInBoldRed)
{
    MorvaneDialog dialog("Dialog", 400, 200, nullptr);
    dialog.AddTextEditor("preset", "Name", "", 24, 128, Answer(true));
    // Hidden beforehand, so that the visibility check below proves that ShowError brings the label
    // back.
    dialog.GetMessageLabel().setVisible(false);
    // A height of 0 still yields a label 30 high, so an error cannot end up without room.
    dialog.ShowError("Bad name", 0);
    const juce::Label& label = dialog.GetMessageLabel();
    EXPECT_EQ(label.getText(), "Bad name");
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(10, 5, 380, 30));
    EXPECT_TRUE(label.getFont().isBold());
    EXPECT_EQ(label.findColour(juce::Label::textColourId), juce::Colour(0xFFFF0000u));
    EXPECT_TRUE(label.isVisible());
    // The error pushes the rows down like any message: 5 + 30 + 5 = 40.
    EXPECT_EQ(dialog.GetEditors()[0].editor->getY(), 40);
}

} // namespace
