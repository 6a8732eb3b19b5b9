/*
 * Draws a quadratic curve between a left and a right end, bent by a middle point, and lets the
 * mouse move the three points. Role 0 is the left height, 1 and 2 are the middle point's x and y,
 * and 3 is the right height. UpdatePoint copies these parameters into members that painting and
 * hit testing use, so it has to run after a write or an outside change. mouseDown picks a point
 * and opens its edit, mouseDrag writes it, and mouseUp closes the edit and sets m_selected back to
 * -1.
 */
#include "ui/graphics/ModulationCurve.h"

#include "ui/graphics/CurveView.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"

#include "RoleValues.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

using RoleValues::ToPixel;

// std::clamp would hand NaN back, since its comparisons are false for it; the low end is used
// instead.
float Held(float value, float low, float high)
{
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

} // namespace

ModulationCurve::ModulationCurve(const std::string& name, juce::Colour colour, IParameterControllerGenerator* generator,
                                 const std::vector<ParamId>& ids)
    : SmartComponent(name), IViewControlled(generator, ids, this), m_ids(ids), m_colour(colour)
{
    // Brings the list to exactly kRoles entries before UpdatePoint reads roles 0 to 3 from it;
    // extra ids are cut off.
    m_ids.resize(kRoles, ParamId());
    SetClickOnMouseDown(true);
    setRepaintsOnMouseActivity(true);
    for (int point = 1; point <= 3; ++point)
        UpdatePoint(point);
    repaint();
}

std::unique_ptr<SmartComponent> ModulationCurve::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    if (binding.ids.size() < static_cast<std::size_t>(kRoles))
        throw CException(name + " needs 4 parameters", __FILE__, __LINE__);
    const ColourAttribute colour = CurveSmallView::ReadColourAttribute(node, context, juce::Colour(kDefaultColour));
    auto view = std::make_unique<ModulationCurve>(name, colour.colour, &builder, binding.ids);
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(view.get(), view.get());
    return view;
}

float ModulationCurve::Read(int role)
{
    return RoleValues::Read(*this, m_ids, role);
}

void ModulationCurve::Write(int role, float value)
{
    RoleValues::Write(*this, m_ids, role, value);
}

void ModulationCurve::UpdatePoint(int point)
{
    switch (point)
    {
    case 1:
        m_left = Read(0);
        break;
    case 2:
        m_middleX = Read(1);
        m_middleY = Read(2);
        break;
    case 3:
        m_right = Read(3);
        break;
    default:
        break;
    }
}

void ModulationCurve::UpdateFromParameter(ParamId)
{
    for (int point = 1; point <= 3; ++point)
        UpdatePoint(point);
    repaint();
}

int ModulationCurve::PixelX(float x) const
{
    return ToPixel(static_cast<double>((x - m_xMin) / m_width) * (getWidth() - 1) + 0.5);
}

int ModulationCurve::PixelY(float y) const
{
    return ToPixel(static_cast<double>((m_yMax - y) / m_height) * (getHeight() - 1) + 0.5);
}

// Turns mouse pixels into curve coordinates, with y flipped because pixel rows grow downwards. A
// view without size counts as 1 pixel, which avoids dividing by 0.
juce::Point<float> ModulationCurve::ToModel(juce::Point<int> position) const
{
    const float w = static_cast<float>(std::max(getWidth(), 1));
    const float h = static_cast<float>(std::max(getHeight(), 1));
    return { static_cast<float>(position.x) / w * m_width + m_xMin, m_yMax - static_cast<float>(position.y) / h * m_height };
}

void ModulationCurve::DrawHandle(juce::Graphics& g, float x, float y) const
{
    g.fillEllipse(static_cast<float>(PixelX(x)) - 2.5f, static_cast<float>(PixelY(y)) - 2.5f, 5.0f, 5.0f);
}

void ModulationCurve::PaintComponent(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.setColour(m_colour);
    g.drawRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);
    const auto point = [](int x, int y) { return juce::Point<float>(static_cast<float>(x), static_cast<float>(y)); };
    g.drawArrow({ point(PixelX(0.0f), PixelY(-1.0f)), point(PixelX(0.0f), PixelY(1.0f)) }, 1.0f, 8.0f, 12.0f);
    g.drawArrow({ point(PixelX(0.0f), PixelY(0.0f)), point(PixelX(1.0f), PixelY(0.0f)) }, 1.0f, 8.0f, 12.0f);
    DrawHandle(g, 0.0f, m_left);
    DrawHandle(g, 1.0f, m_right);
    DrawHandle(g, m_middleX, m_middleY);
    juce::Path curve;
    curve.startNewSubPath(point(PixelX(0.0f), PixelY(m_left)));
    // The middle point is the control point, so the curve is pulled towards it and need not touch
    // it: with both ends at 0 and the middle at height 1, the curve peaks at 0.5.
    curve.quadraticTo(point(PixelX(m_middleX), PixelY(m_middleY)), point(PixelX(1.0f), PixelY(m_right)));
    g.strokePath(curve, juce::PathStrokeType(1.0f));
}

// Works on m_selected, so that has to be set before an edit opens and cleared after it closes.
// With -1 nothing happens.
void ModulationCurve::Edit(bool begin)
{
    switch (m_selected)
    {
    case 1:
        RoleValues::Edit(*this, m_ids, { 0 }, begin);
        break;
    case 2:
        RoleValues::Edit(*this, m_ids, { 1, 2 }, begin);
        break;
    case 3:
        RoleValues::Edit(*this, m_ids, { 3 }, begin);
        break;
    default:
        break;
    }
}

void ModulationCurve::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [&] {
        const juce::Point<float> m = ToModel(event.getPosition());
        const float d1 = (m_left - m.y) * (m_left - m.y) + m.x * m.x;
        const float d2 = (m_middleY - m.y) * (m_middleY - m.y) + (m_middleX - m.x) * (m_middleX - m.x);
        const float d3 = (m_right - m.y) * (m_right - m.y) + (1.0f - m.x) * (1.0f - m.x);
        int selected = 1;
        float best = d1;
        // Distances are squared, and the strict comparison lets the earlier point win a tie: left,
        // then middle, then right.
        if (d2 < best)
        {
            selected = 2;
            best = d2;
        }
        if (d3 < best)
        {
            selected = 3;
            best = d3;
        }
        // 0.02 in squared units is a reach of about 0.14. With the left end at 0.5, a press at
        // (0.05, 0.4) gives 0.0025 + 0.01 = 0.0125 and takes it. The negated test also turns away
        // a NaN distance.
        if (!(best <= 0.02f))
        {
            m_selected = -1;
            return;
        }
        m_selected = selected;
        Edit(true);
        m_mouseDown = m;
        // The point jumps to the mouse at once; a drag then holds it within the axes.
        switch (selected)
        {
        case 1:
            m_dragStart = { 0.0f, m.y };
            Write(0, m.y);
            break;
        case 2:
            m_dragStart = m;
            Write(1, m.x);
            Write(2, m.y);
            break;
        default:
            m_dragStart = { 1.0f, m.y };
            Write(3, m.y);
            break;
        }
        UpdatePoint(selected);
        repaint();
    });
    SmartComponent::mouseDown(event);
}

void ModulationCurve::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDrag", [&] {
        if (m_selected == -1)
            return;
        const juce::Point<float> m = ToModel(event.getPosition());
        // The offset is measured from the press and not from the last move, so overshoot does not
        // add up: a start of 0.9 plus 0.3 is held at 1, and coming back to plus 0.05 gives 0.95.
        const float x = Held(m_dragStart.x + (m.x - m_mouseDown.x), 0.0f, 1.0f);
        const float y = Held(m_dragStart.y + (m.y - m_mouseDown.y), -1.0f, 1.0f);
        switch (m_selected)
        {
        case 1:
            Write(0, y);
            break;
        case 2:
            Write(1, x);
            Write(2, y);
            break;
        default:
            Write(3, y);
            break;
        }
        UpdatePoint(m_selected);
        repaint();
    });
    SmartComponent::mouseDrag(event);
}

void ModulationCurve::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [&] {
        if (m_selected == -1)
            return;
        Edit(false);
        m_selected = -1;
    });
    SmartComponent::mouseUp(event);
}

} // namespace Morvane::JuceMorvaneLib
