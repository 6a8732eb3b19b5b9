/*
 * Turns parsed table rows into images in memory and stores them as PNG files. DrawTable takes the
 * rows in order: it checks the path, makes the folder, has DrawRow paint the image, encodes it and
 * writes the bytes, and it stops at the first failure. DrawRow picks the colours with PaletteOf
 * and hands a fresh image to one drawing function chosen by kind. Captions go through DrawCaption,
 * which asks CaptionFont for a font that fits. The drawing functions share no state beyond the
 * Graphics they are given, but the strip code relies on the frame count and height that
 * ReadImageTable has checked.
 */
#include "look/LookPainter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numbers>

namespace Morvane::Kelto::Look {

namespace {

// Degrees clockwise from twelve o'clock, as JUCE measures arcs. The scale runs from -135 (lower
// left) over the top to +135 (lower right) and leaves 90 degrees open below.
constexpr float kDialStart = -135.0f;
constexpr float kDialSweep = 270.0f;

float Radians(float degrees)
{
    return degrees * std::numbers::pi_v<float> / 180.0f;
}

// Looks for ASCII letters only, so a caption of digits, signs or accented letters alone counts as
// having none and gets the mono font.
bool HasLetters(const std::string& text)
{
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    return false;
}

// Captions in the sans font, numbers and glyphs in the mono font.
void DrawCaption(juce::Graphics& g, const std::string& caption, juce::Rectangle<float> area, juce::Colour colour,
                 const LookFonts& fonts, float heightShare)
{
    if (caption.empty() || area.getWidth() < 4.0f || area.getHeight() < 4.0f)
        return;
    g.setFont(CaptionFont(caption, area, fonts, heightShare));
    g.setColour(colour);
    // One line at a horizontal scale of 1.0: fitting is left to the font height chosen by
    // CaptionFont, not to narrowing the glyphs.
    g.drawFittedText(juce::String(caption), area.toNearestInt(), juce::Justification::centred, 1, 1.0f);
}

void FillVertical(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom, float corner)
{
    g.setGradientFill(juce::ColourGradient(top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle(area, corner);
}

struct ButtonColours
{
    juce::Colour top, bottom, outline, text;
};

// A ring around a dial: a thin band at the round edge, so the dial inside stays in sight, with
// the caption just inside the band at the top (or the bottom, below a dial's open end).
void DrawRing(juce::Graphics& g, const ImageRow& row, juce::Rectangle<float> area, const ButtonColours& c,
              const LookFonts& fonts)
{
    const float side = std::min(area.getWidth(), area.getHeight());
    const auto outer = area.withSizeKeepingCentre(side, side);
    // The band is 8% of the side, held between 2 and 4 pixels: a side of 40 gives 3.2, a side of
    // 60 would give 4.8 and is held at 4.
    const float band = std::max(2.0f, std::min(4.0f, side * 0.08f));
    juce::Path ring;
    ring.addEllipse(outer);
    ring.addEllipse(outer.reduced(band));
    // Even-odd filling makes the inner ellipse a hole. Under the non-zero rule both ellipses,
    // wound the same way, would fill as one solid disc and cover the dial.
    ring.setUsingNonZeroWinding(false);
    g.setGradientFill(juce::ColourGradient(c.top, 0.0f, outer.getY(), c.bottom, 0.0f, outer.getBottom(), false));
    g.fillPath(ring);
    g.setColour(c.outline.withMultipliedAlpha(0.6f));
    g.strokePath(ring, juce::PathStrokeType(0.75f));
    // For a side of 50 the band is 4 and the caption box is 25 wide and 9 high. It starts 5 pixels
    // below the ring's top, or 14 above its bottom for the low form, which leaves one pixel
    // between box and band.
    const float captionHeight = std::min(9.0f, side * 0.2f);
    const float width = side * 0.5f;
    const float y = row.form == ImageForm::RingLow ? outer.getBottom() - band - captionHeight - 1.0f
                                                     : outer.getY() + band + 1.0f;
    // The caption lies on whatever is inside the ring, not on the band: lit, it takes the band's colour.
    DrawCaption(g, row.caption, { outer.getCentreX() - width * 0.5f, y, width, captionHeight },
                row.kind == ImageKind::ButtonOn ? c.top : c.text, fonts, 1.0f);
}

void DrawButton(juce::Graphics& g, const ImageRow& row, const Palette& p, const LookFonts& fonts)
{
    // The half pixel puts the centre of the 1-pixel outline on pixel centres, so it covers whole
    // pixels instead of blurring over two. With 2.5 the outline covers the third pixel from the
    // edge and two stay transparent.
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(row.width), static_cast<float>(row.height))
                          .reduced(row.form == ImageForm::Inset ? 2.5f : 0.5f);
    const float corner = std::min(area.getWidth(), area.getHeight()) * 0.18f;
    // These are the colours of a button that is off. The switch below changes only what differs
    // for the other states, so ButtonOff needs no case of its own.
    juce::Colour top = p.face.brighter(0.15f), bottom = p.face, outline = p.line, text = p.text;
    float shift = 0.0f;
    switch (row.kind)
    {
    case ImageKind::ButtonOn:
        top = p.accent.brighter(0.25f), bottom = p.accent.darker(0.2f), outline = p.text, text = p.faceDark;
        break;
    case ImageKind::ButtonHover:
        top = p.face.brighter(0.45f), bottom = p.face.brighter(0.15f), outline = p.accent;
        break;
    case ImageKind::ButtonPressed:
        // The gradient is turned round, dark above light, so the button looks sunk. The shift
        // moves the caption one pixel right and down with it.
        top = p.faceDark, bottom = p.face, outline = p.accent.darker(0.3f), shift = 1.0f;
        break;
    case ImageKind::ButtonOnPressed:
        top = p.accent.darker(0.5f), bottom = p.accent.darker(0.15f), outline = p.accent.brighter(0.5f),
        text = p.text, shift = 1.0f;
        break;
    case ImageKind::ButtonDisabled:
        // The order matters here: bottom is made from the top just assigned, so it takes over the
        // grey and the half alpha.
        top = p.face.withMultipliedSaturation(0.0f).withMultipliedAlpha(0.5f), bottom = top.darker(0.2f),
        outline = p.line.withMultipliedAlpha(0.3f), text = p.text.withMultipliedAlpha(0.35f);
        break;
    default:
        break;
    }
    // Ring forms share the state colours but leave before the body, the lit mark and the caption
    // shift, so a pressed ring differs from an unpressed one by colour alone.
    if (row.form == ImageForm::Ring || row.form == ImageForm::RingLow)
    {
        DrawRing(g, row, area, { top, bottom, outline, text }, fonts);
        return;
    }
    FillVertical(g, area, top, bottom, corner);
    g.setColour(outline);
    g.drawRoundedRectangle(area, corner, 1.0f);
    if (row.kind == ImageKind::ButtonOn || row.kind == ImageKind::ButtonOnPressed)
    {
        // A lit mark in the corner, so a lit button reads as such without colour vision.
        const float mark = std::max(2.0f, std::min(area.getWidth(), area.getHeight()) * 0.12f);
        g.setColour(p.text.withAlpha(0.9f));
        g.fillEllipse(area.getX() + corner * 0.5f + 1.0f, area.getY() + corner * 0.5f + 1.0f, mark, mark);
    }
    // The margin is 15% of the height on all four sides. A 100x20 button has an area of 99x19, a
    // margin of 2.85 and so a caption box 93.3 wide; the left and right forms each take 46.65 of
    // it.
    auto captionArea = area.reduced(area.getHeight() * 0.15f);
    if (row.form == ImageForm::CaptionLeft)
        captionArea = captionArea.withWidth(captionArea.getWidth() * 0.5f);
    else if (row.form == ImageForm::CaptionRight)
        captionArea = captionArea.withTrimmedLeft(captionArea.getWidth() * 0.5f);
    DrawCaption(g, row.caption, captionArea.translated(shift, shift), text, fonts, 0.75f);
}

void DrawDialFrame(juce::Graphics& g, juce::Rectangle<float> frame, float share, const Palette& p)
{
    // The 2 pixels keep the widest arc stroke, which reaches 1 pixel past the radius, inside the
    // frame. A 48-pixel frame gives a radius of 22.
    const float radius = std::min(frame.getWidth(), frame.getHeight()) * 0.5f - 2.0f;
    const juce::Point<float> centre = frame.getCentre();
    // Share 0 points to -135 degrees, 0.5 straight up and 1 to +135. The value arc and the pointer
    // both use this angle, so they agree in each frame.
    const float angle = kDialStart + kDialSweep * share;
    juce::Path track;
    track.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, Radians(kDialStart), Radians(kDialStart + kDialSweep),
                        true);
    g.setColour(p.line);
    g.strokePath(track, juce::PathStrokeType(1.5f));
    // The open quarter below, faintly, so the dial reads as a whole circle and not as one cut
    // off where the scale ends.
    juce::Path rest;
    // Goes on from where the scale ends, at 135 degrees, to 225, which is the scale's start one
    // turn later.
    rest.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, Radians(kDialStart + kDialSweep), Radians(kDialStart + 360.0f),
                       true);
    g.setColour(p.line.withMultipliedAlpha(0.3f));
    g.strokePath(rest, juce::PathStrokeType(1.0f));
    // At share 0 the arc would have no length, so the first frame shows the bare scale.
    if (share > 0.0f)
    {
        juce::Path value;
        value.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, Radians(kDialStart), Radians(angle), true);
        g.setColour(p.accent);
        g.strokePath(value, juce::PathStrokeType(2.0f));
    }
    // The knob stands clear of the scale, its round foot above the scale's ends.
    const float body = radius * 0.64f;
    // A radial gradient whose bright centre lies up and to the left of the knob's middle, which
    // makes the flat disc look round and lit from there.
    g.setGradientFill(juce::ColourGradient(p.face.brighter(0.4f), centre.x - body * 0.5f, centre.y - body * 0.5f,
                                           p.faceDark, centre.x + body, centre.y + body, true));
    g.fillEllipse(centre.x - body, centre.y - body, body * 2.0f, body * 2.0f);
    // The pointer runs from 25% to 90% of the knob's radius, so it stays on the knob and does not
    // touch the scale.
    const juce::Point<float> tip = centre.getPointOnCircumference(body * 0.9f, Radians(angle));
    g.setColour(p.text);
    g.drawLine(juce::Line<float>(centre.getPointOnCircumference(body * 0.25f, Radians(angle)), tip), 2.0f);
}

void DrawStrip(juce::Graphics& g, const ImageRow& row, const Palette& p)
{
    // The integer division loses nothing for rows from ReadImageTable, which refuses a height that
    // is not a multiple of the frame count: 5280 rows in 110 frames give 48 each.
    const float frameHeight = static_cast<float>(row.height / row.frames);
    for (int i = 0; i < row.frames; ++i)
    {
        const juce::Rectangle<float> frame(0.0f, frameHeight * static_cast<float>(i), static_cast<float>(row.width),
                                           frameHeight);
        // Restores the clip at the end of each turn. Without it the clips would intersect, and
        // nothing would be drawn after the first frame.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(frame.toNearestInt());
        // Dividing by frames - 1 lets the last frame reach the full scale: of 110 frames, number
        // 109 gives share 1. ParseKind asks for at least 2 frames, which keeps the divisor above
        // zero.
        DrawDialFrame(g, frame, static_cast<float>(i) / static_cast<float>(row.frames - 1), p);
    }
}

void DrawLed(juce::Graphics& g, const ImageRow& row, const Palette& p, const LookFonts& fonts)
{
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(row.width), static_cast<float>(row.height))
                          .reduced(1.0f);
    const juce::Point<float> centre = area.getCentre();
    if (row.kind == ImageKind::LedOn)
    {
        // The glow fades to the accent at zero alpha, not to another colour, so the lamp blends
        // into whatever page lies under it. The solid core drawn next covers the middle 56% of
        // each side.
        g.setGradientFill(juce::ColourGradient(p.accent.brighter(0.8f), centre.x, centre.y, p.accent.withAlpha(0.0f),
                                               area.getRight(), centre.y, true));
        g.fillEllipse(area);
        g.setColour(p.accent.brighter(0.3f));
        g.fillEllipse(area.reduced(area.getWidth() * 0.22f, area.getHeight() * 0.22f));
    }
    else
    {
        // An unlit lamp has no glow, just a dark disc over 70% of each side with a thin rim.
        g.setColour(p.faceDark.brighter(0.1f));
        g.fillEllipse(area.reduced(area.getWidth() * 0.15f, area.getHeight() * 0.15f));
        g.setColour(p.line.withAlpha(0.6f));
        g.drawEllipse(area.reduced(area.getWidth() * 0.15f, area.getHeight() * 0.15f), 1.0f);
    }
    DrawCaption(g, row.caption, area, row.kind == ImageKind::LedOn ? p.faceDark : p.text, fonts, 0.7f);
}

void DrawBackground(juce::Graphics& g, const ImageRow& row, const Palette& p, const LookFonts& fonts)
{
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    g.setGradientFill(juce::ColourGradient(p.face, 0.0f, 0.0f, p.faceDark, 0.0f, h, false));
    g.fillAll();
    // Faint rules every 53 px, the step pitch the sections are laid out on.
    g.setColour(p.line.withAlpha(0.12f));
    // Starts at 53 because the top edge gets the accent bar. An image 160 high has rules at 53,
    // 106 and 159.
    for (int y = 53; y < row.height; y += 53)
        g.fillRect(0.0f, static_cast<float>(y), w, 1.0f);
    g.setColour(p.accent);
    g.fillRect(0.0f, 0.0f, w, std::min(2.0f, h));
    g.setColour(p.line.withAlpha(0.5f));
    g.drawRect(0.0f, 0.0f, w, h, 1.0f);
    // A tall background carries its caption as a dim label near the lower right corner, 10 pixels
    // from the right and 6 from the bottom. Below 40 pixels the image is treated as a bar, with
    // the caption centred over its whole area.
    if (h >= 40.0f)
        DrawCaption(g, row.caption, { w - 170.0f, h - 26.0f, 160.0f, 20.0f }, p.text.withAlpha(0.5f), fonts, 0.8f);
    else
        DrawCaption(g, row.caption, { 0.0f, 0.0f, w, h }, p.text, fonts, 0.7f);
}

void DrawIcon(juce::Graphics& g, const ImageRow& row, const Palette& p, const LookFonts& fonts)
{
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(row.width), static_cast<float>(row.height))
                          .reduced(0.5f);
    const float corner = std::min(area.getWidth(), area.getHeight()) * 0.15f;
    FillVertical(g, area, p.face.brighter(0.2f), p.faceDark, corner);
    g.setColour(p.accent);
    // The border grows with the icon: 1 pixel up to a width of about 60, a little over 4 at 256.
    g.drawRoundedRectangle(area.reduced(1.0f), corner, std::max(1.0f, area.getWidth() / 60.0f));
    if (row.width >= 48 && row.height >= 48)
    {
        // A drum head seen from above the caption.
        const auto head = area.reduced(area.getWidth() * 0.2f, area.getHeight() * 0.12f).withTrimmedBottom(area.getHeight() * 0.3f);
        // The head spans 12% to 58% of the area's height and the caption starts at 62%, so the two
        // do not overlap. Change these shares together.
        g.setColour(p.line.withAlpha(0.8f));
        g.drawEllipse(head, 2.0f);
        g.setColour(p.accent.withAlpha(0.35f));
        g.fillEllipse(head.reduced(head.getWidth() * 0.25f, head.getHeight() * 0.25f));
        DrawCaption(g, row.caption, area.withTrimmedTop(area.getHeight() * 0.62f).reduced(4.0f), p.text, fonts, 0.8f);
    }
    else
        DrawCaption(g, row.caption, area.reduced(1.0f), p.text, fonts, 0.8f);
}

void DrawFrame(juce::Graphics& g, const ImageRow& row, const Palette& p, const LookFonts& fonts)
{
    // The 2-pixel line is centred on this edge, so it runs from 0.5 to 2.5 pixels inside the image
    // and is not cut at the border.
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(row.width), static_cast<float>(row.height))
                          .reduced(1.5f);
    const float corner = std::min(area.getWidth(), area.getHeight()) * 0.12f;
    // The fill is mostly transparent, so what the frame is laid over stays visible.
    g.setColour(p.accent.withAlpha(0.15f));
    g.fillRoundedRectangle(area, corner);
    g.setColour(p.accent);
    g.drawRoundedRectangle(area, corner, 2.0f);
    // The caption sits in a band along the bottom, 30% of the area's height but at most 20 pixels:
    // an area 40 high gives 12, one 100 high gives 20.
    DrawCaption(g, row.caption, area.withTrimmedTop(area.getHeight() - std::min(20.0f, area.getHeight() * 0.3f)), p.text,
                fonts, 0.8f);
}

// The connection pop-up's picture: a dark card (so the white texts it writes in its top and
// bottom bands read over any page) with the controller's face between the bands: the pads on
// the left, display and encoders on the right, the middle left free for the spinner.
void DrawController(juce::Graphics& g, const ImageRow& row, const Palette& p)
{
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    const auto card = juce::Rectangle<float>(0.0f, 0.0f, w, h).reduced(1.0f);
    const float corner = std::min(w, h) * 0.08f;
    g.setGradientFill(juce::ColourGradient(p.face.darker(0.3f), 0.0f, 0.0f, p.faceDark.darker(0.4f), 0.0f, h, false));
    g.fillRoundedRectangle(card, corner);
    g.setColour(p.accent);
    g.drawRoundedRectangle(card, corner, 1.5f);
    // The face: the band between the texts (a fifth of the height from each edge).
    const auto face = juce::Rectangle<float>(0.0f, h * 0.27f, w, h * 0.42f);
    // The face runs from 27% to 69% of the height. Four pads and three gaps fill it exactly: at a
    // height of 400 the face is 168, a gap 8.4 and a pad 35.7.
    const float gap = std::max(2.0f, face.getHeight() / 20.0f);
    const float pad = (face.getHeight() - 3.0f * gap) / 4.0f;
    const float padsLeft = w * 0.06f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const juce::Rectangle<float> cell(padsLeft + static_cast<float>(c) * (pad + gap),
                                              face.getY() + static_cast<float>(r) * (pad + gap), pad, pad);
            // Lights the pads whose row and column add up to 0 or 5: the first one, and the two at
            // (2, 3) and (3, 2), counted from zero.
            const bool lit = (r + c) % 5 == 0;
            g.setColour(lit ? p.accent : p.face.brighter(0.25f));
            g.fillRoundedRectangle(cell, pad * 0.2f);
            g.setColour(p.line.withAlpha(0.6f));
            g.drawRoundedRectangle(cell, pad * 0.2f, 0.75f);
        }
    const float right = w - padsLeft;
    // The right column is as wide as the pad grid and has the same margin, so the face is balanced
    // about the middle.
    const float left = right - (4.0f * pad + 3.0f * gap);
    const juce::Rectangle<float> display(left, face.getY(), right - left, pad * 0.9f);
    g.setColour(p.accent.withAlpha(0.25f));
    g.fillRoundedRectangle(display, 2.0f);
    g.setColour(p.accent);
    g.drawRoundedRectangle(display, 2.0f, 1.0f);
    // Limited by the pad size and by a third of the column less a gap, so that neighbouring
    // encoders stay apart.
    const float knob = std::min(pad * 0.8f, (right - left) / 3.0f - gap);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
        {
            // Adding a half centres each encoder in its cell, at 1/6, 1/2 and 5/6 of the column's
            // width.
            const float cx = left + (right - left) * (static_cast<float>(c) + 0.5f) / 3.0f;
            const float cy = display.getBottom() + (face.getBottom() - display.getBottom()) * (static_cast<float>(r) + 0.5f) / 2.0f;
            g.setColour(p.face.brighter(0.3f));
            g.fillEllipse(cx - knob * 0.5f, cy - knob * 0.5f, knob, knob);
            g.setColour(p.text);
            g.drawLine(cx, cy, cx, cy - knob * 0.45f, 1.25f);
        }
}

// Twelve dots round a circle, fading from the head: turned, it reads as work under way.
void DrawSpinner(juce::Graphics& g, const ImageRow& row, const Palette& p)
{
    constexpr int kDots = 12;
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    const juce::Point<float> centre(w * 0.5f, h * 0.5f);
    const float side = std::min(w, h);
    const float dot = side * 0.07f;
    // The largest dot has a radius of 1.2 times dot, so a margin of 1.6 keeps it inside the image.
    // For a side of 100 the circle's radius is 38.8 and the head dot reaches 47.2 of the 50
    // available.
    const float radius = side * 0.5f - dot * 1.6f;
    for (int i = 0; i < kDots; ++i)
    {
        // Runs from 1/12 to 1, clockwise, so the last dot is the head at twelve o'clock. Size and
        // alpha grow with it, from about 0.22 alpha to fully opaque.
        const float share = static_cast<float>(i + 1) / static_cast<float>(kDots);
        const auto at = centre.getPointOnCircumference(radius, 2.0f * std::numbers::pi_v<float> * share);
        const float r = dot * (0.6f + 0.6f * share);
        g.setColour((i == kDots - 1 ? p.accent : p.text).withAlpha(0.15f + 0.85f * share));
        g.fillEllipse(at.x - r, at.y - r, 2.0f * r, 2.0f * r);
    }
}

bool WriteBytes(const std::filesystem::path& file, const juce::MemoryBlock& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes.getData()), static_cast<std::streamsize>(bytes.getSize()));
    // Flushing before the test brings out write errors that buffering would hide until the file
    // closes. A file that did not open has already failed and gives false here too.
    return static_cast<bool>(out.flush());
}

} // namespace

juce::Font CaptionFont(const std::string& caption, juce::Rectangle<float> area, const LookFonts& fonts,
                       float heightShare)
{
    // Letters without a sans font fall back to mono; if the chosen typeface is null, the next line
    // takes JUCE's default font.
    const juce::Typeface::Ptr& typeface = HasLetters(caption) && fonts.sans != nullptr ? fonts.sans : fonts.mono;
    juce::Font font = typeface != nullptr ? juce::Font(typeface) : juce::Font();
    font.setHeight(std::max(5.0f, area.getHeight() * heightShare));
    // A pixel of air each side; below 5 pixels no caption reads, so it is squeezed from there.
    const float room = area.getWidth() - 2.0f;
    const float width = font.getStringWidthFloat(juce::String(caption));
    // Text width grows in step with font height, so one scaling is enough: height 15, text 90 wide
    // and room for 60 give height 10. The test on room keeps a very narrow area from giving a
    // negative height.
    if (width > room && room > 0.0f)
        font.setHeight(std::max(5.0f, font.getHeight() * room / width));
    return font;
}

Palette PaletteOf(LookName look)
{
    // face, dark face, accent, text, line; in LookName order (the product's is skin 0's).
    constexpr juce::uint32 kPalettes[][5] = {
        { 0xff2a2a2au, 0xff1a1a1au, 0xff008ff7u, 0xffd1d1d1u, 0xff7aacdeu }, // product
        { 0xff2a2a2au, 0xff1a1a1au, 0xff008ff7u, 0xffd1d1d1u, 0xff7aacdeu }, // Default
        { 0xff4a3b2cu, 0xff2b2118u, 0xffff9900u, 0xfff3e3c3u, 0xffb08a5au }, // Vintage
        { 0xff202426u, 0xff0c0e0fu, 0xff39d353u, 0xffe0e0e0u, 0xff4e7a57u }, // Dubstep
        { 0xff2a1a3au, 0xff140a1fu, 0xffe040fbu, 0xffffffffu, 0xff00e5ffu }, // EDM
        { 0xffd1d1d1u, 0xffa9a9a9u, 0xff7aacdeu, 0xff1a1a1au, 0xff008ff7u }, // KeltoLE
    };
    // The enum value is the row index, so a look added or moved in LookName needs the same change
    // in the table above.
    const auto& colours = kPalettes[static_cast<std::size_t>(look)];
    return { juce::Colour(colours[0]), juce::Colour(colours[1]), juce::Colour(colours[2]), juce::Colour(colours[3]),
             juce::Colour(colours[4]) };
}

juce::Typeface::Ptr LoadTypeface(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's flags alone, so this catches a
    // file that did not open.
    if (!in.good() && !in.eof())
        return nullptr;
    if (bytes.size() < 12)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
}

juce::Image DrawRow(const ImageRow& row, const LookFonts& fonts)
{
    const bool opaque = row.kind == ImageKind::Background;
    // The image starts cleared, so what is not painted stays transparent in the ARGB kinds; a
    // background covers its whole area and needs no alpha. The software type has JUCE's own
    // renderer draw it, not the platform's.
    juce::Image image(opaque ? juce::Image::RGB : juce::Image::ARGB, row.width, row.height, true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    const Palette palette = PaletteOf(row.look);
    switch (row.kind)
    {
    case ImageKind::Strip:
        DrawStrip(g, row, palette);
        break;
    case ImageKind::LedOn:
    case ImageKind::LedOff:
        DrawLed(g, row, palette, fonts);
        break;
    case ImageKind::Background:
        DrawBackground(g, row, palette, fonts);
        break;
    case ImageKind::Icon:
        DrawIcon(g, row, palette, fonts);
        break;
    case ImageKind::Frame:
        DrawFrame(g, row, palette, fonts);
        break;
    case ImageKind::Controller:
        DrawController(g, row, palette);
        break;
    case ImageKind::Spinner:
        DrawSpinner(g, row, palette);
        break;
    // Takes the six button kinds. A new ImageKind without its own case would also land here and be
    // drawn as a button.
    default:
        DrawButton(g, row, palette, fonts);
        break;
    }
    return image;
}

bool DrawTable(const std::vector<ImageRow>& rows, const std::filesystem::path& folder, const LookFonts& fonts,
               std::string& error)
{
    juce::PNGImageFormat png;
    for (const ImageRow& row : rows)
    {
        // Returns false so that a failing step can set the error and leave in one statement.
        const auto refuse = [&](const std::string& why) {
            error = "line " + std::to_string(row.line) + ": " + row.path + ": " + why;
            return false;
        };
        // Checked again because rows need not come from ReadImageTable, and joining an absolute
        // path to the folder would replace the folder.
        if (!IsSafeRelativePath(row.path))
            return refuse("not a path below the output folder");
        const std::filesystem::path file = folder / std::filesystem::path(row.path);
        std::error_code made;
        std::filesystem::create_directories(file.parent_path(), made);
        // The error code is tested, not the return value, which is also false when the folder
        // already exists.
        if (made)
            return refuse("cannot make its folder (" + made.message() + ")");
        const juce::Image image = DrawRow(row, fonts);
        juce::MemoryOutputStream stream;
        // The PNG is made in memory first, so a failed encoding leaves the file on disk untouched.
        // Files written for earlier rows stay when a later row fails.
        if (!image.isValid() || !png.writeImageToStream(image, stream))
            return refuse("cannot be drawn");
        if (!WriteBytes(file, stream.getMemoryBlock()))
            return refuse("cannot be written");
    }
    return true;
}

} // namespace Morvane::Kelto::Look
