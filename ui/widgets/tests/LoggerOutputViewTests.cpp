// The "logger_output" node: line colours by level name, the view as the log's extra output
// (replaced by a later view, cleared only by its own), the bounded queue and the kept lines.

#include "ui/widgets/LoggerOutputView.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::CLog;
using Morvane::CSingleton;

// Collects one type for each token the tokeniser reads, up to the end of the text. The loop ends
// only because each readNextToken call moves the iterator on, so a tokeniser that consumed nothing
// would hang here.
std::vector<int> TokenTypes(LoggerOutputView::CodeTok& tokeniser, const juce::String& text)
{
    juce::CodeDocument document;
    document.replaceAllContent(text);
    juce::CodeDocument::Iterator source(document);
    std::vector<int> types;
    while (!source.isEOF())
        types.push_back(tokeniser.readNextToken(source));
    return types;
}

TEST(LoggerOutputTokeniser, LinesTakeTheLastLevelNameInLevelOrder)
{
    LoggerOutputView::CodeTok tokeniser;
    const std::vector<int> types = TokenTypes(tokeniser, "a line naming nothing\n"
                                                         "[LOG] 1 | 2 | gui | notice | an error occurred\n"
                                                         "continued\n"
                                                         "[LOG] 1 | 2 | gui | debug | more information\n"
                                                         "ERROR in capitals\n"
                                                         "[LOG] 1 | 2 | gui | warning | w\n"
                                                         "[LOG] 1 | 2 | gui | assert | a\n"
                                                         "\n"
                                                         "[LOG] 1 | 2 | gui | except | e");
    EXPECT_EQ(types, (std::vector<int> { 0, 4, 4, 1, 1, 3, 6, 6, 5 }));

    const auto scheme = tokeniser.getDefaultColourScheme();
    ASSERT_EQ(scheme.types.size(), 7);
    // The position in this table is the token type, so the order matters as much as the colours.
    // Type 0 also serves lines that come before any level name, which therefore show in the debug
    // colour.
    const std::pair<const char*, juce::uint32> expected[] = { { "debug", 0xFF0000FF }, { "info", 0xFF000000 },
                                                             { "notice", 0xFF000000 }, { "warning", 0xFFFFA500 },
                                                             { "error", 0xFFFF0000 }, { "except", 0xFF800080 },
                                                             { "assert", 0xFFFF0000 } };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(scheme.types[i].name, expected[i].first);
        EXPECT_EQ(scheme.types[i].colour, juce::Colour(expected[i].second));
    }
}

class LoggerOutputs : public Morvane::Testing::ActionsFixture
{
protected:
    LoggerOutputView* BuildView(const std::string& title = "Log")
    {
        // The title goes into the markup unescaped and is then the key of the lookup, so it must
        // be valid inside an XML attribute.
        if (!Build(R"(<components x="0" y="0" w="200" h="100"><logger_output title=")" + title +
                   R"(" x="0" y="0" w="200" h="100"/></components>)"))
            return nullptr;
        return Widget<LoggerOutputView>(title);
    }
    static CLog* Log() { return CSingleton<CLog>::GetInstance(); }
};

TEST_F(LoggerOutputs, TheViewShowsLogLinesWhileItLives)
{
    Morvane::Testing::LogCapture categories({ "gui" }, Morvane::kLogNotice);
    LoggerOutputView* view = BuildView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Log()->GetOutput(), view);
    EXPECT_EQ(view->GetEditor().getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
    Log()->LogArgs("gui", Morvane::kLogNotice, "first view line");
    // A logged line waits in the view's queue, and it is looked for in the document only after
    // Drain has moved it there.
    view->Drain();
    EXPECT_TRUE(view->GetDocument().getAllContent().contains("first view line"));

    // Destroys the built widgets, so the view pointer dangles from here until the next BuildView
    // assigns it.
    Reset();
    EXPECT_EQ(Log()->GetOutput(), nullptr) << "a destroyed view is no output";
    Log()->LogArgs("gui", Morvane::kLogNotice, "between views");
    view = BuildView();
    ASSERT_NE(view, nullptr);
    Log()->LogArgs("gui", Morvane::kLogNotice, "second view line");
    view->Drain();
    EXPECT_TRUE(view->GetDocument().getAllContent().contains("second view line"));
    // The new view starts empty: a line logged while there was no output is not replayed to it.
    EXPECT_FALSE(view->GetDocument().getAllContent().contains("between views"));

    // A view going away leaves the output of a later one.
    auto earlier = std::make_unique<LoggerOutputView>("Earlier");
    Log()->SetOutput(earlier.get());
    auto later = std::make_unique<LoggerOutputView>("Later");
    Log()->SetOutput(later.get());
    // The earlier view must go first to show the rule. Its destruction may clear the log's output
    // only if that output is still itself, otherwise the later view would be cut off.
    earlier.reset();
    EXPECT_EQ(Log()->GetOutput(), later.get());
    later.reset();
    EXPECT_EQ(Log()->GetOutput(), nullptr);
}

TEST_F(LoggerOutputs, TheQueueDropsWhenFullAndTheViewKeepsTheLastLines)
{
    LoggerOutputView view("Log");
    // Nothing drains during this loop, so the queue fills and the ten lines beyond its capacity
    // are refused and counted.
    for (std::size_t i = 0; i < LoggerOutputView::kQueueCapacity + 10; ++i)
        view.OutputLine("line " + std::to_string(i) + "\n");
    EXPECT_EQ(view.GetDroppedLines(), 10u);
    view.Drain();
    // JUCE counts the empty line after the last newline as a line, hence the minus one.
    EXPECT_EQ(view.GetDocument().getNumLines() - 1, static_cast<int>(LoggerOutputView::kQueueCapacity));

    // Numbering goes on from the capacity, so the numbers of the ten refused lines are used again
    // and the sequence has no gap.
    int next = static_cast<int>(LoggerOutputView::kQueueCapacity);
    const int total = LoggerOutputView::kMaxLines + 50;
    while (next < total)
    {
        // Batches of at most 1000 lines with a Drain after each keep the queue from filling; the
        // drop count of 10 at the end confirms it.
        for (int i = 0; i < 1000 && next < total; ++i, ++next)
            view.OutputLine("line " + std::to_string(next) + "\n");
        view.Drain();
    }
    juce::CodeDocument& document = view.GetDocument();
    EXPECT_EQ(document.getNumLines() - 1, LoggerOutputView::kMaxLines);
    EXPECT_EQ(document.getLine(0), "line " + juce::String(total - LoggerOutputView::kMaxLines) + "\n");
    EXPECT_EQ(document.getLine(LoggerOutputView::kMaxLines - 1), "line " + juce::String(total - 1) + "\n");
    // The count is a running total, which Drain does not reset.
    EXPECT_EQ(view.GetDroppedLines(), 10u);
}

} // namespace
