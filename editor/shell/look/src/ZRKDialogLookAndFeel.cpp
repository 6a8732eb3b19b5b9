/*
 * Gives dialogs a look of their own on top of the editor's: buttons pieced together from images,
 * file rows, alert boxes, labels, combo boxes and a tabbed window background. The constructor
 * loads the icons and button images and sets its colours over those the base class has just set.
 * Scrollbars, popup menu backgrounds and tick marks go through Shared(), which picks the editor's
 * instance at the moment of the call, or this object when there is none. Button painting and alert
 * layout both take their height from ButtonImageHeight, so the two agree.
 */
#include "editor/shell/look/ZRKLookAndFeel.h"

#include "ui/skin/Colour.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ImageManager.h"

#include <cmath>
#include <string>

namespace Morvane::Kelto {

namespace {

constexpr juce::uint32 kDialogOrange = 0xFFFF9900;
constexpr juce::uint32 kDialogText = 0xFFBFDFFF;
constexpr juce::uint32 kBrowserBlue = 0xFF0F1D2A;
constexpr juce::uint32 kTickBoxFill = 0xFF2D3C4B;

std::unique_ptr<juce::DrawableImage> IconOf(const char* path)
{
    auto icon = std::make_unique<juce::DrawableImage>();
    icon->setImage(JuceMorvaneLib::MorvaneImageManager::GetInstance()->GetImageByPath(path, ""));
    return icon;
}

// Columns [from, from + count) of the image stretched over (x, 0, width, height).
void DrawColumns(juce::Graphics& g, const juce::Image& image, int from, int count, int x, int width, int height)
{
    // drawImage takes the target rectangle first and the source rectangle second. The source spans
    // the whole image height, so the columns are stretched vertically only when height differs
    // from it.
    g.drawImage(image, x, 0, width, height, from, 0, count, image.getHeight());
}

} // namespace

// The base constructor has already run InitColours, so the settings below replace its values for
// this instance alone: combo box text, for example, goes from kelto-blue to kDialogText. The
// editor's instance keeps its own colours.
ZRKDialogLookAndFeel::ZRKDialogLookAndFeel()
    : m_folderIcon(IconOf(kFolderImage)), m_selectedFolderIcon(IconOf(kSelectedFolderImage))
{
    // The order of kButtonImageIds matters: drawButtonBackground takes index 0 as normal, 1 as
    // mouse-over and 2 as pressed.
    for (std::size_t i = 0; i < m_buttonImages.size(); ++i)
        m_buttonImages[i] = JuceMorvaneLib::EmbeddedResources::GetImage(kButtonImageIds[i], 0, 0);

    using juce::Colour;
    const Colour transparentBlack = juce::Colours::transparentBlack;
    setColour(juce::Label::textColourId, WithAlpha(Colour(kDialogOrange), 0.7f));
    setColour(juce::ComboBox::textColourId, Colour(kDialogText));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentWhite);
    setColour(juce::PopupMenu::textColourId, juce::Colours::black);
    setColour(juce::PopupMenu::highlightedTextColourId, GetAccentColour());
    setColour(juce::PopupMenu::highlightedBackgroundColourId, WithAlpha(juce::Colours::black, 0.5f));
    setColour(juce::ProgressBar::foregroundColourId, Colour(kDialogOrange));
    setColour(juce::ListBox::backgroundColourId, Colour(kBrowserBlue));
    setColour(juce::ListBox::textColourId, Colour(kDialogText));
    setColour(juce::ListBox::outlineColourId, transparentBlack);
    setColour(juce::TextEditor::highlightColourId, Colour(kDialogOrange));
    // DrawFileRow fills a selected row itself and doesn't read this colour.
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, transparentBlack);
    setColour(juce::DirectoryContentsDisplayComponent::textColourId, WithAlpha(GetAccentColour(), 0.7f));
    setColour(juce::FileChooserDialogBox::titleTextColourId, Colour(kDialogText));
    setColour(juce::TextButton::textColourOffId, WithAlpha(Colour(kDialogText), 0.85f));
}

ZRKDialogLookAndFeel::~ZRKDialogLookAndFeel() = default;

// The editor's look is looked up again on each call, so it may be created or deleted while this
// object lives. Use the reference at once and don't store it, since DeleteZRKLookAndFeel would
// leave it dangling.
ZRKLookAndFeel& ZRKDialogLookAndFeel::Shared()
{
    ZRKLookAndFeel* shared = GetZRKLookAndFeel();
    return shared != nullptr ? *shared : *this;
}

// The normal image sets the height for all three states; the constant stands in when that image
// didn't load, so alerts can still be laid out.
int ZRKDialogLookAndFeel::ButtonImageHeight() const
{
    const juce::Image& normal = m_buttonImages[0];
    return normal.isValid() ? normal.getHeight() : kButtonImageHeight;
}

// --- Drawn as the editor's look draws them (qualified: never back into this class) ---

void ZRKDialogLookAndFeel::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                               int buttonDirection, bool isScrollbarVertical, bool isMouseOverButton,
                                               bool isButtonDown)
{
    // Shared() may return this very object. An unqualified call would then be dispatched virtually
    // to this method again and never end, so the class name must stay in this call and in those
    // like it below.
    Shared().ZRKLookAndFeel::drawScrollbarButton(g, bar, width, height, buttonDirection, isScrollbarVertical,
                                                 isMouseOverButton, isButtonDown);
}

void ZRKDialogLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool isMouseDown)
{
    Shared().ZRKLookAndFeel::drawScrollbar(g, bar, x, y, width, height, isScrollbarVertical, thumbStartPosition,
                                           thumbSize, isMouseOver, isMouseDown);
}

int ZRKDialogLookAndFeel::getMinimumScrollbarThumbSize(juce::ScrollBar& bar)
{
    // The sizes come from the same object that draws the scrollbar, so that measure and picture
    // match.
    return Shared().ZRKLookAndFeel::getMinimumScrollbarThumbSize(bar);
}

int ZRKDialogLookAndFeel::getScrollbarButtonSize(juce::ScrollBar& bar)
{
    return Shared().ZRKLookAndFeel::getScrollbarButtonSize(bar);
}

void ZRKDialogLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    Shared().ZRKLookAndFeel::drawPopupMenuBackground(g, width, height);
}

// --- Buttons ---

void ZRKDialogLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool isMouseOverButton, bool isButtonDown)
{
    // A button of another height is set to the image's height before anything is drawn, keeping
    // its width. The size is read only after that, because setSize changes it.
    const int imageHeight = ButtonImageHeight();
    if (button.getHeight() != imageHeight)
        button.setSize(button.getWidth(), imageHeight);
    const int w = button.getWidth();
    const int h = button.getHeight();

    // The black fill lies one pixel inside the grey one, which leaves a grey rim one pixel wide.
    g.setColour(juce::Colour(0xFF555555u));
    g.fillRoundedRectangle(4.0f, 4.0f, float(w - 8), float(h - 8), 2.0f);
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(5.0f, 5.0f, float(w - 10), float(h - 10), 2.0f);

    const juce::Image& normal = m_buttonImages[0];
    // Pressed is tested before mouse-over, because a pressed button usually has the mouse over it
    // as well.
    const juce::Image& image = isButtonDown ? m_buttonImages[2] : isMouseOverButton ? m_buttonImages[1] : normal;
    // A missing image (or one too narrow for its caps) leaves the plain frame.
    const int imageWidth = normal.isValid() ? normal.getWidth() : image.getWidth();
    // The left cap, the tile and the right cap come from separate columns, so the image must be at
    // least two caps and a tile wide. Columns are counted by the normal image's width, so the
    // image for another state may be wider than that but not narrower.
    if (!image.isValid() || imageWidth < 2 * kButtonCap + kButtonTile || image.getWidth() < imageWidth)
        return;
    DrawColumns(g, image, 0, kButtonCap, 0, kButtonCap, h);
    // Tiles are drawn at full width, so the last one may run under the right cap, which is why
    // that cap comes after the loop. With a cap of 10, a tile of 30 and w = 100, tiles start at
    // 10, 40 and 70; the last one ends at 100 and the cap is drawn over 90 to 100.
    for (int x = kButtonCap; x < w - kButtonCap; x += kButtonTile)
        DrawColumns(g, image, kButtonCap, kButtonTile, x, kButtonTile, h);
    DrawColumns(g, image, imageWidth - kButtonCap, kButtonCap, w - kButtonCap, kButtonCap, h);
}

juce::Font ZRKDialogLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return SmallFont15();
}

void ZRKDialogLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The off colour is used in all states; a press or the mouse shows only in the background
    // image.
    g.setColour(button.findColour(juce::TextButton::textColourOffId));
    g.setFont(getTextButtonFont(button, button.getHeight()));
    // Taking 5 px off the height lifts the text by 2.5 px: on a button 30 px high it is centred at
    // 12.5 instead of 15.
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight() - 5,
                     juce::Justification::centred, 1);
}

void ZRKDialogLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                            bool isButtonDown)
{
    // The backing has to be filled first, as the tick box and text are drawn over it.
    g.setColour(juce::Colour(kTickBoxFill));
    g.fillRect(0, 0, 17, 17);
    // The base method draws its box through a virtual drawTickBox call. With an editor look that
    // call reaches the editor's version; without one it comes to drawTickBox below, which fills
    // its own backing once more.
    Shared().ZRKLookAndFeel::drawToggleButton(g, button, isMouseOverButton, isButtonDown);
}

void ZRKDialogLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                       float h, bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown)
{
    g.setColour(juce::Colour(kTickBoxFill));
    g.fillRect(juce::Rectangle<float>(x, y, w, h));
    Shared().ZRKLookAndFeel::drawTickBox(g, component, x, y, w, h, ticked, isEnabled, isMouseOverButton, isButtonDown);
}

// --- File lists ---

const juce::Drawable* ZRKDialogLookAndFeel::getDefaultFolderImage()
{
    // The icon stays owned by this object, so callers must not delete it.
    return m_folderIcon.get();
}

// Passes JUCE's row on to DrawFileRow, leaving out the file and the list component, which the
// drawing doesn't use.
void ZRKDialogLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                              const juce::String& filename, juce::Image* icon,
                                              const juce::String& fileSizeDescription,
                                              const juce::String& fileTimeDescription, bool isDirectory,
                                              bool isItemSelected, int itemIndex,
                                              juce::DirectoryContentsDisplayComponent&)
{
    DrawFileRow(g, width, height, filename, icon, fileSizeDescription, fileTimeDescription, isDirectory,
                isItemSelected, itemIndex);
}

// Paints one row: icon in the left 32 px, then the name, then the size for files in rows wide
// enough. The time text and the row index are ignored.
void ZRKDialogLookAndFeel::DrawFileRow(juce::Graphics& g, int width, int height, const juce::String& fileName,
                                       const juce::Image* icon, const juce::String& sizeText, const juce::String&,
                                       bool isDirectory, bool isSelected, int)
{
    g.setColour(isSelected ? JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue")
                           : juce::Colour(0xFF343434u));
    // One pixel at the top and one at the bottom stay unpainted, which separates neighbouring
    // rows.
    g.fillRect(0, 1, width, height - 2);
    g.setColour(juce::Colours::white);
    g.setFont(GetSmallFont());

    // Icons larger than the 28 px wide cell are shrunk to fit; smaller ones keep their size and
    // are centred.
    const juce::RectanglePlacement placement(juce::RectanglePlacement::centred |
                                             juce::RectanglePlacement::onlyReduceInSize);
    if (icon != nullptr && icon->isValid())
    {
        g.drawImageWithin(*icon, 2, 2, 28, height - 4, placement);
    }
    else
    {
        // A file gets the document image whether selected or not; only folders have a second icon
        // for selection. A null drawable leaves the cell empty and the text where it was.
        const juce::Drawable* drawable = !isDirectory ? getDefaultDocumentFileImage()
                                         : isSelected ? m_selectedFolderIcon.get()
                                                      : getDefaultFolderImage();
        if (drawable != nullptr)
            drawable->drawWithin(g, juce::Rectangle<float>(2.0f, 2.0f, 28.0f, float(height - 4)), placement, 1.0f);
    }

    // Folders have no size to show, and rows of 100 px or less have no room for one, so the name
    // takes the rest of the row.
    if (width <= 100 || isDirectory)
    {
        g.drawFittedText(fileName, 32, 0, width - 32, height, juce::Justification::centredLeft, 1);
        return;
    }
    // The name gets the first 80 percent. In a row 300 px wide, split is 240: the name has 208 px
    // from 32 on, and the size has 52 px, ending 8 px before the right edge.
    const int split = juce::roundToInt(float(width) * 0.8f);
    g.drawFittedText(fileName, 32, 0, split - 32, height, juce::Justification::centredLeft, 1);
    // The size font is half the row height and is rebuilt only when that height changes. Exact
    // comparison of floats works here because both sides come from the same calculation.
    // m_sizeFontHeight and m_sizeFont must change together, or a stale font would be used.
    if (m_sizeFontHeight != float(height) * 0.5f)
    {
        m_sizeFontHeight = float(height) * 0.5f;
        m_sizeFont = GetSmallFont().withHeight(m_sizeFontHeight);
    }
    g.setFont(m_sizeFont);
    g.setColour(juce::Colour(0xFF555555u).brighter(0.4f));
    g.drawFittedText(sizeText, split, 0, width - split - 8, height, juce::Justification::centredRight, 1);
}

// --- Alerts, combo boxes, labels, windows ---

void ZRKDialogLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const float w = float(alert.getWidth());
    const float h = float(alert.getHeight());
    // The layers are translucent and blend with what lies below, so their order decides the final
    // colour: outline, white wash, then the gradient panel 5 px in from the edges.
    g.setColour(WithAlpha(juce::Colours::black, 0.65f));
    g.drawRect(0, 0, alert.getWidth(), alert.getHeight(), 1);
    g.setColour(WithAlpha(juce::Colours::white, 0.75f));
    g.fillRect(1, 1, alert.getWidth() - 2, alert.getHeight() - 2);
    g.setGradientFill(juce::ColourGradient(WithAlpha(juce::Colour(143, 145, 146), 0.75f), 0.0f, 0.0f,
                                           WithAlpha(juce::Colour(0, 73, 129), 0.65f), w, h, false));
    g.fillRoundedRectangle(5.0f, 5.0f, w - 10.0f, h - 10.0f, 5.0f);

    // The message in black, whatever colour the window gave it, centred across the window.
    for (int i = 0; i < textLayout.getNumLines(); ++i)
        for (juce::TextLayout::Run* run : textLayout.getLine(i).runs)
            run->colour = juce::Colours::black;
    // Only x is worked out anew; the top and the size stay those of textArea. For a window 400 px
    // wide and a text 250 px wide, x is 200 - 125 = 75. Truncation keeps the text on whole pixels.
    const int x = int(std::trunc(w / 2.0f - textLayout.getWidth() / 2.0f));
    textLayout.draw(g, juce::Rectangle<int>(x, textArea.getY(), textArea.getWidth(), textArea.getHeight()).toFloat());
}

int ZRKDialogLookAndFeel::getAlertWindowButtonHeight()
{
    // The alert lays its buttons out at the height drawButtonBackground insists on, so painting
    // them doesn't have to resize them.
    return ButtonImageHeight();
}

void ZRKDialogLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox&)
{
    g.setColour(WithAlpha(juce::Colour(kBrowserBlue), 0.75f));
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 5.0f);
    // Centres an arrow 6 px high: at a height of 24, c is 9 and the tip is at 15. The arrow points
    // down and ends 2 px before the right edge.
    const float c = std::trunc(float(height) / 2.0f - 3.0f);
    const float w = float(width);
    g.setColour(Shared().GetAccentColour());
    g.fillPath(ArrowOf(w - 10.0f, c, w - 6.0f, c + 6.0f, w - 2.0f, c));
}

void ZRKDialogLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    const float factor = label.isEnabled() ? 1.0f : 0.5f;
    const juce::Colour outline = label.findColour(juce::Label::outlineColourId);
    // During editing the text editor shows the text, so drawing it here too would put it on screen
    // twice. Only the outline of an enabled label remains to be drawn.
    if (!label.isBeingEdited())
    {
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(factor));
        // The label's own font is not asked for, so a setFont on the label has no effect here.
        g.setFont(SmallFont15());
        g.drawText(label.getText(), label.getBorderSize().subtractedFrom(label.getLocalBounds()),
                   label.getJustificationType(), false);
        g.setColour(outline.withMultipliedAlpha(factor));
        g.drawRect(label.getLocalBounds(), 1);
    }
    else if (label.isEnabled())
    {
        g.setColour(outline);
        g.drawRect(label.getLocalBounds(), 1);
    }
}

void ZRKDialogLookAndFeel::fillResizableWindowBackground(juce::Graphics& g, int width, int height,
                                                         const juce::BorderSize<int>&, juce::ResizableWindow& window)
{
    const float w = float(width);
    const float h = float(height);
    // The tab is as wide as the window's name in the 15 px font, plus 20 px if there is a close
    // button: a name of 80 px gives 100. The font must match the one the title is drawn in, or the
    // tab won't fit it.
    float tab = float(SmallFont15().getStringWidth(window.getName()));
    if (const auto* document = dynamic_cast<juce::DocumentWindow*>(&window);
        document != nullptr && document->getCloseButton() != nullptr)
        tab += 20.0f;

    g.setGradientFill(juce::ColourGradient(juce::Colour(29, 54, 75), 0.0f, 0.0f, juce::Colour(24, 38, 51), 0.0f, h,
                                           false));
    g.fillPath(TabbedOutline(tab, w, h));
}

} // namespace Morvane::Kelto
