#pragma once

// Read-only pictures of effect parameters:
// - "distortion-screen": tanh(k x) over -1..1 in a framed box, k from the drive value;
// - "galaxy-screen": a point of two parameters leaving a fading trail, with two axes turned
//   by two more parameters;
// - "reverb-screen": a box in oblique projection, sized and filled by two parameters.
// They draw their parameters, not the effects' transfer. They never write their parameters;
// a press only reaches their listeners (at mouse down). Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class DistortionScreen : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kMargin = 12;

    DistortionScreen(const std::string& name, juce::Colour textColour,
                     DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId);

    // "text-color" by style (default transparent).
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);
    // The drive factor of a value: 1.0 at 0 to 6.0 at 1 through a table; values outside 0..1
    // (or not finite) are held.
    static float DriveFactor(float value);
    // The box of a view's size: the left and bottom bands hold the labels.
    static juce::Rectangle<int> BoxOf(int width, int height);
    // The curve's points, one per column of the box (none for an empty box).
    static std::vector<juce::Point<float>> CurvePoints(float drive, juce::Rectangle<int> box);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;

private:
    ParamId m_parameterId;
    juce::Colour m_textColour;
    juce::Colour m_frameColour;
    float m_value = 0.0f;
};

class GalaxyScreen : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kRoles = 4;
    static constexpr float kMargin = 2.0f;

    GalaxyScreen(const std::string& name, juce::Colour lineColour, DeclarativeUI::IParameterControllerGenerator* generator,
                 const std::vector<ParamId>& parameterIds);

    // "line-color" by style (default transparent); the binding gives x, y and the two axes.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // A segment between two points of the unit square: long jumps are thin and faint.
    struct Segment
    {
        float thickness;
        float alpha;
    };
    static Segment SegmentBetween(juce::Point<float> from, juce::Point<float> to);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    // A new, empty trail of the view's size.
    void ResizeChildren() override;
    void InitAfterAllGUILoaded() override;

    const juce::Image& GetTrail() const { return m_trail; }
    juce::Point<float> GetPoint() const { return m_previous; }

private:
    float Read(int role);
    void UpdateInnerSize();
    void AddTrailPoint();

    std::vector<ParamId> m_ids;
    juce::Point<float> m_previous;
    float m_axisA = 1.0f;
    float m_axisB = 0.0f;
    juce::Image m_trail;
    float m_innerWidth = 0.0f;
    float m_innerHeight = 0.0f;
    juce::Colour m_lineColour;
    juce::Colour m_faintColour;
};

class ReverbScreen : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kRoles = 2;

    ReverbScreen(const std::string& name, juce::Colour colour, DeclarativeUI::IParameterControllerGenerator* generator,
                 const std::vector<ParamId>& parameterIds);

    // "color" by style (default opaque grey); the binding gives size and fill.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    struct Box
    {
        juce::Rectangle<int> front;
        juce::Rectangle<int> back;
    };
    // Half the view at size 0, the whole view at 1 (held within 0..1).
    static Box BoxOf(float size, int width, int height);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;

    juce::Colour GetColour() const { return m_colour; }

private:
    std::vector<ParamId> m_ids;
    juce::Colour m_colour;
    float m_size = 0.0f;
    float m_fill = 0.0f;
};

} // namespace Morvane::JuceMorvaneLib
