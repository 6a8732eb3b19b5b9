#pragma once

// The small pictures inside the module panels: an envelope's shape on a time axis, a
// filter's magnitude response on a logarithmic frequency axis, and the spring-mass resonator
// as masses joined by springs. Each reads a module record it does not own and repaints from
// it; the values come from the module kinds' own display functions. Records come from
// projects: any field value, NaN included, draws something sane or nothing.

#include "dsp/EnvelopeModule.h"
#include "dsp/FilterModule.h"
#include "dsp/ResonatorModules.h"
#include "dsp/StereoFilterModules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace Morvane::Kelto {

namespace CurveColours {
inline const juce::Colour Fill{0xFF7FFFD4};
inline const juce::Colour Mass{0xFFF5F5DC};
inline const juce::Colour Grey{0xFF808080};
} // namespace CurveColours

// The plot's width: (width - 25) rounded down to a multiple of 10, 0 when that is not positive.
int CurvePlotWidth(int width);

// A float to int by truncation, 0 for NaN or infinity and bounded far outside any picture,
// so that no conversion is undefined.
int SafeTruncate(double value);

// The response of a filter of the given type (0-7; others draw no curve) at cutoffHz with
// resonance into a width x height picture; outline and curve are the caller's reusable paths.
void PaintFilterResponse(juce::Graphics& g, float cutoffHz, float resonance, int type, int width, int height,
                         juce::Path& outline, juce::Path& curve);

// The envelope's time axis: full scale in ms and the ten tick values with their unit.
struct EnvelopeScale
{
    int fullScaleMs = 10;
    std::array<int, 10> ticks{};
    bool seconds = false;
};

// Fields by parameter offset (attack 0 .. decay curve 11) of an envelope record; 0 for a
// non-finite value.
float EnvelopeField(const EnvelopeRecord& record, int offset);
float EnvelopeTotalMs(const EnvelopeRecord& record);
EnvelopeScale GetEnvelopeScale(float totalMs);

// Where the envelope's segments start and end (x0 .. x4), and each segment's last y.
struct EnvelopeLayout
{
    int plotWidth = 0;
    int base = 0;
    int fullScaleMs = 10;
    std::array<int, 5> x{};
    std::array<int, 4> endY{};
};

class EnvelopeCurveView : public juce::Component
{
public:
    explicit EnvelopeCurveView(const EnvelopeRecord* record);
    void paint(juce::Graphics& g) override;
    // The layout the last paint drew.
    const EnvelopeLayout& GetLayout() const { return m_layout; }

private:
    const EnvelopeRecord* m_record;
    EnvelopeLayout m_layout;
    juce::Path m_curve;
};

class FilterCurveView : public juce::Component
{
public:
    explicit FilterCurveView(const FilterRecord* record);
    void paint(juce::Graphics& g) override;

private:
    const FilterRecord* m_record;
    juce::Path m_outline;
    juce::Path m_curve;
};

// The stereo filter's response type (0-7) is the record's type field.
class StereoFilterCurveView : public juce::Component
{
public:
    explicit StereoFilterCurveView(const StereoFilterRecord* record);
    void paint(juce::Graphics& g) override;

private:
    const StereoFilterRecord* m_record;
    juce::Path m_outline;
    juce::Path m_curve;
};

class SpringMassView : public juce::Component
{
public:
    static constexpr int kPointY = 110;
    static constexpr int PointX(int point) { return 36 + 71 * point; }

    explicit SpringMassView(const SpringMassRecord* record);
    void paint(juce::Graphics& g) override;

    // The diameter of a mass and the shade of a spring as drawn (scale x value; 0 or less,
    // or not finite, gives the smallest mass and the lightest spring).
    static float MassDiameter(float scaledMass);
    static float SpringShade(float scaledStiffness);

private:
    const SpringMassRecord* m_record;
    juce::Path m_path;
};

} // namespace Morvane::Kelto
