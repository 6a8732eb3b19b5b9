#pragma once

// The graphic editor of the four-band ParamEQ ("param-eq"): a frequency/gain grid, the
// combined response of the bands as a curve, and one numbered handle per band that is on.
// A left drag sets a band's frequency and gain, a right drag the width of the two peaks.
// The curve is the effect's own: the bands are designed by the functions the ParamEQ renders
// with (dsp/eq/EqDesign.h) at 44.1 kHz and the normalised values converted as its knobs
// convert them, so a band at 0.5 is drawn at 632 Hz and a gain of 0 cuts 40 dB, as heard.
// Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include "dsp/eq/EqDesign.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class UIBuilder;
}

struct ParamEQAttributes
{
    juce::Colour colour;
    int pointSize = 10;
    int minFrequency = 12;
    int maxFrequency = 20000;
    int dBLines = 2;
    int frequencyLines = 11;
};

// One band's normalised values as the view reads them; the width acts on bands 2 and 3 only.
struct ParamEQBand
{
    float frequency = 0.0f;
    float gain = 0.5f;
    float width = 0.5f;
    bool on = false;
};

inline constexpr int kParamEQBands = 4;
using ParamEQBands = std::array<ParamEQBand, kParamEQBands>;
using ParamEQDesigns = std::array<Kelto::EqCoefficients, kParamEQBands>;

// The ParamEQ's design of band 0..3 (low shelf, two peaks, high shelf) at 44.1 kHz, values
// held within 0..1 (not finite: 0).
Kelto::EqCoefficients DesignParamEQBand(int band, const ParamEQBand& values);
// The gain in dB of the bands that are on at the frequency.
double ParamEQGainDb(const ParamEQBands& bands, const ParamEQDesigns& designs, double hz);
// A frequency or dB label: kHz with "K" from 1000 on, one decimal when there is one (cut, not
// rounded): 20, 1596, 20000, -20 give "20", "1.5K", "20K", "-20".
juce::String FormatFrequency(double value);

// The plot of a view of a size: margins, the logarithmic frequency axis and the dB rows.
class ParamEQAxis
{
public:
    static constexpr int kLeft = 35;
    static constexpr int kBottom = 14;
    static constexpr int kDbRange = 40;

    ParamEQAxis(int width, int height, const ParamEQAttributes& attributes);

    // False when the view is too small for its margins: nothing is drawn or picked.
    bool IsUsable() const { return m_span > 0 && m_plotHeight > 0; }
    int Top() const { return m_top; }
    int PlotHeight() const { return m_plotHeight; }
    // Wf: the pixels from the axis' low end to its high end.
    int FrequencySpan() const { return m_span; }
    // The plot's width: to the max frequency's column, less half a pixel.
    double PlotWidth() const;

    double FrequencyToX(double hz) const;
    double XToFrequency(double x) const;
    // The column of a normalised ParamEQ frequency, held within the axis.
    double NormToX(float value) const;
    // The normalised ParamEQ frequency of a column, held within 0..1.
    float XToNorm(int x) const;
    // The row of a gain in dB, held within the plot.
    int RowOfGain(double dB) const;

    // Labels of the frequency and gain grids with their boxes, in drawing order; the grid
    // lines' columns and rows (the 0 dB row flagged).
    struct Label
    {
        juce::String text;
        juce::Rectangle<int> box;
    };
    std::vector<Label> FrequencyLabels() const;
    std::vector<int> FrequencyLines() const;
    std::vector<Label> GainLabels() const;
    struct Row
    {
        int y;
        bool zero;
    };
    std::vector<Row> GainLines() const;

private:
    double GridFrequency(int i) const;
    int GainRow(int i) const;

    int m_height;
    ParamEQAttributes m_attributes;
    int m_top;
    int m_span;
    int m_plotHeight;
    int m_ratio;
};

class ParamEQ : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    // Ids of the 14 roles: per band frequency, gain, (width, for bands 2 and 3), on.
    static constexpr int kRoles = 14;

    ParamEQ(const std::string& name, const ParamEQAttributes& attributes,
            DeclarativeUI::IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds);

    // The factory of the "param-eq" node. Throws CException on skin errors, and when the
    // binding holds fewer than 14 ids.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);
    // "color", "point-size", "min-freq" and "max-freq" (both or neither), "dB-lines",
    // "freq-lines", by style. Refuses with CException values the axis cannot use.
    static ParamEQAttributes ReadAttributes(DeclarativeUI::XmlNode* node, const DeclarativeUI::UIBuildContext& context,
                                            const std::string& name);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    // The curve follows the size (the builder sizes the view after making it).
    void ResizeChildren() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // The response rebuilt from the bands as last read; storage is kept between rebuilds.
    void BuildResponsePath();
    const juce::Path& GetResponsePath() const { return m_curve; }
    const ParamEQBands& GetBands() const { return m_bands; }
    ParamEQAxis Axis() const { return ParamEQAxis(getWidth(), getHeight(), m_attributes); }
    // Handle centres of the bands that are on (-1 marks a band that is off).
    juce::Point<int> HandleCentre(int band) const;
    int GetSelectedBand() const { return m_selectedBand; }

private:
    ParamId RoleId(int role) const { return m_ids[static_cast<std::size_t>(role)]; }
    float ReadRole(int role);
    void ReadBands();
    std::vector<int> EditedRoles(int band) const;
    bool SelectBandAt(int x, int y);
    void SetBandFromMouse(int band, float frequency, float value, bool rightButton);

    ParamEQAttributes m_attributes;
    std::vector<ParamId> m_ids;
    ParamEQBands m_bands;
    ParamEQDesigns m_designs {};
    juce::Path m_curve;
    juce::Colour m_gridColour;
    int m_selectedBand = -1;
    float m_startWidth = 0.0f;
};

} // namespace Morvane::JuceMorvaneLib
