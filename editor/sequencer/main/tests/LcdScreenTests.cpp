// The main window's display as a user reads it: where each line's characters land for either
// edition, and what each message puts on which line.

#include "editor/sequencer/main/LcdScreen.h"

#include "MainFixture.h"

#include "base/presets/MorvanePreset.h"
#include "ui/testing/Painting.h"

#include <cstring>

namespace Morvane::Kelto {
namespace {

// Feeds the display the messages it listens to and checks the text of its two lines and, through
// painted pixels, the cells the characters fall in. Text arrives by three routes: a kernel event
// of raw bytes, GUI messages with integers or strings, and a preset notification. Each route
// replaces one or both lines, and the tests also check that the other line, or both on an unusable
// message, keeps its text. The edition is stored before the display is built, since it decides the
// cell width and the second line's position.
class LcdScreenTest : public Morvane::Testing::MainFixture
{
protected:
    std::unique_ptr<ZRKLcdScreenComponent> Make(int edition, MorvanePresetFilterManager* filters = nullptr)
    {
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        auto lcd = std::make_unique<ZRKLcdScreenComponent>(&m_gui, filters);
        lcd->setBounds(0, 0, 175, 45);
        lcd->setVisible(true);
        return lcd;
    }

    // The kernel's DisplayText event carrying these bytes (padded to whole words with zeros).
    void Display(const std::vector<std::uint8_t>& bytes)
    {
        // Rounds up to whole words: 9 bytes take 3 words, leaving 3 zero bytes at the end that a
        // reader can mistake for text.
        std::vector<std::int32_t> words((bytes.size() + 3) / 4, 0);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        m_gui.DispatchKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::DisplayText), TQGuiMessage({}, words));
    }

    void DisplayText(const std::string& text)
    {
        // The third byte of the four-byte header is the text length, so a text can have at most
        // 255 characters here.
        std::vector<std::uint8_t> bytes { 0, 0, static_cast<std::uint8_t>(text.size()), 0 };
        bytes.insert(bytes.end(), text.begin(), text.end());
        Display(bytes);
    }

    void Send(int kind, std::unique_ptr<TQGuiMessage> message) { m_gui.SendGuiMessage(kind, std::move(message), true); }

    // The columns of a band of rows holding ink (min, max; -1 when none).
    static std::pair<int, int> InkColumns(const juce::Image& image, int top, int bottom)
    {
        // Columns are scanned from left to right: first is set once, last moves on with each inked
        // column, and the break skips the rest of a column already known to hold ink. The bottom
        // row is excluded.
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = top; y < bottom; ++y)
                if (image.getPixelAt(x, y).getAlpha() > 60)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        return { first, last };
    }
};

TEST_F(LcdScreenTest, ADisplayTextSplitsAtTheLineFeedAndSitsInWholeCellsOfItsEdition)
{
    struct Case
    {
        int edition;
        int firstCell;
        int cellWidth;
        int line2Top;
    };
    // Cells are one pixel further apart than they are wide. Edition 0 has its two cells at 70 and
    // 80 and ends before 90; edition 1 has them at 77 and 88 and ends before 99.
    for (const Case c : { Case { 0, 70, 9, 20 }, Case { 1, 77, 10, 24 } })
    {
        SCOPED_TRACE(c.edition);
        const auto lcd = Make(c.edition);
        // Length 5 counts the line feed 0x0A: A, B, line feed, C, D.
        Display({ 0x00, 0x00, 0x05, 0x00, 0x41, 0x42, 0x0A, 0x43, 0x44 });
        EXPECT_EQ(lcd->GetLine(0).GetText(), "AB");
        EXPECT_EQ(lcd->GetLine(1).GetText(), "CD");
        EXPECT_EQ(lcd->GetLine(1).getY(), c.line2Top);
        const auto image = Morvane::Testing::PaintComponent(*lcd);
        // Two cells from the first: ink only there, on both lines.
        for (const int top : { 2, c.line2Top })
        {
            const auto [first, last] = InkColumns(image, top, top + 17);
            EXPECT_GE(first, c.firstCell) << top;
            EXPECT_LT(last, c.firstCell + 2 * (c.cellWidth + 1)) << top;
            EXPECT_GE(last, c.firstCell + c.cellWidth + 1) << "the second character is in the second cell";
        }
    }
}

TEST_F(LcdScreenTest, LongTextsStartByWholeCellsLeftOfTheGrid)
{
    struct Case
    {
        int n;
        int cellWidth;
        int firstX;
    };
    // The expected x is the rounded-down half of 16 - n, times the cell pitch. Two characters of
    // width 9 give 7 x 10 = 70; seventeen give -0.5, rounded down to -1, so -10; nineteen give -2,
    // so -20. An odd length thus still lands on a whole cell.
    for (const Case c : { Case { 16, 9, 0 }, Case { 17, 9, -10 }, Case { 2, 9, 70 }, Case { 2, 10, 77 },
                          Case { 0, 9, 80 }, Case { 18, 10, -11 }, Case { 19, 9, -20 } })
        EXPECT_EQ(ZRKLcdScreenLabel::FirstCellX(c.n, c.cellWidth), c.firstX) << c.n << " " << c.cellWidth;

    // Sixteen characters fill the line from x 0.
    const auto lcd = Make(0);
    DisplayText("WWWWWWWWWWWWWWWW");
    const auto [first, last] = InkColumns(Morvane::Testing::PaintComponent(*lcd), 2, 19);
    EXPECT_LT(first, 9);
    // The sixteenth cell starts at 15 x 10 = 150, so ink must reach it.
    EXPECT_GE(last, 150);
}

TEST_F(LcdScreenTest, TheTextIsNeverReadPastTheRecord)
{
    const auto lcd = Make(0);
    // Says 200 bytes, carries 5: only those are shown (the sanitizer sees any read beyond).
    Display({ 0x00, 0x00, 200, 0x00, 'H', 'E', 'L', 'L', 'O' });
    // The 9 bytes are padded to 12, so 8 follow the header: HELLO and three zeros. The explicit
    // length is needed because a string built from the literal alone would stop at the first zero.
    EXPECT_EQ(lcd->GetLine(0).GetText(), std::string("HELLO\0\0\0", 8));
    EXPECT_EQ(lcd->GetLine(1).GetText(), "");
    // No line feed: line 1 takes all, line 2 empties; an empty record changes nothing.
    DisplayText("ONE");
    EXPECT_EQ(lcd->GetLine(0).GetText(), "ONE");
    // A record without a single word has no header to read a length from.
    m_gui.DispatchKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::DisplayText), TQGuiMessage({}, {}));
    EXPECT_EQ(lcd->GetLine(0).GetText(), "ONE");
}

TEST_F(LcdScreenTest, ImportResultsAndTextMessagesFillTheirLines)
{
    const auto lcd = Make(0);
    DisplayText("old\nkept");
    const auto ints = [](std::vector<std::int32_t> v) { return std::make_unique<TQGuiMessage>(std::vector<float> {}, v); };
    // The first integer is the result, 0 for success and -1 for failure; the others fill the
    // second line as 3/4 and 2 measures.
    Send(ToInt(Morvane::GuiMessageKind::MidiImported), ints({ 0, 3, 4, 2 }));
    EXPECT_EQ(lcd->GetLine(0).GetText(), "Import Midi OK");
    EXPECT_EQ(lcd->GetLine(1).GetText(), "3/4 - 2 mes");
    Send(ToInt(Morvane::GuiMessageKind::MidiImported), ints({ -1, 0, 0, 0 }));
    EXPECT_EQ(lcd->GetLine(0).GetText(), "Import Midi Error");
    EXPECT_EQ(lcd->GetLine(1).GetText(), "File not Supported...");

    // The second integer decides the mark: 1 puts > before the text and 0 shows it plain. This
    // message sets the first line alone, so the import error stays on the second.
    auto text = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, std::vector<std::int32_t> { 0, 1 });
    text->m_strings.add("Kit");
    Send(ToInt(Morvane::GuiMessageKind::DisplayText), std::move(text));
    EXPECT_EQ(lcd->GetLine(0).GetText(), ">Kit");
    EXPECT_EQ(lcd->GetLine(1).GetText(), "File not Supported...");
    auto plain = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, std::vector<std::int32_t> { 0, 0 });
    plain->m_strings.add("Prj");
    Send(ToInt(Morvane::GuiMessageKind::DisplayText), std::move(plain));
    EXPECT_EQ(lcd->GetLine(0).GetText(), "Prj");

    // Kinds it registers but leaves alone, and messages without their strings.
    Send(33, ints({ 0, 11 }));
    // The right kind but the plain message class, which has no strings, so the display must check
    // the class before it reads any.
    Send(ToInt(Morvane::GuiMessageKind::DisplayText), ints({ 0, 1 }));
    Send(9, ints({ 1 }));
    EXPECT_EQ(lcd->GetLine(0).GetText(), "Prj");
}

// Lets a test decide which preset is current. The pointer is not owned, so the preset has to
// outlive its use through the manager.
class CurrentPresetFilters : public MorvanePresetFilterManager
{
public:
    MorvanePreset* GetCurrentPreset() override { return m_current; }
    MorvanePreset* m_current = nullptr;
};

TEST_F(LcdScreenTest, ThePresetsNameReplacesLineOneOnAPresetNotification)
{
    CurrentPresetFilters filters;
    MorvanePreset preset(nullptr, juce::File(), "Kit");
    // Differs from the Kit given to the constructor, which shows that the line takes the name set
    // here.
    preset.SetName("Deep House");
    filters.m_current = &preset;
    // Built after the manager and the preset, and so destroyed before them.
    const auto lcd = Make(0, &filters);
    DisplayText("a\nb");
    for (const int kind : { 1, 8 })
    {
        // Put back for each kind, or the second pass would succeed on the name left by the first.
        lcd->GetLine(0).SetText("x");
        lcd->OnFilterManagerNotification(kind, 0, 0, nullptr);
        EXPECT_EQ(lcd->GetLine(0).GetText(), "Deep House") << kind;
        EXPECT_EQ(lcd->GetLine(1).GetText(), "b");
    }
    lcd->GetLine(0).SetText("x");
    lcd->OnFilterManagerNotification(2, 0, 0, nullptr);
    EXPECT_EQ(lcd->GetLine(0).GetText(), "x");
}

} // namespace
} // namespace Morvane::Kelto
