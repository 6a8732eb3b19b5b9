/*
 * Reads the look of a rectangle, its text or a line from skin XML and paints it with JUCE.
 * Positions are kept as fractions of the owner's size, so a new owner size needs no second parse.
 * SetParentBounds must give a non-zero size before the attributes are read, since pixels are
 * divided by it. Parsing only stores values; the glyphs, rounded paths and line shapes are built
 * when first needed and reused while m_prepared holds. Code that changes something those shapes
 * depend on must therefore invalidate them.
 */
#include "ui/skin/Drawable.h"

#include "ui/skin/Colour.h"
#include "ui/skin/Font.h"
#include "ui/skin/NodeExpansion.h"

#include "base/core/Exception.h"
#include "base/files/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

namespace {

using DeclarativeUI::AttributeAsFloat;
using DeclarativeUI::AttributeAsInt;
using DeclarativeUI::AttributeValue;
using DeclarativeUI::GetAttribute;
using DeclarativeUI::GetBoolAttribute;
using DeclarativeUI::TruncateToPixels;
using DeclarativeUI::UIBuildContext;
using DeclarativeUI::XmlAttribute;
using DeclarativeUI::XmlNode;

constexpr const char* kCheckParentSource = "Morvane::JuceMorvaneLib::IDrawable::CheckParentBounds";
constexpr const char* kRelBoundsSource = "Morvane::JuceMorvaneLib::ADrawable::SetRelBounds";
constexpr const char* kLineSource = "Morvane::JuceMorvaneLib::DrawableLine::GetDrawableLineAttribute";
constexpr const char* kRelPointsSource = "Morvane::JuceMorvaneLib::DrawableLine::SetRelPoints";
constexpr const char* kParentBoundsUndefined = "Parent Bounds should be defined before parsing the line";
constexpr float kDegreesToRadians = 0.017453292f;
// One line never shows more: JUCE lays out the whole text before it cuts the line.
constexpr std::size_t kMaxShownTextBytes = 4096;

// A thickness in pixels from a skin: not a number keeps the fallback; held within
// [0, kMaxSkinPixels], as a negative or endless stroke draws nothing sensible.
float Thickness(float value, float fallback)
{
    // This test has to come before the clamp: both comparisons in std::clamp are false for a NaN,
    // so it would be handed straight back.
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, 0.0f, float(DeclarativeUI::kMaxSkinPixels));
}

// A coordinate in the owner's pixels, worked out from a fraction and the owner's size, held
// where the renderer can take it.
float Pixels(float value)
{
    constexpr float limit = float(DeclarativeUI::kMaxSkinPixels);
    return std::isnan(value) ? 0.0f : std::clamp(value, -limit, limit);
}

const XmlNode* StyleOf(const XmlNode* node, const UIBuildContext& context)
{
    return DeclarativeUI::GetPredefinedStyle(node->first_attribute("predefined-style"), context.predefinedStyles);
}

// Built from pointer and length, so the name need not end in a null character.
std::string ElementName(const XmlNode* node)
{
    return std::string(node->name(), node->name_size());
}

} // namespace

// Valid UTF-8 is taken as it is; otherwise each byte of the whole text is read as one Latin-1
// character. A lone byte 0xE9 is not valid UTF-8 and becomes U+00E9.
juce::String SkinTextToJuce(std::string_view text)
{
    if (IsValidUtf8(text))
        return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    juce::String latin1;
    // A Latin-1 character above 0x7F takes two bytes in UTF-8, so twice the input size is the most
    // the result can need.
    latin1.preallocateBytes(text.size() * 2);
    // The cast to unsigned char matters where char is signed: 0xE9 would otherwise widen to a
    // negative number instead of 233.
    for (const char c : text)
        latin1 += static_cast<juce::juce_wchar>(static_cast<unsigned char>(c));
    return latin1;
}

void IDrawable::SetParentBounds(int width, int height)
{
    m_parentBounds = { 0, 0, width, height };
}

void IDrawable::ReloadSkin(const std::string&)
{
}

// Guards the divisions that turn pixels into fractions. Only a size of exactly zero is refused,
// with a message naming the drawable and the dimension at fault.
void IDrawable::CheckParentBounds() const
{
    if (m_parentBounds.getWidth() == 0)
        throw CException("Parent Component WIDTH of drawable " + m_name + " is null", kCheckParentSource, __LINE__);
    if (m_parentBounds.getHeight() == 0)
        throw CException("Parent Component HEIGHT of drawable " + m_name + " is null", kCheckParentSource, __LINE__);
}

ADrawable::ADrawable(const std::string& name)
    : IDrawable(name), m_textColour(AColour::GetInstance()->GetColour("sc-default-text"))
{
}

// The comparison needs the old size, so it runs before the base class stores the new one. The
// fractions stay untouched: an x of 0.25 moves from pixel 50 to pixel 100 when the width grows
// from 200 to 400.
void ADrawable::SetParentBounds(int width, int height)
{
    if (width != m_parentBounds.getWidth() || height != m_parentBounds.getHeight())
        Invalidate();
    IDrawable::SetParentBounds(width, height);
}

// Only a colour named through text-color-style follows the skin; one given by text-color stays.
// Nothing is invalidated, because DrawText applies the colour at each paint and the laid-out
// glyphs do not hold it.
void ADrawable::ReloadSkin(const std::string& skin)
{
    if (!m_textColourStyle.empty())
        m_textColour = AColour::GetInstance()->GetSkinColour(skin, m_textColourStyle);
}

void ADrawable::SetText(const std::string& text)
{
    m_text = text;
    Invalidate();
}

void ADrawable::SetFont(const juce::Font& font)
{
    m_font = font;
    Invalidate();
}

void ADrawable::SetJustification(int flags)
{
    m_justification = flags;
    Invalidate();
}

// Both offsets are fractions of the owner's size, not pixels: Prepare adds them to the relative
// position before scaling.
void ADrawable::SetTextOffset(float x, float y)
{
    m_textX = x;
    m_textY = y;
    Invalidate();
}

// The cut flag is only worked out while laying out the text, so the layout may have to run here,
// before any paint.
bool ADrawable::IsTextCut()
{
    if (!m_prepared)
        Prepare();
    return m_textCut;
}

void ADrawable::SetTextDisplayed(bool displayed)
{
    m_textDisplay = displayed;
    Invalidate();
}

juce::Rectangle<float> ADrawable::GetArea() const
{
    const auto w = float(m_parentBounds.getWidth());
    const auto h = float(m_parentBounds.getHeight());
    return { Pixels(m_relativeBounds.getX() * w), Pixels(m_relativeBounds.getY() * h),
             Pixels(m_relativeBounds.getWidth() * w), Pixels(m_relativeBounds.getHeight() * h) };
}

// Turns pixels into fractions of the owner. In an owner of 200 by 100, x 50 and width 100 become
// 0.25 and 0.5, which GetArea later multiplies by the size then current.
void ADrawable::SetRelBounds(int x, int y, int width, int height)
{
    if (m_parentBounds.getWidth() == 0 || m_parentBounds.getHeight() == 0)
        throw CException(kParentBoundsUndefined, kRelBoundsSource, __LINE__);
    const float w = 1.0f / float(m_parentBounds.getWidth());
    const float h = 1.0f / float(m_parentBounds.getHeight());
    m_relativeBounds = { float(x) * w, float(y) * h, float(width) * w, float(height) * h };
    Invalidate();
}

// Applies a node together with its predefined style. Most fields keep their value when the
// attribute is absent, but the bounds are always set again. The order of the reads matters, as
// several later attributes overwrite what earlier ones set.
void ADrawable::GetDrawableAttribute(const XmlNode* node, const UIBuildContext& context)
{
    CheckParentBounds();
    const XmlNode* style = StyleOf(node, context);
    const std::string element = ElementName(node);
    Invalidate();

    const auto expression = [&](const XmlAttribute* attribute) { return EvaluateExpression(AttributeValue(attribute), context); };
    const auto pixels = [&](const char* name, int fallback) {
        const XmlAttribute* attribute = GetAttribute(name, node, style);
        return attribute == nullptr ? fallback : TruncateToPixels(expression(attribute));
    };
    // Without these attributes the drawable starts at the owner's corner and takes its full size.
    // The fallback for w does not depend on x.
    const int x = pixels("x", 0);
    const int y = pixels("y", 0);
    const int w = pixels("w", m_parentBounds.getWidth());
    const int h = pixels("h", m_parentBounds.getHeight());
    SetRelBounds(x, y, w, h);

    if (const XmlAttribute* colour = GetAttribute("bg-color", node, style))
        m_backgroundColour = AColour::ParseColour(colour);
    if (const XmlAttribute* text = GetAttribute("text", node, style))
    {
        m_text = DeclarativeUI::SubstituteSkinConstants(AttributeValue(text), context.stringConstants,
                                                         "Attribute (text) of drawable " + m_name);
        // New text is centred by default. The read of text-justify has to stay below this line, or
        // its value would be overwritten.
        m_justification = juce::Justification::centred;
    }
    // Any value, "0" too, switches it on.
    if (GetAttribute("uppercase", node, style) != nullptr)
        m_uppercase = 1;
    if (const XmlAttribute* justify = GetAttribute("text-justify", node, style))
        m_justification = AttributeAsInt(justify);

    const float parentWidth = float(m_parentBounds.getWidth());
    const float parentHeight = float(m_parentBounds.getHeight());
    // Leaves the field as it was when the attribute is absent. A text-x of 10 in an owner 200 wide
    // is stored as 0.05.
    const auto fraction = [&](const char* name, float parent, float& out) {
        if (const XmlAttribute* attribute = GetAttribute(name, node, style))
            out = float(TruncateToPixels(expression(attribute))) / parent;
    };
    fraction("text-x", parentWidth, m_textX);
    fraction("text-y", parentHeight, m_textY);
    fraction("text-w", parentWidth, m_textW);
    fraction("text-h", parentHeight, m_textH);

    // This replaces the whole font, so it must come before the size and the bold, italic and
    // underline flags, which alter the font in place.
    if (const XmlAttribute* font = GetAttribute("font", node, style))
        m_font = AFont::GetInstance()->GetFont(AttributeValue(font));
    if (const XmlAttribute* size = GetAttribute("fontsize", node, style))
    {
        const float height = AttributeAsFloat(size);
        if (std::isfinite(height))
            m_font.setHeight(height);
    }
    if (const XmlAttribute* bold = GetAttribute("bold", node, style))
        m_font.setBold(GetBoolAttribute(bold, element));
    if (const XmlAttribute* italic = GetAttribute("italic", node, style))
        m_font.setItalic(GetBoolAttribute(italic, element));
    if (const XmlAttribute* underline = GetAttribute("underline", node, style))
        m_font.setUnderline(GetBoolAttribute(underline, element));

    if (const XmlAttribute* colour = GetAttribute("text-color", node, style))
        m_textColour = AColour::ParseColour(colour);
    if (const XmlAttribute* colourStyle = GetAttribute("text-color-style", node, style))
    {
        m_textColourStyle = AttributeValue(colourStyle);
        // Looks the named colour up at once for the current skin. As this runs after text-color,
        // the style wins when both are given.
        ReloadSkin(context.currentSkin);
    }
    if (const XmlAttribute* display = GetAttribute("text-display", node, style))
        m_textDisplay = GetBoolAttribute(display, element);
    if (const XmlAttribute* rotate = GetAttribute("text-rotate", node, style))
    {
        const float degrees = AttributeAsFloat(rotate);
        // 90 degrees become about 1.5708 radians. An infinite or NaN angle becomes 0, which
        // DrawText takes as no rotation.
        m_textRotation = std::isfinite(degrees) ? degrees * kDegreesToRadians : 0.0f;
    }

    if (const XmlAttribute* border = GetAttribute("border", node, style))
        m_border = GetBoolAttribute(border, element);
    if (const XmlAttribute* colour = GetAttribute("border-color", node, style))
    {
        // Giving a colour or a thickness is enough to get a border. Being read after the border
        // attribute, they switch it on even where that one says false.
        m_border = true;
        m_borderColour = AColour::ParseColour(colour);
    }
    if (const XmlAttribute* thickness = GetAttribute("border-thickness", node, style))
    {
        m_border = true;
        m_borderThickness = Thickness(AttributeAsFloat(thickness), m_borderThickness);
    }
    if (const XmlAttribute* rounded = GetAttribute("rounded-corners", node, style))
        m_roundedCorners = GetBoolAttribute(rounded, element);
    if (const XmlAttribute* size = GetAttribute("rounded-corners-size", node, style))
    {
        // A size alone turns rounding on, whatever rounded-corners said just before.
        m_roundedCorners = true;
        m_cornerSize = Thickness(float(expression(size)), 0.0f);
    }
}

// Rebuilds everything derived from the bounds, text and font. It runs on demand from the drawing
// methods and from IsTextCut, and clears the old shapes first so that nothing of an earlier state
// is painted.
void ADrawable::Prepare()
{
    m_prepared = true;
    const juce::Rectangle<float> area = GetArea();
    m_roundedArea.clear();
    m_roundedBorder.clear();
    if (m_roundedCorners)
    {
        m_roundedArea.addRoundedRectangle(area, m_cornerSize);
        if (m_border)
        {
            // A stroke lies half on each side of its path, so the path is inset by half the
            // thickness. With a thickness of 4 and an area from 10 to 110, the path runs from 12
            // to 108 and the stroke fills 10 to 110.
            const float t = m_borderThickness;
            juce::Path outline;
            outline.addRoundedRectangle(area.getX() + t / 2, area.getY() + t / 2, area.getWidth() - t,
                                        area.getHeight() - t, m_cornerSize);
            // The stroke is stored as an area to fill, which spares DrawBorder from working it out
            // at each paint.
            juce::PathStrokeType(t).createStrokedPath(m_roundedBorder, outline);
        }
    }

    // Cleared before the early return, so that emptied or hidden text leaves neither old glyphs
    // nor an old cut flag behind.
    m_glyphs.clear();
    m_textCut = false;
    if (m_text.empty() || !m_textDisplay)
        return;
    // Cuts the text at the limit, then steps back while the first byte left out is a UTF-8
    // continuation byte. For a three-byte character at bytes 4095 to 4097, the cut moves from 4096
    // to 4095 and the whole character is dropped. Shorter text skips the loop, so no byte past the
    // end is read.
    std::size_t shownBytes = std::min(m_text.size(), kMaxShownTextBytes);
    while (shownBytes < m_text.size() && shownBytes > 0 && (static_cast<unsigned char>(m_text[shownBytes]) & 0xC0) == 0x80)
        --shownBytes; // not within a character
    std::string shown = m_text.substr(0, shownBytes);
    // Works byte by byte: in the default C locale only ASCII letters change and the bytes of
    // longer UTF-8 characters stay whole. The cast is needed because toupper is undefined for
    // negative values other than EOF.
    if (m_uppercase == 1)
        for (char& c : shown)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const float w = float(m_parentBounds.getWidth());
    const float h = float(m_parentBounds.getHeight());
    const int x = TruncateToPixels((m_relativeBounds.getX() + m_textX) * w);
    const int y = TruncateToPixels((m_relativeBounds.getY() + m_textY) * h);
    const float areaWidth = Pixels(m_relativeBounds.getWidth() * w);
    const float areaHeight = Pixels(m_relativeBounds.getHeight() * h);
    const int width = TruncateToPixels(m_textW > 0 ? m_textW * areaWidth : areaWidth - float(x));
    const int height = TruncateToPixels(m_textH > 0 ? m_textH * areaHeight : areaHeight - float(y));
    // One line; a text longer than its area ends in an ellipsis rather than in a cut letter
    // (its owner offers the whole text as a tooltip).
    const juce::String line = SkinTextToJuce(shown);
    // One flag serves two ends: it asks for the ellipsis below and is what IsTextCut returns.
    m_textCut = m_font.getStringWidthFloat(line) > float(width);
    // The line is laid out at the origin first; justifyGlyphs then moves it into the text box
    // according to the flags.
    m_glyphs.addCurtailedLineOfText(m_font, line, 0.0f, 0.0f, float(width), m_textCut);
    m_glyphs.justifyGlyphs(0, m_glyphs.getNumGlyphs(), float(x), float(y), float(width), float(height),
                           juce::Justification(m_justification));
    // The top left corner of the text box, not its centre, is the point DrawText rotates around.
    m_textOrigin = { float(x), float(y) };
}

// kNoColour stands for the drawable's own background; another value overrides it for this call
// only. A fully transparent fill returns before any shape is built.
void ADrawable::FillBackground(juce::Graphics& g, juce::Colour colour)
{
    const juce::Colour fill = colour.getARGB() == kNoColour ? m_backgroundColour : colour;
    if (fill.getAlpha() == 0)
        return;
    if (!m_prepared)
        Prepare();
    const juce::Graphics::ScopedSaveState saved(g);
    g.setColour(fill);
    if (m_roundedCorners)
        g.fillPath(m_roundedArea);
    else
        g.fillRect(GetArea());
}

void ADrawable::DrawBorder(juce::Graphics& g)
{
    if (!m_border)
        return;
    if (!m_prepared)
        Prepare();
    const juce::Graphics::ScopedSaveState saved(g);
    g.setColour(m_borderColour);
    if (m_roundedCorners)
        g.fillPath(m_roundedBorder);
    else
        g.drawRect(GetArea(), 1.0f);
}

void ADrawable::DrawText(juce::Graphics& g)
{
    if (m_text.empty() || !m_textDisplay)
        return;
    if (!m_prepared)
        Prepare();
    // Puts back the colour, font and transform on return. Without it the rotation would carry over
    // to whatever is painted next with the same context.
    const juce::Graphics::ScopedSaveState saved(g);
    g.setColour(m_textColour);
    g.setFont(m_font);
    if (m_textRotation != 0.0f)
        g.addTransform(juce::AffineTransform::rotation(m_textRotation, m_textOrigin.x, m_textOrigin.y));
    m_glyphs.draw(g);
}

// Paints from back to front, so the border covers the edge of the fill and the text lies on top of
// both.
void ADrawable::Paint(juce::Graphics& g)
{
    FillBackground(g, juce::Colour(kNoColour));
    DrawBorder(g);
    DrawText(g);
}

void DrawableLine::SetParentBounds(int width, int height)
{
    if (width != m_parentBounds.getWidth() || height != m_parentBounds.getHeight())
        m_prepared = false;
    IDrawable::SetParentBounds(width, height);
}

// Unlike a rectangle, a line has no default position: all four coordinates are required. They are
// stored as fractions, so x1 30 in an owner 120 wide becomes 0.25.
void DrawableLine::GetDrawableLineAttribute(const XmlNode* node, const UIBuildContext& context)
{
    CheckParentBounds();
    const XmlNode* style = StyleOf(node, context);
    m_prepared = false;

    const auto point = [&](const char* name) {
        const XmlAttribute* attribute = GetAttribute(name, node, style);
        ThrowAttributeRequired(attribute, kLineSource, __LINE__, name);
        return TruncateToPixels(EvaluateExpression(AttributeValue(attribute), context));
    };
    const int x1 = point("x1");
    const int x2 = point("x2");
    const int y1 = point("y1");
    const int y2 = point("y2");
    if (m_parentBounds.getWidth() == 0 || m_parentBounds.getHeight() == 0)
        throw CException(kParentBoundsUndefined, kRelPointsSource, __LINE__);
    const float w = float(m_parentBounds.getWidth());
    const float h = float(m_parentBounds.getHeight());
    m_x1 = float(x1) / w;
    m_x2 = float(x2) / w;
    m_y1 = float(y1) / h;
    m_y2 = float(y2) / h;

    if (const XmlAttribute* colour = GetAttribute("line-color", node, style))
        m_colour = AColour::ParseColour(colour);
    if (const XmlAttribute* thickness = GetAttribute("line-thickness", node, style))
        m_thickness = Thickness(AttributeAsFloat(thickness), m_thickness);
    const XmlAttribute* arrowWidth = GetAttribute("arrow-width", node, style);
    const XmlAttribute* arrowLength = GetAttribute("arrow-length", node, style);
    // An arrow head needs both sizes; one alone is ignored and the line stays plain.
    if (arrowWidth != nullptr && arrowLength != nullptr)
    {
        m_arrow = true;
        // Width scales with the owner's width and length with its height, whichever way the line
        // points. Paint multiplies by the same sides, so the two must be changed together. The
        // thickness stays in pixels and does not scale.
        m_arrowWidth = float(AttributeAsInt(arrowWidth)) / w;
        m_arrowLength = float(AttributeAsInt(arrowLength)) / h;
    }
}

void DrawableLine::Paint(juce::Graphics& g)
{
    if (m_colour.getAlpha() == 0)
        return;
    if (!m_prepared)
    {
        // The shape is kept until the owner's size changes or the attributes are read again. The
        // colour is not part of it and is applied at each paint.
        m_prepared = true;
        const float w = float(m_parentBounds.getWidth());
        const float h = float(m_parentBounds.getHeight());
        const juce::Line<float> line(Pixels(m_x1 * w), Pixels(m_y1 * h), Pixels(m_x2 * w), Pixels(m_y2 * h));
        // The shapes Graphics::drawArrow and drawLine fill.
        m_shape.clear();
        if (m_arrow)
            m_shape.addArrow(line, m_thickness, Pixels(m_arrowWidth * w), Pixels(m_arrowLength * h));
        else
            m_shape.addLineSegment(line, m_thickness);
    }
    const juce::Graphics::ScopedSaveState saved(g);
    g.setColour(m_colour);
    g.fillPath(m_shape);
}

} // namespace Morvane::JuceMorvaneLib
