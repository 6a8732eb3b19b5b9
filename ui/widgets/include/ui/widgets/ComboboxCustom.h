#pragma once

// A combo box whose choices are a panel of the skin rather than a pop-up menu: the panel holds
// one image button per display position (panel name + "_Item" + 1, 2, ...) and optionally a
// close button (panel name + "_Close"). A press shows the panel at its place with the current
// item on; an item click writes its value and hides the panel 300 ms later; the close button
// or the panel's background hide it at once. The panel and its buttons belong to the skin;
// the combo box watches them through safe pointers. Message thread only.

#include "ui/widgets/Combobox.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;

class ComboboxCustom : public Combobox, public DeclarativeUI::ISmartComponentListener, public juce::Timer
{
public:
    static constexpr int kHideAfterChoiceMs = 300;

    // A null panel throws CException; so does a missing item (CollectItems).
    ComboboxCustom(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                   ParamId parameterId, DeclarativeUI::SmartComponent* window, int windowX, int windowY,
                   bool relativePosition);
    ~ComboboxCustom() override;

    // The factory of the "combobox-custom" node: the panel ("custom-comp") must be built
    // before it.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // One item button per value text; a missing one throws CException.
    void CollectItems();
    // Where the panel opens, in its parent's coordinates, checked against the parent's size.
    void UpdateAfterChildrenLoading() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* widget) override;
    void timerCallback() override;

    DeclarativeUI::SmartComponent* GetWindow() const { return m_window.getComponent(); }
    juce::Point<int> GetWindowPosition() const { return { m_windowX, m_windowY }; }
    std::size_t GetItemCount() const { return m_items.size(); }
    bool IsAwaitingChoice() const { return m_awaitingChoice; }

private:
    void Watch(DeclarativeUI::SmartComponent* widget);
    void Unwatch(DeclarativeUI::SmartComponent* widget);
    void UnwatchAll();

    juce::Component::SafePointer<DeclarativeUI::SmartComponent> m_window;
    juce::Component::SafePointer<Button> m_closeButton;
    std::vector<juce::Component::SafePointer<Button>> m_items;
    // Every widget listened to, for the destructor.
    std::vector<juce::Component::SafePointer<DeclarativeUI::SmartComponent>> m_watched;
    int m_windowX;
    int m_windowY;
    bool m_relativePosition;
    bool m_awaitingChoice = false;
};

} // namespace Morvane::JuceMorvaneLib
