// The browser buttons and filter columns: what a column hands to the filter manager, and the
// pixels of the buttons in their states.

#include "editor/views/browser/BrowserButtons.h"
#include "editor/views/browser/BrowserLists.h"

#include "ViewsTestSupport.h"

#include "ui/skin/Colour.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::AllPixelsNear;
using Morvane::Testing::CountPixels;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;

// Read as ARGB: opaque, red 0, green 143, blue 247.
constexpr juce::uint32 kBlue = 0xFF008FF7;

// Gives each test its own library and filter manager, so ticks do not carry over. The lists are
// locals of the tests and so go before the manager they refer to.
class FilterColumnTest : public ::testing::Test
{
protected:
    // Asks the manager and not the list, so the checks see what was really handed over.
    juce::StringArray Selection() { return m_library.filters.GetColumnSelection(kColumn); }

    // The row's tick box, as the list box made it.
    ZRKBrowserToggleButton* Row(ZRKFilterBrowserList& list, int row)
    {
        // JUCE makes components only for the rows on show, so a list needs its bounds set before
        // this is called; for other rows it gives null.
        return dynamic_cast<ZRKBrowserToggleButton*>(list.GetListBox().getComponentForRowNumber(row));
    }

    static constexpr int kColumn = 2;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::LibraryFilterManager<> m_library { "Bank" };
};

TEST_F(FilterColumnTest, ValuesAreSortedCaseSensitivelyAndTicksGoToTheManagerSorted)
{
    for (const char* value : { "bass", "Kicks", "Bass" })
        m_library.presets.AddAttributeValue("Bank", value);
    ZRKFilterBrowserList list(m_library.filters, "Bank", kColumn);
    list.setBounds(0, 0, 200, 100);

    // By character code capitals come before small letters: B is 66, K is 75 and b is 98, so
    // "Kicks" lands between the two spellings of bass.
    EXPECT_EQ(list.GetValues(), juce::StringArray({ "Bass", "Kicks", "bass" }));
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1), "Kicks");
    // Row 7 lies past the three values and gives an empty text.
    EXPECT_EQ(list.GetItemText(7), "");
    EXPECT_EQ(m_library.filters.GetFilterColumns().at(kColumn).attribute, "Bank");

    // Ticks through the rows as a user clicks them: the selection is kept sorted.
    Row(list, 2)->triggerClick();
    // Ticked after row 2, so "bass" came before "Bass": the order expected below can only come
    // from sorting, not from the clicks.
    Row(list, 0)->triggerClick();
    // triggerClick only posts a message, so the loop has to run before the ticks can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(Selection(), juce::StringArray({ "Bass", "bass" }));
    EXPECT_EQ(list.GetTicked(), juce::StringArray({ "Bass", "bass" }));
    EXPECT_TRUE(m_library.filters.HasFilter("Bank", "bass"));

    // Unticking every value leaves no filter on the column.
    Row(list, 0)->triggerClick();
    Row(list, 2)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_FALSE(m_library.filters.HasFilter("Bank", "bass"));
}

TEST_F(FilterColumnTest, SelectAllAndClearHandTheWholeOrEmptyListAndFollowTheManager)
{
    m_library.presets.AddAttributeValue("Bank", "A");
    m_library.presets.AddAttributeValue("Bank", "B");
    ZRKFilterBrowserList list(m_library.filters, "Bank", kColumn);
    list.setBounds(0, 0, 200, 100);

    list.SelectAll(true, true);
    EXPECT_EQ(Selection(), juce::StringArray({ "A", "B" }));
    // No message loop runs in this test, so the rows' ticks must already be right when SelectAll
    // returns.
    EXPECT_TRUE(Row(list, 1)->getToggleState());
    // Ticks are kept apart from the list box's own row selection, which stays empty even with
    // every value ticked.
    EXPECT_EQ(list.GetListBox().getNumSelectedRows(), 0);

    list.SelectAll(false, true);
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_FALSE(Row(list, 0)->getToggleState());

    // Another view changes the column: the ticks follow.
    m_library.filters.UpdateFilterValue(kColumn, { "B" }, true);
    EXPECT_EQ(list.GetTicked(), juce::StringArray({ "B" }));
    EXPECT_TRUE(Row(list, 1)->getToggleState());
    // Another column's change is not this one's.
    m_library.filters.UpdateFilterValue(kColumn + 1, { "A" }, true);
    EXPECT_EQ(list.GetTicked(), juce::StringArray({ "B" }));

    list.ClearSelection(true);
    EXPECT_TRUE(Selection().isEmpty());
    EXPECT_FALSE(list.ContainsValue("C"));
    // Nothing is ticked any more, so ContainsValue answers for the values of the column and not
    // for the selection.
    EXPECT_TRUE(list.ContainsValue("A"));
}

TEST_F(FilterColumnTest, AColumnWithoutValuesHasNoRowsAndSelectAllHandsAnEmptyList)
{
    // No preset value is added in this test, so "stale" is a selection without a row to match it.
    m_library.filters.UpdateFilterValue(kColumn, { "stale" }, true);
    ZRKFilterBrowserList list(m_library.filters, "Bank", kColumn);
    EXPECT_EQ(list.getNumRows(), 0);
    // Set again after the list is built, so the empty selection at the end must come from
    // SelectAll and not from the constructor.
    m_library.filters.UpdateFilterValue(kColumn, { "stale" }, true);
    list.SelectAll(true, true);
    EXPECT_TRUE(Selection().isEmpty());
}

// The images are filled with one colour each, so a single pixel tells which of them was drawn.
class BrowserButtonPaintTest : public ::testing::Test
{
protected:
    // The default size is the one the button test expects its button to take over.
    static juce::Image Filled(juce::Colour colour, int w = 70, int h = 22)
    {
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics(image).fillAll(colour);
        return image;
    }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
};

TEST_F(BrowserButtonPaintTest, BrowserButtonDrawsItsImageAndTextColourByState)
{
    const juce::Colour on(0xFF204080), off(0xFF606060), glow(0xFFA0A0A0);
    ZRKBrowserButton button("KIT", Filled(on), Filled(off), {}, Filled(glow));
    // The test sets no size: the button has that of its images, 70 by 22.
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 70, 22));
    const auto textPixels = [](const juce::Image& image, juce::Colour colour) {
        // The tolerance of 40 takes in softened glyph edges but not the backgrounds: off has 96 in
        // each channel and on has 128 in blue, both too far from black.
        return CountPixels(image, image.getBounds(), [&](juce::Colour c) { return IsNear(c, colour, 40); });
    };

    juce::Image image = PaintComponent(button);
    // A pixel near the corner, clear of the text, shows the image alone.
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 2), off));
    EXPECT_GT(textPixels(image, juce::Colours::black), 5);

    // Selected (the encoder's highlight) but off: the highlighted image.
    button.SetSelected(true);
    image = PaintComponent(button);
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 2), glow));

    // Selected and on: the on image with white text wins.
    button.setToggleState(true, juce::dontSendNotification);
    image = PaintComponent(button);
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 2), on));
    EXPECT_GT(textPixels(image, juce::Colours::white), 5);
    // With no black left, the text has changed colour and was not merely drawn over.
    EXPECT_EQ(textPixels(image, juce::Colours::black), 0);
    EXPECT_EQ(button.GetItemCount(), 1);
    // To callers that walk items, a single button is a list of one, with its label as the text.
    EXPECT_EQ(button.GetItemText(0), "KIT");
}

TEST_F(BrowserButtonPaintTest, TickedHoveredRowDrawsTextAndFrameInTheAccentBlue)
{
    // Plain green and red stand in for the tick images, so one pixel inside the box tells ticked
    // from unticked.
    m_resources.WritePng(ZRKBrowserToggleButton::kTickOnPath, 14, 14, juce::Colours::green);
    m_resources.WritePng(ZRKBrowserToggleButton::kTickOffPath, 14, 14, juce::Colours::red);
    juce::Component parent;
    parent.setSize(200, 23);
    ZRKBrowserToggleButton row("House");
    row.setBounds(0, 0, 200, 23);
    parent.addAndMakeVisible(row);
    const juce::Colour blue(kBlue);
    // Covers x from 22 to 121: right of the tick box and left of the strip at 150 where the frame
    // is checked, so text and frame are counted apart.
    const juce::Rectangle<int> textArea(22, 2, 100, 19);
    const auto bluePixels = [&](const juce::Image& image, juce::Rectangle<int> area) {
        return CountPixels(image, area, [&](juce::Colour c) { return IsNear(c, blue, 60); });
    };

    juce::Image image = PaintComponent(row);
    // The row is 23 high, so y = 11 is its middle line.
    EXPECT_TRUE(IsNear(image.getPixelAt(5, 11), juce::Colours::red)); // the tick box, unticked
    EXPECT_TRUE(IsNear(image.getPixelAt(150, 11), juce::Colour::fromRGB(62, 62, 62)));
    EXPECT_EQ(bluePixels(image, image.getBounds()), 0);

    // Hovered: JUCE's button asks the real mouse for its hover state, so the paint is called
    // as JUCE calls it under the mouse.
    row.setToggleState(true, juce::dontSendNotification);
    // A fresh, clear image, so no pixel of the unticked paint can be counted.
    image = juce::Image(juce::Image::ARGB, 200, 23, true);
    {
        juce::Graphics g(image);
        // The flags are JUCE's highlighted and pressed, in that order: hovered but not held down.
        row.paintButton(g, true, false);
    }
    EXPECT_TRUE(IsNear(image.getPixelAt(5, 11), juce::Colours::green));
    EXPECT_GT(bluePixels(image, textArea), 5);           // the text
    // The strip is 50 by 1 pixels, so at least 41 of its 50 must be blue: a line along the edge
    // passes, stray pixels do not.
    EXPECT_GT(bluePixels(image, { 150, 0, 50, 1 }), 40); // the frame's top edge
    EXPECT_TRUE(IsNear(image.getPixelAt(150, 11), juce::Colour::fromRGB(62, 62, 62)));

    // Neither hovered nor selected: no frame, the text stays blue while ticked.
    image = PaintComponent(row);
    EXPECT_EQ(bluePixels(image, { 150, 0, 50, 1 }), 0);
    // The blue text goes with the tick and the blue frame with the hover or highlight, so each is
    // checked without the other.
    EXPECT_GT(bluePixels(image, textArea), 5);
    // The encoder's highlight draws the same frame.
    row.SetSelected(true);
    image = PaintComponent(row);
    EXPECT_GT(bluePixels(image, { 150, 0, 50, 1 }), 40);
}

TEST_F(BrowserButtonPaintTest, UpRowSwapsArrowAndBackgroundWhenHighlighted)
{
    m_resources.WritePng(ZRKListItemButton::kArrowPath, 14, 14, juce::Colours::yellow);
    m_resources.WritePng(ZRKListItemButton::kArrowSelectedPath, 14, 14, juce::Colours::magenta);
    ZRKListItemButton up("..");
    up.setSize(200, 20);

    juce::Image image = PaintComponent(up);
    // The arrow is 14 high in a row of 20, which leaves (20 - 14) / 2 = 3 above it. Every pixel
    // must match, so it is neither scaled nor shifted.
    EXPECT_TRUE(AllPixelsNear(image, { 8, 3, 14, 14 }, juce::Colours::yellow));
    EXPECT_TRUE(IsNear(image.getPixelAt(150, 10), juce::Colour::fromRGB(52, 52, 52)));
    // Counted from x = 30, past the arrow that ends at 22. The label is only two dots, so a few
    // white pixels are enough.
    EXPECT_GT(CountPixels(image, { 30, 0, 30, 20 }, [](juce::Colour c) { return IsNear(c, juce::Colours::white, 60); }), 2);

    up.SetHighlighted(true);
    image = PaintComponent(up);
    EXPECT_TRUE(AllPixelsNear(image, { 8, 3, 14, 14 }, juce::Colours::magenta));
    // The same spot was grey before, so the background changes along with the arrow.
    EXPECT_TRUE(IsNear(image.getPixelAt(150, 10), juce::Colour(kBlue)));
}

} // namespace
} // namespace Morvane::Kelto
