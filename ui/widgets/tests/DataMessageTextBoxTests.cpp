// The "data_message_textbox" node: texts to message bytes and back for each data type, the
// commit on Return and on focus loss, Escape, the parameter's message shown, the typing
// filters and the build errors.

#include "ui/testing/KeyDriver.h"
#include "ui/testing/ModalRuns.h"
#include "ui/widgets/DataMessageTextBox.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Checks a text box that turns typed text into message bytes and back. The first test calls the
// static Encode and Decode directly, with Bytes spelling out the expected messages. The others
// build the box from a skin, drive its editor with keys or direct calls, and compare the editor's
// text with the data of parameter 5. Text becomes data only on a commit, while a write to the
// parameter changes the shown text at once.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    // Appending one value at a time keeps zero bytes, which a string built from a plain C literal
    // would end at: { 0x1F, 0, 0, 0 } gives four bytes.
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(DataMessageCoding, TextsToBytesAndBack)
{
    // One row runs a full round trip: text goes through Encode, and the bytes that come out go
    // through Decode. Refused text encodes to no bytes at all, which number types then show as
    // zero.
    struct Case
    {
        std::string text;
        DataMessageType type;
        std::string bytes;
        std::string shown;
        const char* logged; // a line of "gui", or null
    };
    // Numbers fill four bytes, lowest first. "123456789" is cut to 12345678, which is 0xBC614E and
    // so 4E 61 BC 00; 99999999 is 0x05F5E0FF and gives FF E0 F5 05. Text types pass through
    // unchanged, with no padding.
    const Case cases[] = {
        { "1F", kDataMessageHex, Bytes({ 0x1F, 0, 0, 0 }), "0x1f", nullptr },
        { "0x00ff", kDataMessageHex, Bytes({ 0xFF, 0, 0, 0 }), "0xff", nullptr },
        { "000", kDataMessageHex, Bytes({ 0, 0, 0, 0 }), "0x0", nullptr },
        { "", kDataMessageHex, Bytes({ 0, 0, 0, 0 }), "0x0", nullptr },
        { "12x4", kDataMessageHex, "", "0x0", "the text entered in datamessagebox encode is non hexadecimal : 12x4" },
        { "FFFFFFFF", kDataMessageHex, Bytes({ 0xFF, 0xFF, 0xFF, 0xFF }), "0xffffffff", nullptr },
        { "123456789", kDataMessageDec, Bytes({ 0x4E, 0x61, 0xBC, 0 }), "12345678",
          "the text entered in datamessagebox encode is too long : 123456789it will be truncated to the 8 first digits" },
        { "99999999", kDataMessageDec, Bytes({ 0xFF, 0xE0, 0xF5, 0x05 }), "99999999", nullptr },
        { "1a", kDataMessageDec, "", "0", "the text entered in datamessagebox encode is non decimal : 1a" },
        { "a/b c", kDataMessageString, "a/b c", "a/b c", nullptr },
        { "name.wav", kDataMessageFilename, "name.wav", "name.wav", nullptr },
    };
    for (const Case& c : cases)
    {
        // Made inside the loop so that a line logged for an earlier row cannot satisfy a later
        // one.
        Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogWarning);
        const std::string bytes = DataMessageTextBox::Encode(c.text, c.type);
        EXPECT_EQ(bytes, c.bytes) << c.text;
        // Decodes what Encode returned, not the expected bytes of the row. The result is the
        // normal form, so "0x00ff" comes back as "0xff".
        EXPECT_EQ(DataMessageTextBox::Decode(bytes, c.type), c.shown) << c.text;
        if (c.logged != nullptr)
            EXPECT_FALSE(log.LineWith(c.logged).empty()) << c.text;
    }
    // Stored messages: short, long, and no valid UTF-8.
    EXPECT_EQ(DataMessageTextBox::Decode(Bytes({ 0x41, 0x42 }), kDataMessageHex), "0x4241");
    // The two bytes are read lowest first: 0x42 * 256 + 0x41 = 16896 + 65 = 16961.
    EXPECT_EQ(DataMessageTextBox::Decode(Bytes({ 0x41, 0x42 }), kDataMessageDec), "16961");
    // Only the first four bytes count towards the number; the two nines behind them are ignored.
    EXPECT_EQ(DataMessageTextBox::Decode(Bytes({ 1, 0, 0, 0, 9, 9 }), kDataMessageDec), "1");
    EXPECT_EQ(DataMessageTextBox::Decode("", kDataMessageDec), "0");
    // 0xFF can start no UTF-8 sequence, and 0xC3 needs a second byte that the end cuts off. Each
    // becomes U+FFFD, the bytes EF BF BD. The literals are split before "b" because a hex escape
    // would take that letter as another digit.
    EXPECT_EQ(DataMessageTextBox::Decode("a\xFF" "b\xC3", kDataMessageString), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

class DataMessageBoxes : public Morvane::Testing::ActionsFixture
{
protected:
    // The attributes land in the same tag as the fixed ones, so they must not repeat title, param
    // or the bounds: XML allows an attribute once per element. A failed build gives null, hence
    // the assertion after each call.
    DataMessageTextBox* BuildBox(const std::string& attributes)
    {
        if (!Build(R"(<components x="0" y="0" w="200" h="100"><data_message_textbox title="D" x="0" y="0" w="120" h="20" param="5" )" +
                   attributes + "/></components>"))
            return nullptr;
        return Widget<DataMessageTextBox>("D");
    }
};

TEST_F(DataMessageBoxes, ReturnCommitsEscapeRestores)
{
    DataMessageTextBox* box = BuildBox(R"(data-type="hex")");
    ASSERT_NE(box, nullptr);
    int returns = 0;
    int escapes = 0;
    box->m_returnSignal.connect([&] { ++returns; });
    box->m_escapeSignal.connect([&] { ++escapes; });
    juce::TextEditor& editor = box->GetEditor();
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 120, 20));

    Morvane::Testing::TypeText(editor, "zq1F");
    EXPECT_EQ(editor.getText(), "1F") << "hex fields take hex digits and x only";
    // The editor tells its listeners of Return and Escape through the message loop.
    Morvane::Testing::PressKey(editor, juce::KeyPress(juce::KeyPress::returnKey));
    // The commit has not happened when PressKey returns. Without this wait the checks below could
    // read the parameter too early.
    ASSERT_TRUE(Morvane::Testing::DispatchMessagesUntil([&] { return returns == 1; }));
    EXPECT_EQ(m_parameters.Parameter(5).data, Bytes({ 0x1F, 0, 0, 0 }));
    // A commit also rewrites the editor's text in its decoded form, so the typed "1F" gains its
    // prefix and lower case.
    EXPECT_EQ(editor.getText(), "0x1f");
    EXPECT_EQ(returns, 1);

    // The parameter changes meanwhile; Escape still goes back to the last commit.
    m_parameters.WriteData(5, Bytes({ 0x41, 0x42 }));
    EXPECT_EQ(editor.getText(), "0x4241");
    // The committed text is kept apart from the shown one: the parameter's write changed the
    // editor to "0x4241" but left this at "0x1f".
    EXPECT_EQ(box->GetCommittedText(), "0x1f");
    // Uncommitted text, so that Escape has something to discard.
    editor.setText("77");
    Morvane::Testing::PressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(Morvane::Testing::DispatchMessagesUntil([&] { return escapes == 1; }));
    EXPECT_EQ(editor.getText(), "0x1f");
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(m_parameters.Parameter(5).data, Bytes({ 0x41, 0x42 })) << "Escape commits nothing";

    // Leaving the field commits.
    editor.setText("0x00ff");
    // Called directly, so no real focus change is needed, and the commit is complete on return
    // without waiting for messages.
    box->textEditorFocusLost(editor);
    EXPECT_EQ(m_parameters.Parameter(5).data, Bytes({ 0xFF, 0, 0, 0 }));
    EXPECT_EQ(editor.getText(), "0xff");
}

TEST_F(DataMessageBoxes, TypesFiltersAndLooks)
{
    m_parameters.Parameter(5).data = Bytes({ 0x41, 0x42 });
    DataMessageTextBox* box = BuildBox(R"(data-type="filename" password-char="*" editable="0" bg-color="FF102030")");
    ASSERT_NE(box, nullptr);
    juce::TextEditor& editor = box->GetEditor();
    EXPECT_EQ(editor.getPasswordCharacter(), static_cast<juce::juce_wchar>('*'));
    EXPECT_TRUE(editor.isReadOnly());
    EXPECT_FALSE(box->HasBorder()) << "no border unless the skin asks";
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colour(0xFF102030)) << "the skin's colour over the preset";
    m_parameters.WriteData(5, Bytes({ 0x41, 0x42 }));
    // Text types take the bytes in order, so 0x41 0x42 reads "AB", where a hex field shows the
    // same data as "0x4241".
    EXPECT_EQ(editor.getText(), "AB");

    // The next box belongs to a new build, so it is looked up again and the editor reference taken
    // above is not used any more.
    Reset();
    box = BuildBox(R"(data-type="filename")");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->HasBorder());
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colours::black);
    // insertTextAtCaret runs the text through the editor's input filter. The characters / : * ? "
    // < > | and the backslash drop out and the four letters stay.
    box->GetEditor().insertTextAtCaret("a/b:c*?\"<>|\\d");
    EXPECT_EQ(box->GetEditor().getText(), "abcd");

    Reset();
    box = BuildBox(R"(data-type="dec")");
    ASSERT_NE(box, nullptr);
    Morvane::Testing::TypeText(box->GetEditor(), "1a2");
    EXPECT_EQ(box->GetEditor().getText(), "12");
    m_parameters.WriteData(5, Bytes({ 0x41, 0x42 }));
    EXPECT_EQ(box->GetEditor().getText(), "16961");
    box->setEnabled(false);
    // Disabling swaps the background for the disabled colour; enabling must bring back the earlier
    // black.
    EXPECT_EQ(box->GetBackgroundColour(), box->GetDisabledColour());
    box->setEnabled(true);
    EXPECT_EQ(box->GetBackgroundColour(), juce::Colours::black);
}

TEST_F(DataMessageBoxes, BuildErrors)
{
    // Each pair holds the attributes and a part of the message they must cause. An empty
    // password-char is refused like one of two characters.
    const std::pair<std::string, std::string> cases[] = {
        { R"(data-type="octal")", "data_message_textbox D: unknown data type 'octal'" },
        { R"(password-char="ab")", "data_message_textbox D: password-char: must be only one character." },
        { R"(password-char="")", "data_message_textbox D: password-char: must be only one character." },
        { R"(editable="yes")", "Invalid argument for attribute" },
    };
    for (const auto& [attributes, message] : cases)
    {
        Reset();
        const std::string error = BuildError(
            R"(<components x="0" y="0" w="200" h="100"><data_message_textbox title="D" @ param="5" )" + attributes +
            "/></components>");
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    Reset();
    // The accented letter takes two bytes in UTF-8 but is one character, so the limit must count
    // characters and not bytes.
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="100"><data_message_textbox title="D" @ param="5" password-char="é"/></components>)"),
              "nothing thrown");
}

} // namespace
