#pragma once

// A response curve of three points ("modulation-curve"): the quadratic Bézier from a left point
// (x 0) to a right point (x 1) with a free middle point as its control point, over an x axis
// 0..1 and a bipolar y axis. Four roles by position: left height, middle x, middle height,
// right height, read and written as they are. A press picks the nearest point within √0.02
// model units and moves it to the mouse; a drag moves it with the mouse, held within the axes.
// Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class ModulationCurve : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kRoles = 4;
    static constexpr juce::uint32 kDefaultColour = 0xff909090;

    // The ids must hold the four roles (the factory checks).
    ModulationCurve(const std::string& name, juce::Colour colour, DeclarativeUI::IParameterControllerGenerator* generator,
                    const std::vector<ParamId>& ids);

    // The factory of "modulation-curve": CException name + " needs 4 parameters" for a shorter
    // binding.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // Re-reads one point's roles: 1 left, 2 middle, 3 right.
    void UpdatePoint(int point);
    int PixelX(float x) const;
    int PixelY(float y) const;
    // A mouse position in model units.
    juce::Point<float> ToModel(juce::Point<int> position) const;

    int GetSelectedPoint() const { return m_selected; }
    float GetLeft() const { return m_left; }
    float GetMiddleX() const { return m_middleX; }
    float GetMiddleY() const { return m_middleY; }
    float GetRight() const { return m_right; }

private:
    float Read(int role);
    void Write(int role, float value);
    void Edit(bool begin);
    void DrawHandle(juce::Graphics& g, float x, float y) const;

    std::vector<ParamId> m_ids;
    float m_left = 0.0f;
    float m_middleX = 0.0f;
    float m_middleY = 0.0f;
    float m_right = 0.0f;
    juce::Colour m_colour;
    float m_xMin = -0.055f;
    float m_width = 1.0999999f;
    float m_yMax = 1.1f;
    float m_height = 2.2f;
    int m_selected = -1;
    juce::Point<float> m_mouseDown;
    juce::Point<float> m_dragStart;
};

} // namespace Morvane::JuceMorvaneLib
