// The product's look-and-feels as a user sees them: their colours, and stock JUCE controls
// painted into images; the process-wide instances.

#include "editor/shell/look/ZRKLookAndFeel.h"
#include "editor/shell/look/ZRKFonts.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/Painting.h"
#include "ui/testing/SkinText.h"

#include "LookTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::BoundsOfPixels;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;

// Checks the editor's and the dialogs' look-and-feels by looking up their colours and by painting
// real JUCE controls into images whose pixels are read back. The fixture registers button images
// of plain colours, so a pixel tells which part of which image was drawn. Most tests put a look of
// their own on the stack, while those on colours and instance lifetime go through the process-wide
// instances, which the fixture deletes afterwards. Controls are detached from a look before it is
// destroyed, because JUCE expects no component to be using a look by then. Each row here pairs a
// colour id with its expected ARGB value and a label for failure messages.
struct ColourRow
{
    int id;
    juce::uint32 argb;
    const char* what;
};

// Every colour id either look sets, with the colour table's defaults for the product's names.
const std::vector<ColourRow> kEditorColours {
    { juce::AlertWindow::textColourId, 0xFFFFFFFF, "alert text" },
    { juce::Label::textColourId, 0xFFE2EBFA, "label text" },
    { juce::ComboBox::buttonColourId, 0xFF008FF7, "combo button" },
    { juce::ComboBox::backgroundColourId, 0xFF000000, "combo background" },
    { juce::ComboBox::outlineColourId, 0xFFFFFFFF, "combo outline" },
    { juce::ComboBox::textColourId, 0xFF008FF7, "combo text" },
    { juce::ComboBox::arrowColourId, 0xFF008FF7, "combo arrow" },
    { juce::TextButton::buttonColourId, 0xFF4D4D4D, "button" },
    { juce::TextButton::textColourOffId, 0xFFFFFFFF, "button text off" },
    { juce::TextButton::textColourOnId, 0xFF008FF7, "button text on" },
    { juce::TextEditor::backgroundColourId, 0xFF1A1A1A, "editor background" },
    { juce::TextEditor::highlightedTextColourId, 0xFF008FF7, "editor highlighted text" },
    { juce::TextEditor::textColourId, 0xFF7AACDE, "editor text" },
    { juce::TextEditor::highlightColourId, 0x66FF9900, "editor highlight" },
    { juce::TextEditor::outlineColourId, 0x00000000, "editor outline" },
    { juce::PopupMenu::headerTextColourId, 0xFFFFFFFF, "menu header" },
    { juce::PopupMenu::backgroundColourId, 0x00FFFFFF, "menu background" },
    { juce::PopupMenu::textColourId, 0xFFFFFFFF, "menu text" },
    { juce::PopupMenu::highlightedTextColourId, 0xFF1A1A1A, "menu highlighted text" },
    { juce::PopupMenu::highlightedBackgroundColourId, 0xFFD1D1D1, "menu highlight" },
    { juce::Slider::backgroundColourId, 0x00000000, "slider background" },
    { juce::Slider::thumbColourId, 0xFF7AACDE, "slider thumb" },
    { juce::Slider::textBoxTextColourId, 0xFFFF9900, "slider box text" },
    { juce::Slider::trackColourId, 0x00000000, "slider track" },
    { juce::Slider::textBoxBackgroundColourId, 0x00000000, "slider box background" },
    { juce::Slider::textBoxOutlineColourId, 0x00000000, "slider box outline" },
    { juce::TooltipWindow::backgroundColourId, 0xFF1A1A1A, "tooltip background" },
    { juce::TooltipWindow::textColourId, 0xFFD1D1D1, "tooltip text" },
    { juce::TooltipWindow::outlineColourId, 0xFFD1D1D1, "tooltip outline" },
    { juce::DocumentWindow::textColourId, 0xFF000000, "window text" },
};

// The dialog look's own; every other id as the editor look.
const std::vector<ColourRow> kDialogColours {
    { juce::Label::textColourId, 0xB3FF9900, "label text" },
    { juce::ComboBox::textColourId, 0xFFBFDFFF, "combo text" },
    { juce::PopupMenu::backgroundColourId, 0x00FFFFFF, "menu background" },
    { juce::PopupMenu::textColourId, 0xFF000000, "menu text" },
    { juce::PopupMenu::highlightedTextColourId, 0xFF7AACDE, "menu highlighted text" },
    { juce::PopupMenu::highlightedBackgroundColourId, 0x7F000000, "menu highlight" },
    { juce::ProgressBar::foregroundColourId, 0xFFFF9900, "progress" },
    { juce::ListBox::backgroundColourId, 0xFF0F1D2A, "list background" },
    { juce::ListBox::textColourId, 0xFFBFDFFF, "list text" },
    { juce::ListBox::outlineColourId, 0x00000000, "list outline" },
    { juce::TextEditor::highlightColourId, 0xFFFF9900, "editor highlight" },
    { juce::DirectoryContentsDisplayComponent::highlightColourId, 0x00000000, "file highlight" },
    { juce::DirectoryContentsDisplayComponent::textColourId, 0xB37AACDE, "file text" },
    { juce::FileChooserDialogBox::titleTextColourId, 0xFFBFDFFF, "chooser title" },
    { juce::TextButton::textColourOffId, 0xD9BFDFFF, "button text off" },
};

juce::Colour Table(const std::string& name)
{
    // Asks the shared colour table at the moment of the call, so the answer includes whatever a
    // look or a skin has written into it by then.
    return JuceMorvaneLib::AColour::GetInstance()->GetColour(name);
}

class ZRKLookAndFeelTest : public ::testing::Test
{
protected:
    // The fixture outlives every look made in a test body, so the singletons are still there when
    // a look on the stack is destroyed.
    Morvane::Testing::LookFixture m_fixture { Morvane::Testing::ColouredButtonImages() };
};

TEST_F(ZRKLookAndFeelTest, EveryColourIdOfBothLooksAndTheTwoTableColoursTheyWrite)
{
    CreateZRKLookAndFeel();
    CreateZRKDialogLookAndFeel();
    ZRKLookAndFeel& editor = *GetZRKLookAndFeel();
    ZRKDialogLookAndFeel& dialog = *GetZRKDialogLookAndFeel();
    for (const ColourRow& row : kEditorColours)
    {
        EXPECT_EQ(editor.findColour(row.id), juce::Colour(row.argb)) << row.what;
        // An id with a row in the dialog's list is left out here and checked in the next loop.
        // Label text, for example, is 0xFFE2EBFA in the editor look and 0xB3FF9900 in the dialog
        // look, whereas the tooltip colours have no dialog row and must be equal in both.
        bool dialogOwn = false;
        for (const ColourRow& own : kDialogColours)
            dialogOwn = dialogOwn || own.id == row.id;
        if (!dialogOwn)
            EXPECT_EQ(dialog.findColour(row.id), juce::Colour(row.argb)) << "dialog " << row.what;
    }
    // This loop also reaches ids that the editor's list lacks, such as those of the list box and
    // the progress bar.
    for (const ColourRow& row : kDialogColours)
        EXPECT_EQ(dialog.findColour(row.id), juce::Colour(row.argb)) << "dialog " << row.what;
    EXPECT_EQ(Table("sc-hover"), juce::Colour(0x19FFFFFFu));
    EXPECT_EQ(Table("window-title-bg"), juce::Colours::white);
    EXPECT_EQ(editor.GetAccentColour(), juce::Colour(0xFF7AACDEu));

    // A skin's "lookandfeel" node sets the product's colours again from the table it changed.
    Morvane::Testing::ParsedSkin skin(R"(<lookandfeel><colour name="kelto-blue" value="FF102030"/></lookandfeel>)");
    // Both ids checked below were 0xFF008FF7 in the loop above, so finding 0xFF102030 shows that
    // the node changed the table and that the look then copied the new value into its JUCE
    // colours. Changing the table alone would leave the old ones in place.
    ASSERT_TRUE(editor.InitFromXML(skin.Root()));
    EXPECT_EQ(editor.findColour(juce::ComboBox::arrowColourId), juce::Colour(0xFF102030u));
    EXPECT_EQ(editor.findColour(juce::TextButton::textColourOnId), juce::Colour(0xFF102030u));
}

TEST_F(ZRKLookAndFeelTest, TheInstancesAreMadeOnceAndGoneAfterDeletion)
{
    // Holds whichever test ran before, because the fixture's destructor deletes both instances.
    EXPECT_EQ(GetZRKLookAndFeel(), nullptr);
    EXPECT_EQ(GetZRKDialogLookAndFeel(), nullptr);
    CreateZRKLookAndFeel();
    ZRKLookAndFeel* const first = GetZRKLookAndFeel();
    // A second call must keep the existing object: controls may already point to it, and replacing
    // it would leave them with a dead look.
    CreateZRKLookAndFeel();
    EXPECT_EQ(GetZRKLookAndFeel(), first);
    EXPECT_EQ(first->GetSmallFont(), ZRKFonts::GetInstance()->GetSecondFont()) << "the product's small font";
    CreateZRKDialogLookAndFeel();
    ASSERT_NE(GetZRKDialogLookAndFeel(), nullptr);

    // The dialog look draws on alone once the editor's is gone (it draws as its own base).
    DeleteZRKLookAndFeel();
    EXPECT_EQ(GetZRKLookAndFeel(), nullptr);
    juce::ToggleButton toggle("Loop");
    toggle.setLookAndFeel(GetZRKDialogLookAndFeel());
    toggle.setSize(80, 20);
    // Painting goes further than a colour lookup: it runs the drawing code, which would fail here
    // if it still reached for the deleted editor look.
    const juce::Image image = PaintComponent(toggle);
    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colour(0xFF2D3C4Bu));
    // The toggle lets go of the look first; deleting it while attached would break JUCE's rule
    // that no component uses a look being destroyed.
    toggle.setLookAndFeel(nullptr);
    DeleteZRKDialogLookAndFeel();
    EXPECT_EQ(GetZRKDialogLookAndFeel(), nullptr);
}

// Pressed and under the mouse, the background is the one at rest; only the text turns to the
// "on" colour.
TEST_F(ZRKLookAndFeelTest, APressedHoveredTextButtonLooksAsAtRest)
{
    ZRKLookAndFeel look;
    // The empty text allows a comparison of whole images, since nothing may change at all; with
    // "Play" the letters change colour, so only chosen pixels can be compared.
    for (const juce::String& text : { juce::String(), juce::String("Play") })
    {
        juce::TextButton button(text);
        button.setLookAndFeel(&look);
        button.setSize(60, 24);
        const juce::Image rest = PaintComponent(button);
        button.setState(juce::Button::buttonOver);
        const juce::Image over = PaintComponent(button);
        // The state is set directly, so no mouse events are needed to reach the hovered and
        // pressed drawing.
        button.setState(juce::Button::buttonDown);
        const juce::Image down = PaintComponent(button);
        // The tolerance lets letter pixels that are slightly blended with the background still
        // count as the "on" colour.
        const auto blue = [](juce::Colour c) { return IsNear(c, juce::Colour(0xFF008FF7u), 40); };
        if (text.isEmpty())
        {
            // With no letters to draw, all 60 x 24 pixels must match those at rest in both states.
            for (const juce::Image* other : { &over, &down })
                for (int y = 0; y < 24; ++y)
                    for (int x = 0; x < 60; ++x)
                        ASSERT_EQ(rest.getPixelAt(x, y), other->getPixelAt(x, y)) << x << "," << y;
        }
        else
        {
            // At rest the letters are in the white "off" colour, so no blue may be found; pressed,
            // some must be.
            EXPECT_TRUE(BoundsOfPixels(rest, blue).isEmpty());
            EXPECT_FALSE(BoundsOfPixels(down, blue).isEmpty());
            // Outside the text's box the pixels are those at rest.
            EXPECT_EQ(rest.getPixelAt(3, 12), down.getPixelAt(3, 12));
        }
        // Row 2 is above the letters of the 24 px high button, so this pixel shows the plain
        // button colour for both texts.
        EXPECT_EQ(rest.getPixelAt(30, 2), juce::Colour(0xFF4D4D4Du));
        button.setLookAndFeel(nullptr);
    }
}

// The tick box is a square of the height up to 20 px at the top left; the text starts 8 px
// after it.
TEST_F(ZRKLookAndFeelTest, AToggleDrawsItsTickBoxAtTheTopLeftAndItsTextAfterIt)
{
    ZRKLookAndFeel look;
    struct Case
    {
        int height;
        int tick;
    };
    // One height on each side of the limit: 12 px gives a 12 px box, as the height is the smaller,
    // and 30 px is held at 20.
    for (const Case& c : { Case { 12, 12 }, Case { 30, 20 } })
    {
        juce::ToggleButton toggle("Loop");
        toggle.setLookAndFeel(&look);
        toggle.setSize(100, c.height);
        toggle.setToggleState(true, juce::dontSendNotification);
        const juce::Image image = PaintComponent(toggle);
        const auto painted = [](juce::Colour p) { return p.getAlpha() > 20; };
        // The clip takes in the 8 px gap and the full height, so a box that spills to the right or
        // downwards is caught. For the 30 px toggle it is 28 x 30, while the paint found in it
        // must stay within 20 x 20.
        const juce::Image box = image.getClippedImage({ 0, 0, c.tick + 8, c.height });
        const juce::Rectangle<int> tickBounds = BoundsOfPixels(box, painted);
        EXPECT_FALSE(tickBounds.isEmpty()) << c.height;
        EXPECT_TRUE(juce::Rectangle<int>(0, 0, c.tick, c.tick).contains(tickBounds))
            << c.height << " " << tickBounds.toString();
        // The search starts at the box's right edge, and its result counts from there, so it is
        // moved back by the box's width to give x in the whole toggle.
        const juce::Rectangle<int> text =
            BoundsOfPixels(image.getClippedImage({ c.tick, 0, 100 - c.tick, c.height }), painted).translated(c.tick, 0);
        // For the 30 px toggle the first painted column must be 28, 29 or 30: the 8 px gap is
        // exact, and the 2 px allowed beyond it cover the blank space a letter can have on its
        // left.
        EXPECT_GE(text.getX(), c.tick + 8) << c.height;
        EXPECT_LE(text.getX(), c.tick + 10) << c.height;
        toggle.setLookAndFeel(nullptr);
    }
}

// The arrow starts at the button's x; a button at 0 puts it 5 px in.
TEST_F(ZRKLookAndFeelTest, AComboBoxDrawsItsArrowAtTheButtonOr5PxInWhenTheButtonIsAt0)
{
    ZRKLookAndFeel look;
    juce::ComboBox box("Kind");
    box.setLookAndFeel(&look);
    box.setSize(100, 20);
    // The combo's background is black and its arrow 0xFF008FF7, so the blue channel alone tells
    // them apart.
    const auto blue = [](juce::Colour p) { return p.getBlue() > 60; };
    for (const int buttonX : { 0, 85 })
    {
        juce::Image image(juce::Image::ARGB, 100, 20, true);
        juce::Graphics g(image);
        // Called directly because a painted box would choose the button's place itself; here x can
        // be 0 or 85, the latter being where a 15 px button starts in a 100 px box.
        look.drawComboBox(g, 100, 20, false, buttonX, 0, 15, 20, box);
        const juce::Rectangle<int> arrow = BoundsOfPixels(image, blue);
        // The arrow is 8 px wide, and getRight() is the column just past it: a button at 0 gives
        // columns 5 to 12, one at 85 gives 85 to 92.
        const int x = buttonX == 0 ? 5 : buttonX;
        EXPECT_EQ(arrow.getX(), x) << buttonX;
        EXPECT_EQ(arrow.getRight(), x + 8) << buttonX;
        EXPECT_EQ(arrow.getY(), 7) << buttonX;
    }
    // Painted whole, its text takes all but the last 15 px and the arrow sits there.
    const juce::Image painted = PaintComponent(box);
    // "Kind" is the component's name, not an item, and nothing is selected, so there is no blue
    // text to be taken for the arrow.
    EXPECT_EQ(BoundsOfPixels(painted, blue).getX(), 85);
    box.setLookAndFeel(nullptr);
}

// A narrow box shows its items whole, as the label lays them out when it paints.
TEST_F(ZRKLookAndFeelTest, ANarrowComboBoxShowsItsItemsWhole)
{
    ZRKLookAndFeel look;
    juce::ComboBox box("Layer Mode");
    box.setLookAndFeel(&look);
    box.setSize(56, 15);
    int id = 1;
    for (const char* item : { "Velocity", "Stacked", "Random", "Circular", "Threshold" })
        box.addItem(item, id++);
    // JUCE keeps the combo box's text in a child label; the cast makes the test stop if the first
    // child is something else.
    auto* label = dynamic_cast<juce::Label*>(box.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    // The 56 px box less the 15 px kept for the arrow leaves 41 px for the text.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 0, 41, 15));
    // The ids run from 1, since JUCE keeps 0 for "nothing selected", and after the loop above id
    // is one past the last item's.
    for (int item = 1; item < id; ++item)
    {
        box.setSelectedId(item, juce::dontSendNotification);
        const juce::String text = box.getText();
        const juce::Font font = label->getFont();
        const auto area = label->getBorderSize().subtractedFrom(label->getLocalBounds());
        // Repeats the fitted layout with the label's own font, border, justification and smallest
        // horizontal scale. JUCE squeezes text that is too wide down to that scale and then cuts
        // it short with an ellipsis, so an item that does not fit comes out with other characters
        // than it went in with.
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText(font, text, float(area.getX()), float(area.getY()), float(area.getWidth()),
                             float(area.getHeight()), label->getJustificationType(),
                             juce::jmax(1, int(float(area.getHeight()) / font.getHeight())),
                             label->getMinimumHorizontalScale());
        juce::String laid;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            laid += glyphs.getGlyph(i).getCharacter();
        // Spaces are left out on both sides because laying out a text may drop or move them; a
        // missing letter or an ellipsis still makes the two differ.
        EXPECT_EQ(laid.removeCharacters(" "), text.removeCharacters(" "));
    }
    box.setLookAndFeel(nullptr);
}

TEST_F(ZRKLookAndFeelTest, ADisabledMenuBarDrawsItsTextsInTheMenuTextColourAtHalfAlpha)
{
    ZRKLookAndFeel look;
    juce::MenuBarComponent bar;
    bar.setLookAndFeel(&look);
    bar.setEnabled(false);
    bar.setSize(80, 20);
    juce::Image image(juce::Image::ARGB, 80, 20, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so that all drawing has
        // reached the image.
        juce::Graphics g(image);
        look.drawMenuBarItem(g, 80, 20, 0, "File", false, false, false, bar);
    }
    const juce::Rectangle<int> text = BoundsOfPixels(image, [](juce::Colour p) { return p.getAlpha() > 0; });
    // Without this check the count below would also be zero if nothing had been drawn.
    EXPECT_FALSE(text.isEmpty());
    // Half of the opaque menu text colour is an alpha of about 128, which even a fully covered
    // letter pixel must not exceed; text drawn as if enabled would reach 255.
    const auto opaque = [](juce::Colour p) { return p.getAlpha() > 128; };
    EXPECT_EQ(Morvane::Testing::CountPixels(image, image.getBounds(), opaque), 0);
    bar.setLookAndFeel(nullptr);
}

TEST_F(ZRKLookAndFeelTest, TheEditorsAlertHasAWhiteTitleBarOverABlackBody)
{
    ZRKLookAndFeel look;
    juce::AlertWindow alert("Erase", "Erase the pattern?", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel(&look);
    alert.setSize(300, 120);
    const juce::Image image = PaintComponent(alert);
    // The same column is read in the title bar and in the body. The third pixel, at the very left
    // of the body's row, is white again, so the black body does not reach the window's edge.
    EXPECT_EQ(image.getPixelAt(3, 3), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(3, 100), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(0, 100), juce::Colours::white);
    EXPECT_FALSE(BoundsOfPixels(image.getClippedImage({ 0, 0, 300, 30 }), [](juce::Colour p) {
                     return p.getBrightness() < 0.5f;
                 }).isEmpty());
    alert.setLookAndFeel(nullptr);
}

// --- The dialog look ---

juce::Colour At(const juce::Image& image, int x)
{
    // Row 15 is the middle of the 31 px high test images. Their caps and tile keep one colour from
    // top to bottom, so a single row tells which part was drawn.
    return image.getPixelAt(x, 15);
}

TEST_F(ZRKLookAndFeelTest, ADialogButtonTakesTheImagesHeightAndDrawsCapsAndTilesOfItsStatesImage)
{
    ZRKDialogLookAndFeel look;
    juce::TextButton button;
    button.setLookAndFeel(&look);
    button.setSize(40, 24);
    // Painted only for its side effect: drawing makes the look change the button's height from 24
    // to 31. This first image still has the old size, so it is thrown away and the button painted
    // again below.
    PaintComponent(button);
    EXPECT_EQ(button.getHeight(), 31);
    EXPECT_EQ(look.getAlertWindowButtonHeight(), 31);

    const juce::Image wide = PaintComponent(button);
    // The 40 px are shared out as a 10 px left cap, 20 px of tile and a 10 px right cap. The tile
    // is 2 px wide in the image, so it repeats ten times; pixels 10 and 29 are its first and last
    // columns.
    EXPECT_EQ(At(wide, 0), Morvane::Testing::kLeftCap);
    EXPECT_EQ(At(wide, 9), Morvane::Testing::kLeftCap);
    EXPECT_EQ(At(wide, 10), Morvane::Testing::kTile);
    EXPECT_EQ(At(wide, 29), Morvane::Testing::kTile);
    EXPECT_EQ(At(wide, 30), Morvane::Testing::kRightCap);
    EXPECT_EQ(At(wide, 39), Morvane::Testing::kRightCap);

    // 20 px: the two caps only, the right one at x 10.
    button.setSize(20, 31);
    const juce::Image narrow = PaintComponent(button);
    EXPECT_EQ(At(narrow, 9), Morvane::Testing::kLeftCap);
    EXPECT_EQ(At(narrow, 10), Morvane::Testing::kRightCap);
    EXPECT_TRUE(BoundsOfPixels(narrow, [](juce::Colour p) { return p == Morvane::Testing::kTile; }).isEmpty());

    // Under the mouse its image, pressed its own (pressed wins).
    struct Case
    {
        juce::Button::ButtonState state;
        juce::Colour colour;
    };
    // Each of these images has one colour throughout, so any column will do to tell which one was
    // chosen.
    for (const Case& c : { Case { juce::Button::buttonOver, Morvane::Testing::kOverImage },
                           Case { juce::Button::buttonDown, Morvane::Testing::kDownImage } })
    {
        button.setState(c.state);
        EXPECT_EQ(At(PaintComponent(button), 15), c.colour) << int(c.state);
    }
    button.setLookAndFeel(nullptr);
}

// The product's own images serve; without any, buttons keep the images' height and draw a
// plain frame.
TEST(DialogLookImages, TheProductsImagesServeAndMissingOnesLeaveAFrame)
{
    for (const bool product : { true, false })
    {
        // Made anew in each pass because the list of images differs, which is why this test does
        // not use the shared fixture class. The look and the button are declared after it and so
        // are destroyed before it.
        Morvane::Testing::LookFixture fixture(product ? JuceMorvaneLib::ProductEmbeddedResources()
                                                      : std::span<const JuceMorvaneLib::EmbeddedResourceRegistration>());
        const juce::Image normal = JuceMorvaneLib::EmbeddedResources::GetImage(360, 0, 0);
        EXPECT_EQ(normal.isValid(), product);
        if (product)
            EXPECT_EQ(normal.getBounds(), juce::Rectangle<int>(0, 0, 80, 31));
        ZRKDialogLookAndFeel look;
        juce::TextButton button("OK");
        button.setLookAndFeel(&look);
        button.setSize(80, 24);
        const juce::Image image = PaintComponent(button);
        // The height goes from 24 to 31 in both passes, so the layout of a dialog does not depend
        // on whether its images were found.
        EXPECT_EQ(button.getHeight(), 31) << product;
        if (!product)
            EXPECT_EQ(image.getPixelAt(20, 4), juce::Colour(0xFF555555u));
        button.setLookAndFeel(nullptr);
    }
}

// A row: background, icon in the first 30 px, the name from x 32; files of rows wider than
// 100 px put the size text in the last fifth (x from round(0.8 width)).
TEST_F(ZRKLookAndFeelTest, AFileRowShowsItsSizeTextOnlyForFilesInRowsWiderThan100Px)
{
    ZRKDialogLookAndFeel look;
    const juce::Colour background(0xFF343434u);
    struct Case
    {
        int width;
        bool directory;
        const char* name;
        const char* size;
        // The text's pixels lie in [from, to) (none: to == from).
        int from;
        int to;
    };
    // Four fifths of 101 px is 80.8, rounded to 81, where the size text starts. At exactly 100 px
    // the size is dropped and the name may use the whole row. The fourth case shows that a wide
    // row keeps the size column free even when the size is empty: the long name must end by x 81.
    // An empty name leaves the size as the only text that can be found.
    const Case cases[] = {
        { 101, false, "", "9 KB", 81, 101 },
        { 100, false, "", "9 KB", 0, 0 },
        { 160, true, "", "9 KB", 0, 0 },
        { 101, false, "a_rather_long_kick_name.wav", "", 32, 81 },
        { 100, false, "a_rather_long_kick_name.wav", "9 KB", 32, 100 },
    };
    for (const Case& c : cases)
    {
        juce::Image image(juce::Image::ARGB, c.width, 24, true);
        {
            juce::Graphics g(image);
            look.DrawFileRow(g, c.width, 24, c.name, nullptr, c.size, "12/12/2026", c.directory, false, 3);
        }
        // Leaves out the 32 px before the name and the top and bottom pixel rows, so neither an
        // icon nor the row's edges can count as text. The bounds found are then moved back by the
        // same 32 and 1.
        const juce::Image text = image.getClippedImage({ 32, 1, c.width - 32, 22 });
        const juce::Rectangle<int> bounds =
            BoundsOfPixels(text, [&](juce::Colour p) { return !IsNear(p, background, 8); }).translated(32, 1);
        // Equal limits mean that no text at all may be painted.
        if (c.from == c.to)
        {
            EXPECT_TRUE(bounds.isEmpty()) << c.width << " " << c.name << " " << bounds.toString();
            continue;
        }
        EXPECT_GE(bounds.getX(), c.from) << c.width << " " << c.name;
        // The 4 px allow for blank space at the left of the first letter. The right limit has no
        // such slack, so text running into the size column or past the row fails.
        EXPECT_LE(bounds.getX(), c.from + 4) << c.width << " " << c.name;
        EXPECT_LE(bounds.getRight(), c.to) << c.width << " " << c.name;
    }

    // Icons: a folder's, a selected folder's (on the selection's blue), a given image.
    const juce::Image given = Morvane::Testing::SolidImage(16, 16, juce::Colours::red);
    struct IconCase
    {
        bool directory;
        bool selected;
        const juce::Image* icon;
        juce::Colour colour;
    };
    // The folder icons come from the files the fixture wrote into its resources folder; the red
    // one is handed over by pointer, and its row is not a directory.
    for (const IconCase& c : { IconCase { true, false, nullptr, Morvane::Testing::kFolderIcon },
                               IconCase { true, true, nullptr, Morvane::Testing::kSelectedFolderIcon },
                               IconCase { false, false, &given, juce::Colours::red } })
    {
        juce::Image image(juce::Image::ARGB, 200, 24, true);
        {
            juce::Graphics g(image);
            look.DrawFileRow(g, 200, 24, "Kicks", c.icon, "", "", c.directory, c.selected, 0);
        }
        // This pixel lies near the middle of the 30 px icon column, inside a 16 px wide icon and
        // well before the name at x 32.
        EXPECT_EQ(image.getPixelAt(16, 12), c.colour) << c.directory << c.selected;
        // The corner lies outside the icon and shows the row's background. The selected colour is
        // read from the table, so the check follows the table's value.
        EXPECT_EQ(image.getPixelAt(1, 1), c.selected ? Table("kelto-blue") : background);
    }
}

} // namespace
} // namespace Morvane::Kelto
