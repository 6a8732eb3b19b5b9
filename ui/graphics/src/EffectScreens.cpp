/*
 * Draws three display screens for effect parameters: a distortion curve, a fading trail of two
 * values with a turning pair of axes, and a see-through box. In each, a static factory reads
 * colour and parameter ids from the skin node and builds the view, whose parameter callback caches
 * the values and asks for a repaint. Painting then works from those cached members and the current
 * size, without reading parameters. The callbacks ignore the id they are given. The trail screen
 * also keeps an image between paints, which each update fades and extends.
 */
#include "ui/graphics/EffectScreens.h"

#include "ui/graphics/ViewBinding.h"
#include "ui/skin/Colour.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// Infinities of either sign give low, not the nearest end, and so does NaN, which std::clamp alone
// would hand back unchanged.
float ScreenHeld(float value, float low, float high)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

// A colour attribute by style, else the default.
juce::Colour ReadColour(XmlNode* node, const UIBuildContext& context, const char* attribute, juce::Colour fallback)
{
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const XmlAttribute* found = GetAttribute(attribute, node, style);
    return found != nullptr ? AColour::ParseColour(found) : fallback;
}

template <class View>
void AddTooltip(UIBuilder& builder, const ParametersAttributes& binding, View& view)
{
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(&view, &view);
}

// Text laid out at the origin and drawn as outlines through the transform.
void DrawTextThrough(juce::Graphics& g, const juce::Font& font, const juce::String& text,
                     const juce::AffineTransform& transform)
{
    if (text.isEmpty())
        return;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    glyphs.draw(g, transform);
}

constexpr float kDriveTable[] = { 1.0f, 1.2f, 1.5f, 1.8f, 2.1f, 2.6f, 3.0f, 3.7f, 4.5f, 5.45f, 6.0f };

} // namespace

// --- distortion ---------------------------------------------------------------------------------

DistortionScreen::DistortionScreen(const std::string& name, juce::Colour textColour,
                                   IParameterControllerGenerator* generator, ParamId parameterId)
    : SmartComponent(name), IViewControlled(generator, parameterId, this), m_parameterId(parameterId),
      m_textColour(textColour), m_frameColour(textColour.withMultipliedAlpha(0.5f))
{
    // The frame at half the text colour's alpha: a screen without a colour shows nothing.
    SetClickOnMouseDown(true);
    m_value = GetParameterController(m_parameterId)->GetValue();
    setRepaintsOnMouseActivity(false);
    repaint();
}

std::unique_ptr<SmartComponent> DistortionScreen::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, builder.GetContext());
    const std::vector<ParamId> ids = RequireParameterIds(binding, name, 1);
    const juce::Colour colour = ReadColour(node, builder.GetContext(), "text-color", juce::Colours::transparentBlack);
    auto view = std::make_unique<DistortionScreen>(name, colour, &builder, ids.front());
    AddTooltip(builder, binding, *view);
    return view;
}

// Runs linearly between neighbouring table entries: 0.25 gives scaled 2.5, j 2 and f 0.5, so half
// of 1.5 plus half of 1.8, which is 1.65.
float DistortionScreen::DriveFactor(float value)
{
    // Written as a negated comparison so that NaN lands here too and does not reach the cast to
    // int.
    if (!(value >= 0.0f))
        return kDriveTable[0];
    if (value >= 1.0f)
        return kDriveTable[10];
    const float scaled = value * 10.0f;
    // The cap keeps j + 1 within the table however the multiplication rounds for values just below
    // 1.
    const int j = std::min(static_cast<int>(scaled), 9);
    const float f = scaled - float(j);
    return (1.0f - f) * kDriveTable[j] + f * kDriveTable[j + 1];
}

juce::Rectangle<int> DistortionScreen::BoxOf(int width, int height)
{
    return { kMargin + 2, 0, width - kMargin - 2, height - kMargin - 2 };
}

// Gives one point per pixel column, with t falling from +drive at the left to just above -drive at
// the right. Screen y grows downwards, so the curve climbs: in a box of 100 by 100 at drive 1,
// column 0 has y 88, column 50 y 50 and column 99 y 12.
std::vector<juce::Point<float>> DistortionScreen::CurvePoints(float drive, juce::Rectangle<int> box)
{
    std::vector<juce::Point<float>> points;
    const int w = box.getWidth();
    if (w <= 0)
        return points;
    points.reserve(static_cast<std::size_t>(w));
    const float step = 1.0f / float(w);
    const int h = box.getHeight();
    for (int i = 0; i < w; ++i)
    {
        const float t = (1.0f - 2.0f * float(i) * step) * drive;
        const float py = std::trunc((std::tanh(t) + 1.0f) * float(h) * 0.5f);
        points.push_back({ float(box.getX() + i), py });
    }
    return points;
}

void DistortionScreen::UpdateFromParameter(ParamId)
{
    m_value = GetParameterController(m_parameterId)->GetValue();
    repaint();
}

void DistortionScreen::PaintComponent(juce::Graphics& g)
{
    const juce::Rectangle<int> box = BoxOf(getWidth(), getHeight());
    const int x0 = box.getX();
    const int w = box.getWidth();
    const int h = box.getHeight();
    g.setColour(m_frameColour);
    g.drawRect(box, 2);
    g.drawLine(float(x0), float(h / 2), float(x0 + w), float(h / 2), 2.0f);
    g.drawLine(float(x0 + w / 2), 0.0f, float(x0 + w / 2), float(h), 2.0f);

    g.setColour(m_textColour);
    g.setFont(float(kMargin));
    g.drawText("Input", juce::Rectangle<int>(x0, h, w, kMargin + 2), juce::Justification::centred, true);
    DrawTextThrough(g, g.getCurrentFont(), "Output",
                    juce::AffineTransform::rotation(-1.570795f).translated(float(kMargin), float(h / 2 + 15)));

    // Clipping comes after the labels, which lie outside the box and would vanish, and before the
    // curve, whose 2 pixel stroke could spill over the edge.
    g.reduceClipRegion(box);
    const std::vector<juce::Point<float>> points = CurvePoints(DriveFactor(m_value), box);
    for (std::size_t i = 1; i < points.size(); ++i)
        g.drawLine(juce::Line<float>(points[i - 1], points[i]), 2.0f);
}

// --- galaxy -------------------------------------------------------------------------------------

GalaxyScreen::GalaxyScreen(const std::string& name, juce::Colour lineColour, IParameterControllerGenerator* generator,
                           const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_ids(parameterIds),
      m_lineColour(lineColour), m_faintColour(lineColour.withMultipliedAlpha(0.6f))
{
    RequireRoles(m_ids.size(), name, kRoles);
    SetClickOnMouseDown(true);
    setRepaintsOnMouseActivity(false);
}

std::unique_ptr<SmartComponent> GalaxyScreen::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, builder.GetContext());
    const std::vector<ParamId> ids = RequireParameterIds(binding, name, kRoles);
    const juce::Colour colour = ReadColour(node, builder.GetContext(), "line-color", juce::Colours::transparentBlack);
    auto view = std::make_unique<GalaxyScreen>(name, colour, &builder, ids);
    AddTooltip(builder, binding, *view);
    return view;
}

// Longer jumps give thinner, fainter strokes. Between (0, 0) and (0.5, 0.5) d2 is 0.5, giving
// thickness 1.5 and alpha 0.83; across the whole unit square d2 is 2, giving thickness 0 and alpha
// 0.33, so neither goes negative for points inside it.
GalaxyScreen::Segment GalaxyScreen::SegmentBetween(juce::Point<float> from, juce::Point<float> to)
{
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float d2 = dx * dx + dy * dy;
    return { 2.0f - d2, 1.0f - d2 * 0.33333334f };
}

float GalaxyScreen::Read(int role)
{
    return GetParameterController(m_ids[static_cast<std::size_t>(role)])->GetValue();
}

void GalaxyScreen::UpdateInnerSize()
{
    m_innerWidth = float(getWidth()) - 2.0f * kMargin;
    m_innerHeight = float(getHeight()) - 2.0f * kMargin;
}

void GalaxyScreen::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    // A new size starts an empty trail rather than stretching the old one; without an area the
    // image stays null, and AddTrailPoint and PaintComponent test for that.
    m_trail = getWidth() > 0 && getHeight() > 0 ? juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true)
                                                 : juce::Image();
    UpdateInnerSize();
}

void GalaxyScreen::InitAfterAllGUILoaded()
{
    UpdateInnerSize();
    UpdateFromParameter(ParamId());
}

void GalaxyScreen::UpdateFromParameter(ParamId)
{
    AddTrailPoint();
    repaint();
}

// Runs once per notification, whichever of the four parameters changed, so the trail fades with
// updates and not with time: 100 updates leave about 0.37 of a stroke's alpha before rounding.
void GalaxyScreen::AddTrailPoint()
{
    const juce::Point<float> point(ScreenHeld(Read(0), 0.0f, 1.0f), ScreenHeld(1.0f - Read(1), 0.0f, 1.0f));
    m_axisA = ScreenHeld(Read(2), -1.0f, 1.0f);
    const float b = Read(3);
    // A non-finite value rests at 0 here, where ScreenHeld would have given -1.
    m_axisB = std::isfinite(b) ? std::clamp(b, -1.0f, 1.0f) : 0.0f;
    if (m_trail.isValid())
    {
        const Segment segment = SegmentBetween(m_previous, point);
        // Fading comes before drawing so that the new segment goes in at its full alpha.
        m_trail.multiplyAllAlphas(0.99f);
        juce::Graphics g(m_trail);
        g.setColour(juce::Colours::white.withAlpha(segment.alpha));
        const auto place = [&](juce::Point<float> p) {
            return juce::Point<float>(m_innerWidth * p.x + kMargin, m_innerHeight * p.y + kMargin);
        };
        g.drawLine(juce::Line<float>(place(m_previous), place(point)), segment.thickness);
        const float t = segment.thickness;
        g.fillEllipse(point.x * m_innerWidth - t * 0.5f + kMargin, point.y * m_innerHeight - t * 0.5f + kMargin, t, t);
    }
    m_previous = point;
}

void GalaxyScreen::PaintComponent(juce::Graphics& g)
{
    const float width = float(getWidth());
    const float height = float(getHeight());
    g.setColour(m_lineColour);
    g.drawRoundedRectangle(1.0f, 1.0f, width - 2.0f, height - 2.0f, 4.0f, kMargin);
    // The last argument paints the image's alpha with the current colour, so the white trail
    // serves as a mask and appears in the line colour.
    if (m_trail.isValid())
        g.drawImage(m_trail, 0, 0, getWidth(), getHeight(), 0, 0, m_trail.getWidth(), m_trail.getHeight(), true);

    const float cx = width * 0.5f;
    const float cy = height * 0.5f;
    const float halfW = m_innerWidth * 0.5f;
    const float halfH = m_innerHeight * 0.5f;
    const float a = m_axisA;
    const float b = m_axisB;
    g.setColour(m_faintColour);
    const auto line = [&](float x1, float y1, float x2, float y2) {
        g.drawLine(std::floor(x1), std::floor(y1), std::floor(x2), std::floor(y2), 1.0f);
    };
    line(cx + halfW, cy, cx - halfW, cy);
    line(cx, cy - halfH, cx, cy + halfH);
    // The first axis points along (a, -b) and the second along (b, a), each scaled by the half
    // sizes. With a 1 and b 0 they fall on the fixed cross; with a 0 and b 1 they swap places.
    line(cx + halfW * a, cy - halfH * b, cx - halfW * a, cy + halfH * b);
    line(cx - halfW * b, cy - halfH * a, cx + halfW * b, cy + halfH * a);

    const juce::Font font(8.0f, juce::Font::plain);
    g.setFont(font);
    // acos covers just 0 to pi, so the sign of b picks the half turn. With a 0 and b 1 theta
    // becomes 1.5 pi, which in a rotation with y downwards points up, as the first axis does. The
    // clamp on a keeps acos from giving NaN.
    float theta = std::acos(a);
    if (b > 0.0f)
        theta = 6.2831855f - theta;
    // The text is first shifted along the axis and lifted 1 pixel off the line, then turned, then
    // moved to the centre; another order would swing it about the wrong point.
    const auto label = [&](const char* text, float dx, float angle) {
        DrawTextThrough(g, font, text, juce::AffineTransform::translation(dx, -1.0f).rotated(angle).translated(cx, cy));
    };
    label("Lfo 1 +", cx - 35.0f, theta);
    label("Lfo 2 +", cx - 35.0f, theta - 1.5707964f);
    label("-", 5.0f - cx, theta);
    label("-", 5.0f - cx, theta - 1.5707964f);
}

// --- reverb -------------------------------------------------------------------------------------

ReverbScreen::ReverbScreen(const std::string& name, juce::Colour colour, IParameterControllerGenerator* generator,
                           const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_ids(parameterIds), m_colour(colour)
{
    RequireRoles(m_ids.size(), name, kRoles);
    SetClickOnMouseDown(true);
    setRepaintsOnMouseActivity(false);
    UpdateFromParameter(ParamId());
}

std::unique_ptr<SmartComponent> ReverbScreen::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, builder.GetContext());
    const std::vector<ParamId> ids = RequireParameterIds(binding, name, kRoles);
    const juce::Colour colour = ReadColour(node, builder.GetContext(), "color", juce::Colour(128, 128, 128));
    auto view = std::make_unique<ReverbScreen>(name, colour, &builder, ids);
    AddTooltip(builder, binding, *view);
    return view;
}

// Size scales the box from half the component at 0 to the whole at 1. For size 0 in 200 by 100, bw
// and bh are 100 and 50, the front face is 90 by 45 at (50, 30) and the back 81 by 40 at (69, 25),
// so the back's right edge meets the box's at 150.
ReverbScreen::Box ReverbScreen::BoxOf(float size, int width, int height)
{
    const double s = (ScreenHeld(size, 0.0f, 1.0f) + 1.0) * 0.5;
    const int bw = static_cast<int>(width * s);
    const int bh = static_cast<int>(height * s);
    const int dx = static_cast<int>(bw * 0.1);
    const int dy = static_cast<int>(bh * 0.1);
    const int x0 = (width - bw) / 2;
    const int y0 = (height - bh) / 2;
    const int fw = bw - dx;
    const int fh = bh - dy;
    const int bx = static_cast<int>(float(x0 + dx) + float(fw) * (1.0f - 0.9f));
    return { { x0, y0 + dy, fw, fh }, { bx, y0, static_cast<int>(float(fw) * 0.9f), static_cast<int>(float(fh) * 0.9f) } };
}

void ReverbScreen::UpdateFromParameter(ParamId)
{
    m_size = GetParameterController(m_ids[0])->GetValue();
    m_fill = GetParameterController(m_ids[1])->GetValue();
    repaint();
}

void ReverbScreen::PaintComponent(juce::Graphics& g)
{
    const Box box = BoxOf(m_size, getWidth(), getHeight());
    const juce::Rectangle<float> front = box.front.toFloat();
    const juce::Rectangle<float> back = box.back.toFloat();
    // Both faces and the four joining edges go into one path, so a single fill tints their overlap
    // once instead of twice.
    juce::Path path;
    path.addRectangle(front);
    path.addRectangle(back);
    path.addLineSegment({ front.getTopLeft(), back.getTopLeft() }, 0.5f);
    path.addLineSegment({ front.getTopRight(), back.getTopRight() }, 0.5f);
    path.addLineSegment({ front.getBottomLeft(), back.getBottomLeft() }, 0.5f);
    path.addLineSegment({ front.getBottomRight(), back.getBottomRight() }, 0.5f);
    // withAlpha replaces the colour's own alpha; the fill is at most half opaque, and at 0 the
    // outline alone remains.
    g.setColour(m_colour.withAlpha(ScreenHeld(m_fill, 0.0f, 1.0f) * 0.5f));
    g.fillPath(path);
    g.setColour(m_colour);
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

} // namespace Morvane::JuceMorvaneLib
