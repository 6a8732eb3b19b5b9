#pragma once

// Flat decorations a widget paints on itself: a rectangle with background, border, rounded
// corners and one line of text (ADrawable), or a straight line with an optional arrow head
// (DrawableLine). Geometry is kept relative to the owner's size, so a drawable follows the
// widget when it is resized. What paint needs (texts, glyph positions, shapes) is prepared
// on the first paint after an attribute or the size changed, so painting again allocates
// nothing of ours. Message thread only.

#include "ui/skin/BuildContext.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <string_view>

namespace Morvane::JuceMorvaneLib {

// A text of a skin or a widget as a JUCE string. Bytes that are not UTF-8 never reach JUCE's
// decoder: such a text is read byte by byte as Latin-1.
juce::String SkinTextToJuce(std::string_view text);

class IDrawable
{
public:
    explicit IDrawable(std::string name) : m_name(std::move(name)) {}
    virtual ~IDrawable() = default;

    IDrawable(const IDrawable&) = delete;
    IDrawable& operator=(const IDrawable&) = delete;

    // The owner's size: parent bounds become (0, 0, width, height).
    virtual void SetParentBounds(int width, int height);
    virtual void Paint(juce::Graphics& g) = 0;
    // Takes the colours of the named skin; nothing here.
    virtual void ReloadSkin(const std::string& skin);

    const std::string& GetDrawableName() const { return m_name; }
    juce::Rectangle<int> GetParentBounds() const { return m_parentBounds; }

protected:
    // Throws CException "Parent Component WIDTH (or HEIGHT) of drawable " + name + " is null"
    // while the parent size is 0.
    void CheckParentBounds() const;

    std::string m_name;
    juce::Rectangle<int> m_parentBounds;
};

// The smallest horizontal scale Graphics::drawFittedText squeezes a line to before it cuts
// the line with an ellipsis (JUCE's default).
inline constexpr float kSmallestTextSqueeze = 0.7f;

// Whether one line of text shows whole in a width, squeezed at most to the given scale.
inline bool ShowsWhole(const juce::Font& font, const juce::String& text, float width,
                       float smallestSqueeze = kSmallestTextSqueeze)
{
    return font.getStringWidthFloat(text) * smallestSqueeze <= width;
}

class ADrawable : public IDrawable
{
public:
    // Transparent white: "no colour", the default of every colour here.
    static constexpr juce::uint32 kNoColour = 0x00FFFFFFu;

    explicit ADrawable(const std::string& name);

    void SetParentBounds(int width, int height) override;
    // Background, then border, then text.
    void Paint(juce::Graphics& g) override;
    // With a text colour style, the text colour becomes the style's colour of the skin
    // (AColour::GetSkinColour; its errors pass through).
    void ReloadSkin(const std::string& skin) override;

    // Reads the drawable attributes of a skin node (with its "predefined-style" as fallback).
    // A failure throws CException; attributes read before it keep their effect.
    void GetDrawableAttribute(const DeclarativeUI::XmlNode* node, const DeclarativeUI::UIBuildContext& context);

    // Relative bounds from pixels of the parent; a parent size of 0 throws CException
    // "Parent Bounds should be defined before parsing the line".
    void SetRelBounds(int x, int y, int width, int height);

    // The three steps of painting. FillBackground takes the given colour, or the background
    // colour when it is kNoColour; a fully transparent fill paints nothing. DrawText shows at
    // most the first 4096 bytes of the text (no line that long fits a widget).
    void FillBackground(juce::Graphics& g, juce::Colour colour);
    void DrawBorder(juce::Graphics& g);
    void DrawText(juce::Graphics& g);

    juce::Rectangle<float> GetRelativeBounds() const { return m_relativeBounds; }
    // The drawn area in the owner's pixels: the relative bounds times the parent size.
    juce::Rectangle<float> GetArea() const;

    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text);
    const std::string& GetTooltipText() const { return m_tooltip; }
    void SetTooltipText(const std::string& text) { m_tooltip = text; }

    juce::Colour GetBackgroundColour() const { return m_backgroundColour; }
    void SetBackgroundColour(juce::Colour colour) { m_backgroundColour = colour; }
    juce::Colour GetBorderColour() const { return m_borderColour; }
    void SetBorderColour(juce::Colour colour)
    {
        m_borderColour = colour;
        Invalidate();
    }
    void SetBorder(bool border)
    {
        m_border = border;
        Invalidate();
    }
    float GetBorderThickness() const { return m_borderThickness; }
    bool HasBorder() const { return m_border; }
    bool HasRoundedCorners() const { return m_roundedCorners; }
    float GetCornerSize() const { return m_cornerSize; }
    juce::Colour GetTextColour() const { return m_textColour; }
    void SetTextColour(juce::Colour colour) { m_textColour = colour; }
    const std::string& GetTextColourStyle() const { return m_textColourStyle; }
    const juce::Font& GetFont() const { return m_font; }
    void SetFont(const juce::Font& font);
    int GetJustification() const { return m_justification; }
    void SetJustification(int flags);
    bool IsTextDisplayed() const { return m_textDisplay; }
    void SetTextDisplayed(bool displayed);
    bool IsUppercase() const { return m_uppercase != 0; }
    float GetTextRotation() const { return m_textRotation; }
    // Text area offsets and sizes as fractions of the parent width or height.
    juce::Rectangle<float> GetTextArea() const { return { m_textX, m_textY, m_textW, m_textH }; }
    // Moves the text's area by fractions of the parent's width and height.
    void SetTextOffset(float x, float y);
    // Whether the text, as last laid out, was longer than its area and ends in an ellipsis.
    bool IsTextCut();

private:
    // Makes what paint uses when something it depends on changed since the last paint.
    void Prepare();
    void Invalidate() { m_prepared = false; }

    juce::Rectangle<float> m_relativeBounds { 0.0f, 0.0f, 1.0f, 1.0f };
    bool m_roundedCorners = false;
    float m_cornerSize = 0.0f;
    juce::Colour m_backgroundColour { kNoColour };
    juce::Colour m_borderColour { kNoColour };
    float m_borderThickness = 1.0f;
    bool m_border = false;
    bool m_textDisplay = true;
    std::string m_tooltip;
    juce::Font m_font { 15.0f };
    int m_justification = juce::Justification::centred;
    std::string m_text;
    float m_textRotation = 0.0f;
    float m_textX = 0.0f;
    float m_textY = 0.0f;
    float m_textW = 0.0f;
    float m_textH = 0.0f;
    bool m_textCut = false;
    juce::Colour m_textColour;
    std::string m_textColourStyle;
    int m_uppercase = 0;

    // Prepared for paint.
    bool m_prepared = false;
    juce::Path m_roundedArea;
    juce::Path m_roundedBorder;
    juce::GlyphArrangement m_glyphs;
    juce::Point<float> m_textOrigin;
};

class DrawableLine : public IDrawable
{
public:
    explicit DrawableLine(const std::string& name) : IDrawable(name) {}

    void SetParentBounds(int width, int height) override;
    void Paint(juce::Graphics& g) override;

    // Reads "x1", "x2", "y1", "y2" (required), "line-color", "line-thickness" and, when both
    // are given, "arrow-width" and "arrow-length". A failure throws CException.
    void GetDrawableLineAttribute(const DeclarativeUI::XmlNode* node, const DeclarativeUI::UIBuildContext& context);

    // The end points as fractions of the parent width (x) and height (y).
    juce::Line<float> GetRelativeLine() const { return { m_x1, m_y1, m_x2, m_y2 }; }
    juce::Colour GetColour() const { return m_colour; }
    float GetThickness() const { return m_thickness; }
    bool HasArrow() const { return m_arrow; }

private:
    float m_x1 = 0.0f;
    float m_x2 = 0.0f;
    float m_y1 = 0.0f;
    float m_y2 = 0.0f;
    float m_thickness = 1.0f;
    juce::Colour m_colour { ADrawable::kNoColour };
    bool m_arrow = false;
    float m_arrowWidth = 0.0f;
    float m_arrowLength = 0.0f;

    bool m_prepared = false;
    juce::Path m_shape;
};

} // namespace Morvane::JuceMorvaneLib
