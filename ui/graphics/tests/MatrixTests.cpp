// The toggle matrix: a row's present columns, its frames, toggling, its state entry and the
// strip's frame count; the highlight's crosshair following the mouse over its rows.

#include "ui/graphics/MatrixLine.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// The colours the fixture paints into its LED strips: frame 0 is off and frame 1 is on.
const juce::Colour kOff(Morvane::Testing::GraphicsFixture::kLedOff);
const juce::Colour kOn(Morvane::Testing::GraphicsFixture::kLedOn);

class Matrix : public Morvane::Testing::GraphicsFixture
{
protected:
    Matrix()
    {
        // The same strip twice, since a row takes the frame count from the file name when there is
        // one and needs image-nb otherwise.
        WriteLedStrip("leds_2.png");
        WriteLedStrip("leds.png");
    }

    MatrixLine* BuildRow(const std::string& attributes, float value)
    {
        // The parameter is defined before the build so that the row finds its starting value when
        // it is created. Calling this again replaces that value for the next case.
        m_parameters.Define(1, "Row", value);
        const std::string skin = R"(<components x="0" y="0" w="400" h="200"><matrixline title="Row" x="0" y="0" param="1" )" +
                                 attributes + "/></components>";
        if (!m_skin.Build(skin))
            return nullptr;
        return m_skin.Widget<MatrixLine>("Row");
    }

    // The colour at the middle of column i's cell (strip 8 pixels wide, pitch 13).
    static juce::Colour Cell(const juce::Image& image, int column) { return image.getPixelAt(column * 13 + 11, 6); }
};

TEST_F(Matrix, PresentColumnsDrawTheirFrameAndAClickTogglesOnlyThem)
{
    // Mask 0x15 is binary 10101, so columns 0, 2 and 4 exist. The value 5 is binary 101, which
    // lights columns 0 and 2 and leaves column 4 present but off.
    MatrixLine* row = BuildRow(R"(image="leds_2.png" mask="0x15" nb-column="5")", 5.0f);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getWidth(), 8 + 5 * 13);
    EXPECT_EQ(row->getHeight(), 11);
    juce::Image image = PaintComponent(*row);
    EXPECT_TRUE(Morvane::Testing::IsNear(Cell(image, 0), kOn));
    // An absent column draws nothing at all, which is different from the off frame that column 4
    // shows.
    EXPECT_EQ(Cell(image, 1).getAlpha(), 0) << "column 1 is absent";
    EXPECT_TRUE(Morvane::Testing::IsNear(Cell(image, 2), kOn));
    EXPECT_EQ(Cell(image, 3).getAlpha(), 0);
    EXPECT_TRUE(Morvane::Testing::IsNear(Cell(image, 4), kOff));

    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    // A press on an absent column must not flip its bit, as that would put a value into the
    // parameter that the row can't show.
    mouse.Click({ 16, 5 });
    EXPECT_TRUE(Writes().empty()) << "x 16 is column 1, absent";
    mouse.Click({ 29, 5 });
    // Column 2 is bit 4, and flipping it in 5 leaves 1.
    EXPECT_EQ(Writes(), std::vector<std::string>({ "SetValue(1, 1, true)" }));
    EXPECT_EQ(m_parameters.Value(1), 1.0f);
    image = PaintComponent(*row);
    EXPECT_TRUE(Morvane::Testing::IsNear(Cell(image, 2), kOff)) << "the echoed write repaints frame 0";
    // Left of the first cell the offset is slightly negative, and integer division turns that into
    // 0 rather than -1. Bit 0 is then flipped and the value goes from 1 to 0.
    mouse.Click({ 2, 5 });
    EXPECT_EQ(m_parameters.Value(1), 0.0f) << "x 2 rounds toward zero into column 0";

    row->setEnabled(false);
    m_parameters.ClearCalls();
    mouse.Click({ 29, 5 });
    EXPECT_TRUE(Writes().empty()) << "a disabled row ignores the press";
}

TEST_F(Matrix, ARowReadsItsValueWithoutWritingItBackAndKeepsItInTheState)
{
    MatrixLine* row = BuildRow(R"(image="leds_2.png" mask="0x15" nb-column="5")", 6.7f);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(Writes().empty()) << "opening the editor leaves the matrix as it is";
    // The row holds a whole number: 6.7 is cut to 6. That loss must not reach the parameter on
    // opening, hence the check for no writes above.
    EXPECT_EQ(row->GetState().at("MatrixLinevalue"), "6");

    m_parameters.ClearCalls();
    auto state = row->GetState();
    state["MatrixLinevalue"] = "12";
    EXPECT_TRUE(row->SetState(state));
    // The restored number is written as it stands. 12 is binary 1100 and includes column 3, which
    // mask 0x15 does not have, so the mask is not applied here.
    EXPECT_EQ(Writes(), std::vector<std::string>({ "SetValue(1, 12, false)" }));

    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    m_parameters.ClearCalls();
    // Text, an empty entry and a number beyond the integer range are each refused, and the check
    // after the loop shows that none of them led to a write.
    for (const char* bad : { "twelve", "", "1e99" })
    {
        state["MatrixLinevalue"] = bad;
        EXPECT_FALSE(row->SetState(state)) << bad;
    }
    // A state without the entry is refused in the same way as one with a bad value.
    state.erase("MatrixLinevalue");
    EXPECT_FALSE(row->SetState(state));
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(log.LineWith("no number: twelve").empty());
}

TEST_F(Matrix, MaskTextsAndColumnCounts)
{
    struct Case
    {
        const char* attributes;
        int mask;
    };
    // The prefix picks the base: 0x15, octal 025 and 21 are the same mask. Columns past the count
    // are cut off, so 0x15 with three columns keeps binary 101, which is 5. A missing count or one
    // of 30 leaves 24 columns, a negative count leaves none, and text that is no number gives 0.
    const Case cases[] = {
        { R"(mask="0x15" nb-column="5")", 0x15 },
        { R"(mask="0x15" nb-column="3")", 0x5 },
        { R"(mask="025" nb-column="5")", 0x15 },
        { R"(mask="21" nb-column="5")", 0x15 },
        { R"(mask="0xFFFFFFFF" nb-column="30")", 0xFFFFFF },
        { R"(mask="0xFFFFFFFF" nb-column="-4")", 0 },
        { R"(mask="0xFFFFFFFF")", 0xFFFFFF },
        { R"(mask="lots")", 0 },
    };
    for (const Case& c : cases)
    {
        MatrixLine* row = BuildRow(std::string(c.attributes) + R"( image="leds_2.png")", 0.0f);
        ASSERT_NE(row, nullptr) << c.attributes;
        EXPECT_EQ(row->GetAttributes().mask, c.mask) << c.attributes;
    }
}

TEST_F(Matrix, TheStripsFrameCount)
{
    struct Case
    {
        const char* path;
        bool found;
        int count;
    };
    // Only the file name counts, so the underscore in my_skin is not taken for a frame count. A
    // space before the digits is accepted, while a number too large for an int is not.
    const Case cases[] = {
        { "leds_2.png", true, 2 },        { "skin/leds_3.png", true, 3 },   { "leds.png", false, 0 },
        { "my_skin/leds.png", false, 0 }, { "a_99999999999.png", false, 0 }, { "a_ 7.png", true, 7 },
    };
    for (const Case& c : cases)
    {
        // The count is compared only when one was found, so the table's 0 for the other paths is
        // just a filler.
        int count = 0;
        EXPECT_EQ(MatrixLine::FrameCountOfPath(c.path, count), c.found) << c.path;
        if (c.found)
            EXPECT_EQ(count, c.count) << c.path;
    }
    EXPECT_EQ(m_skin.BuildError(R"(<components x="0" y="0" w="400" h="200"><matrixline title="Row" x="0" y="0" param="1" image="leds.png" mask="1"/></components>)"),
              "Attribute (image-nb) required not defined");
    // With image-nb given, the same file that failed above builds.
    ASSERT_TRUE(m_skin.Build(R"(<components x="0" y="0" w="400" h="200"><matrixline title="Row" x="0" y="0" param="1" image="leds.png" image-nb="2" mask="1"/></components>)"));
    EXPECT_EQ(m_skin.Widget<MatrixLine>("Row")->GetAttributes().frameCount, 2);
    // The exact message is left open; what matters is that mouse-to-parent="2" is refused.
    // "nothing thrown" is what BuildError returns when a build succeeds.
    EXPECT_NE(m_skin.BuildError(R"(<components x="0" y="0" w="400" h="200"><matrixline title="Row" x="0" y="0" param="1" image="leds_2.png" mask="1" mouse-to-parent="2"/></components>)"),
              "nothing thrown");
}

TEST_F(Matrix, TheHighlightFollowsTheMouseOverItsRows)
{
    m_parameters.Define(1, "Row 1", 0.0f);
    m_parameters.Define(2, "Row 2", 0.0f);
    // The first grid's rows pass their mouse events on by default. The second grid has one row
    // that switches this off with mouse-to-parent="0".
    ASSERT_TRUE(m_skin.Build(R"(<components x="0" y="0" w="400" h="200">
        <matrixhighlight title="Grid" x="0" y="0" columns="6" lines="2" width-column="13" height-line="11" grid-size="7">
          <matrixline title="Row 1" x="0" y="0" param="1" image="leds_2.png" mask="0x1f" nb-column="5"/>
          <matrixline title="Row 2" x="0" y="11" param="2" image="leds_2.png" mask="0x1f" nb-column="5"/>
        </matrixhighlight>
        <matrixhighlight title="Other" x="0" y="100" columns="6" lines="1">
          <matrixline title="Quiet" x="0" y="0" param="2" image="leds_2.png" mask="0x1f" nb-column="5" mouse-to-parent="0"/>
        </matrixhighlight></components>)"));
    auto* grid = m_skin.Widget<MatrixHighlight>("Grid");
    ASSERT_NE(grid, nullptr);
    // The grid size is added once to the cells: 7 + 13 * 6 is 85 wide and 7 + 11 * 2 is 29 high.
    EXPECT_EQ(grid->getWidth(), 7 + 13 * 6);
    EXPECT_EQ(grid->getHeight(), 7 + 11 * 2);
    // The highlight learns of the mouse by listening to its rows, so being registered or not is
    // what the attribute comes down to.
    EXPECT_TRUE(m_skin.Widget("Row 2")->HasListener(grid));
    EXPECT_FALSE(m_skin.Widget("Quiet")->HasListener(m_skin.Widget<MatrixHighlight>("Other")));

    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    mouse.MoveTo({ 30, 20 });
    EXPECT_EQ(grid->GetHoveredColumn(), 2);
    EXPECT_EQ(grid->GetHoveredLine(), 1);
    EXPECT_TRUE(grid->IsHovered());
    const juce::Colour hover(226, 112, 53);
    juce::Image image = PaintComponent(*grid);
    // The rows end at y 21, so from y 22 down the grid's own drawing can be seen. The neighbouring
    // pixel checked next is empty, which pins the line's position.
    EXPECT_EQ(image.getPixelAt(35, 22), hover) << "vertical line, below the rows";
    EXPECT_EQ(image.getPixelAt(34, 22).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(10, 23), hover) << "horizontal line below row 2";
    EXPECT_EQ(image.getPixelAt(10, 24).getAlpha(), 0);

    mouse.Leave();
    EXPECT_FALSE(grid->IsHovered());
    image = PaintComponent(*grid);
    // The idle lines are fully transparent, so leaving hides the crosshair although its column and
    // line are remembered.
    EXPECT_EQ(image.getPixelAt(35, 22).getAlpha(), 0) << "the lines take the idle colour";
    EXPECT_EQ(grid->GetHoveredColumn(), 2) << "the last cell is kept";
}

} // namespace
