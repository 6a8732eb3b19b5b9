#pragma once

// Markers over a child widget ("rangeselector"), one per parameter, each at its parameter's
// value across the child's width: dragged horizontally they write the value; a marker pushed
// past a neighbour hands the drag to it, so markers never cross. With two markers the outside
// of the range is dimmed. The child is the node's own child named after the selector + "_Child";
// presses, drags and releases on it and on its nested widgets reach the selector too, in the
// selector's coordinates. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class RangeSelector : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kArrowHeight = 10;
    static constexpr juce::uint32 kDimColour = 0xFF555555u;

    // Throws CException when the parameters' values are not in 0..1 and ascending.
    RangeSelector(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                  const std::vector<ParamId>& parameterIds, std::vector<juce::Image> pictures);
    ~RangeSelector() override;

    // The factory of the "rangeselector" node.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Finds the child and listens to its mouse events and those of its nested widgets.
    void UpdateAfterChildrenLoading() override;
    // The child takes the selector's size, where it stands.
    void ResizeChildren() override;
    void PaintOverChildren(juce::Graphics& g) override;
    void UpdateFromParameter(ParamId parameterId) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // Marker i's x in the selector's coordinates.
    float MarkerX(int index);
    bool IsDragging() const { return m_dragging; }
    ParamId GetDragParamId() const { return m_dragParamId; }
    void SetSelectorColour(juce::Colour colour) { m_selectorColour = colour; }
    SmartComponent* GetChildWidget() const { return m_child.getComponent(); }

private:
    float ValueAt(int index);

    juce::Component::SafePointer<SmartComponent> m_child;
    bool m_dragging = false;
    ParamId m_dragParamId;
    std::vector<juce::Image> m_selectorImages;
    juce::Colour m_selectorColour { juce::Colours::transparentWhite };
};

} // namespace Morvane::JuceMorvaneLib
