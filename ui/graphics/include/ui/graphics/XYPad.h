#pragma once

// Two widgets that set a pair of parameters (the binding's first id is X, the second Y) from
// one position:
// - VocalFilterComponentXY ("vocalfilter"), a pad that draws its point and the circle through
//   it around the pad's centre; a drag anywhere in the pad moves the point. A 10 ms timer keeps
//   the drawing in step with the parameters.
// - XYParameterPin ("xyparameterpin"), a small widget drawn by its skin that is dragged inside
//   its parent SmartComponent; its place in the parent is the pair of values.
// A binding of fewer than two ids is refused at build. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class VocalFilterComponentXY : public DeclarativeUI::SmartComponent,
                               public DeclarativeUI::IViewControlled,
                               private juce::Timer
{
public:
    static constexpr int kRefreshMs = 10;
    static constexpr int kMargin = 10;

    // The ids: X first, Y second (at least two; the factory checks).
    VocalFilterComponentXY(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                           const std::vector<ParamId>& parameterIds);
    ~VocalFilterComponentXY() override;

    // The factory of the "vocalfilter" node: the binding only. Fewer than two ids throw
    // CException name + " needs 2 parameters".
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // The values of a mouse position; false (nothing computed) on a pad of 20 pixels or less.
    bool PositionToValues(juce::Point<int> position, float& x, float& y) const;
    // Where the point of the values is drawn.
    juce::Point<float> ValuesToPoint(float x, float y) const;

    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    // One refresh (what the 10 ms timer does).
    void timerCallback() override;

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    bool IsDragging() const { return m_dragging; }

private:
    std::vector<ParamId> m_ids;
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_dragging = false;
};

class XYParameterPin : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    XYParameterPin(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                   const std::vector<ParamId>& parameterIds);

    // The factory of the "xyparameterpin" node: the binding only. Fewer than two ids throw
    // CException name + " needs 2 parameters".
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // The values of the pin's place in its parent; false (nothing computed) without a parent
    // or when the pin is as wide or as high as it.
    bool PlaceToValues(juce::Point<int> place, float& x, float& y) const;
    // The pin's place for the values; false in the same cases.
    bool ValuesToPlace(float x, float y, juce::Point<int>& place) const;

    // Finds the parent while there is none; unless dragging, moves to the parameters' values.
    void UpdateFromParameter(ParamId parameterId) override;
    void ResizeChildren() override;
    void parentSizeChanged() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    bool IsDragging() const { return m_dragging; }
    DeclarativeUI::SmartComponent* GetParentSmartComponent() const { return m_parent; }
    const juce::ComponentBoundsConstrainer& GetConstrainer() const { return m_constrainer; }

private:
    void FindParent();
    // The pin kept wholly on its parent.
    void KeepOnParent();

    DeclarativeUI::SmartComponent* m_parent = nullptr;
    std::vector<ParamId> m_ids;
    juce::ComponentBoundsConstrainer m_constrainer;
    juce::ComponentDragger m_dragger;
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_dragging = false;
};

} // namespace Morvane::JuceMorvaneLib
