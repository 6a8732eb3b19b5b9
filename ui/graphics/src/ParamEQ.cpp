/*
 * Draws the combined response of several equaliser bands over a logarithmic frequency grid and
 * lets the mouse drag a handle per band. ReadBands turns parameters into m_bands and m_designs,
 * BuildResponsePath turns those into the pixel path m_curve, and painting uses the results, so the
 * two have to run in that order after a change. ParamEQAxis holds the conversions between
 * frequency, gain and pixels, and its users test IsUsable first. A press selects a band and opens
 * its edits, a drag writes values, and the release closes the same edits.
 */
#include "ui/graphics/ParamEQ.h"

#include "ui/graphics/ViewBinding.h"

#include "ui/skin/Colour.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;
using Kelto::EqCoefficients;

namespace {

constexpr const char* kEqSource = "ui/graphics/ParamEQ";
// The view draws the response at 44.1 kHz whatever the host's rate.
constexpr float kViewPeriod = 1.0f / 44100.0f;
// Turns hertz into radians per sample: 11025 Hz, a quarter of the rate, gives half pi. It must use
// the same rate as kViewPeriod, which the designs are made with.
constexpr double kRadiansPerHz = 2.0 * std::numbers::pi / 44100.0;
constexpr std::int32_t kBandTypes[kParamEQBands] = { Kelto::kEqLowShelf, Kelto::kEqPeak, Kelto::kEqPeak,
                                                     Kelto::kEqHighShelf };

// Roles of the id list: per band its frequency, gain, width (-1: none) and on switch.
struct BandRoles
{
    int frequency;
    int gain;
    int width;
    int on;
};
// Roles index the id list up to 13, so kRoles has to be greater than that. A width of -1 must be
// tested for before it is used as an index. The shelves in kBandTypes are the bands without a
// width.
constexpr BandRoles kBandRoles[kParamEQBands] = { { 0, 1, -1, 2 }, { 3, 4, 5, 6 }, { 7, 8, 9, 10 }, { 11, 12, -1, 13 } };

float Unit(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

} // namespace

// Maps a band's 0 to 1 values to a filter design. The band number is clamped, so it can index the
// tables whatever the caller passes. A peak uses the width; a shelf gets a fixed 0.5 instead.
EqCoefficients DesignParamEQBand(int band, const ParamEQBand& values)
{
    const int b = std::clamp(band, 0, kParamEQBands - 1);
    // As the effect's band takes its targets (EqBand::SetFrequency and friends).
    const float hz = std::clamp(Kelto::ParamEqFrequencyFromValue(Unit(values.frequency)), 10.0f, 20000.0f);
    const Kelto::EqAngle angle = Kelto::EqAngleOf(hz, kViewPeriod);
    const float octaves = kBandTypes[b] == Kelto::kEqPeak ? Kelto::ParamEqBandwidthFromValue(Unit(values.width)) : 0.5f;
    return Kelto::EqDesignBand(kBandTypes[b], Kelto::ParamEqGainFromValue(Unit(values.gain)), angle,
                               Kelto::EqAlphaOf(angle, octaves));
}

// The bands' magnitudes multiply: 2 and 0.5 give 1, which is 0 dB, as does having no band on. The
// floor of 1e-12 holds a zero magnitude at -240 dB, where log10 would give minus infinity. Both
// arrays must be in the same band order.
double ParamEQGainDb(const ParamEQBands& bands, const ParamEQDesigns& designs, double hz)
{
    double magnitude = 1.0;
    for (std::size_t b = 0; b < bands.size(); ++b)
        if (bands[b].on)
            magnitude *= Kelto::EqMagnitude(designs[b], hz * kRadiansPerHz);
    return 20.0 * std::log10(std::max(magnitude, 1e-12));
}

juce::String FormatFrequency(double value)
{
    const bool kilo = value >= 1000.0;
    double v = kilo ? value * 0.001 : value;
    // Cuts to one decimal instead of rounding, so 999.97 reads 999.9 and 1234 reads 1.2K. floor
    // goes downwards, so -0.25 becomes -0.3.
    v = std::floor(10.0 * v) * 0.1;
    // Whole within the cut's rounding: no decimal.
    const double whole = std::round(v);
    juce::String text = std::fabs(v - whole) < 1e-9 ? juce::String(static_cast<long long>(whole)) : juce::String(v, 1);
    return kilo ? text + "K" : text;
}

// --- axis ---------------------------------------------------------------------------------------

ParamEQAxis::ParamEQAxis(int width, int height, const ParamEQAttributes& attributes)
    : m_height(height), m_attributes(attributes), m_top(attributes.pointSize / 2),
      m_span(width - attributes.pointSize - kLeft), m_plotHeight(height - m_top - kBottom),
      m_ratio(attributes.minFrequency > 0 ? attributes.maxFrequency / attributes.minFrequency : 0)
{
}

// Equal frequency ratios take equal widths: from 20 Hz with a ratio of 1000, 200 Hz lies a third
// of the way across. The result is floored to a whole pixel, so going back through XToFrequency is
// exact only to within that pixel.
double ParamEQAxis::FrequencyToX(double hz) const
{
    return std::floor(kLeft + m_span * std::log(hz / m_attributes.minFrequency) / std::log(double(m_ratio)));
}

double ParamEQAxis::XToFrequency(double x) const
{
    return m_attributes.minFrequency * std::pow(10.0, std::log10(double(m_ratio)) * (x - kLeft) / m_span);
}

double ParamEQAxis::PlotWidth() const
{
    return FrequencyToX(m_attributes.maxFrequency) - kLeft - 0.5;
}

// A band's frequency can lie outside the axis, so its position is held at the plot's edges: with a
// minimum of 100 Hz, a band at 20 Hz sits at kLeft.
double ParamEQAxis::NormToX(float value) const
{
    const double x = FrequencyToX(Kelto::ParamEqFrequencyFromValue(Unit(value)));
    return std::clamp(x, double(kLeft), double(kLeft + m_span));
}

float ParamEQAxis::XToNorm(int x) const
{
    // The inverse of the knob's 20 x 1000^v.
    const double hz = XToFrequency(x);
    // For example, 632 Hz gives about 0.5, since 20 x 1000^0.5 is about 632. Unit then holds
    // frequencies outside 20 Hz to 20 kHz at 0 or 1.
    const double value = std::log(hz / 20.0) / std::log(1000.0);
    return Unit(static_cast<float>(value));
}

// Plus kDbRange lies at m_top, minus kDbRange at the plot's bottom and 0 dB halfway. The clamp
// comes before the cast, so the -240 dB floor of ParamEQGainDb lands on the bottom row.
int ParamEQAxis::RowOfGain(double dB) const
{
    const double y = std::trunc((m_height - kBottom) - (kDbRange + dB) * (m_height - kBottom - m_top) / (2.0 * kDbRange));
    return static_cast<int>(std::clamp(y, double(m_top), double(m_top + m_plotHeight)));
}

// Lines are evenly spaced in pixels, which puts them a constant factor apart: from 20 Hz with a
// ratio of 1000, a span of 300 and 3 steps, they fall at 20, 200, 2000 and 20000 Hz.
double ParamEQAxis::GridFrequency(int i) const
{
    const int lines = m_attributes.frequencyLines;
    return m_attributes.minFrequency *
           std::pow(10.0, i * double(m_span / lines) * std::log10(double(m_ratio)) / m_span);
}

std::vector<ParamEQAxis::Label> ParamEQAxis::FrequencyLabels() const
{
    std::vector<Label> labels;
    if (!IsUsable())
        return labels;
    const int lines = m_attributes.frequencyLines;
    constexpr int half = (kLeft - 2) / 2;
    const int top = m_height - 8;
    for (int i = 0; i <= lines; ++i)
    {
        const double x = FrequencyToX(GridFrequency(i));
        if (i == 0)
            labels.push_back({ FormatFrequency(GridFrequency(0)) + "Hz", { int(x - half), top, kLeft - 2, 8 } });
        else if (i == lines)
            labels.push_back({ FormatFrequency(m_attributes.maxFrequency),
                               { int(x) - half - 12, top, m_attributes.pointSize + kLeft - 2, 8 } });
        else
            labels.push_back({ FormatFrequency(GridFrequency(i)), { int(x - 3 - half), top, kLeft - 2, 8 } });
    }
    return labels;
}

std::vector<int> ParamEQAxis::FrequencyLines() const
{
    std::vector<int> columns;
    if (!IsUsable())
        return columns;
    for (int i = 1; i < m_attributes.frequencyLines; ++i)
        columns.push_back(static_cast<int>(FrequencyToX(GridFrequency(i))));
    return columns;
}

int ParamEQAxis::GainRow(int i) const
{
    const double dB = double(kDbRange) * i / m_attributes.dBLines;
    return static_cast<int>(
        std::floor((m_height - kBottom) - (dB + kDbRange) * (m_height - m_top - kBottom) / (2.0 * kDbRange)));
}

std::vector<ParamEQAxis::Label> ParamEQAxis::GainLabels() const
{
    std::vector<Label> labels;
    if (!IsUsable())
        return labels;
    const int lines = m_attributes.dBLines;
    for (int i = -lines; i <= lines; ++i)
        labels.push_back({ FormatFrequency(double(kDbRange) * i / lines) + " db", { 0, GainRow(i) - 4, kLeft - 4, 8 } });
    return labels;
}

std::vector<ParamEQAxis::Row> ParamEQAxis::GainLines() const
{
    std::vector<Row> rows;
    if (!IsUsable())
        return rows;
    // The outermost rows are left out, as the plot's frame runs there: with dBLines at 2, i takes
    // -1, 0 and 1. The flag lets PaintComponent draw the 0 dB row in the full colour.
    for (int i = 1 - m_attributes.dBLines; i < m_attributes.dBLines; ++i)
        rows.push_back({ GainRow(i), i == 0 });
    return rows;
}

// --- view ---------------------------------------------------------------------------------------

ParamEQ::ParamEQ(const std::string& name, const ParamEQAttributes& attributes, IParameterControllerGenerator* generator,
                 const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_attributes(attributes), m_ids(parameterIds),
      m_gridColour(attributes.colour.withMultipliedAlpha(0.5f))
{
    // Checked before ReadBands, which looks roles up in the list; the bands in turn must be read
    // before the response path is built from them.
    RequireRoles(m_ids.size(), name, kRoles);
    SetClickOnMouseDown(true);
    setRepaintsOnMouseActivity(true);
    ReadBands();
    BuildResponsePath();
    repaint();
}

std::unique_ptr<SmartComponent> ParamEQ::Create(XmlNode* node, const std::string& name, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const ParamEQAttributes attributes = ReadAttributes(node, context, name);
    const std::vector<ParamId> ids = RequireParameterIds(binding, name, kRoles);
    auto view = std::make_unique<ParamEQ>(name, attributes, &builder, ids);
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(view.get(), view.get());
    return view;
}

ParamEQAttributes ParamEQ::ReadAttributes(XmlNode* node, const UIBuildContext& context, const std::string& name)
{
    ParamEQAttributes attributes;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    if (const XmlAttribute* colour = GetAttribute("color", node, style))
        attributes.colour = AColour::ParseColour(colour);
    const auto readInt = [&](const char* attribute, int& value) {
        if (const XmlAttribute* found = GetAttribute(attribute, node, style))
            value = AttributeAsInt(found);
    };
    readInt("point-size", attributes.pointSize);
    const XmlAttribute* minimum = GetAttribute("min-freq", node, style);
    const XmlAttribute* maximum = GetAttribute("max-freq", node, style);
    // A lone limit would be combined with the default of the other, so both or neither must be
    // given.
    if ((minimum == nullptr) != (maximum == nullptr))
        throw CException("One of the attributes (freq-min or freq-max) is not defined", kEqSource, __LINE__);
    if (minimum != nullptr)
    {
        attributes.minFrequency = AttributeAsInt(minimum);
        attributes.maxFrequency = AttributeAsInt(maximum);
    }
    readInt("dB-lines", attributes.dBLines);
    readInt("freq-lines", attributes.frequencyLines);
    // The axis divides by these: a skin that breaks them is refused rather than drawn wrong.
    const auto refuse = [&](const char* attribute, const char* rule) {
        throw CException(std::string("Invalid attribute (") + attribute + ") of component " + name + ": " + rule,
                         kEqSource, __LINE__);
    };
    if (attributes.minFrequency < 1)
        refuse("min-freq", "must be at least 1");
    // min-freq is at least 1 by now, so this cannot divide by 0. A ratio of 1 would make
    // log(m_ratio) 0, which FrequencyToX divides by: 100 to 150 is refused, 100 to 200 passes.
    if (attributes.maxFrequency / attributes.minFrequency < 2)
        refuse("max-freq", "must be at least twice min-freq");
    if (attributes.dBLines < 1)
        refuse("dB-lines", "must be at least 1");
    if (attributes.frequencyLines < 1)
        refuse("freq-lines", "must be at least 1");
    if (attributes.pointSize < 0)
        refuse("point-size", "must not be negative");
    return attributes;
}

float ParamEQ::ReadRole(int role)
{
    return GetParameterController(RoleId(role))->GetValue();
}

void ParamEQ::ReadBands()
{
    for (int b = 0; b < kParamEQBands; ++b)
    {
        const BandRoles& roles = kBandRoles[b];
        ParamEQBand& band = m_bands[static_cast<std::size_t>(b)];
        band.frequency = Unit(ReadRole(roles.frequency));
        band.gain = Unit(ReadRole(roles.gain));
        band.width = roles.width >= 0 ? Unit(ReadRole(roles.width)) : 0.5f;
        const float on = ReadRole(roles.on);
        // A value above 0 counts as on, however small: 0.01 rounds up to 1. Values above -1 and up
        // to 0 count as off, as do non-finite ones.
        band.on = std::isfinite(on) && std::ceil(on) != 0.0f;
        m_designs[static_cast<std::size_t>(b)] = DesignParamEQBand(b, band);
    }
}

void ParamEQ::UpdateFromParameter(ParamId)
{
    ReadBands();
    BuildResponsePath();
    repaint();
}

// The path is stored in pixels, so a new size makes it stale although the bands have not changed.
void ParamEQ::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    BuildResponsePath();
}

void ParamEQ::BuildResponsePath()
{
    m_curve.clear();
    const ParamEQAxis axis = Axis();
    if (!axis.IsUsable())
        return;
    const auto row = [&](double hz) { return static_cast<float>(axis.RowOfGain(ParamEQGainDb(m_bands, m_designs, hz))); };
    m_curve.startNewSubPath(float(ParamEQAxis::kLeft), row(m_attributes.minFrequency));
    // The end falls half a pixel short of the maximum's column: with the maximum at 340 the limit
    // is 339.5 and the last point is at 339.
    const double end = ParamEQAxis::kLeft + axis.PlotWidth();
    for (int i = ParamEQAxis::kLeft + 1; i < end; ++i)
        m_curve.lineTo(float(i), row(axis.XToFrequency(i)));
}

// Returns (-1, -1) for a band without a handle, which PaintComponent tests by x. Gain 1 is the top
// of the plot and 0 its bottom: with a top of 5 and a height of 100, a gain of 0.25 gives 5 + 75 =
// 80.
juce::Point<int> ParamEQ::HandleCentre(int band) const
{
    const ParamEQBand& values = m_bands[static_cast<std::size_t>(std::clamp(band, 0, kParamEQBands - 1))];
    const ParamEQAxis axis = Axis();
    if (!values.on || !axis.IsUsable())
        return { -1, -1 };
    const int y = axis.Top() - static_cast<int>((values.gain - 1.0f) * float(axis.PlotHeight()));
    return { static_cast<int>(axis.NormToX(values.frequency)), y };
}

void ParamEQ::PaintComponent(juce::Graphics& g)
{
    const ParamEQAxis axis = Axis();
    if (!axis.IsUsable())
        return;
    const juce::Colour colour = m_attributes.colour;
    g.setFont(juce::Font(8.0f, juce::Font::plain));
    const int height = getHeight();
    for (const int x : axis.FrequencyLines())
    {
        g.setColour(m_gridColour);
        g.drawVerticalLine(x, float(axis.Top()), float(height - ParamEQAxis::kBottom));
    }
    g.setColour(colour);
    for (const ParamEQAxis::Label& label : axis.FrequencyLabels())
        g.drawText(label.text, label.box, juce::Justification::centred, false);
    const int lineEnd = static_cast<int>(axis.FrequencyToX(m_attributes.maxFrequency) - 0.5);
    for (const ParamEQAxis::Row& row : axis.GainLines())
    {
        g.setColour(row.zero ? colour : m_gridColour);
        g.drawHorizontalLine(row.y, float(ParamEQAxis::kLeft), float(lineEnd));
    }
    g.setColour(colour);
    for (const ParamEQAxis::Label& label : axis.GainLabels())
        g.drawText(label.text, label.box, juce::Justification::centred, false);

    g.drawRoundedRectangle(float(ParamEQAxis::kLeft), float(axis.Top()), float(axis.PlotWidth() - 1.0),
                           float(axis.PlotHeight() - 1), 4.0f, 2.0f);
    g.strokePath(m_curve, juce::PathStrokeType(2.0f));

    const int size = m_attributes.pointSize;
    for (int b = 0; b < kParamEQBands; ++b)
    {
        const juce::Point<int> centre = HandleCentre(b);
        if (centre.x < 0)
            continue;
        g.fillEllipse(float(centre.x - size / 2), float(centre.y - size / 2), float(size), float(size));
        g.drawText(juce::String(b + 1), centre.x - size / 2, centre.y + size / 2, size, 10, juce::Justification::centred,
                   true);
    }
}

// Takes a band number counted from 1: band 2 gives roles 3, 4 and 5, band 1 gives 0 and 1.
// SelectBandAt and mouseUp both use this list, so the edits that are opened are the ones closed.
std::vector<int> ParamEQ::EditedRoles(int band) const
{
    const BandRoles& roles = kBandRoles[band - 1];
    std::vector<int> edited { roles.frequency, roles.gain };
    if (roles.width >= 0)
        edited.push_back(roles.width);
    return edited;
}

// Picks the nearest handle among the bands that are on. A miss returns false with m_selectedBand
// at -1, so a following drag does nothing. A hit also opens an edit on a peak's width, because the
// mouse button is not known here.
bool ParamEQ::SelectBandAt(int x, int y)
{
    m_selectedBand = -1;
    const ParamEQAxis axis = Axis();
    if (!axis.IsUsable())
        return false;
    float best = 100000.0f;
    int picked = -1;
    for (int b = 0; b < kParamEQBands; ++b)
    {
        const ParamEQBand& band = m_bands[static_cast<std::size_t>(b)];
        if (!band.on)
            continue;
        const float dx = float(axis.NormToX(band.frequency)) - float(x);
        const float dy = (1.0f - band.gain) * float(axis.PlotHeight()) + float(axis.Top()) - float(y);
        const float d2 = dx * dx + dy * dy;
        if (d2 < best)
        {
            best = d2;
            picked = b + 1;
        }
    }
    // The squared distance against three times the diameter: about 5.5 pixels at size 10.
    if (picked < 0 || best > 3.0f * float(m_attributes.pointSize))
        return false;
    m_selectedBand = picked;
    for (const int role : EditedRoles(picked))
        GetParameterController(RoleId(role))->BeginEdit();
    const int width = kBandRoles[picked - 1].width;
    // Width drags are relative, so the width at the press is kept as their starting point.
    if (width >= 0)
        m_startWidth = m_bands[static_cast<std::size_t>(picked - 1)].width;
    return true;
}

void ParamEQ::SetBandFromMouse(int band, float frequency, float value, bool rightButton)
{
    const BandRoles& roles = kBandRoles[band - 1];
    if (!rightButton)
    {
        SetParameterValue(RoleId(roles.frequency), frequency, true);
        SetParameterValue(RoleId(roles.gain), value, true);
    }
    else if (roles.width >= 0)
    {
        // Dragging down lowers the width value: a start of 0.5 and a drag of 0.2 of the plot's
        // height give 0.3. A right drag on a shelf changes nothing.
        SetParameterValue(RoleId(roles.width), std::clamp(m_startWidth - value, 0.0f, 1.0f), true);
    }
}

void ParamEQ::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDown", [&] {
        if (!SelectBandAt(event.x, event.y))
            return;
        const ParamEQAxis axis = Axis();
        const bool right = event.mods.isRightButtonDown();
        // Nothing has been dragged yet, so the right button starts at 0 and leaves the width
        // alone. The left button moves the handle to the mouse: y = 30 with a top of 5 and a
        // height of 100 gives 0.75.
        const float value =
            right ? 0.0f : std::clamp(1.0f - float(event.y - axis.Top()) / float(axis.PlotHeight()), 0.0f, 1.0f);
        SetBandFromMouse(m_selectedBand, axis.XToNorm(event.x), value, right);
        UpdateFromParameter(ParamId());
    });
    SmartComponent::mouseDown(event);
}

void ParamEQ::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDrag", [&] {
        if (m_selectedBand < 0)
            return;
        const ParamEQAxis axis = Axis();
        if (!axis.IsUsable())
            return;
        const bool right = event.mods.isRightButtonDown();
        const float height = float(axis.PlotHeight());
        // The left button gives a gain from the mouse's position in the plot; the right one gives
        // the distance from the press as a signed share of the height, positive downwards.
        const float value = right ? std::clamp(float(event.getDistanceFromDragStartY()) / height, -1.0f, 1.0f)
                                  : std::clamp(1.0f - float(event.y - axis.Top()) / height, 0.0f, 1.0f);
        SetBandFromMouse(m_selectedBand, axis.XToNorm(event.x), value, right);
        UpdateFromParameter(ParamId());
    });
    SmartComponent::mouseDrag(event);
}

void ParamEQ::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [&] {
        if (m_selectedBand < 0)
            return;
        // The selection is cleared before the EndEdit calls, so code that runs during them already
        // finds no drag in progress.
        const int band = m_selectedBand;
        m_selectedBand = -1;
        for (const int role : EditedRoles(band))
            GetParameterController(RoleId(role))->EndEdit();
    });
    SmartComponent::mouseUp(event);
}

} // namespace Morvane::JuceMorvaneLib
