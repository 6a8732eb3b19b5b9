#pragma once

// Tabs made of toggle buttons: each tab pairs a button with a page; selecting a tab switches
// its button on and shows its page while the other buttons go off and the other pages hide.
// A group of one tab is a toggle: its button shows the page when on. A skin action (built
// from a "tabbed_group" node), not a widget; it never owns the widgets it switches.
// "ChangeFinished" is emitted once a selection is complete. Message thread only.

#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"

#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;

class TabbedGroup : public DeclarativeUI::ISmartComponentListener,
                    public DeclarativeUI::Signals,
                    public DeclarativeUI::Slots
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    TabbedGroup(const std::string& name, bool selectOnMouseEntry);
    // Stops listening to every tab widget that still exists.
    ~TabbedGroup() override;

    // Appends a tab (button and page may each be null): the first tab's button goes on and
    // its page opens, the others' go off and close. A tab after one that brought an off
    // component throws CException.
    void AddTab(Button* button, SmartComponent* page, SmartComponent* offComponent);
    // Selects tab k; a one-tab group turns on for k > 0 and off otherwise. An index outside
    // the tabs of a larger group throws CException "Idx " + k + " not valid for tabbed button
    // group " + name.
    virtual void SetActive(int index);
    // The toggle form of a one-tab group.
    virtual void SetSingleTabState(bool on);
    // What a press on a tab's button does.
    virtual void SelectTabOfButton(SmartComponent* component);
    // Selects the tab whose page is the widget; a widget of no tab changes nothing.
    void SelectTabOfPage(SmartComponent* page);

    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentEntered(SmartComponent* widget, const juce::MouseEvent& event) override;
    // Forgets every tab and the off component at once.
    void onSmartComponentDeleted(SmartComponent* widget) override;

    struct Tab
    {
        juce::Component::SafePointer<Button> button;
        juce::Component::SafePointer<SmartComponent> page;
    };
    const std::vector<Tab>& GetTabs() const { return m_tabs; }
    const std::string& GetName() const { return m_name; }

    DeclarativeUI::Signal<void()> m_changeFinished;

private:
    void StopListening(const SmartComponent* except);

    std::string m_name;
    std::vector<Tab> m_tabs;
    juce::Component::SafePointer<SmartComponent> m_offComponent;
    bool m_selectOnMouseEntry;
};

} // namespace Morvane::JuceMorvaneLib
