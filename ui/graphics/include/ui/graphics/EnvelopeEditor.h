#pragma once

// A five-point envelope editor ("envelopeeditor"): start level, three timed stages, a sustain
// plateau of fixed width and a timed release, each time and level a parameter (twelve roles by
// position: L0, T1, L1, T2, L2, T3, L3, T4, L4, the alternative release time, the marker mode
// and the release switch). It draws the parameters' positions on a value axis (a point's x is
// the sum of the times before it), not the envelope's response in time. Dragging a point
// writes its time and level inside a BeginEdit/EndEdit gesture. Two looks: point images
// (mode 0) or a compact framed display (mode 1). Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

struct EnvelopeEditorAttributes
{
    // "2Off.png" .. "8.png" under the "img-path" prefix; none without it.
    std::vector<juce::Image> images;
    int coarsePrecision = -1;
    int finePrecision = -5;
    bool compact = false;
};

class EnvelopeEditor : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kRoles = 12;
    static constexpr const char* kImageNames[] = { "2Off.png", "2On.png", "3Off.png", "3On.png", "4Off.png", "4On.png",
                                                   "5Off.png", "5On.png", "6Off.png", "6On.png", "7.png",   "8.png" };

    // The ids must hold the twelve roles (the factory checks).
    EnvelopeEditor(const std::string& name, const EnvelopeEditorAttributes& attributes,
                   DeclarativeUI::IParameterControllerGenerator* generator, const std::vector<ParamId>& ids);

    // The factory of "envelopeeditor": CException for a binding of fewer than twelve ids
    // (name + " needs 12 parameters") and for a "mode" other than 0 or 1.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);
    static EnvelopeEditorAttributes ReadAttributes(DeclarativeUI::XmlNode* node,
                                                   const DeclarativeUI::UIBuildContext& context,
                                                   const std::string& name);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // Re-reads one point's roles (1 = P0 .. 5 = P4) and recomputes the positions.
    void RefreshPoint(int point);
    // Selects the nearest point within 0.1 value units and opens its gesture.
    bool GrabPoint(float x, float y);

    // Value units to pixels as painted.
    int PixelX(float x) const;
    int PixelY(float level) const;

    int GetSelectedPoint() const { return m_selected; }
    int GetPrecision() const { return m_precision; }
    // Position of point 0..4 in value units.
    juce::Point<float> PointAt(int index) const;

private:
    void InitFromParameters();
    float Read(int role);
    int ReadInteger(int role);
    void Write(int role, float value);
    void ComputePositions();
    // The roles a point edits: (time, level); -1 for none.
    static std::pair<int, int> RolesOf(int point);
    juce::Point<float> ToValue(juce::Point<int> position) const;
    const juce::Image& Image(std::size_t index) const;
    void PaintReleaseCurve(juce::Graphics& g);
    void PaintPointImage(juce::Graphics& g, int index);
    void PaintMarkers(juce::Graphics& g);

    std::vector<juce::Image> m_images;
    std::vector<ParamId> m_ids;
    int m_precision;
    int m_coarsePrecision;
    int m_finePrecision;
    float m_pressX = 0.0f;
    float m_pressY = 0.0f;
    float m_pressTime = 0.0f;
    float m_pressLevel = 0.0f;
    float m_t1 = 0.0f, m_t2 = 0.0f, m_t3 = 0.0f, m_t4 = 0.0f;
    int m_markerMode = 0;
    int m_releaseSwitch = 0;
    float m_x0 = 0.0f, m_l0 = 0.0f, m_x1 = 0.0f, m_l1 = 0.0f, m_x2 = 0.0f, m_l2 = 0.0f, m_x3 = 0.0f, m_l3 = 0.0f;
    float m_x3s = 0.0f, m_x4 = 0.0f, m_l4 = 0.0f;
    float m_plateauWidth = 0.2f;
    juce::Colour m_outlineColour { 66, 74, 82 };
    juce::Colour m_compactLineColour { 157, 167, 176 };
    juce::Colour m_lineColour { 233, 255, 254 };
    juce::Colour m_dropLineColour = juce::Colour::fromRGBA(157, 167, 176, 167);
    juce::Colour m_markerColour { 226, 112, 53 };
    bool m_compact;
    int m_selected = -1;
    int m_top;
    // The visible window: x -0.1 .. 4.32, y -0.038 .. 1.05 (four stages of time 1 and the
    // plateau fit).
    float m_xSpan = 4.42f;
    float m_ySpan = 1.088f;
    float m_xMin = -0.1f;
    float m_yMax = 1.05f;
};

} // namespace Morvane::JuceMorvaneLib
