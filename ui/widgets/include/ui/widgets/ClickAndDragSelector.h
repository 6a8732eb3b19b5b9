#pragma once

// A skin action ("click_and_drag_selector") that sets a row of toggle buttons with one
// gesture: a press on a member button records its new state, and dragging over the buttons of
// the container switches every one crossed to that state, as when painting (a parameter
// button also writes its parameter). Over a row of sliders the press is handed on from slider
// to slider, so each slider crossed jumps to the pointer. Members must click at the press.
// Every widget it watches is held through a safe pointer. Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class ClickAndDragSelector : public DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    ClickAndDragSelector(const std::string& title, SmartComponent* container);
    // Stops listening to every member that still exists, forgotten ones included.
    ~ClickAndDragSelector() override;

    ClickAndDragSelector(const ClickAndDragSelector&) = delete;
    ClickAndDragSelector& operator=(const ClickAndDragSelector&) = delete;

    // The action of the node: "parent-name" (searched in the whole view), then each
    // "children" element's "component" (constants substituted, searched under the container),
    // through the node's arrays. Skin errors throw CException.
    static std::unique_ptr<ClickAndDragSelector> Create(DeclarativeUI::XmlNode* node, const std::string& title,
                                                        DeclarativeUI::UIBuilder& builder);
    // Appends a member and listens to it; a widget that does not click at the press throws
    // CException "Button " + name + " should be trigonmousedown to be used on
    // ClickAndDragSelector".
    void AddChild(SmartComponent* member);

    // A press on a member: its value is recorded (a slider is unlocked for the gesture).
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    // The widget under the pointer takes the recorded state, or the handed-on press.
    void onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent& event) override;
    // The end of the gesture; the value tooltip comes back.
    void onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent& event) override;
    // Forgets the container and every member.
    void onSmartComponentDeleted(SmartComponent* widget) override;

    SmartComponent* GetContainer() const { return m_container.getComponent(); }
    std::size_t GetMemberCount() const { return m_members.size(); }
    float GetDragValue() const { return m_dragValue; }
    bool IsHandingOver() const { return m_sliderHandoff; }

private:
    void Drag(SmartComponent* widget, const juce::MouseEvent& event);

    std::string m_title;
    juce::Component::SafePointer<SmartComponent> m_container;
    std::vector<juce::Component::SafePointer<SmartComponent>> m_members;
    // Members forgotten after a deletion notice, still to be left by the destructor.
    std::vector<juce::Component::SafePointer<SmartComponent>> m_forgotten;
    bool m_sliderHandoff = false;
    float m_dragValue = -1.0f;
};

} // namespace Morvane::JuceMorvaneLib
