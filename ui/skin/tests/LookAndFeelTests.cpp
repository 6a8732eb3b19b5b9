// The library's look-and-feel: the skin node that configures it, the colour ids it gives JUCE,
// its drawing probed on JUCE controls painted into images, and its lifetime beside the other
// process-wide objects.

#include "ui/skin/Colour.h"
#include "ui/skin/Font.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/LookAndFeel.h"
#include "ui/skin/UISingletons.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"

#include "base/core/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::CException;
using Morvane::Testing::BoundsOfColour;
using Morvane::Testing::BoundsOfPixels;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;
using Morvane::Testing::ParsedSkin;

// Checks what a skin node changes in the look-and-feel and what the look-and-feel then draws.
// GoogleTest builds a new fixture for each test, so a test starts from fresh members. Settings go
// in through Apply or straight into the shared colour table. They are read back as JUCE colour ids
// and constants, or as pixels of controls painted into software images. The colour table is
// separate from the colour ids: a table change reaches the ids when InitColours or a successful
// InitFromXML copies it over, so a test that skips that step still sees the old colours.
class LookAndFeelTest : public ::testing::Test
{
protected:
    // Applies "<lookandfeel>" + children + "</lookandfeel>".
    bool Apply(const std::string& children)
    {
        // The parsed document is a named local so that the node handed to InitFromXML stays valid
        // until the call returns.
        ParsedSkin skin("<lookandfeel>" + children + "</lookandfeel>");
        return m_lookAndFeel.InitFromXML(skin.Root());
    }

    // The message of the exception the children raise.
    std::string ErrorOf(const std::string& children)
    {
        // Apply's return value is dropped here, since a bad node is reported by an exception and
        // not by false.
        try
        {
            Apply(children);
        }
        catch (const std::exception& error)
        {
            // The text is copied into the returned string before the exception object is
            // destroyed.
            return error.what();
        }
        // None of the expected messages is a prefix of this text, so a case that fails to throw
        // also fails its comparison.
        return "no error";
    }

    static juce::Image Blank(int width, int height)
    {
        // The fourth argument clears the image, so a pixel nothing has drawn on has zero alpha.
        // The isTransparent checks below depend on it. The software type keeps the pixels in
        // ordinary memory on every platform.
        return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }

    // Members are built in this order and destroyed in reverse. JUCE is therefore running before
    // the skin objects exist and until they are gone, and the look-and-feel goes before the
    // singletons' scope ends.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    ALookAndFeel m_lookAndFeel;
};

// --- The "lookandfeel" node ---

TEST_F(LookAndFeelTest, AnEmptyNodeKeepsTheDefaultsAndSetsTheColourIdsAgain)
{
    // Changing the table alone must not reach the look-and-feel: the next line still finds another
    // colour, and the new one appears after Apply.
    AColour::GetInstance()->SetColour("combobox-bg", juce::Colour(0xFF123456u));
    EXPECT_NE(m_lookAndFeel.findColour(juce::ComboBox::backgroundColourId), juce::Colour(0xFF123456u));
    EXPECT_TRUE(Apply(""));
    const std::map<std::string, float> defaults { { "combo-roundedcorner", 5.0f },
                                                  { "combo-two-triangles", 0.0f },
                                                  { "combo-txt-padding", 2.0f },
                                                  { "scrollbar-roundedcorner", 0.0f },
                                                  { "scrollbar-thumbindent", 2.0f } };
    // The whole map is compared, so a constant added to the look-and-feel or taken from it fails
    // here as well as a changed default.
    EXPECT_EQ(m_lookAndFeel.GetConstants(), defaults);
    EXPECT_EQ(m_lookAndFeel.findColour(juce::ComboBox::backgroundColourId), juce::Colour(0xFF123456u));
    EXPECT_TRUE(m_lookAndFeel.IsUsingDefaultToggleButton());
    // A skin without a look-and-feel node passes null, which counts as success.
    EXPECT_TRUE(m_lookAndFeel.InitFromXML(nullptr));
}

TEST_F(LookAndFeelTest, ChildrenChangeColoursConstantsStylesAndTheToggleDrawing)
{
    // The values cover the parsing rules. Of two entries with one name the later wins, so the
    // padding is 6 and not 4. Text that is no number gives 0, not the default 5. Leading spaces
    // and trailing letters are passed over, so " 3.5px" gives 3.5.
    EXPECT_TRUE(Apply(R"(<colour name="popupmenu-bg" value="ff102030"/>
                         <constants name="combo-txt-padding" value="4"/>
                         <constants name="combo-txt-padding" value="6"/>
                         <constants name="combo-roundedcorner" value="abc"/>
                         <constants name="scrollbar-thumbindent" value=" 3.5px"/>
                         <skin name="dark"><style name="title" color="ff00ff00"/></skin>
                         <user_togglebutton/>)"));
    EXPECT_EQ(AColour::GetInstance()->GetColour("popupmenu-bg"), juce::Colour(0xFF102030u));
    // The id follows the table without a call to InitColours, because InitFromXML refreshes the
    // ids after the children have been read.
    EXPECT_EQ(m_lookAndFeel.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xFF102030u));
    EXPECT_EQ(m_lookAndFeel.GetConstant("combo-txt-padding"), 6.0f);
    EXPECT_EQ(m_lookAndFeel.GetConstant("combo-roundedcorner"), 0.0f);
    EXPECT_EQ(m_lookAndFeel.GetConstant("scrollbar-thumbindent"), 3.5f);
    // A style's colour is filed under the skin's name and the style's name together, in the same
    // shared table as the plain colours.
    EXPECT_EQ(AColour::GetInstance()->GetSkinColour("dark", "title"), juce::Colour(0xFF00FF00u));
    EXPECT_FALSE(m_lookAndFeel.IsUsingDefaultToggleButton());
}

TEST_F(LookAndFeelTest, ConstantsAreHeldWhereTheRendererCanTakeThem)
{
    // These strings parse as floats but could not be used as pixel sizes. Not-a-number becomes 0,
    // and values too large either way, infinity included, are held to kMaxSkinPixels with their
    // sign kept.
    EXPECT_TRUE(Apply(R"(<constants name="combo-txt-padding" value="nan"/>
                         <constants name="combo-roundedcorner" value="-1e30"/>
                         <constants name="scrollbar-roundedcorner" value="inf"/>)"));
    EXPECT_EQ(m_lookAndFeel.GetConstant("combo-txt-padding"), 0.0f);
    EXPECT_EQ(m_lookAndFeel.GetConstant("combo-roundedcorner"), -float(DeclarativeUI::kMaxSkinPixels));
    EXPECT_EQ(m_lookAndFeel.GetConstant("scrollbar-roundedcorner"), float(DeclarativeUI::kMaxSkinPixels));
}

TEST_F(LookAndFeelTest, BadChildrenThrowAndLeaveWhatCameBefore)
{
    struct Case
    {
        // The markup placed inside the look-and-feel node.
        std::string children;
        // The start of the expected message; what follows it in the real message is not compared.
        std::string message;
    };
    // The order of checks shows in the cases. A colour with neither attribute complains of the
    // name, so the name is looked for first. An unknown colour with a good value is reported as
    // undefined, while a known one with a bad value fails in the number conversion.
    const std::vector<Case> cases {
        { R"(<font name="x" value="y"/>)", "[XML] Invalid Node in LookAndFeel: font" },
        { R"(<colour/>)", "Attribute (name) required not defined" },
        { R"(<colour value="red"/>)", "Attribute (name) required not defined" },
        { R"(<colour name="kelto-blue"/>)", "Attribute (value) required not defined" },
        { R"(<constants value="1"/>)", "Attribute (name) required not defined" },
        { R"(<constants name="combo-txt-padding"/>)", "Attribute (value) required not defined" },
        { R"(<constants name="combo-padding" value="1"/>)", "Attribute combo-padding not initialized on lookandfeel CTOR" },
        { R"(<skin><style name="a" color="red"/></skin>)", "Attribute (name) required not defined" },
        { R"(<colour name="no-such-colour" value="red"/>)", "Colour no-such-colour not defined." },
        { R"(<colour name="kelto-blue" value="zz"/>)", "invalid stoul argument" },
    };
    // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
    // with". The streamed text is evaluated on failure, so a passing case is applied once.
    for (const Case& test : cases)
        EXPECT_EQ(ErrorOf(test.children).rfind(test.message, 0), 0u) << test.children << ": " << ErrorOf(test.children);

    // Children before the error stay; the colour ids are not set again.
    const juce::Colour before = m_lookAndFeel.findColour(juce::PopupMenu::backgroundColourId);
    // Three good children come before the bad one. Node names are case-sensitive, so "Colour" with
    // a capital is an unknown node even though its attributes are fine.
    EXPECT_THROW(Apply(R"(<colour name="popupmenu-bg" value="ff405060"/>
                          <constants name="combo-two-triangles" value="1"/>
                          <user_togglebutton/>
                          <Colour name="popupmenu-bg" value="red"/>)"),
                 CException);
    EXPECT_EQ(AColour::GetInstance()->GetColour("popupmenu-bg"), juce::Colour(0xFF405060u));
    EXPECT_EQ(m_lookAndFeel.GetConstant("combo-two-triangles"), 1.0f);
    EXPECT_FALSE(m_lookAndFeel.IsUsingDefaultToggleButton());
    // The table already holds FF405060 while the id keeps its old colour: the exception leaves
    // InitFromXML before the ids are refreshed. Nothing is rolled back, so the two differ until
    // the next successful refresh.
    EXPECT_EQ(m_lookAndFeel.findColour(juce::PopupMenu::backgroundColourId), before);
}

TEST_F(LookAndFeelTest, JuceColourIdsComeFromTheTableAndFixedColours)
{
    // Pairs of JUCE colour id and expected ARGB value. A value of 0x00000000 is fully transparent,
    // which hides the outline it is given to.
    const std::vector<std::pair<int, juce::uint32>> expected {
        { juce::PopupMenu::backgroundColourId, 0xFF2A2F39u },    { juce::PopupMenu::headerTextColourId, 0xFFD3D3D3u },
        { juce::PopupMenu::textColourId, 0xFFD3D3D3u },          { juce::PopupMenu::highlightedBackgroundColourId, 0xFFEEEEEEu },
        { juce::PopupMenu::highlightedTextColourId, 0xFF99B9E7u }, { juce::TextButton::buttonColourId, 0xFF111111u },
        { juce::TextButton::textColourOffId, 0xFFFFFFFFu },      { juce::TextButton::textColourOnId, 0xFF99B9E7u },
        { juce::ComboBox::outlineColourId, 0x00000000u },        { juce::ComboBox::backgroundColourId, 0xFF050505u },
        { juce::ComboBox::textColourId, 0xFFFFFFFFu },           { juce::ComboBox::buttonColourId, 0xFFFFFFFFu },
        { juce::ComboBox::arrowColourId, 0xFFFFFFFFu },          { juce::Label::textColourId, 0xFFD3D3D3u },
        { juce::TextEditor::backgroundColourId, 0xFF000000u },   { juce::TextEditor::outlineColourId, 0xFF808080u },
        { juce::TextEditor::focusedOutlineColourId, 0xFFD3D3D3u }, { juce::TextEditor::shadowColourId, 0xFF555555u },
        { juce::TextEditor::highlightColourId, 0xFFFFFFFFu },    { juce::TextEditor::highlightedTextColourId, 0xFF000000u },
        { juce::TextEditor::textColourId, 0xFFFFFFFFu },         { juce::CaretComponent::caretColourId, 0xFFFFFFFFu },
        { juce::TooltipWindow::backgroundColourId, 0xFF103D6Au }, { juce::TooltipWindow::textColourId, 0xFFD3D3D3u },
        { juce::TooltipWindow::outlineColourId, 0xFF9AE6FFu },   { juce::ScrollBar::backgroundColourId, 0xFF0A0A0Au },
        { juce::ScrollBar::thumbColourId, 0xFF5A5A5Au },         { juce::ScrollBar::trackColourId, 0xFF000000u },
        { juce::Slider::textBoxOutlineColourId, 0x00000000u },
    };
    // Guards the list itself: a row lost while editing would otherwise go unnoticed, since the
    // loop checks just what is listed.
    ASSERT_EQ(expected.size(), 29u);
    for (const auto& [id, argb] : expected)
    {
        // findColour answers black for an id that was never set, so the rows that expect FF000000
        // would pass without this check.
        EXPECT_TRUE(m_lookAndFeel.isColourSpecified(id)) << std::hex << id;
        EXPECT_EQ(m_lookAndFeel.findColour(id), juce::Colour(argb)) << std::hex << id;
    }
}

// --- Drawing ---

TEST_F(LookAndFeelTest, ComboBoxBodyAndItsOneOrTwoArrowsAtTheLeftEdge)
{
    // The body's colour is set apart from its surroundings, then copied to the ids directly, with
    // no skin node involved.
    AColour::GetInstance()->SetColour("combobox-bg", juce::Colour(0xFF202020u));
    m_lookAndFeel.InitColours();
    for (const bool two : { false, true })
    {
        // The constant is a float used as a switch. "0.0" is written out to show that a zero in
        // decimal form also means one arrow.
        Apply(std::string(R"(<constants name="combo-two-triangles" value=")") + (two ? "1" : "0.0") + "\"/>");
        juce::ComboBox box("Box");
        box.setLookAndFeel(&m_lookAndFeel);
        box.setBounds(0, 0, 120, 30);
        const juce::Image image = PaintComponent(box);
        // The body inside the 2-pixel padding.
        EXPECT_EQ(image.getPixelAt(60, 15), juce::Colour(0xFF202020u));
        // Row 1 lies in the padding, so nothing may be painted there.
        EXPECT_TRUE(image.getPixelAt(60, 1).isTransparent());
        // The arrows: white, within the 30-pixel square at the left edge.
        const juce::Rectangle<int> arrows = BoundsOfColour(image, juce::Colours::white, 60);
        // The square's centre is x 15, and the limits 8 and 22 lie 7 pixels to each side of it.
        // getRight is one past the last column, so the last white column is 21 at most.
        EXPECT_LE(arrows.getRight(), 22) << two;
        EXPECT_GE(arrows.getX(), 8) << two;
        EXPECT_EQ(image.getPixelAt(15, 19), juce::Colours::white) << two; // down arrow, tip at y 22.5
        EXPECT_GE(arrows.getBottom(), 22) << two;
        if (two)
        {
            EXPECT_EQ(image.getPixelAt(15, 11), juce::Colours::white); // up arrow, tip at y 7.5
            EXPECT_LE(arrows.getY(), 8);
        }
        else
        {
            // With one arrow nothing white may appear in the upper half, which proves the up arrow
            // is absent and not merely moved.
            EXPECT_GE(arrows.getY(), 16);
        }
        box.setEnabled(false);
        // A disabled box is painted afresh, and its arrows must no longer come near white.
        EXPECT_TRUE(BoundsOfColour(PaintComponent(box), juce::Colours::white, 60).isEmpty()) << two;
        box.setLookAndFeel(nullptr);
    }
}

TEST_F(LookAndFeelTest, ComboTextAndFontsOfMenusAndCombos)
{
    juce::ComboBox box("Box");
    box.setLookAndFeel(&m_lookAndFeel);
    box.setBounds(0, 0, 100, 30);
    juce::Label label;
    m_lookAndFeel.positionComboBoxText(box, label);
    // The text area starts 15 pixels in, clear of the arrows' centre, and runs to the right edge:
    // 15 + 85 = 100. One pixel is left free above and below: 1 + 28 + 1 = 30.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(15, 1, 85, 28));
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 17.0f);
    box.setSize(100, 10);
    // Two heights are needed to pin the rule, because the font does not grow in proportion: a
    // height of 10 gives 8.5, but 30 gives 17 and not 25.5.
    EXPECT_FLOAT_EQ(m_lookAndFeel.getComboBoxFont(box).getHeight(), 8.5f);
    EXPECT_FLOAT_EQ(m_lookAndFeel.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE(m_lookAndFeel.getPopupMenuFont().isBold());
    box.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, ScrollBarTrackAndThumb)
{
    EXPECT_EQ(m_lookAndFeel.getDefaultScrollbarWidth(), 12);
    juce::ScrollBar bar(true);
    bar.setLookAndFeel(&m_lookAndFeel);
    bar.setBounds(0, 0, 12, 100);
    // The smallest thumb is twice the bar's thickness, 2 x 12 = 24, but never longer than the bar,
    // as the 20-pixel bar below shows.
    EXPECT_EQ(m_lookAndFeel.getMinimumScrollbarThumbSize(bar), 24);
    bar.setSize(12, 20);
    EXPECT_EQ(m_lookAndFeel.getMinimumScrollbarThumbSize(bar), 20);

    const juce::Colour track(0xFF0A0A0Au);
    const juce::Colour thumb(0xFF5A5A5Au);
    juce::Image image = Blank(12, 100);
    {
        juce::Graphics g(image);
        // A thumb of size 0 at position 20 must leave no trace, so the whole image is expected in
        // the track's colour.
        m_lookAndFeel.drawScrollbar(g, bar, 0, 0, 12, 100, true, 20, 0, false, false);
    }
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { 0, 0, 12, 100 }, track, 3));

    image = Blank(12, 100);
    {
        juce::Graphics g(image);
        // The track is drawn at (0, 0) whatever the origin given.
        m_lookAndFeel.drawScrollbar(g, bar, 0, 5, 12, 100, true, 20, 40, false, false);
    }
    EXPECT_EQ(image.getPixelAt(0, 0), track);
    // The default indent of 2 is taken off each side. Along the bar the thumb covers 20 + 2 = 22
    // for 40 - 4 = 36 pixels; across it, 2 for 12 - 4 = 8. The origin's 5 is not added.
    EXPECT_EQ(BoundsOfColour(image, thumb, 0), juce::Rectangle<int>(2, 22, 8, 36));

    image = Blank(100, 12);
    {
        juce::Graphics g(image);
        // The bar object is still a vertical one: the flag passed here decides the direction.
        // Start 30 and size 20 become x 32 and width 16 after the indent.
        m_lookAndFeel.drawScrollbar(g, bar, 0, 0, 100, 12, false, 30, 20, false, false);
    }
    EXPECT_EQ(BoundsOfColour(image, thumb, 0), juce::Rectangle<int>(32, 2, 16, 8));
    bar.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, ScrollBarButtonsPointTheirWay)
{
    juce::ScrollBar bar(true);
    bar.setLookAndFeel(&m_lookAndFeel);
    const juce::Colour thumb(0xFF5A5A5Au);
    // Direction, a point inside the triangle and one outside it.
    const std::vector<std::tuple<int, juce::Point<int>, juce::Point<int>>> cases {
        { 0, { 50, 60 }, { 50, 80 } },
        { 1, { 40, 50 }, { 20, 50 } },
        { 2, { 50, 40 }, { 50, 20 } },
        { 3, { 60, 50 }, { 80, 50 } },
    };
    // JUCE numbers the directions up, right, down, left from 0. The outside point lies behind the
    // triangle's base, so a triangle pointing the opposite way would cover it and fail.
    for (const auto& [direction, inside, outside] : cases)
    {
        juce::Image image = Blank(100, 100);
        {
            juce::Graphics g(image);
            m_lookAndFeel.drawScrollbarButton(g, bar, 100, 100, direction, true, false, false);
        }
        EXPECT_EQ(image.getPixelAt(inside.x, inside.y), m_lookAndFeel.findColour(juce::ScrollBar::thumbColourId))
            << direction;
        EXPECT_TRUE(image.getPixelAt(outside.x, outside.y).isTransparent()) << direction;
    }
    juce::Image pressed = Blank(100, 100);
    {
        juce::Graphics g(pressed);
        // The last argument says the button is held down, which swaps the plain thumb colour for a
        // contrasting one.
        m_lookAndFeel.drawScrollbarButton(g, bar, 100, 100, 2, true, false, true);
        // Drawn over the same image, so anything painted at the probed point would spoil the
        // pressed colour checked below.
        m_lookAndFeel.drawScrollbarButton(g, bar, 100, 100, 7, true, false, false); // no such direction: nothing
    }
    EXPECT_EQ(pressed.getPixelAt(50, 40), thumb.contrasting(0.2f));
    bar.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, CustomToggleButtonDrawsTheLibrarysTickBox)
{
    // Without this node the look-and-feel leaves toggles to JUCE's own drawing, and none of the
    // positions below would apply.
    Apply("<user_togglebutton/>");
    juce::ToggleButton toggle("Mute");
    toggle.setLookAndFeel(&m_lookAndFeel);
    toggle.setBounds(0, 0, 120, 30);
    toggle.setToggleState(true, juce::dontSendNotification);
    const juce::Image image = PaintComponent(toggle);
    const juce::Colour box(0xFF2A2A2Au);
    const juce::Colour blue = AColour::GetInstance()->GetColour("kelto-blue");
    // A 20-pixel box at (0, 0), rounded: its edges' middles are the box, its corner is not.
    EXPECT_EQ(image.getPixelAt(10, 0), box);
    EXPECT_EQ(image.getPixelAt(0, 10), box);
    EXPECT_EQ(image.getPixelAt(10, 19), box);
    // Row 19 is the last of the box and row 20 the first below it, which fixes the height at 20.
    EXPECT_TRUE(image.getPixelAt(10, 20).isTransparent());
    EXPECT_FALSE(IsNear(image.getPixelAt(0, 0), box, 2));
    // The tick, in the kelto blue, fitted into (3, 5, 13, 11).
    const juce::Rectangle<int> tick = BoundsOfColour(image, blue, 8);
    ASSERT_FALSE(tick.isEmpty());
    // The tick must stay inside its area but need not fill it, as smoothed edge pixels may fall
    // outside the colour tolerance.
    EXPECT_TRUE(juce::Rectangle<int>(3, 5, 13, 11).contains(tick)) << tick.toString();
    // The text, white, from x 28.
    const juce::Rectangle<int> text = BoundsOfColour(image, juce::Colours::white, 80);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.getX(), 28);
    // A little room is allowed because a glyph's ink may begin slightly right of where its text
    // starts.
    EXPECT_LE(text.getX(), 30);

    toggle.setToggleState(false, juce::dontSendNotification);
    // With the toggle off no blue may remain, so the blue found above came from the tick and not
    // from the box.
    EXPECT_TRUE(BoundsOfColour(PaintComponent(toggle), blue, 8).isEmpty());
    // Disabled: the text at half opacity.
    toggle.setEnabled(false);
    EXPECT_TRUE(BoundsOfColour(PaintComponent(toggle), juce::Colours::white, 80).isEmpty());
    toggle.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, DefaultToggleButtonIsJuces)
{
    juce::ToggleButton toggle("Mute");
    toggle.setBounds(0, 0, 120, 30);
    toggle.setToggleState(true, juce::dontSendNotification);
    // JUCE's drawing, in the colours this look-and-feel gives JUCE's ids.
    juce::LookAndFeel_V3 juces;
    // The reference look-and-feel must share this colour, or the pictures would differ although
    // the drawing code is the same.
    juces.setColour(juce::TextButton::buttonColourId, m_lookAndFeel.findColour(juce::TextButton::buttonColourId));
    toggle.setLookAndFeel(&juces);
    const juce::Image expected = PaintComponent(toggle);
    // The same toggle is painted both times, so size, text and state cannot differ. The switch
    // also matters for lifetime: juces is declared after the toggle and destroyed before it, and
    // must not be in use by then.
    toggle.setLookAndFeel(&m_lookAndFeel);
    const juce::Image drawn = PaintComponent(toggle);
    toggle.setLookAndFeel(nullptr);
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            differing += drawn.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
    // The pixels are counted first so that a mismatch gives one failure with its extent, not up to
    // 120 x 30 = 3600 separate ones.
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(BoundsOfColour(drawn, AColour::GetInstance()->GetColour("kelto-blue"), 8).isEmpty());
}

TEST_F(LookAndFeelTest, TextButtonsDrawTheirGradientAndText)
{
    juce::TextButton button("Save");
    button.setLookAndFeel(&m_lookAndFeel);
    button.setBounds(0, 0, 80, 22);
    const juce::Image image = PaintComponent(button);
    // Two points near the left edge, clear of the text, sample the gradient close to its top and
    // its bottom; it darkens downwards.
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 2), juce::Colour(0xFF323232u), 3));
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 19), juce::Colour(0xFF252525u), 3));
    // The outline's inner half covers the top row.
    EXPECT_TRUE(IsNear(image.getPixelAt(40, 0), juce::Colours::black.withAlpha(0.5f), 2));
    const juce::Rectangle<int> text = BoundsOfColour(image, juce::Colours::white, 40);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_NEAR(text.getCentreX(), 40, 2);
    button.setEnabled(false);
    // The disabled text turns grey, and the next check makes sure no white is left with it.
    EXPECT_FALSE(BoundsOfColour(PaintComponent(button), juce::Colour(0xFF808080u), 10).isEmpty());
    EXPECT_TRUE(BoundsOfColour(PaintComponent(button), juce::Colours::white, 40).isEmpty());
    button.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, WindowTitleBarWithAnIcon)
{
    AColour::GetInstance()->SetColour("window-title-bg", juce::Colour(0xFF000080u));
    AColour::GetInstance()->SetColour("window-title-text-inactive", juce::Colours::yellow);
    // The last argument keeps the window off the desktop, so it cannot become active. That is why
    // the inactive text colour is the one set above.
    juce::DocumentWindow window("Project", juce::Colours::black, 0, false);
    const juce::Image icon = Morvane::Testing::SolidImage(32, 16, juce::Colours::red);
    juce::Image image = Blank(300, 26);
    {
        juce::Graphics g(image);
        m_lookAndFeel.drawDocumentWindowTitleBar(window, g, 300, 26, 10, 280, &icon, true);
    }
    EXPECT_EQ(image.getPixelAt(5, 2), juce::Colour(0xFF000080u));
    // Row 25 is the last of the 26 and carries a black line in place of the background.
    EXPECT_EQ(image.getPixelAt(150, 25), juce::Colours::black);
    // The icon: 15 pixels high (the font's height), in a box (32 x 15) / 16 + 4 = 34 pixels wide
    // at (10, 5), drawn centred at 0.6 opacity (the window is not active).
    const juce::Rectangle<int> drawnIcon =
        BoundsOfPixels(image, [](juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 60 && c.getBlue() < 100; });
    // The icon's width is 32 x 15 / 16 = 30. Centred in the 34-pixel box that starts at 10, it
    // begins at 10 + (34 - 30) / 2 = 12.
    EXPECT_EQ(drawnIcon, juce::Rectangle<int>(12, 5, 30, 15));
    // The title, centred in what is left right of the icon: (54, 5, 236, 15).
    const juce::Rectangle<int> text = BoundsOfColour(image, juce::Colours::yellow, 80);
    ASSERT_FALSE(text.isEmpty());
    // The area's right end is that of the title space passed in, 10 + 280 = 290 = 54 + 236, so the
    // centre is expected at 172.
    EXPECT_NEAR(text.getCentreX(), 54 + 236 / 2, 2);
    EXPECT_GE(text.getY(), 5);
    EXPECT_LE(text.getBottom(), 20);
}

TEST_F(LookAndFeelTest, CloseButtonTakesThePredefinedImagesFromTheCache)
{
    // The files must exist before the image manager is first asked for them. Three plain colours
    // make a swapped button state visible in one pixel.
    m_resources.WritePng("bitmap/predefined/CrossBtn_Inactive.png", 12, 12, juce::Colours::blue);
    m_resources.WritePng("bitmap/predefined/CrossBtn_Hover.png", 12, 12, juce::Colours::green);
    m_resources.WritePng("bitmap/predefined/CrossBtn_Pressed.png", 12, 12, juce::Colours::red);
    // The first round's button is destroyed before the second is made, so the second round shows
    // that the cached images outlive a button that used them.
    for (int round = 0; round < 2; ++round)
    {
        // The function returns a plain pointer that the caller owns, hence the unique_ptr around
        // it.
        std::unique_ptr<juce::Button> made(m_lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::closeButton));
        auto* button = dynamic_cast<juce::ImageButton*>(made.get());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getName(), "Close");
        EXPECT_EQ(button->getNormalImage().getPixelAt(6, 6), juce::Colours::blue);
        EXPECT_EQ(button->getOverImage().getPixelAt(6, 6), juce::Colours::green);
        EXPECT_EQ(button->getDownImage().getPixelAt(6, 6), juce::Colours::red);
        // The cache's pixels, not a copy made for the button.
        EXPECT_EQ(button->getNormalImage().getPixelData(),
                  MorvaneImageManager::GetInstance()->GetImage(MorvaneImageManager::kCrossButtonInactive).getPixelData());
        EXPECT_EQ(button->getWidth(), 12);
    }
    std::unique_ptr<juce::Button> minimise(m_lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::minimiseButton));
    ASSERT_NE(minimise, nullptr);
    // The minimise button is still made, but is not built from images.
    EXPECT_EQ(dynamic_cast<juce::ImageButton*>(minimise.get()), nullptr);
}

TEST_F(LookAndFeelTest, BubbleIsWhiteWithAGreyOutline)
{
    // BubbleComponent leaves these two methods abstract, so they need bodies here. Their results
    // do not matter, because drawBubble is given the tip and the body's rectangle directly.
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize(int& width, int& height) override { width = height = 10; }
        void paintContent(juce::Graphics&, int, int) override {}
    } bubble;
    juce::Image image = Blank(100, 60);
    {
        juce::Graphics g(image);
        m_lookAndFeel.drawBubble(g, bubble, { 50.0f, 58.0f }, { 0.0f, 0.0f, 100.0f, 40.0f });
    }
    EXPECT_EQ(image.getPixelAt(50, 20), juce::Colours::white);
    // The outline on the body's edge, 2 pixels in: FF969696, partly covering its pixels.
    const juce::Colour edge = image.getPixelAt(1, 20);
    // The outline covers these pixels partly, so the colour is compared with its alpha set to full
    // and the coverage is checked separately below.
    EXPECT_TRUE(IsNear(edge.withAlpha(1.0f), juce::Colour(0xFF969696u), 3)) << edge.toString();
    EXPECT_GT(edge.getAlpha(), 100);
    EXPECT_TRUE(image.getPixelAt(0, 0).isTransparent());
}

TEST_F(LookAndFeelTest, AlertBoxMatchesItsReferenceImage)
{
    // JUCE lays an alert window out against the screen, even one never shown.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    // The message is empty and the layout passed below is too, so the title is the one text in the
    // picture.
    juce::AlertWindow alert("Warning", "", juce::MessageBoxIconType::NoIcon);
    alert.setSize(240, 120);
    juce::TextLayout nothing;
    juce::Image image = Blank(240, 120);
    {
        juce::Graphics g(image);
        m_lookAndFeel.drawAlertBox(g, alert, { 20, 30, 200, 60 }, nothing);
    }
    // The window must not claim to be opaque, since the area beside the tab stays transparent and
    // has to show what lies behind.
    EXPECT_FALSE(alert.isOpaque());
    // The tab: 4/3 of the title's width at 15 pixels, rising from the body's top edge at y 18.
    const int tab = 4 * m_lookAndFeel.getAlertWindowFont().withHeight(15.0f).getStringWidth("Warning") / 3;
    EXPECT_TRUE(IsNear(image.getPixelAt(tab / 2 + 10, 5), juce::Colour(0xFF1D364Bu), 3));
    EXPECT_TRUE(image.getPixelAt(tab + 40, 8).isTransparent());
    EXPECT_GT(image.getPixelAt(tab + 40, 18).getRed(), 100); // the white outline
    EXPECT_FALSE(image.getPixelAt(tab + 40, 25).isTransparent());
    // The body's gradient runs over the full height of 120, so row 22 has gone 22 / 120, about 18
    // percent, from the upper colour to the lower.
    EXPECT_TRUE(IsNear(image.getPixelAt(120, 22), juce::Colour(0xFF1D364Bu).interpolatedWith(juce::Colour(0xFF182633u), 22.0f / 120.0f), 2));
    const auto reference = std::filesystem::path(KELTO_SOURCE_DIR) / "ui/skin/tests/reference/alert-box.png";
    // Up to 40 of the 240 x 120 = 28800 pixels may be off, which leaves room for small differences
    // in how text is rendered.
    EXPECT_LE(Morvane::Testing::CountPixelsUnlikeReference(image, reference, 24), 40);
}

TEST_F(LookAndFeelTest, MenusTreesEditorsAndBarSliders)
{
    juce::Image menu = Blank(50, 40);
    {
        juce::Graphics g(menu);
        m_lookAndFeel.drawPopupMenuBackground(g, 50, 40);
    }
    EXPECT_EQ(menu.getPixelAt(25, 20), juce::Colour(0xFF2A2F39u));
    // The border is probed at the left edge and at the bottom right corner, so a frame missing on
    // one of those sides is noticed.
    EXPECT_EQ(menu.getPixelAt(0, 20), juce::Colour(0xFF0F1215u));
    EXPECT_EQ(menu.getPixelAt(49, 39), juce::Colour(0xFF0F1215u));

    juce::Image tree = Blank(20, 20);
    {
        juce::Graphics g(tree);
        m_lookAndFeel.drawTreeviewPlusMinusBox(g, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colours::red, false, false);
    }
    EXPECT_EQ(tree.getPixelAt(7, 9), juce::Colours::red);  // the bar (6, 9, 8, 2)
    EXPECT_EQ(tree.getPixelAt(9, 7), juce::Colours::red);  // the plus's upright (9, 6, 2, 8)
    tree = Blank(20, 20);
    {
        juce::Graphics g(tree);
        m_lookAndFeel.drawTreeviewPlusMinusBox(g, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colours::red, true, false);
    }
    EXPECT_EQ(tree.getPixelAt(7, 9), juce::Colours::red);
    // An open branch shows a minus: the bar stays and the upright, red in the closed case, is
    // gone.
    EXPECT_TRUE(tree.getPixelAt(9, 7).isTransparent());

    juce::Slider bar(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setColour(juce::Slider::thumbColourId, juce::Colours::orange);
    juce::Image slider = Blank(100, 10);
    {
        juce::Graphics g(slider);
        m_lookAndFeel.drawLinearSlider(g, 0, 0, 100, 10, 40.7f, 0.0f, 100.0f, juce::Slider::LinearBar, bar);
    }
    // The position 40.7 is cut down to 40 whole pixels, not rounded to 41, and the bar fills the
    // full height.
    EXPECT_EQ(BoundsOfColour(slider, juce::Colours::orange, 0), juce::Rectangle<int>(0, 0, 40, 10));

    juce::TextEditor editor;
    editor.setLookAndFeel(&m_lookAndFeel);
    editor.setBounds(0, 0, 60, 20);
    juce::Image outline = Blank(60, 20);
    {
        juce::Graphics g(outline);
        m_lookAndFeel.drawTextEditorOutline(g, 60, 20, editor);
    }
    // Unfocused: the grey outline under the shadow's bevel, the inside left alone.
    EXPECT_FALSE(outline.getPixelAt(30, 0).isTransparent());
    EXPECT_FALSE(outline.getPixelAt(0, 10).isTransparent());
    EXPECT_TRUE(outline.getPixelAt(30, 10).isTransparent());
    editor.setEnabled(false);
    outline = Blank(60, 20);
    {
        juce::Graphics g(outline);
        m_lookAndFeel.drawTextEditorOutline(g, 60, 20, editor);
    }
    // Any pixel with some alpha counts here, so even a faint outline on a disabled editor fails.
    EXPECT_TRUE(BoundsOfPixels(outline, [](juce::Colour c) { return !c.isTransparent(); }).isEmpty());
    editor.setLookAndFeel(nullptr);

    juce::Image menuBar = Blank(30, 10);
    juce::MenuBarComponent menuBarComponent;
    {
        juce::Graphics g(menuBar);
        m_lookAndFeel.drawMenuBarBackground(g, 30, 10, false, menuBarComponent);
    }
    EXPECT_EQ(menuBar.getPixelAt(15, 5), juce::Colour(0xFF1C1C1Cu));
}

TEST_F(LookAndFeelTest, TooltipsAreNotDrawnButLogged)
{
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    juce::Image image = Blank(40, 20);
    {
        juce::Graphics g(image);
        m_lookAndFeel.drawTooltip(g, "tip", 40, 20);
        // The second, identical call shows that the message is logged per call and not just the
        // first time.
        m_lookAndFeel.drawTooltip(g, "tip", 40, 20);
    }
    EXPECT_TRUE(BoundsOfPixels(image, [](juce::Colour c) { return !c.isTransparent(); }).isEmpty());
    const auto lines = log.Lines();
    // This has to stop the test on a mismatch, because the next line reads the first entry.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("A reactiver si c'est necessaire"), std::string::npos);
}

// --- Lifetime ---

TEST_F(LookAndFeelTest, ALookAndFeelGoingLeavesTheSharedTablesToTheOtherEditors)
{
    // A colour other than the default tells a surviving table from one made anew, which would hold
    // the default blue again.
    AColour::GetInstance()->SetColour("kelto-blue", juce::Colours::red);
    AFont* fonts = AFont::GetInstance();
    {
        // One editor's look-and-feel goes while another's stays.
        ALookAndFeel closing;
        closing.InitFromXML(nullptr);
    }
    // This is asked before GetInstance, which would create a missing table and hide its loss.
    EXPECT_TRUE(AColour::HasInstance());
    EXPECT_EQ(AColour::GetInstance()->GetColour("kelto-blue"), juce::Colours::red);
    EXPECT_EQ(AFont::GetInstance(), fonts);

    // Both objects are created first so that the release has something to remove. The fixture's
    // own look-and-feel is a separate object and is not the shared instance.
    ALookAndFeel::GetInstance();
    MorvaneImageManager::GetInstance();
    ReleaseUISingletons();
    EXPECT_FALSE(ALookAndFeel::HasInstance());
    EXPECT_FALSE(MorvaneImageManager::HasInstance());
    EXPECT_FALSE(AFont::HasInstance());
    EXPECT_FALSE(AColour::HasInstance());
    // The release did not just empty the table: asking again builds a new one with the default,
    // not the red set above. This comes last because it brings an instance back into being.
    EXPECT_EQ(AColour::GetInstance()->GetColour("kelto-blue"), juce::Colour(0xFF008FF7u));
}

} // namespace
