/*
 * Gives JUCE's standard widgets the application's look, with colours and a few measurements that a
 * skin can change. The constructor fills in defaults, then InitFromXML writes skin values to the
 * shared AColour table and to m_constants, and runs InitColours again to copy the table into
 * JUCE's colour ids. The drawing methods read those ids, GetConstant or the table at paint time,
 * and several hand the cases they do not restyle to LookAndFeel_V3. A colour changed in the table
 * later reaches direct readers at their next paint, but the copied ids only after another
 * InitColours.
 */
#include "ui/skin/LookAndFeel.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Morvane::JuceMorvaneLib {

namespace {

using DeclarativeUI::AttributeValue;
using DeclarativeUI::XmlAttribute;
using DeclarativeUI::XmlNode;

constexpr const char* kInitSource = "Morvane::JuceMorvaneLib::ALookAndFeel::InitFromXML";
// Used both to measure the alert box title and to draw the window title, so a change here resizes
// the alert's tab too.
constexpr float kTitleFontHeight = 15.0f;

// A constant from a skin, held where JUCE's renderer can take it: not a number gives 0.
float HeldConstant(float value)
{
    // Tested before the clamp because each comparison with NaN is false, so std::clamp would hand
    // NaN straight back.
    if (std::isnan(value))
        return 0.0f;
    // The limit applies in both directions, and an infinite value ends at one of the two bounds.
    constexpr float limit = float(DeclarativeUI::kMaxSkinPixels);
    return std::clamp(value, -limit, limit);
}

juce::Colour TableColour(const char* name)
{
    return AColour::GetInstance()->GetColour(name);
}

} // namespace

ALookAndFeel::ALookAndFeel()
{
    // Asks JUCE to show its ready-made message boxes as system dialogs. AlertWindow objects
    // created as components are still painted by drawAlertBox.
    setUsingNativeAlertWindows(true);
    InitColours();
    // These keys are the full set a skin may change: InitFromXML rejects a constant whose name is
    // not already in the map. A new constant therefore needs its default here before a skin can
    // use it.
    m_constants = {
        { kComboRoundedCorner, 5.0f },    { kComboTwoTriangles, 0.0f },   { kComboTextPadding, 2.0f },
        { kScrollbarRoundedCorner, 0.0f }, { kScrollbarThumbIndent, 2.0f },
    };
}

ALookAndFeel::~ALookAndFeel() = default;

// Applies the child elements in document order and throws on the first bad one. Elements before it
// have already taken effect by then, while InitColours has not run. A null node skips the loop, so
// the call just refreshes the colours and returns true.
bool ALookAndFeel::InitFromXML(const XmlNode* node)
{
    for (const XmlNode* child = node != nullptr ? node->first_node() : nullptr; child != nullptr;
         child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const XmlAttribute* name = child->first_attribute("name");
        const XmlAttribute* value = child->first_attribute("value");
        // Built from pointer and length because rapidxml does not terminate names with a zero
        // under every parse mode. The string_view also makes the comparisons below compare text,
        // not addresses.
        const std::string_view element(child->name(), child->name_size());
        if (element == "user_togglebutton")
        {
            // The element's presence is enough, its attributes are not read. Nothing in this
            // method turns the default toggle button back on.
            m_useDefaultToggleButton = false;
        }
        else if (element == "colour")
        {
            ThrowAttributeRequired(name, kInitSource, __LINE__, "name");
            ThrowAttributeRequired(value, kInitSource, __LINE__, "value");
            // This writes to the shared table, so the new colour is seen by other users of AColour
            // and not just by this object.
            AColour::GetInstance()->SetColour(AttributeValue(name), AColour::ParseColour(value));
        }
        else if (element == "constants")
        {
            ThrowAttributeRequired(name, kInitSource, __LINE__, "name");
            ThrowAttributeRequired(value, kInitSource, __LINE__, "value");
            const std::string constant = AttributeValue(name);
            // A lookup with find, since operator[] would quietly add a misspelt name as a new
            // constant that no drawing method reads.
            const auto found = m_constants.find(constant);
            if (found == m_constants.end())
                throw CException("Attribute " + constant + " not initialized on lookandfeel CTOR", kInitSource, __LINE__);
            found->second = HeldConstant(DeclarativeUI::AttributeAsFloat(value));
        }
        else if (element == "skin")
        {
            ThrowAttributeRequired(name, kInitSource, __LINE__, "name");
            AColour::GetInstance()->LoadSkin(*child);
        }
        else
        {
            throw CException("[XML] Invalid Node in LookAndFeel: " + std::string(element), kInitSource, __LINE__);
        }
    }
    // setColour stores a value, not a link to the table. Without this second run, menus and combo
    // boxes would keep the colours copied by the constructor.
    InitColours();
    return true;
}

// Only the popup menu and combo box entries come from the table; the others are fixed here, so a
// skin cannot change them through a colour element. Running it again is harmless, as setColour
// replaces the earlier value for an id. Literals are in alpha, red, green, blue order.
void ALookAndFeel::InitColours()
{
    using juce::Colour;
    const Colour white(0xFFFFFFFFu);
    const Colour black(0xFF000000u);
    const Colour lightGrey(0xFFD3D3D3u);
    const Colour transparentBlack(0x00000000u);
    const Colour blueText(0xFF99B9E7u);
    const Colour comboText = TableColour("combobox-text");

    setColour(juce::PopupMenu::backgroundColourId, TableColour("popupmenu-bg"));
    setColour(juce::PopupMenu::headerTextColourId, TableColour("popupmenu-text"));
    setColour(juce::PopupMenu::textColourId, TableColour("popupmenu-text"));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Colour(0xFFEEEEEEu));
    setColour(juce::PopupMenu::highlightedTextColourId, blueText);
    setColour(juce::TextButton::buttonColourId, Colour(0xFF111111u));
    setColour(juce::TextButton::textColourOffId, white);
    setColour(juce::TextButton::textColourOnId, blueText);
    setColour(juce::ComboBox::outlineColourId, transparentBlack);
    setColour(juce::ComboBox::backgroundColourId, TableColour("combobox-bg"));
    // Text, button and arrow share one table colour, so a skin that sets combobox-text recolours
    // all three.
    setColour(juce::ComboBox::textColourId, comboText);
    setColour(juce::ComboBox::buttonColourId, comboText);
    setColour(juce::ComboBox::arrowColourId, comboText);
    setColour(juce::Label::textColourId, lightGrey);
    setColour(juce::TextEditor::backgroundColourId, black);
    setColour(juce::TextEditor::outlineColourId, Colour(0xFF808080u));
    setColour(juce::TextEditor::focusedOutlineColourId, lightGrey);
    setColour(juce::TextEditor::shadowColourId, Colour(0xFF555555u));
    setColour(juce::TextEditor::highlightColourId, white);
    setColour(juce::TextEditor::highlightedTextColourId, black);
    setColour(juce::TextEditor::textColourId, white);
    setColour(juce::CaretComponent::caretColourId, white);
    setColour(juce::TooltipWindow::backgroundColourId, Colour(0xFF103D6Au));
    setColour(juce::TooltipWindow::textColourId, lightGrey);
    setColour(juce::TooltipWindow::outlineColourId, Colour(0xFF9AE6FFu));
    setColour(juce::ScrollBar::backgroundColourId, Colour(0xFF0A0A0Au));
    setColour(juce::ScrollBar::thumbColourId, Colour(0xFF5A5A5Au));
    setColour(juce::ScrollBar::trackColourId, black);
    setColour(juce::Slider::textBoxOutlineColourId, transparentBlack);
}

// Traces, clockwise, a box with a raised tab at its top left. With a tab of 80 the top edge runs
// from x 10 to 90, then curves down to y 18 at x 110, where the lower top edge begins. The edges
// keep their direction only if w is at least tab + 40 and h at least 38, since the corner curves
// take up the rest.
juce::Path ALookAndFeel::TabbedOutline(float tab, float w, float h)
{
    juce::Path outline;
    outline.startNewSubPath(10.0f, 0.0f);
    outline.lineTo(tab + 10.0f, 0.0f);
    outline.cubicTo(tab + 20.0f, 0.0f, tab + 20.0f, 18.0f, tab + 30.0f, 18.0f);
    outline.lineTo(w - 10.0f, 18.0f);
    outline.cubicTo(w - 5.0f, 18.0f, w, 23.0f, w, 28.0f);
    outline.lineTo(w, h - 10.0f);
    outline.cubicTo(w, h - 5.0f, w, h, w - 10.0f, h);
    outline.lineTo(10.0f, h);
    outline.cubicTo(5.0f, h, 0.0f, h - 5.0f, 0.0f, h - 10.0f);
    outline.lineTo(0.0f, 10.0f);
    outline.cubicTo(0.0f, 5.0f, 5.0f, 0.0f, 10.0f, 0.0f);
    outline.closeSubPath();
    return outline;
}

// A name that is not in the map gives 0 and is not added, which keeps the method const and lets
// drawing go on.
float ALookAndFeel::GetConstant(const std::string& name) const
{
    const auto found = m_constants.find(name);
    return found == m_constants.end() ? 0.0f : found->second;
}

// --- Scroll bars ---

void ALookAndFeel::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                       int buttonDirection, bool, bool, bool isButtonDown)
{
    const float w = float(width);
    const float h = float(height);
    juce::Path arrow;
    // The values 0 to 3 point up, right, down and left. The corners are fractions of the button's
    // size, so the arrow scales with it: in a 20 by 20 button the up arrow has its tip at (10, 4)
    // and its base at y 14. Any other value leaves the path empty and paints nothing.
    switch (buttonDirection)
    {
    case 0:
        arrow.addTriangle(w * 0.5f, h * 0.2f, w * 0.1f, h * 0.7f, w * 0.9f, h * 0.7f);
        break;
    case 1:
        arrow.addTriangle(w * 0.8f, h * 0.5f, w * 0.3f, h * 0.1f, w * 0.3f, h * 0.9f);
        break;
    case 2:
        arrow.addTriangle(w * 0.5f, h * 0.8f, w * 0.1f, h * 0.3f, w * 0.9f, h * 0.3f);
        break;
    case 3:
        arrow.addTriangle(w * 0.2f, h * 0.5f, w * 0.7f, h * 0.1f, w * 0.7f, h * 0.9f);
        break;
    default:
        break;
    }
    const juce::Colour thumb = bar.findColour(juce::ScrollBar::thumbColourId);
    g.setColour(isButtonDown ? thumb.contrasting(0.2f) : thumb);
    g.fillPath(arrow);
    // A thin, half-transparent black edge goes on after the fill, so it darkens whichever thumb
    // colour was used.
    g.setColour(juce::Colour(0x80000000u));
    g.strokePath(arrow, juce::PathStrokeType(0.5f));
}

void ALookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    const juce::Graphics::ScopedSaveState saved(g);
    const float corner = GetConstant(kScrollbarRoundedCorner);
    const float indent = GetConstant(kScrollbarThumbIndent);
    g.setColour(bar.findColour(juce::ScrollBar::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), corner);
    // With no thumb to show, the painting ends at the background. This also keeps a zero size from
    // turning into a negative one when the indent is taken off.
    if (thumbSize <= 0)
        return;
    // The indent is taken off on all four sides, hence twice from each length. A vertical bar 12
    // wide at x 0, with a thumb of 30 starting at 40 and an indent of 2, gets a thumb at (2, 42)
    // measuring 8 by 26.
    const juce::Rectangle<float> thumb =
        isScrollbarVertical ? juce::Rectangle<float>(float(x) + indent, float(thumbStartPosition) + indent,
                                                     float(width) - 2.0f * indent, float(thumbSize) - 2.0f * indent)
                            : juce::Rectangle<float>(float(thumbStartPosition) + indent, float(y) + indent,
                                                     float(thumbSize) - 2.0f * indent, float(height) - 2.0f * indent);
    g.setColour(bar.findColour(juce::ScrollBar::thumbColourId));
    g.fillRoundedRectangle(thumb, corner);
}

int ALookAndFeel::getMinimumScrollbarThumbSize(juce::ScrollBar& bar)
{
    // Twice the bar's width, but no more than its height, so the thumb fits a short bar: 12 by 200
    // gives 24, and 12 by 18 gives 18. A horizontal bar of 200 by 12 gives 12.
    return std::min(bar.getHeight(), 2 * bar.getWidth());
}

int ALookAndFeel::getDefaultScrollbarWidth()
{
    return 12;
}

// --- Buttons ---

void ALookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool isMouseOverButton, bool)
{
    const float w = float(button.getWidth());
    const float h = float(button.getHeight());
    // The mouse changes the direction of the shading: at rest the button is lighter at the top,
    // under the mouse it is lighter at the bottom. The background colour passed in is ignored, so
    // a button's own colour id does not alter this.
    const juce::Colour top(isMouseOverButton ? 0xFF252525u : 0xFF323232u);
    const juce::Colour bottom(isMouseOverButton ? 0xFF373F46u : 0xFF252525u);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, 1.0f, bottom, 0.0f, h - 2.0f, false));
    g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 2.0f);
    g.setColour(juce::Colours::black);
    g.drawRoundedRectangle(0.0f, 0.0f, w, h, 1.0f, 1.0f);
}

void ALookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool isButtonDown)
{
    // Disabled wins over pressed. For an enabled button the On colour follows the mouse press, not
    // the toggle state.
    if (!button.isEnabled())
        g.setColour(juce::Colour(0xFF808080u));
    else
        g.setColour(button.findColour(isButtonDown ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.setFont(getTextButtonFont(button, button.getHeight()));
    // A margin of 4 on each side keeps the text off the border, so a 100 by 24 button leaves 92 by
    // 16 for its single line.
    g.drawFittedText(button.getButtonText(), 4, 4, button.getWidth() - 8, button.getHeight() - 8,
                     juce::Justification::centred, 1, 0.0f);
}

void ALookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                    bool isButtonDown)
{
    if (m_useDefaultToggleButton)
    {
        LookAndFeel_V3::drawToggleButton(g, button, isMouseOverButton, isButtonDown);
        return;
    }
    // The tick box is a square as high as the button, up to 20. The text starts 8 beyond it: a
    // height of 16 puts it at x 24, a height of 30 at x 28.
    const float tick = std::min(float(button.getHeight()), 20.0f);
    drawTickBox(g, button, 0.0f, 0.0f, tick, tick, button.getToggleState(), button.isEnabled(), isMouseOverButton,
                isButtonDown);
    g.setColour(juce::Colours::white.withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    const int textX = int(tick) + 8;
    g.drawFittedText(button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                     juce::Justification::centredLeft, 1, 0.0f);
}

void ALookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                               bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown)
{
    // The flag is tested here as well as in drawToggleButton, because the JUCE version of that
    // method calls back into this virtual one and must get the matching default box.
    if (m_useDefaultToggleButton)
    {
        LookAndFeel_V3::drawTickBox(g, component, x, y, w, h, ticked, isEnabled, isMouseOverButton, isButtonDown);
        return;
    }
    g.setColour(juce::Colour(0xFF2A2A2Au));
    g.fillRoundedRectangle(x, y, w, h, 5.0f);
    if (!ticked)
        return;
    const juce::Path tick = getTickShape(1.0f);
    g.setColour(TableColour("kelto-blue"));
    // The tick keeps its proportions inside a 13 by 11 area placed around the middle of the box.
    // For a 20 by 20 box at the origin that area runs from (3, 5) to (16, 16).
    g.fillPath(tick, tick.getTransformToScaleToFit(x + w / 2.0f - 7.0f, y + h / 2.0f - 5.0f, 13.0f, 11.0f, true));
}

// --- Text editors, trees, bubbles, alert boxes ---

void ALookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    const juce::Colour shadow = editor.findColour(juce::TextEditor::shadowColourId);
    // Passing true also counts focus held by a child of the editor. A read-only editor takes the
    // plain outline even when focused, so the highlight marks a field that accepts typing.
    if (editor.hasKeyboardFocus(true) && !editor.isReadOnly())
    {
        g.setColour(editor.findColour(juce::TextEditor::focusedOutlineColourId));
        g.drawRect(0, 0, width, height, 1);
        g.setOpacity(1.0f);
        const juce::Colour faded = shadow.withMultipliedAlpha(0.75f);
        // The bevel is 3 thick but starts from a height 2 larger than the editor's, so two of its
        // three bottom rows fall outside the component. The shadow therefore shows mainly at the
        // top and sides.
        drawBevel(g, 0, 0, width, height + 2, 3, faded, faded, true, true);
    }
    else
    {
        g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
        g.drawRect(0, 0, width, height, 1);
        g.setOpacity(1.0f);
        drawBevel(g, 0, 0, width, height + 2, 3, shadow, shadow, true, true);
    }
}

void ALookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                            juce::Colour backgroundColour, bool isOpen, bool)
{
    const int x = int(area.getX());
    const int y = int(area.getY());
    const int w = int(area.getWidth());
    const int h = int(area.getHeight());
    g.setColour(backgroundColour);
    g.drawRoundedRectangle(area.getX(), float(y + (h - w) / 2), float(w), float(h), 5.0f, 1.0f);
    // This bar alone is the minus of an open item; a closed one gets the upright as well, making a
    // plus. In a 16 by 16 area at the origin they are 8 by 2 at (4, 7) and 2 by 8 at (7, 4).
    g.fillRect(x + w / 2 - 4, y + h / 2 - 1, 8, 2);
    if (!isOpen)
        g.fillRect(x + w / 2 - 1, y + h / 2 - 4, 2, 8);
}

void ALookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                              const juce::Rectangle<float>& body)
{
    juce::Path bubble;
    // The arrow's base shrinks with small bubbles so that it does not take over a side: a 100 by
    // 40 body gives the smallest of 15, 30 and 12, which is 12.
    bubble.addBubble(body.reduced(2.0f), body, tip, 5.0f,
                     std::min({ 15.0f, body.getWidth() * 0.3f, body.getHeight() * 0.3f }));
    g.setColour(juce::Colours::white);
    g.fillPath(bubble);
    g.setColour(juce::Colours::lightgrey.darker(0.4f));
    g.strokePath(bubble, juce::PathStrokeType(1.33f));
}

void ALookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    const juce::Graphics::ScopedSaveState saved(g);
    // The outline leaves the area beside the tab and the outer corners unpainted. An opaque
    // component promises JUCE to fill all its pixels, so the flag has to be off for what lies
    // behind to show.
    alert.setOpaque(false);
    const float w = float(alert.getWidth());
    const float h = float(alert.getHeight());
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF1D364Bu), 0.0f, 0.0f, juce::Colour(0xFF182633u), 0.0f, h,
                                           false));

    // The tab as wide as the title.
    const float tab = float(4 * getAlertWindowFont().withHeight(kTitleFontHeight).getStringWidth(alert.getName()) / 3);
    // The tab length is four thirds of the title's width at the title font height, so a title 90
    // wide gives 120, leaving room for the curve after the text.
    const juce::Path outline = TabbedOutline(tab, w, h);

    // The fill must come before setColour, which replaces the gradient set above as the current
    // paint.
    g.fillPath(outline);
    g.setColour(juce::Colours::white);
    g.strokePath(outline, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    textLayout.draw(g, textArea.toFloat());
}

// --- Menus ---

void ALookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(juce::Colour(0xFF0F1215u));
    g.drawRect(0, 0, width, height, 1);
}

juce::Font ALookAndFeel::getPopupMenuFont()
{
    return juce::Font(14.0f);
}

void ALookAndFeel::drawMenuBarBackground(juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll(juce::Colour(0xFF1C1C1Cu));
}

// --- Combo boxes ---

void ALookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int buttonY, int, int buttonH,
                                juce::ComboBox& box)
{
    const float padding = GetConstant(kComboTextPadding);
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    // The padding insets the background on each side, so it is taken off twice from the width and
    // height.
    g.fillRoundedRectangle(padding, padding, float(width) - 2.0f * padding, float(height) - 2.0f * padding,
                           GetConstant(kComboRoundedCorner));
    if (!box.isEnabled())
        return;
    // The arrows sit in a square of the button's height at the box's left edge.
    const float side = float(buttonH);
    const float top = float(buttonY);
    juce::Path arrows;
    // The constant works as a switch: any value but 0 adds an upward triangle above the downward
    // one. With a side of 20 and top 0, the up arrow has its tip at (10, 5) and base at y 9, the
    // down arrow its base at y 11 and tip at (10, 15).
    if (GetConstant(kComboTwoTriangles) != 0.0f)
        arrows.addTriangle(side * 0.5f, top + side * 0.25f, side * 0.7f, top + side * 0.45f, side * 0.3f,
                           top + side * 0.45f);
    arrows.addTriangle(side * 0.5f, top + side * 0.75f, side * 0.7f, top + side * 0.55f, side * 0.3f,
                       top + side * 0.55f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrows);
}

juce::Font ALookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // 85 percent of the height, capped at 17: a box 18 high gets 15.3, and from 20 upwards the
    // size stays at 17.
    return juce::Font(std::min(17.0f, float(box.getHeight()) * 0.85f));
}

void ALookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label starts at x 15 to leave the left edge to the arrows from drawComboBox, which reach
    // x 14 when the button is 20 high. A taller button would need a larger offset here.
    label.setBounds(15, 1, box.getWidth() - 15, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

// --- Sliders ---

void ALookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    // Only the bar style is restyled; the others, vertical bars included, go to JUCE's version.
    if (style != juce::Slider::LinearBar)
    {
        LookAndFeel_V3::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    // The bar is filled from its left edge to the slider position, with the fraction cut off: x 2
    // and a position of 45.6 give a width of 43.
    g.fillRect(x, y, int(sliderPos - float(x)), height);
}

// --- Windows ---

void ALookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                              int titleSpaceX, int titleSpaceW, const juce::Image* icon, bool)
{
    const bool active = window.isActiveWindow();
    g.setColour(TableColour("window-title-bg"));
    g.fillRect(0, 0, width, height);
    const juce::Font font = getAlertWindowFont().withHeight(kTitleFontHeight);
    g.setFont(font);
    g.setColour(juce::Colours::black);
    g.drawHorizontalLine(height - 1, 0.0f, float(width));

    int textX = titleSpaceX;
    int textW = titleSpaceW;
    // The validity test also guards the division below, since a valid image has a height above
    // zero.
    if (icon != nullptr && icon->isValid())
    {
        const int iconH = int(font.getHeight());
        // The icon is scaled to the font height with its proportions kept, plus 4 of spacing: a 64
        // by 32 icon at height 15 gives 64 * 15 / 32 + 4 = 34.
        const int iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, titleSpaceX, (height - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred,
                          false);
        // The text moves right past the icon and narrows by the same amount, so its right end
        // stays put. With a space of 200 at x 8 and an icon of 34, the text starts at 50 and is
        // 158 wide, still ending at 208.
        textX = 2 * titleSpaceX + iconW;
        textW = titleSpaceW - iconW - titleSpaceX;
    }
    // Setting the colour also replaces the opacity chosen for the icon, which would otherwise
    // carry over to the title.
    g.setColour(TableColour(active ? "window-title-text" : "window-title-text-inactive"));
    g.drawText(window.getName(), textX, (height - int(kTitleFontHeight)) / 2, textW, int(kTitleFontHeight),
               juce::Justification::centred, true);
}

juce::Button* ALookAndFeel::createDocumentWindowButton(int buttonType)
{
    // Only the close button has its own images; the other types keep the JUCE version.
    if (buttonType != juce::DocumentWindow::closeButton)
        return LookAndFeel_V3::createDocumentWindowButton(buttonType);
    MorvaneImageManager& images = *MorvaneImageManager::GetInstance();
    // Held by a unique_ptr during the setup, so the button is freed if fetching an image throws
    // before it is handed over.
    auto button = std::make_unique<juce::ImageButton>("Close");
    const juce::Colour none = juce::Colours::transparentBlack;
    // The transparent overlay colours leave the three images untinted. The final 0 is the alpha
    // threshold for hits, which makes the whole rectangle clickable and not just the drawn cross.
    button->setImages(true, true, true, images.GetImage(MorvaneImageManager::kCrossButtonInactive), 1.0f, none,
                      images.GetImage(MorvaneImageManager::kCrossButtonHover), 1.0f, none,
                      images.GetImage(MorvaneImageManager::kCrossButtonPressed), 1.0f, none, 0.0f);
    // JUCE's window owns the buttons its look-and-feel makes.
    return button.release();
}

// --- Tooltips ---

void ALookAndFeel::drawTooltip(juce::Graphics&, const juce::String&, int, int)
{
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "A reactiver si c'est necessaire");
}

} // namespace Morvane::JuceMorvaneLib
