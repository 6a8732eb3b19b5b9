/*
 * Exercises ADrawable and DrawableLine from skin text to pixels. A test hands XML to Read or
 * ReadLine, which parse it, set the parent size and read the attributes with the fixture's shared
 * context; the test then checks getters, or the image that Paint renders off screen. Macros and
 * the current skin live in that context, so a test sets them before it reads. Geometry is kept
 * relative to the parent, which is why parent and image sizes have to agree. A separate test at
 * the end covers the conversion of skin text to JUCE strings.
 */
#include "ui/skin/Colour.h"
#include "ui/skin/Drawable.h"
#include "ui/testing/Painting.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace DrawableTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::CException;
using Morvane::Testing::AllPixelsNear;
using Morvane::Testing::BoundsOfPixels;
using Morvane::Testing::CountPixels;
using Morvane::Testing::ParsedSkin;

// Any alpha above zero counts, so half-covered edge pixels are included as well as solid ones.
bool Drawn(juce::Colour c)
{
    return c.getAlpha() > 0;
}

// gtest builds a new fixture for each test, so macros or a current skin set by one test do not
// reach the next.
class DrawableTest : public ::testing::Test
{
protected:
    // Runs before the test body, so macros that a test sets, such as PW, come after the reset and
    // survive it.
    DrawableTest() { ResetMacros(m_context); }

    // A drawable of the first element of the skin text, read under a parent of the size.
    std::unique_ptr<ADrawable> Read(const std::string& xml, int width, int height)
    {
        // The document stays alive in the fixture while the returned drawable is in use, until the
        // next Read or ReadLine replaces it. The tests finish with one drawable before they read
        // another.
        m_skin = std::make_unique<ParsedSkin>(xml);
        auto drawable = std::make_unique<ADrawable>("T");
        // Has to come before the attributes are read: pixels are divided by the parent size, and a
        // zero width or height makes the read throw.
        drawable->SetParentBounds(width, height);
        drawable->GetDrawableAttribute(m_skin->Root(), m_context);
        return drawable;
    }

    // Takes the same route as Read. The name "L" appears in error messages, as "T" does for
    // drawables, and the refusal test depends on both.
    std::unique_ptr<DrawableLine> ReadLine(const std::string& xml, int width, int height)
    {
        m_skin = std::make_unique<ParsedSkin>(xml);
        auto line = std::make_unique<DrawableLine>("L");
        line->SetParentBounds(width, height);
        line->GetDrawableLineAttribute(m_skin->Root(), m_context);
        return line;
    }

    // A template because ADrawable and DrawableLine are both painted through it. Pass the size
    // given to Read or ReadLine: relative geometry then comes back to the pixels written in the
    // skin text.
    template <class Drawable>
    static juce::Image Paint(Drawable& drawable, int width, int height)
    {
        // The last argument clears the image to transparent, so a pixel with alpha above zero was
        // put there by the drawable.
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        drawable.Paint(g);
        return image;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // parsed skin and the context go before the singletons, and JUCE shuts down last.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    UIBuildContext m_context;
    std::unique_ptr<ParsedSkin> m_skin;
};

TEST_F(DrawableTest, RelativeBoundsFollowTheParentInWholePixels)
{
    // The same 100 that Read gets as parent width below, so PW/4 is 25 and PW-20 is 80.
    m_context.macros["PW"] = 100;
    struct Case
    {
        const char* xml;
        juce::Rectangle<float> expected;
    };
    // Expected values are truncated pixels over the 100 x 50 parent. In the fourth case x is
    // 10/100 = 0.1, y 25/50 = 0.5, w 80/100 = 0.8, and h 12.9 becomes 12, then 12/50 = 0.24. A
    // missing x or y gives 0, a missing w or h the full parent. In the last case 0/0 gives width 0
    // and the height is held at -kMaxSkinPixels before the division by 50.
    const Case cases[] {
        { "<drawable/>", { 0, 0, 1, 1 } },
        { R"(<drawable w="50"/>)", { 0, 0, 0.5f, 1 } },
        { R"(<drawable w="33.7"/>)", { 0, 0, 0.33f, 1 } }, // truncated to 33 first
        { R"(<drawable x="10" y="PW/4" w="PW-20" h="12.9"/>)", { 0.1f, 0.5f, 0.8f, 0.24f } },
        { R"(<drawable w="0/0" h="-99999999999"/>)", { 0, 0, 0, -float(kMaxSkinPixels) / 50 } }, // no number, far out
    };
    for (const Case& c : cases)
    {
        const auto drawable = Read(c.xml, 100, 50);
        const juce::Rectangle<float> bounds = drawable->GetRelativeBounds();
        EXPECT_FLOAT_EQ(bounds.getX(), c.expected.getX()) << c.xml;
        EXPECT_FLOAT_EQ(bounds.getY(), c.expected.getY()) << c.xml;
        EXPECT_FLOAT_EQ(bounds.getWidth(), c.expected.getWidth()) << c.xml;
        EXPECT_FLOAT_EQ(bounds.getHeight(), c.expected.getHeight()) << c.xml;
    }
}

TEST_F(DrawableTest, ReadersRefuseWithTheSkinErrors)
{
    struct Case
    {
        std::string xml;
        int width;
        int height;
        bool line;
        // Text that what() has to begin with. A std::out_of_range is accepted just where this is
        // empty.
        std::string message;
    };
    // The first line case also lacks y2, yet the width error is expected: the parent size is
    // checked before the required attributes.
    const Case cases[] {
        { "<drawable/>", 0, 10, false, "Parent Component WIDTH of drawable T is null" },
        { "<drawable/>", 10, 0, false, "Parent Component HEIGHT of drawable T is null" },
        { R"(<line x1="0" x2="1" y1="0"/>)", 0, 10, true, "Parent Component WIDTH of drawable L is null" },
        { R"(<line x1="0" y1="0" y2="1"/>)", 10, 10, true, "Attribute (x2) required not defined" },
        { R"(<drawable border="yes"/>)", 10, 10, false,
          "Invalid argument for attribute border in node drawable: required 0 or 1" },
        { R"(<drawable predefined-style="nothing"/>)", 10, 10, false, "Style nothing not existing" },
        { R"(<drawable x="(1"/>)", 10, 10, false, "" }, // the expression's own error
    };
    for (const Case& c : cases)
    {
        try
        {
            if (c.line)
                ReadLine(c.xml, c.width, c.height);
            else
                Read(c.xml, c.width, c.height);
            ADD_FAILURE() << "nothing thrown for " << c.xml;
        }
        catch (const CException& error)
        {
            // rfind with position 0 can match at the start and nowhere else, so this is a "begins
            // with" test that leaves the rest of the message open.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
        catch (const std::out_of_range&)
        {
            EXPECT_TRUE(c.message.empty()) << c.xml;
        }
    }

    // Gets no parent size at all, unlike the cases above that pass a zero.
    ADrawable unsized("T");
    try
    {
        unsized.SetRelBounds(0, 0, 10, 10);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_EQ(std::string(error.what())
                      .rfind("Parent Bounds should be defined before parsing the line"
                             "(Morvane::JuceMorvaneLib::ADrawable::SetRelBounds::Line ",
                             0),
                  0u)
            << error.what();
    }
}

// A failed read is not rolled back. The value 2 for text-display throws when bg-color and text are
// already applied; border-color has not been reached, so there is no border.
TEST_F(DrawableTest, AttributesReadBeforeAFailureKeepTheirEffect)
{
    // Built by hand because Read would destroy its drawable when the exception leaves it, and
    // nothing would remain to check.
    ADrawable drawable("T");
    drawable.SetParentBounds(10, 10);
    ParsedSkin skin(R"(<drawable bg-color="red" text="A" text-display="2" border-color="blue"/>)");
    EXPECT_THROW(drawable.GetDrawableAttribute(skin.Root(), m_context), CException);
    EXPECT_EQ(drawable.GetBackgroundColour(), juce::Colours::red);
    EXPECT_EQ(drawable.GetText(), "A");
    EXPECT_FALSE(drawable.HasBorder());
}

TEST_F(DrawableTest, NothingVisibleWithoutColours)
{
    const auto drawable = Read("<drawable/>", 20, 20);
    const juce::Image image = Paint(*drawable, 20, 20);
    EXPECT_EQ(CountPixels(image, image.getBounds(), Drawn), 0);

    // The background fill paints the drawable's own area only.
    const auto filled = Read(R"(<drawable x="5" y="5" w="10" h="10" bg-color="ff0000ff"/>)", 20, 20);
    const juce::Image blue = Paint(*filled, 20, 20);
    EXPECT_TRUE(AllPixelsNear(blue, { 5, 5, 10, 10 }, juce::Colour(0xFF0000FFu)));
    // The 10 x 10 area accounts for all 100 drawn pixels, so nothing was painted outside it.
    EXPECT_EQ(CountPixels(blue, blue.getBounds(), Drawn), 100);
}

TEST_F(DrawableTest, ThicknessSwitchesTheBorderOnButOnlyRoundedCornersUseIt)
{
    // "border" 0 is overridden by the thickness read after it: a plain border is 1 pixel.
    const auto plain = Read(R"(<drawable border="0" border-thickness="3" border-color="ffff0000"/>)", 20, 20);
    ASSERT_TRUE(plain->HasBorder());
    const juce::Image square = Paint(*plain, 20, 20);
    EXPECT_TRUE(AllPixelsNear(square, { 0, 0, 20, 1 }, juce::Colours::red));
    EXPECT_TRUE(AllPixelsNear(square, { 0, 0, 1, 20 }, juce::Colours::red));
    EXPECT_TRUE(AllPixelsNear(square, { 19, 0, 1, 20 }, juce::Colours::red));
    // The inside begins 1 pixel from the edge. With a thickness of 3 in use, rows and columns 1
    // and 2 would be drawn and this count would not be 0.
    EXPECT_EQ(CountPixels(square, { 1, 1, 18, 18 }, Drawn), 0);

    const auto rounded = Read(
        R"(<drawable border="0" border-thickness="3" border-color="ffff0000" rounded-corners-size="6"/>)", 20, 20);
    const juce::Image ring = Paint(*rounded, 20, 20);
    // Rows 8 to 11 lie between the 6-pixel corners, so the straight part of the edge is measured.
    EXPECT_TRUE(AllPixelsNear(ring, { 0, 8, 3, 4 }, juce::Colours::red)); // the left edge, 3 pixels
    EXPECT_TRUE(AllPixelsNear(ring, { 8, 17, 4, 3 }, juce::Colours::red)); // the bottom edge
    // Starts at 5 rather than 3 to stay clear of the inner curve of the corners.
    EXPECT_EQ(CountPixels(ring, { 5, 5, 10, 10 }, Drawn), 0);
    EXPECT_LT(ring.getPixelAt(0, 0).getAlpha(), 64); // the corner is cut
}

// Where text pixels lie, one drawable per case in a 200 x 60 parent.
TEST_F(DrawableTest, TextPlacement)
{
    // Appends the case's attributes to a fixed drawable and returns the box around the painted
    // letter, empty if nothing was painted. "I" is narrow, so its box shows the position closely.
    const auto textBounds = [&](const std::string& attributes) {
        const auto drawable =
            Read("<drawable text=\"I\" fontsize=\"30\" text-color=\"ff000000\" " + attributes + "/>", 200, 60);
        return BoundsOfPixels(Paint(*drawable, 200, 60), Drawn);
    };
    // 33: left and vertically centred.
    const juce::Rectangle<int> left = textBounds("text-justify=\"33\"");
    // The position of an empty box says nothing, so the test stops here if no letter was painted.
    ASSERT_FALSE(left.isEmpty());
    EXPECT_LE(left.getX(), 6);
    EXPECT_NEAR(left.getCentreY(), 30, 3);
    // "text" alone centres.
    EXPECT_NEAR(textBounds("").getCentreX(), 100, 3);
    // Right-justified in a drawable from x 10, 100 wide: the text area, rw x 200 - 10 = 90
    // wide from x 10, ends at 100, not at the drawable's right edge (110).
    const juce::Rectangle<int> right = textBounds("x=\"10\" w=\"100\" text-justify=\"34\"");
    EXPECT_NEAR(right.getRight(), 100, 3);
    // With "text-w" the area is that fraction of the drawable's width.
    const juce::Rectangle<int> sized = textBounds("x=\"10\" w=\"100\" text-w=\"50\" text-justify=\"34\"");
    // 50 over the parent's 200 is 0.25, and 0.25 of the drawable's 100 is 25, so the area runs
    // from x 10 to 35.
    EXPECT_NEAR(sized.getRight(), 10 + 25, 3);
    // Hidden text draws nothing.
    EXPECT_TRUE(textBounds("text-display=\"0\"").isEmpty());
}

// The presence of the attribute decides: uppercase="0" turns the text to capitals too.
TEST_F(DrawableTest, UppercaseWhateverItsValue)
{
    const auto paint = [&](const std::string& attributes) {
        const auto drawable =
            Read("<drawable fontsize=\"20\" text-color=\"ff000000\" " + attributes + "/>", 120, 30);
        return Paint(*drawable, 120, 30);
    };
    const juce::Image upper = paint("text=\"ABC\"");
    const juce::Image lowerAsUpper = paint("text=\"abc\" uppercase=\"0\"");
    const juce::Image lower = paint("text=\"abc\"");
    int differences = 0;
    int lowerDifferences = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
        {
            differences += upper.getPixelAt(x, y) != lowerAsUpper.getPixelAt(x, y) ? 1 : 0;
            lowerDifferences += upper.getPixelAt(x, y) != lower.getPixelAt(x, y) ? 1 : 0;
        }
    EXPECT_EQ(differences, 0);
    // The control for the check above: two blank images would also have no differences, but then
    // this one would fail.
    EXPECT_GT(lowerDifferences, 0);
}

TEST_F(DrawableTest, TextColourStyleTakesTheCurrentSkinsColour)
{
    // The style wins over text-color in the same element. The colours go into the AColour
    // singleton, not into m_context, so both reads below look them up there, by current skin and
    // style name.
    ParsedSkin look(R"(<skin name="dark"><style name="title" color="ff00ff00"/></skin>)");
    AColour::GetInstance()->LoadSkin(*look.Root());
    m_context.currentSkin = "dark";
    const auto drawable = Read(R"(<drawable text-color="red" text-color-style="title"/>)", 10, 10);
    EXPECT_EQ(drawable->GetTextColour(), juce::Colour(0xFF00FF00u));
    EXPECT_EQ(drawable->GetTextColourStyle(), "title");

    m_context.currentSkin = "light"; // a skin the table does not know
    EXPECT_THROW(Read(R"(<drawable text-color-style="title"/>)", 10, 10), std::out_of_range);
}

TEST_F(DrawableTest, FontAttributes)
{
    const auto drawable =
        Read(R"(<drawable font="DejaVu Sans" fontsize="21.5" bold="1" italic="0" underline="1"/>)", 10, 10);
    EXPECT_EQ(drawable->GetFont().getTypefaceName(), "DejaVu Sans");
    // The fraction survives: font sizes are not cut to whole numbers as bounds are.
    EXPECT_FLOAT_EQ(drawable->GetFont().getHeight(), 21.5f);
    EXPECT_TRUE(drawable->GetFont().isBold());
    EXPECT_FALSE(drawable->GetFont().isItalic());
    EXPECT_TRUE(drawable->GetFont().isUnderlined());
    // A size that is no number keeps the height.
    EXPECT_FLOAT_EQ(Read(R"(<drawable fontsize="nan"/>)", 10, 10)->GetFont().getHeight(), 15.0f);
}

TEST_F(DrawableTest, LinesAndArrows)
{
    // Counts the drawn pixels in one column, which is the thickness of a horizontal line at that
    // x.
    const auto rowsDrawn = [](const juce::Image& image, int column) {
        return CountPixels(image, { column, 0, 1, image.getHeight() }, Drawn);
    };
    // An arrow width without a length is ignored: a plain line 2 pixels thick.
    const auto plain = ReadLine(
        R"(<line x1="0" y1="10" x2="100" y2="10" line-thickness="2" line-color="ff0000ff" arrow-width="10"/>)", 100, 20);
    EXPECT_FALSE(plain->HasArrow());
    const juce::Image line = Paint(*plain, 100, 20);
    // A thickness of 2 around y 10 fills rows 9 and 10 exactly, with no half-covered rows to add
    // to the count.
    EXPECT_EQ(rowsDrawn(line, 50), 2);
    // Column 95 lies where the arrow below has its head, so 2 rows here mean that no head was
    // drawn.
    EXPECT_EQ(rowsDrawn(line, 95), 2);

    const auto arrow = ReadLine(
        R"(<line x1="0" y1="10" x2="100" y2="10" line-thickness="2" line-color="ff0000ff" arrow-width="10" arrow-length="20"/>)",
        100, 20);
    EXPECT_TRUE(arrow->HasArrow());
    const juce::Image head = Paint(*arrow, 100, 20);
    EXPECT_EQ(rowsDrawn(head, 50), 2);
    // The head narrows from 10 at x 80 to 0 at x 100, so at column 85 it is about 10 x 15/20 = 7.5
    // high; 6 leaves room for edge pixels.
    EXPECT_GE(rowsDrawn(head, 85), 6); // the head, 20 long from its 10-pixel base to (x2, y2)

    // No colour: invisible.
    const auto invisible = ReadLine(R"(<line x1="0" y1="10" x2="100" y2="10" line-thickness="4"/>)", 100, 20);
    const juce::Image nothing = Paint(*invisible, 100, 20);
    EXPECT_EQ(CountPixels(nothing, nothing.getBounds(), Drawn), 0);

    // Points are whole pixels relative to the parent.
    const auto relative = ReadLine(R"(<line x1="25.9" y1="5" x2="50" y2="20"/>)", 100, 40);
    // 25.9 is cut to 25, and 25/100 = 0.25. Rounding would give 0.26.
    EXPECT_FLOAT_EQ(relative->GetRelativeLine().getStartX(), 0.25f);
    EXPECT_FLOAT_EQ(relative->GetRelativeLine().getEndY(), 0.5f);
}

// Found by the fuzz target: a width of PW/0 put a centred letter eight million pixels out,
// where JUCE's glyph drawing overflowed and wrote outside the image.
TEST_F(DrawableTest, FarOutGeometryIsHeldWhereTheRendererCanDrawIt)
{
    m_context.macros["PW"] = 100;
    const auto wide = Read(R"(<drawable x="10" w="PW/0" text="A" bg-color="ff00ff00" border-color="red"/>)", 100, 50);
    EXPECT_EQ(wide->GetArea().getWidth(), float(kMaxSkinPixels));
    const juce::Image image = Paint(*wide, 100, 50);
    // Columns 11 to 99 and rows 1 to 48: the background inside the 1-pixel border. The right
    // border lies far outside the image, so the fill reaches the last column.
    EXPECT_TRUE(AllPixelsNear(image, { 11, 1, 89, 48 }, juce::Colours::lime));

    // No pixel is checked: the line passes if it is read and painted without an exception or a
    // crash. The arrow sizes are the two ends of the 32-bit int range.
    const auto line = ReadLine(R"(<line x1="0" y1="0" x2="PW/0" y2="-PW/0" line-color="red" arrow-width="2147483647"
        arrow-length="-2147483648"/>)", 100, 50);
    (void)Paint(*line, 100, 50);
}

// C3 A9 is valid UTF-8 for one letter. A lone E9 opens a sequence that never ends, so the text is
// taken byte by byte instead: 4 bytes, 4 characters, the last with code E9.
TEST(SkinText, NotUtf8IsReadAsLatin1)
{
    EXPECT_EQ(SkinTextToJuce("caf\xC3\xA9"), juce::String(juce::CharPointer_UTF8("caf\xC3\xA9")));
    const juce::String latin1 = SkinTextToJuce("caf\xE9");
    ASSERT_EQ(latin1.length(), 4);
    EXPECT_EQ(latin1[3], juce::juce_wchar(0xE9));
}

} // namespace DrawableTests
