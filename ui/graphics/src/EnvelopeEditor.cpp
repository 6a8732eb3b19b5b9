/*
 * Shows a five-point envelope and lets the mouse move its points, with values held in twelve
 * parameters addressed by role number. Parameter changes and drags both go through RefreshPoint,
 * which caches the roles of one point and recomputes the x positions that painting and hit testing
 * share. A press picks the nearest point and opens an edit on its roles, drags write them, and the
 * release closes the edit, so m_selected has to stay put in between. Points are numbered from 1 in
 * m_selected, RefreshPoint and RolesOf, but from 0 in PointAt and PaintPointImage.
 */
#include "ui/graphics/EnvelopeEditor.h"

#include "RoleValues.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

using RoleValues::ToPixel;

// A value's integer part; NaN and values beyond int give 0 and the nearest end.
int IntegerPart(float value)
{
    if (std::isnan(value))
        return 0;
    // The clamp works in double because float cannot hold 2147483647 and would round it up to a
    // value whose cast to int overflows.
    return static_cast<int>(std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0));
}

float Clamp01(float value)
{
    if (!(value >= 0.0f))
        return 0.0f;
    return std::min(value, 1.0f);
}

// "mouse-precision" and its fine form: a divisor, so 0 falls back to the default (logged).
int ReadPrecision(XmlNode* node, const XmlNode* style, const char* name, int fallback, const std::string& title)
{
    const XmlAttribute* attribute = GetAttribute(name, node, style);
    if (attribute == nullptr)
        return fallback;
    const int value = AttributeAsInt(attribute);
    if (value != 0)
        return value;
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "Attribute ", name, " of ", title,
                                             " is 0, the drag divisor ", fallback, " is used");
    return fallback;
}

} // namespace

EnvelopeEditor::EnvelopeEditor(const std::string& name, const EnvelopeEditorAttributes& attributes,
                               IParameterControllerGenerator* generator, const std::vector<ParamId>& ids)
    : SmartComponent(name), IViewControlled(generator, ids, this), m_images(attributes.images), m_ids(ids),
      m_precision(attributes.coarsePrecision), m_coarsePrecision(attributes.coarsePrecision),
      m_finePrecision(attributes.finePrecision), m_compact(attributes.compact), m_top(attributes.compact ? 7 : 20)
{
    // Short lists never reach here through the factory; roles past the list read as unbound.
    m_ids.resize(kRoles, ParamId());
    SetClickOnMouseDown(true);
    InitFromParameters();
    ComputePositions();
    // mouseUp clears the selection without asking for a repaint; this setting makes the button
    // release bring one, so the selected image goes away.
    setRepaintsOnMouseActivity(true);
    // Unlike InitFromParameters, the refresh takes point 5's time from role 9 when the release
    // switch is on, so the first paint already has it.
    UpdateFromParameter(ParamId());
}

std::unique_ptr<SmartComponent> EnvelopeEditor::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    if (binding.ids.size() < static_cast<std::size_t>(kRoles))
        throw CException(name + " needs 12 parameters", __FILE__, __LINE__);
    const EnvelopeEditorAttributes attributes = ReadAttributes(node, context, name);
    auto view = std::make_unique<EnvelopeEditor>(name, attributes, &builder, binding.ids);
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(view.get(), view.get());
    return view;
}

EnvelopeEditorAttributes EnvelopeEditor::ReadAttributes(XmlNode* node, const UIBuildContext& context,
                                                        const std::string& name)
{
    EnvelopeEditorAttributes attributes;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    if (const XmlAttribute* mode = GetAttribute("mode", node, style))
        attributes.compact = GetBoolAttribute(mode, name);
    if (const XmlAttribute* path = GetAttribute("img-path", node, style))
    {
        // The prefix is put before each file name as it stands; the image manager keeps the
        // paths below the resources folders.
        const std::string prefix = SubstituteSkinConstants(AttributeValue(path), context.stringConstants,
                                                           "Attribute (img-path) of component " + name);
        // Order matters: painting finds a point's plain and selected image at 2 * index and the
        // place after it, and the marker images at 10 and 11.
        for (const char* file : kImageNames)
            attributes.images.push_back(MorvaneImageManager::GetInstance()->GetImageByPath(prefix + file, context.currentSkin));
    }
    // Drags subtract the movement divided by this, so a negative divisor lets the value follow the
    // mouse, and -5 moves it a fifth as far as -1.
    attributes.coarsePrecision = ReadPrecision(node, style, "mouse-precision", -1, name);
    attributes.finePrecision = ReadPrecision(node, style, "mouse-precision-finetune", -5, name);
    return attributes;
}

float EnvelopeEditor::Read(int role)
{
    return RoleValues::Read(*this, m_ids, role);
}

int EnvelopeEditor::ReadInteger(int role)
{
    return IntegerPart(Read(role));
}

void EnvelopeEditor::Write(int role, float value)
{
    RoleValues::Write(*this, m_ids, role, value);
}

// Levels sit at the even roles 0 to 8, times at the odd roles 1 to 7; 10 selects the markers and
// 11 is the release switch.
void EnvelopeEditor::InitFromParameters()
{
    m_t1 = Read(1);
    m_t2 = Read(3);
    m_t3 = Read(5);
    m_t4 = Read(7);
    m_l0 = Read(0);
    m_l1 = Read(2);
    m_l2 = Read(4);
    m_l3 = Read(6);
    m_l4 = Read(8);
    m_markerMode = ReadInteger(10);
    m_releaseSwitch = ReadInteger(11);
}

// Times are lengths, so each x is a running sum and a longer stage pushes the later points right.
// Times of 0.2, 0.3, 0.1 and 0.4 put x1 at 0.2, x2 at 0.5, x3 at 0.6 and x4 at 1.0 plus the
// plateau.
void EnvelopeEditor::ComputePositions()
{
    m_x0 = 0.0f;
    m_x1 = m_t1;
    m_x2 = m_x1 + m_t2;
    m_x3 = m_x2 + m_t3;
    m_x3s = m_x3 + m_plateauWidth;
    m_x4 = m_x3s + m_t4;
}

void EnvelopeEditor::RefreshPoint(int point)
{
    switch (point)
    {
    case 1:
        m_l0 = Read(0);
        break;
    case 2:
        m_t1 = Read(1);
        m_l1 = Read(2);
        break;
    case 3:
        m_t2 = Read(3);
        m_l2 = Read(4);
        break;
    case 4:
        m_t3 = Read(5);
        m_l3 = Read(6);
        break;
    case 5:
        // The switch is read first because it decides which role holds the time.
        m_releaseSwitch = ReadInteger(11);
        m_t4 = Read(m_releaseSwitch != 0 ? 9 : 7);
        m_l4 = Read(8);
        break;
    default:
        break;
    }
    m_markerMode = ReadInteger(10);
    ComputePositions();
}

void EnvelopeEditor::UpdateFromParameter(ParamId)
{
    for (int point = 1; point <= 5; ++point)
        RefreshPoint(point);
    repaint();
}

std::pair<int, int> EnvelopeEditor::RolesOf(int point)
{
    switch (point)
    {
    case 1:
        return { -1, 0 };
    case 2:
        return { 1, 2 };
    case 3:
        return { 3, 4 };
    case 4:
        return { 5, 6 };
    case 5:
        return { 7, 8 };
    default:
        return { -1, -1 };
    }
}

// The plateau's end x3s is not a point of its own, so the last point lies at x4, beyond the
// plateau.
juce::Point<float> EnvelopeEditor::PointAt(int index) const
{
    switch (index)
    {
    case 0:
        return { m_x0, m_l0 };
    case 1:
        return { m_x1, m_l1 };
    case 2:
        return { m_x2, m_l2 };
    case 3:
        return { m_x3, m_l3 };
    default:
        return { m_x4, m_l4 };
    }
}

// Measures in value units, not pixels, and squared, so 0.01 means a reach of 0.1: a press at
// (0.55, 0.55) scores 0.005 against a point at (0.5, 0.5) and takes it. On a tie the strict
// comparison keeps the earlier point.
bool EnvelopeEditor::GrabPoint(float x, float y)
{
    float best = 0.0f;
    int selected = -1;
    for (int k = 0; k < 5; ++k)
    {
        const juce::Point<float> p = PointAt(k);
        const float distance = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
        if (selected == -1 || distance < best)
        {
            best = distance;
            selected = k + 1;
        }
    }
    if (!(best <= 0.01f))
    {
        m_selected = -1;
        return false;
    }
    m_selected = selected;
    const auto [timeRole, levelRole] = RolesOf(selected);
    RoleValues::Edit(*this, m_ids, { timeRole, levelRole }, true);
    static constexpr float EnvelopeEditor::*kTimes[] = { nullptr, &EnvelopeEditor::m_t1, &EnvelopeEditor::m_t2,
                                                         &EnvelopeEditor::m_t3, &EnvelopeEditor::m_t4 };
    m_pressTime = selected == 1 ? 0.0f : this->*kTimes[selected - 1];
    m_pressLevel = PointAt(selected - 1).y;
    return true;
}

// Levels grow upwards, and the strip of m_top pixels above the plot is left out, so a y equal to
// m_top gives m_yMax. The floors of 1 avoid division by zero in a component without area.
juce::Point<float> EnvelopeEditor::ToValue(juce::Point<int> position) const
{
    const float w = static_cast<float>(std::max(getWidth(), 1));
    const float h = static_cast<float>(std::max(getHeight() - m_top, 1));
    return { static_cast<float>(position.x) / w * m_xSpan + m_xMin,
             m_yMax - static_cast<float>(position.y - m_top) / h * m_ySpan };
}

void EnvelopeEditor::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [&] {
        const juce::Point<float> value = ToValue(event.getPosition());
        if (GrabPoint(value.x, value.y))
        {
            // The choice is made once at the press, so letting go of the key during a drag does
            // not make the value jump.
            const bool fine = event.mods.isCtrlDown() || event.mods.isCommandDown() || event.mods.isRightButtonDown();
            m_precision = fine ? m_finePrecision : m_coarsePrecision;
            m_pressX = value.x;
            m_pressY = value.y;
        }
        repaint();
    });
    SmartComponent::mouseDown(event);
}

void EnvelopeEditor::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDrag", [&] {
        if (m_selected == -1)
            return;
        const juce::Point<float> value = ToValue(event.getPosition());
        const float precision = static_cast<float>(m_precision);
        // Works from the press values and not the last event, so rounding does not add up and
        // dragging back restores the start. From 0.3, a move of 0.2 gives 0.5 with a divisor of -1
        // and 0.34 with -5.
        const float time = Clamp01(m_pressTime - (value.x - m_pressX) / precision);
        const float level = Clamp01(m_pressLevel - (value.y - m_pressY) / precision);
        const auto [timeRole, levelRole] = RolesOf(m_selected);
        if (timeRole != -1)
            Write(timeRole, time);
        Write(levelRole, level);
        RefreshPoint(m_selected);
        repaint();
    });
    SmartComponent::mouseDrag(event);
}

void EnvelopeEditor::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [&] {
        m_pressX = 0.0f;
        m_pressY = 0.0f;
        if (m_selected == -1)
            return;
        const auto [timeRole, levelRole] = RolesOf(m_selected);
        RoleValues::Edit(*this, m_ids, { timeRole, levelRole }, false);
        // Cleared last, since RolesOf needs it to close the same pair of edits that GrabPoint
        // opened.
        m_selected = -1;
    });
    SmartComponent::mouseUp(event);
}

int EnvelopeEditor::PixelX(float x) const
{
    return ToPixel(static_cast<double>((x - m_xMin) / m_xSpan) * (getWidth() - 1) + 0.5);
}

int EnvelopeEditor::PixelY(float level) const
{
    return ToPixel(m_top + 0.5 + static_cast<double>((m_yMax - level) / m_ySpan) * (getHeight() - m_top - 1));
}

// An index past the list gives a shared empty image of width 0, so a skin without img-path still
// paints, with lines but no handles.
const juce::Image& EnvelopeEditor::Image(std::size_t index) const
{
    static const juce::Image kNone;
    return index < m_images.size() ? m_images[index] : kNone;
}

void EnvelopeEditor::PaintComponent(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(m_lineColour);
    int start = 0;
    if (m_compact)
    {
        g.setColour(m_outlineColour);
        g.drawRect(2, m_top, w - 2, h, 1);
        g.drawHorizontalLine(h - 1, 2.0f, static_cast<float>(w - 1));
        g.setColour(m_compactLineColour);
        start = PixelX(m_x0);
    }
    else
        start = Image(0).getWidth() / 2;
    const auto line = [&g](int x1, int y1, int x2, int y2) {
        g.drawLine(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2), 1.0f);
    };
    line(start, PixelY(m_l0), PixelX(m_x1), PixelY(m_l1));
    line(PixelX(m_x1), PixelY(m_l1), PixelX(m_x2), PixelY(m_l2));
    line(PixelX(m_x2), PixelY(m_l2), PixelX(m_x3), PixelY(m_l3));
    g.drawHorizontalLine(PixelY(m_l3), static_cast<float>(PixelX(m_x3)), static_cast<float>(PixelX(m_x3s)));
    g.setColour(m_dropLineColour);
    for (int k = 1; k < 5; ++k)
    {
        const juce::Point<float> p = PointAt(k);
        g.drawVerticalLine(PixelX(p.x), static_cast<float>(PixelY(p.y)), static_cast<float>(h - 1));
    }
    g.setColour(m_compact ? m_compactLineColour : m_lineColour);
    PaintReleaseCurve(g);
    if (!m_compact)
        for (int k = 0; k < 5; ++k)
            PaintPointImage(g, k);
    if (m_markerMode != 0)
        PaintMarkers(g);
}

// Draws a quarter ellipse centred at (e.x, s.y), with angles running clockwise from the top. A
// rising release goes from s, at the left, to e at the top; a falling one starts at e, at the
// bottom, and runs to s. For s (100, 50) and e (160, 90) the centre is (160, 50) and the radii 60
// and 40.
void EnvelopeEditor::PaintReleaseCurve(juce::Graphics& g)
{
    const juce::Point<float> s { static_cast<float>(PixelX(m_x3s)), static_cast<float>(PixelY(m_l3)) };
    const juce::Point<float> e { static_cast<float>(PixelX(m_x4)), static_cast<float>(PixelY(m_l4)) };
    // Below 0.02 in time or level the ellipse would be nearly flat, so a straight line stands in.
    if (m_x4 - m_x3 - m_plateauWidth >= 0.02f && std::abs(m_l4 - m_l3) >= 0.02f)
    {
        const float pi = juce::MathConstants<float>::pi;
        juce::Path release;
        const bool rises = s.y > e.y;
        release.startNewSubPath(rises ? s : e);
        release.addCentredArc(e.x, s.y, e.x - s.x, std::abs(s.y - e.y), 0.0f, rises ? 1.5f * pi : pi,
                              rises ? 2.0f * pi : 1.5f * pi, false);
        g.strokePath(release, juce::PathStrokeType(1.0f));
    }
    else
        g.drawLine(s.x, s.y, e.x, e.y, 1.0f);
}

void EnvelopeEditor::PaintPointImage(juce::Graphics& g, int index)
{
    // Each point owns two images, plain then selected: index 2 uses image 4, or 5 while it is
    // selected.
    const std::size_t at = static_cast<std::size_t>(2 * index + (m_selected == index + 1 ? 1 : 0));
    const juce::Image& image = Image(at);
    if (!image.isValid())
        return;
    const juce::Point<float> p = PointAt(index);
    g.drawImageAt(image, PixelX(p.x) - image.getWidth() / 2, PixelY(p.y) - image.getHeight() / 2);
}

// Modes 1 to 3 and 4 to 6 share the starts x0, x1 and x2, and the upper three add a second line:
// mode 5 starts at x1 with both lines. Any other mode draws nothing.
void EnvelopeEditor::PaintMarkers(juce::Graphics& g)
{
    float anchor = 0.0f;
    switch (m_markerMode)
    {
    case 1:
    case 4:
        anchor = m_x0;
        break;
    case 2:
    case 5:
        anchor = m_x1;
        break;
    case 3:
    case 6:
        anchor = m_x2;
        break;
    default:
        return;
    }
    const bool second = m_markerMode >= 4;
    const int lx = PixelX(anchor);
    const int sx = PixelX(m_x3);
    const auto drawCentred = [&g](const juce::Image& image, int x, int y) {
        if (image.isValid())
            g.drawImageAt(image, x - image.getWidth() / 2, y - image.getHeight() / 2);
    };
    g.setColour(m_markerColour);
    if (m_compact)
    {
        // The rows are fixed and lie above the plot: 4 and 1 with an m_top of 7 here, 13 and 7
        // with one of 20 in the full form.
        g.drawHorizontalLine(4, static_cast<float>(lx), static_cast<float>(sx));
        if (second)
            g.drawHorizontalLine(1, static_cast<float>(lx), static_cast<float>(sx));
        return;
    }
    g.drawHorizontalLine(13, static_cast<float>(lx), static_cast<float>(sx));
    drawCentred(Image(10), sx, 13);
    if (second)
    {
        g.drawHorizontalLine(7, static_cast<float>(lx), static_cast<float>(sx));
        drawCentred(Image(11), lx + 1, 7);
    }
}

} // namespace Morvane::JuceMorvaneLib
