/*
 * Draws the editor's controls in flat colours and one font family, and owns the process's editor
 * and dialog looks. The constructor fetches the fonts and fills JUCE's colour ids from the shared
 * colour table. Paint methods then read colours in two ways: through findColour, which gives the
 * values set at that time or a component's own, and through TableColour, which reads the table at
 * each paint. The Create functions must run before the Get functions return anything but null, and
 * the Delete functions end the life of the pointers handed out.
 */
#include "editor/shell/look/ZRKLookAndFeel.h"

#include "editor/shell/look/ZRKFonts.h"
#include "ui/skin/Colour.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::AColour;

// Names built once: a paint looks colours up without making strings.
const std::string& KeltoBlue()
{
    static const std::string name = "kelto-blue";
    return name;
}

const std::string& KeltoGrey()
{
    static const std::string name = "kelto-grey";
    return name;
}

const std::string& KeltoDarkGrey()
{
    static const std::string name = "kelto-darkgrey";
    return name;
}

// The table is read on each call, so a changed entry shows at the next repaint, unlike the ids
// that SetProductColours has copied.
juce::Colour TableColour(const std::string& name)
{
    return AColour::GetInstance()->GetColour(name);
}

// The owner is returned by reference so that the Create and Delete functions can fill and empty
// it. If nobody empties it, the look is destroyed with the other statics at exit, after main has
// returned.
std::unique_ptr<ZRKLookAndFeel>& EditorInstance()
{
    static std::unique_ptr<ZRKLookAndFeel> instance;
    return instance;
}

std::unique_ptr<ZRKDialogLookAndFeel>& DialogInstance()
{
    static std::unique_ptr<ZRKDialogLookAndFeel> instance;
    return instance;
}

} // namespace

// The 13 and 15 px fonts are made from m_smallFont, so the class must declare it before them:
// members are initialised in the order of declaration, not of this list.
ZRKLookAndFeel::ZRKLookAndFeel()
    // The product fonts log a font found nowhere and stand the default sans-serif in for it.
    : m_smallFont(ZRKFonts::GetInstance()->GetSecondFont()), m_smallFont13(m_smallFont.withHeight(13.0f)),
      m_smallFont15(m_smallFont.withHeight(15.0f))
{
    // The base's constructor set only its own colours (no virtual call reaches here then).
    InitColours();
}

ZRKLookAndFeel::~ZRKLookAndFeel() = default;

void ZRKLookAndFeel::InitColours()
{
    // The base goes first, so that the product's colours replace its own where both set the same
    // id.
    ALookAndFeel::InitColours();
    SetProductColours();
}

void ZRKLookAndFeel::SetProductColours()
{
    using juce::Colour;
    const Colour white = juce::Colours::white;
    const Colour black = juce::Colours::black;
    const Colour transparentBlack = juce::Colours::transparentBlack;
    const Colour blue = TableColour(KeltoBlue());
    const Colour grey = TableColour(KeltoGrey());
    const Colour darkGrey = TableColour(KeltoDarkGrey());

    // In this order: a later setting of an id replaces an earlier one.
    setColour(juce::AlertWindow::textColourId, white);
    setColour(juce::Label::textColourId, Colour(0xFFE2EBFAu));
    setColour(juce::ComboBox::buttonColourId, blue);
    setColour(juce::ComboBox::backgroundColourId, black);
    setColour(juce::ComboBox::outlineColourId, white);
    setColour(juce::ComboBox::textColourId, blue);
    setColour(juce::TextButton::buttonColourId, Colour(0xFF4D4D4Du));
    setColour(juce::TextButton::textColourOffId, white);
    setColour(juce::TextButton::textColourOnId, blue);
    setColour(juce::TextEditor::backgroundColourId, darkGrey);
    setColour(juce::TextEditor::highlightedTextColourId, blue);
    setColour(juce::TextEditor::textColourId, GetAccentColour());
    setColour(juce::TextEditor::highlightColourId, WithAlpha(Colour(255, 153, 0), 0.4f));
    setColour(juce::TextEditor::outlineColourId, transparentBlack);
    setColour(juce::PopupMenu::headerTextColourId, white);
    // JUCE makes the menu window transparent when this colour isn't opaque. The rounded corners of
    // drawPopupMenuBackground need that, as they leave the window's corners unpainted.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentWhite);
    setColour(juce::PopupMenu::textColourId, white);
    setColour(juce::PopupMenu::highlightedTextColourId, darkGrey);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, grey);
    setColour(juce::Slider::backgroundColourId, transparentBlack);
    setColour(juce::Slider::thumbColourId, GetAccentColour());
    setColour(juce::Slider::textBoxTextColourId, Colour(0xFFFF9900u));
    setColour(juce::Slider::trackColourId, transparentBlack);
    setColour(juce::Slider::textBoxBackgroundColourId, transparentBlack);
    setColour(juce::Slider::textBoxOutlineColourId, transparentBlack);
    setColour(juce::TooltipWindow::backgroundColourId, darkGrey);
    setColour(juce::TooltipWindow::textColourId, grey);
    setColour(juce::TooltipWindow::outlineColourId, grey);
    setColour(juce::ComboBox::textColourId, blue);
    setColour(juce::ComboBox::buttonColourId, blue);
    setColour(juce::ComboBox::arrowColourId, blue);
    setColour(juce::DocumentWindow::textColourId, black);

    // These two go into the shared table instead of this look, so whoever reads them by name gets
    // these values from now on. Building the dialog look runs this method as well and sets them
    // again.
    AColour::GetInstance()->SetColour("window-title-bg", white);
    AColour::GetInstance()->SetColour("sc-hover", WithAlpha(white, 0.1f));
}

// --- Buttons ---

void ZRKLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // The same at rest, under the mouse and pressed: only the text tells a press.
    g.setColour(button.findColour(juce::TextButton::buttonColourId));
    g.fillRoundedRectangle(1.0f, 1.0f, float(button.getWidth() - 2), float(button.getHeight() - 2), 5.0f);
}

void ZRKLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool isButtonDown)
{
    // Disabled is tested first, and its fixed grey wins over colours set on the button.
    if (!button.isEnabled())
        g.setColour(juce::Colour(0xFF808080u));
    else
        g.setColour(button.findColour(isButtonDown ? juce::TextButton::textColourOnId
                                                   : juce::TextButton::textColourOffId));
    g.setFont(m_smallFont);
    g.drawFittedText(button.getButtonText(), 4, 4, button.getWidth() - 8, button.getHeight() - 8,
                     juce::Justification::centred, 1);
}

void ZRKLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                      bool isButtonDown)
{
    // The box is as high as the button but at most 20 px: a height of 16 gives 16, a height of 26
    // gives 20.
    const int tick = std::min(button.getHeight(), 20);
    drawTickBox(g, button, 0.0f, 0.0f, float(tick), float(tick), button.getToggleState(), button.isEnabled(),
                isMouseOverButton, isButtonDown);
    g.setColour(TableColour(KeltoGrey()).withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.setFont(m_smallFont);
    // The text starts 8 px after the box and stops 2 px before the right edge. With a width of 120
    // and a box of 20, it runs from 28 to 118.
    g.drawFittedText(button.getButtonText(), tick + 8, 0, button.getWidth() - tick - 10, button.getHeight(),
                     juce::Justification::centredLeft, 1);
}

// --- Alerts and fonts ---

void ZRKLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                  juce::TextLayout& textLayout)
{
    const int w = alert.getWidth();
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    g.drawRect(0, 0, w, alert.getHeight(), 1);
    textLayout.draw(g, textArea.toFloat());
    // The title band is painted after the message, so it covers message lines that reach into the
    // top 30 px.
    g.fillRect(0, 0, w, 30);
    g.setColour(juce::Colours::black);
    g.setFont(m_smallFont15);
    // The title is the window's name; the last argument turns off the ellipsis, so a long title is
    // cut.
    g.drawText(alert.getName(), 0, 0, w, 30, juce::Justification::centred, false);
}

int ZRKLookAndFeel::getAlertBoxWindowFlags()
{
    // No task-bar entry, no drop shadow.
    return juce::ComponentPeer::windowIsSemiTransparent;
}

juce::Font ZRKLookAndFeel::getAlertWindowFont()
{
    return m_smallFont;
}

// Returns the look's font whatever font the label holds, so where JUCE asks here, a setFont on the
// label makes no difference.
juce::Font ZRKLookAndFeel::getLabelFont(juce::Label&)
{
    return m_smallFont;
}

juce::Font ZRKLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return m_smallFont;
}

// --- Menus ---

void ZRKLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(TableColour(KeltoDarkGrey()));
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 5.0f);
}

juce::Font ZRKLookAndFeel::getPopupMenuFont()
{
    // Menus use a fixed height of 13, smaller or larger than the other controls' m_smallFont as
    // that font may be.
    return m_smallFont13;
}

void ZRKLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll(juce::Colours::black);
}

void ZRKLookAndFeel::drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex,
                                     const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen, bool,
                                     juce::MenuBarComponent& menuBar)
{
    // This test comes first, so items on a disabled bar get no highlight even under the mouse or
    // with a menu open.
    if (!menuBar.isEnabled())
    {
        g.setColour(menuBar.findColour(juce::PopupMenu::textColourId).withMultipliedAlpha(0.5f));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        g.fillAll(menuBar.findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour(menuBar.findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // The resting colour comes from the table, so setting PopupMenu::textColourId on the bar
        // changes only its disabled state.
        g.setColour(TableColour(KeltoGrey()));
    }
    g.setFont(getMenuBarFont(menuBar, itemIndex, itemText));
    g.drawFittedText(itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

// --- Combo boxes ---

void ZRKLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int, int, int,
                                  juce::ComboBox& box)
{
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(2.0f, 2.0f, float(width - 4), float(height - 4), 5.0f);

    // Centres the 6 px high arrow, rounded down to a whole pixel: a height of 25 gives 9.5, so c
    // is 9.
    const float c = std::trunc(float(height) / 2.0f - 3.0f);
    // A buttonX of 0 would put the arrow right at the edge, so it moves to 5 px.
    const float x = buttonX == 0 ? 5.0f : float(buttonX);
    const juce::Path& arrow = ArrowOf(x, c, x + 4.0f, c + 6.0f, x + 8.0f, c);
    juce::Colour colour = box.findColour(juce::ComboBox::buttonColourId);
    // The label covers most of the box, and isMouseOver leaves out child components. Without
    // asking the label too, the arrow would brighten only beside the text. A box without children
    // is handled by the null check.
    const juce::Component* label = box.getNumChildComponents() > 0 ? box.getChildComponent(0) : nullptr;
    if (box.isMouseOver() || (label != nullptr && label->isMouseOver()))
        colour = colour.brighter(0.5f);
    g.setColour(colour);
    g.fillPath(arrow);
}

// Reuses one path for the arrows instead of building one per paint. The reference shows the latest
// triangle only, so a caller must fill it before calling this again.
juce::Path& ZRKLookAndFeel::ArrowOf(float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Without this the earlier triangles would stay in the path and be drawn as well.
    m_arrow.clear();
    m_arrow.addTriangle(x1, y1, x2, y2, x3, y3);
    return m_arrow;
}

void ZRKLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The right 15 px stay free of the label for the arrow: a box of 56 px gives a label of 41.
    label.setBounds(0, 0, box.getWidth() - 15, box.getHeight());
    label.setFont(m_smallFont);
    label.setJustificationType(juce::Justification::centredLeft);
    // Narrow boxes (a layer mode's is 56 px) would cut their item to "Vel...": the text gets the
    // label's whole width and may narrow its letters to fit.
    label.setBorderSize(juce::BorderSize<int>(0, 2, 0, 0));
    label.setMinimumHorizontalScale(kComboTextMinimumScale);
}

// --- Windows ---

void ZRKLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool, bool)
{
    // Draws three diagonal grips in the bottom right corner, each a dark line with a light one
    // beside it, a pixel up and to the left. For w = h = 16 and d = 4, the dark line runs from
    // (12, 14) to (14, 12) and the light one from (11, 14) to (14, 11).
    for (const int d : { 4, 8, 12 })
    {
        g.setColour(juce::Colour(0xFF555555u));
        g.drawLine(float(w - d), float(h - 2), float(w - 2), float(h - d), 1.0f);
        g.setColour(juce::Colour(0xFFD3D3D3u));
        g.drawLine(float(w - d - 1), float(h - 2), float(w - 2), float(h - d - 1), 1.0f);
    }
}

void ZRKLookAndFeel::fillResizableWindowBackground(juce::Graphics& g, int, int, const juce::BorderSize<int>&,
                                                   juce::ResizableWindow&)
{
    g.fillAll(TableColour(KeltoDarkGrey()));
}

void ZRKLookAndFeel::drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                               juce::ResizableWindow&)
{
    g.setColour(juce::Colours::white);
    // The background fill covers the whole window, so this line has to be painted after it.
    g.drawRect(0, 0, w, h, 1);
}

// The kind of button asked for is ignored: the result is the "x" button whichever it is.
juce::Button* ZRKLookAndFeel::createDocumentWindowButton(int)
{
    auto button = std::make_unique<juce::TextButton>("x", "Close");
    button->setSize(21, 20);
    // JUCE's window owns the buttons its look-and-feel makes.
    return button.release();
}

void ZRKLookAndFeel::positionDocumentWindowButtons(juce::DocumentWindow&, int, int, int titleBarW, int, juce::Button*,
                                                   juce::Button*, juce::Button* closeButton, bool)
{
    // The button is 21 px wide, so the offset of 29 leaves 8 px to its right: a title bar of 300
    // px puts it at 271 to 292. The null check covers windows without a close button.
    if (closeButton != nullptr)
        closeButton->setTopLeftPosition(titleBarW - 29, 3);
}

// --- Property panels ---

void ZRKLookAndFeel::drawPropertyPanelSectionHeader(juce::Graphics& g, const juce::String& name, bool isOpen,
                                                    int width, int height)
{
    const float right = float(width - 2);
    g.setColour(juce::Colour(0xFF030303u));
    g.drawHorizontalLine(0, 1.0f, right);
    g.drawHorizontalLine(1, 1.0f, right);
    g.setColour(juce::Colour(0xFF3E3E3Eu));
    g.fillRect(1, 2, width - 2, height);
    g.setColour(juce::Colour(0xFF2F2F2Fu));
    // Drawn after the fill, which would otherwise cover it.
    g.drawHorizontalLine(height - 1, 1.0f, right);
    drawTreeviewPlusMinusBox(g, juce::Rectangle<float>(5.0f, 5.0f, 14.0f, 14.0f), TableColour(KeltoGrey()), isOpen,
                             false);
    g.setColour(juce::Colours::white);
    g.setFont(m_smallFont);
    // The text starts clear of the open/close box, which ends at 19, and stops 4 px before the
    // right edge; a longer name ends in an ellipsis.
    g.drawText(name, 26, 0, width - 30, height, juce::Justification::centredLeft, true);
}

void ZRKLookAndFeel::drawPropertyComponentBackground(juce::Graphics& g, int width, int height,
                                                     juce::PropertyComponent&)
{
    g.fillAll(juce::Colour(0xFF3E3E3Eu));
    g.setColour(juce::Colour(0xFF2F2F2Fu));
    g.drawHorizontalLine(0, 0.0f, float(width));
    g.drawHorizontalLine(height - 1, 0.0f, float(width));
}

void ZRKLookAndFeel::drawPropertyComponentLabel(juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    g.setColour(TableColour(KeltoGrey()).withMultipliedAlpha(component.isEnabled() ? 1.0f : 0.6f));
    g.setFont(m_smallFont);
    // The label's place follows from the content's, so the two can't overlap. With the content at
    // x = 325, the name is 310 px wide from 3 on, which leaves a gap of 12 px.
    const juce::Rectangle<int> content = getPropertyComponentContentPosition(component);
    g.drawText(component.getName(), 3, content.getY(), content.getX() - 15, content.getHeight(),
               juce::Justification::centredLeft, true);
}

// The content has a fixed left edge and height and takes the remaining width less 2 px: a
// component of 500 px gives 173. The component must be wider than 327 px for the content to have
// any width.
juce::Rectangle<int> ZRKLookAndFeel::getPropertyComponentContentPosition(juce::PropertyComponent& component)
{
    return { 325, 3, component.getWidth() - 327, 20 };
}

// --- The process's instances ---

void CreateZRKLookAndFeel()
{
    // A second call changes nothing, so pointers already handed out stay valid.
    if (EditorInstance() == nullptr)
        EditorInstance() = std::make_unique<ZRKLookAndFeel>();
}

// This may run before or after CreateZRKLookAndFeel, since the dialog look asks for the editor's
// only when it draws or measures.
void CreateZRKDialogLookAndFeel()
{
    if (DialogInstance() == nullptr)
        DialogInstance() = std::make_unique<ZRKDialogLookAndFeel>();
}

// Null before creation and after deletion. The pointer is only lent: ownership stays with
// EditorInstance().
ZRKLookAndFeel* GetZRKLookAndFeel()
{
    return EditorInstance().get();
}

ZRKDialogLookAndFeel* GetZRKDialogLookAndFeel()
{
    return DialogInstance().get();
}

// Components must have let go of this look before it is destroyed; JUCE asserts in debug builds
// when a look is deleted while in use. Calling this with no instance does nothing.
void DeleteZRKDialogLookAndFeel()
{
    DialogInstance().reset();
}

// A dialog look that is still alive goes on working, because its Shared() then finds null here and
// falls back to itself.
void DeleteZRKLookAndFeel()
{
    EditorInstance().reset();
}

} // namespace Morvane::Kelto
