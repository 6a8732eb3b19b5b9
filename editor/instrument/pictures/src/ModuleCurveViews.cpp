/*
 * Turns module records into pixels: each paint reads its record afresh, maps the field values to
 * coordinates and draws them. The two filter views only work out a cutoff, a resonance and a type,
 * and share PaintFilterResponse. The envelope view adds up its times, picks an axis scale from the
 * total, and leaves the resulting columns in m_layout for GetLayout. The spring-mass view places
 * everything at fixed points from PointX. Finite, SafeTruncate and the clamps keep odd record
 * values out of the arithmetic, and the reused paths are cleared before each filling so that
 * nothing carries over from an earlier paint.
 */
#include "editor/instrument/pictures/ModuleCurveViews.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Morvane::Kelto {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Far outside any picture, well inside int.
constexpr double kTruncateBound = 1.0e7;
// Caps the column loop of the envelope's paint: a segment starting at the -10,000,000 bound would
// otherwise be stepped about ten million times per repaint.
constexpr int kMaxSegmentSteps = 1 << 16;

// Negative and huge values pass unchanged, and a product of two finite results can still overflow
// to infinity, so MassDiameter and SpringShade test again.
float Finite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

void DrawLabel(juce::Graphics& g, const juce::String& text, int centreX, int y, int width, int height)
{
    g.drawText(text, centreX - width / 2, y, width, height, juce::Justification::centred, false);
}

// Appends to the path without clearing it; the head sits at (x2, y2), so the order of the points
// sets the direction.
void AddArrow(juce::Path& path, float x1, float y1, float x2, float y2, float thickness, float headWidth,
              float headLength)
{
    path.addArrow({x1, y1, x2, y2}, thickness, headWidth, headLength);
}

// Level in dB-like units of the response at angular frequency om.
double ResponseLevel(int type, double om, double omc, double q)
{
    // The logarithm is natural, so half the power reads about -6.9, not -3. Non-finite results are
    // left to the caller.
    switch (type)
    {
    case 2:
    case 3:
    case 7: {
        // v is 0 at the centre frequency, where p peaks at 1 and the level is 0; a larger q
        // narrows the peak. Type 7 takes the complement, a dip.
        double v = om / omc;
        v = (v - 1.0 / v) * q;
        double p = 1.0 / (v * v + 1.0);
        if (type == 7)
            p = 1.0 - p;
        const double level = 10.0 * std::log(p);
        return type == 3 ? 2.0 * level : level;
    }
    default: {
        // Inverting the ratio mirrors the response: types 0 and 1 fall above the cutoff, the
        // others below it. At the cutoff v is 1 and the undoubled level is 20 ln q, about 13.9 for
        // q = 2.
        const double v = (type == 0 || type == 1) ? om / omc : omc / om;
        const double level = -10.0 * std::log((v / q) * (v / q) + (1.0 - v * v) * (1.0 - v * v));
        if (type == 1 || type == 5)
            return 2.0 * level;
        return type == 6 ? 0.5 * level : level;
    }
    }
}

} // namespace

int CurvePlotWidth(int width)
{
    const int plot = width - 25;
    // A multiple of ten lets the envelope's ten ticks fall on whole pixels: 421 gives 390 and a
    // tick every 39. A width under 35 gives 0, and the callers then draw no plot.
    return plot > 0 ? plot / 10 * 10 : 0;
}

int SafeTruncate(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Clamping comes before the cast because casting an out-of-range double to int is undefined;
    // 1e300 becomes 10,000,000.
    return static_cast<int>(std::clamp(value, -kTruncateBound, kTruncateBound));
}

void PaintFilterResponse(juce::Graphics& g, float cutoffHz, float resonance, int type, int width, int height,
                         juce::Path& outline, juce::Path& curve)
{
    const int plotWidth = CurvePlotWidth(width);
    if (plotWidth <= 0)
        return;
    const int base = height - 20;
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    // The floor keeps v / q finite for a zero, negative or NaN resonance.
    const double q = std::max(static_cast<double>(Finite(resonance)), 0.8);
    const double omc = 2.0 * kPi * Finite(cutoffHz);
    // A type in neither group, such as 8 or -1, still gets its grid and labels below.
    const bool lowOrHigh = type == 0 || type == 1 || type == 4 || type == 5 || type == 6;
    const bool band = type == 2 || type == 3 || type == 7;

    outline.clear();
    curve.clear();
    if (type == 0 || type == 1)
        outline.startNewSubPath(5.0f, static_cast<float>(base + 5));
    else if (lowOrHigh)
        outline.startNewSubPath(static_cast<float>(plotWidth + 5), static_cast<float>(base + 5));

    int plotted = 0;
    int lastX = 0;
    if (lowOrHigh || band)
    {
        for (int i = 5; i <= plotWidth + 4; ++i)
        {
            const int n = i - 5;
            // Each quarter of the plot is one decade: with 400 columns, n = 0 is 2 Hz, n = 100 is
            // 20 Hz and n = 200 is 200 Hz.
            const double f = 2.0 * std::pow(10.0, 4.0 * n / plotWidth);
            double level = ResponseLevel(type, 2.0 * kPi * f, omc, q);
            if (!std::isfinite(level))
                level = 0.0;
            // Levels from -100 to 50 span the plot height. With base 110, level 50 lands on row 5,
            // level 0 on row 42, and level -100 on the axis row 115, which the next test skips.
            const int y = base - SafeTruncate((level + 100.0) / 150.0 * base) + 5;
            if (y < 0 || y >= base + 5)
                continue;
            const auto fx = static_cast<float>(i);
            const auto fy = static_cast<float>(y);
            g.fillRect(i, y, 1, 1);
            // One line from each plotted point to the next: one polyline.
            if (plotted > 0)
            {
                curve.lineTo(fx, fy);
                outline.lineTo(fx, fy);
            }
            else
            {
                curve.startNewSubPath(fx, fy);
                // Band types open their outline only here, since the first visible column is not
                // known earlier. Type 7 starts from the left edge, so its fill reaches it.
                if (band)
                    outline.startNewSubPath(type == 7 ? 5.0f : fx, static_cast<float>(base + 5));
                else
                    outline.lineTo(fx, static_cast<float>(base + 5));
            }
            lastX = i;
            ++plotted;
        }
    }
    if (plotted > 0)
    {
        g.strokePath(curve, juce::PathStrokeType(1.0f));
        // Drops to the axis under the last plotted column; filling then closes the shape along the
        // axis.
        outline.lineTo(static_cast<float>(lastX), static_cast<float>(base + 5));
        g.setColour(CurveColours::Fill);
        g.fillPath(outline);
    }

    // The grid comes after the opaque fill, which would otherwise cover it.
    g.setColour(juce::Colours::black);
    const char* labels[] = {"20", "200", "2000", "20000"};
    g.setFont(9.0f);
    for (int k = 1; k <= 4; ++k)
    {
        const int x = k * (plotWidth / 4);
        // Dashes 3 on, 3 off, as whole pixels (JUCE's dashed line makes a path per dash).
        for (int y = 5; y < base + 5; y += 6)
            g.fillRect(x, y, 1, std::min(3, base + 5 - y));
        DrawLabel(g, labels[k - 1], x, base + 9, 30, 9);
    }

    g.setColour(CurveColours::Grey);
    const auto zero = static_cast<float>(base / 3 + 5);
    // The response has been stroked by now, so its path is free to hold the level-0 arrow.
    curve.clear();
    AddArrow(curve, 0.0f, zero, static_cast<float>(plotWidth + 25), zero, 1.0f, 10.0f, 15.0f);
    g.fillPath(curve);
    g.drawVerticalLine(5, 0.0f, static_cast<float>(height));
}

// --- Envelope ---------------------------------------------------------------------------------

float EnvelopeField(const EnvelopeRecord& record, int offset)
{
    // The record's fields from the attack time on, in parameter-offset order.
    switch (offset)
    {
    case 0: return Finite(record.attackMs);
    case 1: return Finite(record.decayMs);
    case 2: return Finite(record.releaseMs);
    case 3: return Finite(record.sustain);
    case 4: return Finite(record.attackCurve);
    case 5: return Finite(record.breakLevel);
    case 6: return Finite(record.breakTime);
    case 8: return Finite(record.releaseCurve);
    case 9: return Finite(record.delayMs);
    case 11: return Finite(record.decayCurve);
    // Offsets 7 and 10, and anything outside 0 to 11, read as 0.
    default: return 0.0f;
    }
}

float EnvelopeTotalMs(const EnvelopeRecord& record)
{
    // Break time counts only when the break level is below 1, and decay only when that level is
    // above the sustain: level 0.6 with sustain 0.7 leaves the decay out.
    float total = EnvelopeField(record, 9) + EnvelopeField(record, 0) + EnvelopeField(record, 2);
    if (EnvelopeField(record, 5) < 1.0f)
        total += EnvelopeField(record, 6);
    if (EnvelopeField(record, 5) > EnvelopeField(record, 3))
        total += EnvelopeField(record, 1);
    // A sum of finite times can still overflow; it then counts as 0 and gets the shortest axis.
    return Finite(total);
}

EnvelopeScale GetEnvelopeScale(float totalMs)
{
    EnvelopeScale scale;
    // Kept when no step exceeds the total. The comparison is strict, so a total of exactly 50 ms
    // moves on to the 250 ms axis.
    scale.fullScaleMs = 31250;
    for (int full : {10, 50, 250, 1250, 6250, 31250})
    {
        if (static_cast<float>(full) > totalMs)
        {
            scale.fullScaleMs = full;
            break;
        }
    }
    scale.seconds = scale.fullScaleMs >= 10000;
    for (int k = 1; k <= 10; ++k)
    {
        const double full = scale.fullScaleMs;
        // Ticks are truncated to whole numbers: the 31250 ms axis is marked 3, 6, 9, 12 and so on
        // up to 31 seconds.
        scale.ticks[static_cast<std::size_t>(k - 1)] =
            scale.seconds ? static_cast<int>(full * 0.0001 * k) : static_cast<int>(full / 10.0 * k);
    }
    return scale;
}

EnvelopeCurveView::EnvelopeCurveView(const EnvelopeRecord* record) : m_record(record)
{
    setInterceptsMouseClicks(false, false);
}

void EnvelopeCurveView::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int plotWidth = CurvePlotWidth(w);
    const int base = h - 20;
    // Reset before the early return, so GetLayout never reports columns of an earlier paint.
    m_layout = {};
    m_layout.plotWidth = plotWidth;
    m_layout.base = base;
    if (plotWidth <= 0 || m_record == nullptr)
        return;
    const EnvelopeRecord& r = *m_record;

    g.fillAll(juce::Colours::white);
    g.setColour(CurveColours::Grey);
    g.drawHorizontalLine(base + 5, 0.0f, static_cast<float>(plotWidth + 25));
    g.drawVerticalLine(5, 0.0f, static_cast<float>(h));

    const EnvelopeScale scale = GetEnvelopeScale(EnvelopeTotalMs(r));
    const double full = scale.fullScaleMs;
    m_layout.fullScaleMs = scale.fullScaleMs;
    g.setColour(juce::Colours::black);
    g.setFont(12.0f);
    g.drawFittedText(scale.seconds ? "(s)" : "(ms)", w - 20, base - 15, 20, 15, juce::Justification::centred, 1);

    const float e3 = EnvelopeField(r, 3);
    const float e5 = EnvelopeField(r, 5);
    // The break level is a fraction of the way from sustain to full: sustain 0.4 and level 0.6 end
    // the break at 0.76.
    const float t = e3 + (1.0f - e3) * e5;
    const auto columns = [&](int offset) { return SafeTruncate(plotWidth * static_cast<double>(EnvelopeField(r, offset)) / full); };
    auto& x = m_layout.x;
    // Each start builds on the one before. 390 columns for 1250 ms, with delay 20, attack 150,
    // break 100, decay 300 and release 400, give 11, 57, 88, 181 and 305.
    x[0] = SafeTruncate(static_cast<double>(columns(9)) + 5.0);
    x[1] = SafeTruncate(static_cast<double>(x[0]) + columns(0));
    x[2] = t < 1.0f ? SafeTruncate(static_cast<double>(x[1]) + columns(6)) : x[1];
    x[3] = SafeTruncate(static_cast<double>(x[2]) + columns(1));
    x[4] = SafeTruncate(static_cast<double>(x[3]) + columns(2));

    // Ticks from the axis, where time 0 is, whatever the first time.
    const int tickStep = plotWidth / 10;
    g.setFont(9.0f);
    for (int k = 1; k <= 10; ++k)
    {
        const int tx = 5 + k * tickStep;
        g.drawVerticalLine(tx, static_cast<float>(base + 3), static_cast<float>(base + 7));
        DrawLabel(g, juce::String(scale.ticks[static_cast<std::size_t>(k - 1)]), tx, base + 9, 20, 9);
    }

    struct Segment
    {
        float from, to;
        int time, curvature;
    };
    // Start level, end level, then the EnvelopeField offsets of time and curvature. Break and
    // decay share the decay curvature, offset 11.
    const Segment segments[4] = {{0.0f, 1.0f, 0, 4}, {1.0f, t, 6, 11}, {t, e3, 1, 11}, {e3, 0.0f, 2, 8}};
    const double msPerPixel = full / plotWidth;
    const auto levelY = [&](float v) { return 5 - SafeTruncate((static_cast<double>(v) - 1.0) * base); };

    m_curve.clear();
    m_curve.startNewSubPath(static_cast<float>(x[0]), static_cast<float>(base + 5));
    // A segment without columns keeps the previous y. Row 5 is level 1, so a zero attack still
    // puts its marker at the top.
    int lastY = 5;
    for (std::size_t s = 0; s < 4; ++s)
    {
        const Segment& seg = segments[s];
        const int first = x[s];
        const int count = x[s + 1] - first;
        const float k = EnvelopeField(r, seg.curvature);
        // Too little curvature for the exponential (its scale grows without bound): a straight segment.
        const bool straight = std::abs(k) < 1.0e-3f;
        ExpSegment segment{};
        // The time is divided by the curvature and by ms per pixel, so the segment advances one
        // column per Next: 150 ms with curvature 2 at 1250 ms over 390 columns gives 23.4.
        if (!straight)
            segment.Init(seg.from, seg.to, Finite(static_cast<float>(EnvelopeField(r, seg.time) / (k * msPerPixel))), k);
        // Columns past the right edge are not drawn; a segment reaching far left of the view
        // (negative times in a record) is stepped a bounded number of times.
        for (int c = 0; c < count && c < kMaxSegmentSteps && first + c <= w; ++c)
        {
            // Using c + 1 makes the last column land on the end level: four columns give 1/4, 1/2,
            // 3/4 and 1.
            const float v = straight ? seg.from + (seg.to - seg.from) * static_cast<float>(c + 1) / static_cast<float>(count)
                                     : segment.Next();
            lastY = levelY(Finite(v));
            // Columns left of the view are stepped but not drawn, since Next must still be called
            // for each one.
            if (first + c >= -1)
                m_curve.lineTo(static_cast<float>(first + c), static_cast<float>(lastY));
        }
        m_layout.endY[s] = lastY;
    }
    g.setColour(CurveColours::Fill);
    g.fillPath(m_curve);

    g.setColour(juce::Colours::black);
    g.fillEllipse(static_cast<float>(x[0] - 2), static_cast<float>(base + 3), 5.0f, 5.0f);
    for (std::size_t s = 0; s < 4; ++s)
        g.fillEllipse(static_cast<float>(x[s + 1] - 3), static_cast<float>(m_layout.endY[s] - 2), 5.0f, 5.0f);
}

// --- Filters --------------------------------------------------------------------------------

FilterCurveView::FilterCurveView(const FilterRecord* record) : m_record(record)
{
    setInterceptsMouseClicks(false, false);
}

void FilterCurveView::paint(juce::Graphics& g)
{
    if (m_record == nullptr)
        return;
    // The resonance as the filter shows it (its normalised value).
    PaintFilterResponse(g, FilterModule::GetCutoffCurve(*m_record), m_record->resonance, m_record->mode, getWidth(),
                        getHeight(), m_outline, m_curve);
}

StereoFilterCurveView::StereoFilterCurveView(const StereoFilterRecord* record) : m_record(record)
{
    setInterceptsMouseClicks(false, false);
}

void StereoFilterCurveView::paint(juce::Graphics& g)
{
    if (m_record == nullptr)
        return;
    PaintFilterResponse(g, StereoFilterParams::GetCutoffHz(m_record->filter),
                        StereoFilterParams::GetResonanceDisplay(m_record->filter), m_record->filter.type, getWidth(),
                        getHeight(), m_outline, m_curve);
}

// --- Spring-mass ----------------------------------------------------------------------------

SpringMassView::SpringMassView(const SpringMassRecord* record) : m_record(record)
{
    setInterceptsMouseClicks(false, false);
}

float SpringMassView::MassDiameter(float scaledMass)
{
    constexpr float kSmallest = 2.0f;
    if (!std::isfinite(scaledMass) || scaledMass <= 0.0f)
        return kSmallest;
    // The exponent is close to a cube root, so mass 1 gives 15 pixels and mass 8 about 30.
    return std::clamp(15.0f * std::pow(scaledMass, 0.33f), kSmallest, 1000.0f);
}

float SpringMassView::SpringShade(float scaledStiffness)
{
    // Stiffness 1 or less is the lightest shade (2), 10^10 or more the darkest (0).
    constexpr float kLightest = 2.0f;
    if (!std::isfinite(scaledStiffness) || scaledStiffness <= 0.0f)
        return kLightest;
    // Each decade of stiffness takes off 0.2: 10^4 gives 1.2 and 10^5 gives 1.
    return std::clamp(1.0f - (std::log10(scaledStiffness) - 5.0f) * 0.2f, 0.0f, kLightest);
}

void SpringMassView::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(juce::Colours::black);
    g.drawRect(0, 0, w, h, 1);
    g.setColour(juce::Colours::white);
    g.fillRect(1, 1, w - 2, h - 2);
    if (m_record == nullptr)
        return;
    const SpringMassRecord& r = *m_record;
    const auto y = static_cast<float>(kPointY);
    const auto px = [](int point) { return static_cast<float>(PointX(point)); };

    for (int s = 0; s < kSpringMassSprings; ++s)
    {
        const float v = SpringShade(Finite(r.springStiffness[s]) * Finite(r.stiffnessScale));
        g.setColour(juce::Colour::fromHSV(0.2f * v, 0.4f, 0.4f, 1.0f));
        const juce::Point<float> start{px(s), y};
        const juce::Point<float> end{px(s + 1), y};
        const juce::Point<float> p = start + (end - start) / 3.0f;
        const juce::Point<float> q = start + (end - start) * (2.0f / 3.0f);
        // The middle third becomes a zigzag: its span is turned by one radian and scaled by the
        // shade, so soft springs swing wide and shade 0 is a straight line.
        const juce::Point<float> d = (q - p).rotatedAboutOrigin(1.0f) * v;
        g.drawLine({start, p}, 1.0f);
        g.drawLine({p, p + d}, 1.0f);
        g.drawLine({p + d, q - d}, 1.0f);
        g.drawLine({q - d, q}, 1.0f);
        g.drawLine({q, end}, 1.0f);
    }

    for (int m = 0; m < kSpringMassMasses; ++m)
    {
        const float diameter = MassDiameter(Finite(r.massScale) * Finite(r.mass[m]));
        // Mass m sits at point m + 1, because point 0 is the left wall. Drawn after the springs,
        // the circles cover their ends.
        const juce::Rectangle<float> circle(px(m + 1) - diameter / 2.0f, y - diameter / 2.0f, diameter, diameter);
        g.setColour(CurveColours::Mass);
        g.fillEllipse(circle);
        g.setColour(juce::Colours::black);
        g.drawEllipse(circle, 1.0f);
    }

    g.setColour(juce::Colours::black);
    for (int wall : {0, 6})
        g.drawLine(px(wall), y - 30.0f, px(wall), y + 30.0f, 2.0f);

    m_path.clear();
    for (int point = 1; point <= kSpringMassSprings; ++point)
    {
        const float x = px(point);
        const int code = r.springKind[point - 1];
        // Kind 1 draws only the right-pointing arrow, kind 0 both, which overlap into a
        // double-headed one, and any other kind only the left-pointing one.
        if (code != 1)
            AddArrow(m_path, x - 20.0f, y - 20.0f, x - 60.0f, y - 20.0f, 1.0f, 6.0f, 10.0f);
        if (code == 0 || code == 1)
            AddArrow(m_path, x - 60.0f, y - 20.0f, x - 20.0f, y - 20.0f, 1.0f, 6.0f, 10.0f);
    }
    const auto massArrow = [&](std::int32_t mass, float from, float to) {
        // The index comes from the record; one outside the masses, such as -1, draws no arrow.
        if (mass < 0 || mass >= kSpringMassMasses)
            return;
        const float x = px(mass + 1);
        AddArrow(m_path, x, y + from, x, y + to, 2.0f, 12.0f, 15.0f);
    };
    // Both arrows point down: one ends 20 pixels above the excited mass, the other leads away
    // below the listened one.
    massArrow(r.excitedMass, -80.0f, -20.0f);
    massArrow(r.listenedMass, 20.0f, 80.0f);
    g.fillPath(m_path);
}

} // namespace Morvane::Kelto
