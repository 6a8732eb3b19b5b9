/*
 * Paints the three kinds of button from their toggle, selected and mouse state. Images are handed
 * over or fetched once, while a button is made; colour and font are asked of their singletons at
 * each paint. The setters only store a flag and ask for a repaint, and paintButton reads the flag
 * when JUCE calls it.
 */
#include "editor/views/browser/BrowserButtons.h"

#include "editor/shell/look/ZRKFonts.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::AColour;
using JuceMorvaneLib::MorvaneImageManager;

juce::Colour KeltoBlue()
{
    // Static, so a repaint builds no string for the lookup.
    static const std::string kName = "kelto-blue";
    return AColour::GetInstance()->GetColour(kName);
}

const juce::Font& ProductFont()
{
    return ZRKFonts::GetInstance()->GetSecondFont();
}

juce::Image LibraryImage(const char* path)
{
    return MorvaneImageManager::GetInstance()->GetImageByPath(path, {});
}

// An invalid image draws nothing, so the button still shows its text.
void DrawImageAt(juce::Graphics& g, const juce::Image& image, int x, int y)
{
    if (image.isValid())
        g.drawImageAt(image, x, y);
}

} // namespace

ZRKBrowserButton::ZRKBrowserButton(const juce::String& caption, const juce::Image& on, const juce::Image& off,
                                   const juce::Image& third, const juce::Image& highlighted)
    : juce::Button(caption), m_on(on), m_off(off), m_third(third), m_highlighted(highlighted)
{
    setButtonText(caption);
    // Without a valid on image the size stays zero until the owner sets one.
    if (m_on.isValid())
        setSize(m_on.getWidth(), m_on.getHeight());
}

void ZRKBrowserButton::SetSelected(bool selected)
{
    ZRKSelectableButton::SetSelected(selected);
    repaint();
}

void ZRKBrowserButton::paintButton(juce::Graphics& g, bool mouseOver, bool)
{
    const juce::Image* image = &m_off;
    juce::Colour textColour = juce::Colours::black;
    // The on state wins: a button that is on looks the same when selected or under the mouse.
    if (getToggleState())
    {
        image = &m_on;
        textColour = juce::Colours::white;
    }
    else if (IsSelected() || mouseOver)
    {
        image = &m_highlighted;
    }
    DrawImageAt(g, *image, 0, 0);
    g.setColour(textColour);
    g.setFont(ProductFont());
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

ZRKBrowserToggleButton::ZRKBrowserToggleButton(const juce::String& caption)
    : juce::ToggleButton(caption), m_tickOn(LibraryImage(kTickOnPath)), m_tickOff(LibraryImage(kTickOffPath))
{
    setToggleState(false, juce::dontSendNotification);
}

void ZRKBrowserToggleButton::SetSelected(bool selected)
{
    ZRKSelectableButton::SetSelected(selected);
    repaint();
}

void ZRKBrowserToggleButton::paintButton(juce::Graphics& g, bool mouseOver, bool)
{
    const int width = getWidth();
    const int height = getHeight();
    g.setColour(juce::Colour::fromRGB(62, 62, 62));
    // Leaves a one-pixel border bare for the outline below.
    g.fillRect(1, 1, width - 2, height - 2);

    const bool ticked = getToggleState();
    const juce::Colour blue = KeltoBlue();
    const juce::Image& tick = ticked ? m_tickOn : m_tickOff;
    // The text starts 8 pixels after the tick's width: a 16-pixel tick drawn at 3 ends at 19, the
    // text begins at 24. With no image it begins at 8.
    const int tickWidth = tick.isValid() ? tick.getWidth() : 0;
    if (tick.isValid())
        g.drawImageAt(tick, 3, (height - tick.getHeight()) / 2);

    g.setColour(ticked ? blue : juce::Colours::white);
    g.setFont(ProductFont());
    g.drawText(getButtonText(), tickWidth + 8, 0, width - tickWidth - 8, height, juce::Justification::centredLeft,
               true);

    if (mouseOver || IsSelected())
    {
        g.setColour(blue);
        // The stroke is centred on the bounds, so along the edges only its inner pixel shows, in
        // the border the fill left bare.
        g.drawRoundedRectangle(getLocalBounds().toFloat(), 3.0f, 2.0f);
    }
}

ZRKListItemButton::ZRKListItemButton(const juce::String& caption)
    : juce::Button(caption), m_arrow(LibraryImage(kArrowPath)), m_arrowSelected(LibraryImage(kArrowSelectedPath))
{
}

void ZRKListItemButton::SetHighlighted(bool highlighted)
{
    // An unchanged state costs no repaint, so callers may set it repeatedly.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    repaint();
}

void ZRKListItemButton::paintButton(juce::Graphics& g, bool, bool)
{
    g.fillAll(m_highlighted ? KeltoBlue() : juce::Colour::fromRGB(52, 52, 52));
    DrawImageAt(g, m_highlighted ? m_arrowSelected : m_arrow, 8, 3);
    g.setColour(juce::Colours::white);
    g.setFont(ProductFont());
    // The row draws this text whatever caption the button was given.
    static const juce::String kUp("..");
    g.drawText(kUp, 30, 0, getWidth() - 20, getHeight(), juce::Justification::centredLeft, false);
}

} // namespace Morvane::Kelto
