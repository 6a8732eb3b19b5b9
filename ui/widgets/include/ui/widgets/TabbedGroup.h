#pragma once

// Tabs made of toggle buttons: each tab pairs a button with a page; selecting a tab switches
// its button on and shows its page while the other buttons go off and the other pages hide.
// A group of one tab is a toggle: its button shows the page when on and, optionally, an off
// widget when off. A skin action (built from a "tabbed_group" node), not a widget; it never
// owns the widgets it switches and holds them through safe pointers.
// Signals: "SwitchVisible" (the index selected), "ChangeFinished" (after every selection).
// Slots: "AllVisible", "SetActive", "HidePage_" + k and "SetActivePage_" + k per tab.
// An index outside the tabs is a skin error while the view is built (SetActiveWhileBuilding)
// and a logged no-op afterwards. No exception leaves a slot or a listener notice (logged on
// "gui" at level 4). Message thread only.
//
// TabbedGroupControlled binds the selected tab to a stepped parameter (tab k = item k).

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"
#include "ui/skin/WidgetRoles.h"

#include "base/core/Log.h"

#include <exception>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;

class TabbedGroup : public DeclarativeUI::ISmartComponentListener,
                    public DeclarativeUI::Signals,
                    public DeclarativeUI::Slots,
                    public DeclarativeUI::IPageSwitcher
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    TabbedGroup(const std::string& name, bool selectOnMouseEntry);
    // Stops listening to every tab widget that still exists.
    ~TabbedGroup() override;

    // Appends a tab (button and page may each be null): the first tab's button goes on and
    // its page opens, the others' go off and close; registers its "HidePage_" and
    // "SetActivePage_" slots. A tab after one that brought an off component throws CException.
    void AddTab(Button* button, SmartComponent* page, SmartComponent* offComponent);
    // Selects tab k; a one-tab group turns on for k > 0 and off otherwise. An index outside
    // the tabs of a larger group logs "Idx " + k + " not valid for tabbed button group " + name
    // on "gui" at level 4 and changes nothing (a CException inside SetActiveWhileBuilding).
    virtual void SetActive(int index);
    // SetActive for the skin's "default": an index outside the tabs throws CException.
    void SetActiveWhileBuilding(int index);
    // The toggle form of a one-tab group.
    virtual void SetSingleTabState(bool on);
    // What a press on a tab's button does.
    virtual void SelectTabOfButton(SmartComponent* component);
    // Selects the tab whose page is the widget (no parameter written); a widget of no tab
    // changes nothing.
    void SelectTabOfPage(SmartComponent* page);
    // Hides the button and the page of tab k; another index logs "Inavlid index for
    // TabbedGroup::HidePage " with its detail lines.
    void HidePage(int index);
    // Shows the button and the page of every tab.
    void ShowAllTabs();
    // Checks a bound parameter against the tabs (nothing in a plain group).
    virtual void CheckParameter() {}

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
    SmartComponent* GetOffComponent() const { return m_offComponent.getComponent(); }
    const std::string& GetName() const { return m_name; }
    DeclarativeUI::Signals& GetPageSignals() override { return *this; }

    DeclarativeUI::Signal<void(int)> m_switchVisible;
    DeclarativeUI::Signal<void()> m_changeFinished;

protected:
    // Runs a notice's or slot's body; an exception is logged on "gui" at level 4.
    template <class Body>
    void Guarded(const char* what, Body&& body) noexcept;
    // Called by onSmartComponentDeleted before the tabs are forgotten.
    virtual void OnWidgetDeleted(SmartComponent*) {}

private:
    void StopListening(const SmartComponent* except);

    std::string m_name;
    std::vector<Tab> m_tabs;
    juce::Component::SafePointer<SmartComponent> m_offComponent;
    bool m_selectOnMouseEntry;
    bool m_building = false;
};

// A tabbed group whose selected tab is the item of a stepped parameter: the group follows
// only its parameter (SetActive ignores its index), a click on a tab writes the parameter
// (framed by BeginEdit and EndEdit), and once the view is built "SwitchVisible" tells the tab
// the parameter holds. Slot "ActivateParameter" (an int) writes tab i and selects it.
class TabbedGroupControlled : public TabbedGroup, public DeclarativeUI::IViewControlled
{
public:
    TabbedGroupControlled(const std::string& name, bool selectOnMouseEntry,
                          DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId);

    void SetActive(int index) override;
    void SelectTabOfButton(SmartComponent* component) override;
    // With one tab the parameter must have 2 texts, else as many as tabs: CException
    // otherwise.
    void CheckParameter() override;
    void UpdateFromParameter(ParamId parameterId) override;
    void onAllGUILoaded() override;

    // 0 without texts, else min(trunc(n x value), n - 1).
    int GetTabIndexFromParameter();

protected:
    // i / (n - 1) (0 when n is 1 or less) written inside an edit.
    void WriteTabIndex(int index);
    // The body of UpdateFromParameter, unguarded.
    virtual void FollowParameter();
};

template <class Body>
inline void TabbedGroup::Guarded(const char* what, Body&& body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG("gui", kLogError, "Exception in ", what, " of tabbed group ", m_name, " : ", error.what());
    }
    catch (...)
    {
        MORVANE_LOG("gui", kLogError, "Exception in ", what, " of tabbed group ", m_name, " : unknown exception");
    }
}

} // namespace Morvane::JuceMorvaneLib
