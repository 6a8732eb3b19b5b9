#pragma once

// The envelope mixer ("envelopemixer"): five points of a path in a square mix space, each a
// pair of parameters (the binding's ids by position: X0, Y0, X1, Y1, ..., X4, Y4), drawn as a
// diamond whose corners are the square's corners (0, 0) left, (1, 0) top, (1, 1) right and
// (0, 1) bottom, joined in order by lines. A press grabs the nearest point within sqrt(0.013)
// and a drag moves it by the pointer's travel divided by the precision ("mouse-precision",
// "mouse-precision-finetune" with Ctrl or the right button; negative divisors follow the
// pointer). With "print-text" the held point's corner weights are printed as percentages.
// Points are drawn as "img-path" images ("2Off.png", "2On.png", ... "6On.png"), or not at all
// without "img-path". Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class UIBuilder;
}

struct EnvelopeMixerAttributes
{
    std::vector<juce::Image> images;
    int coarsePrecision = -1;
    int finePrecision = -5;
    bool printText = false;
};

class EnvelopeMixer : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kPoints = 5;
    static constexpr int kRoles = 2 * kPoints;
    static constexpr float kGrabDistanceSquared = 0.013f;
    static constexpr int kDefaultCoarsePrecision = -1;
    static constexpr int kDefaultFinePrecision = -5;
    static constexpr juce::uint32 kLineColour = 0xffe9fffe;

    // The first role whose id is missing or ParamId() throws CException "EnvelopeMixer::Create :
    // unable to find parameter attached to " + the role ("X0", "Y0", ..., "Y4").
    EnvelopeMixer(const std::string& name, const EnvelopeMixerAttributes& attributes,
                  DeclarativeUI::IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds);

    // The factory of the "envelopemixer" node (the MIDI manager is not used).
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);
    // "img-path", "mouse-precision", "mouse-precision-finetune" (0 falls back to the default,
    // logged), "print-text"; node first, then its predefined style.
    static EnvelopeMixerAttributes ReadAttributes(DeclarativeUI::XmlNode* node,
                                                  const DeclarativeUI::UIBuildContext& context);
    // The name of the first role without a parameter; empty when all ten have one.
    static std::string MissingRole(const std::vector<ParamId>& parameterIds);

    juce::Point<int> ValueToPixel(float x, float y) const;
    // The mix-space values under a pixel, unclamped; false on an empty view.
    bool PixelToValue(juce::Point<int> pixel, float& x, float& y) const;
    // Selects the nearest point within reach and opens its edit; false when none is.
    bool GrabPoint(float x, float y);
    // Re-reads the values of a point (1 to 5).
    void RefreshPoint(int point);

    // A corner weight as printed: its text, centred on x with y its baseline.
    struct WeightLabel
    {
        std::string text;
        int x = 0;
        int baseline = 0;
    };
    // The four corner labels of a point's values in a view of the size: left, top, right, bottom.
    static std::array<WeightLabel, 4> WeightLabels(float x, float y, int width, int height);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // 1 to 5, or -1 when no point is held.
    int GetSelectedPoint() const { return m_selected; }
    float GetValue(int role) const { return m_values[static_cast<std::size_t>(role)]; }
    int GetPrecision() const { return m_precision; }
    int GetCoarsePrecision() const { return m_coarsePrecision; }
    int GetFinePrecision() const { return m_finePrecision; }

private:
    void ReadRole(int role);
    void PaintPointImage(juce::Graphics& g, int point, juce::Point<int> at);
    void PaintWeights(juce::Graphics& g, int point);

    std::vector<juce::Image> m_images;
    std::vector<ParamId> m_ids;
    int m_precision;
    int m_coarsePrecision;
    int m_finePrecision;
    float m_pressX = 0.0f;
    float m_pressY = 0.0f;
    float m_pressValueX = 0.0f;
    float m_pressValueY = 0.0f;
    std::array<float, kRoles> m_values {};
    juce::Colour m_lineColour { kLineColour };
    int m_selected = -1;
    juce::Font m_labelFont;
    bool m_printText;
};

} // namespace Morvane::JuceMorvaneLib
