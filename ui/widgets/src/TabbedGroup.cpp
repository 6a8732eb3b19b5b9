/*
 * Keeps buttons and their pages in step so that selecting one tab turns the others off, or treats
 * a lone tab as an on/off toggle with an optional component for the off state. The group listens
 * to its widgets, turns clicks or mouse entries into a tab index, and emits signals once pages
 * have switched. Widgets may be deleted during a switch, and losing one empties the group. The
 * second class ties the index to a parameter, which it writes on a user's choice and follows on
 * notices.
 */
#include "ui/widgets/TabbedGroup.h"

#include "ui/widgets/Button.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

TabbedGroup::TabbedGroup(const std::string& name, bool selectOnMouseEntry)
    : ISmartComponentListener(name), m_name(name), m_selectOnMouseEntry(selectOnMouseEntry)
{
    RegisterSignal<void(int)>("SwitchVisible", kSignalInt, &m_switchVisible);
    RegisterSignal<void()>("ChangeFinished", kSignalVoid, &m_changeFinished);
    RegisterSlot<void()>("AllVisible", kSignalVoid, [this] { Guarded("AllVisible", [this] { ShowAllTabs(); }); });
    RegisterSlot<void(int)>("SetActive", kSignalInt,
                            [this](int index) { Guarded("SetActive", [this, index] { SetActive(index); }); });
}

TabbedGroup::~TabbedGroup()
{
    StopListening(nullptr);
}

// Passing null detaches from every widget still alive; a deletion notice passes the widget being
// deleted, which is left alone.
void TabbedGroup::StopListening(const SmartComponent* except)
{
    const auto stop = [&](SmartComponent* widget) {
        if (widget != nullptr && widget != except)
            widget->RemoveListener(this);
    };
    for (Tab& tab : m_tabs)
    {
        stop(tab.button.getComponent());
        stop(tab.page.getComponent());
    }
    stop(m_offComponent.getComponent());
}

// The tab's index is its position at the time of adding, and it is fixed into the slot names and
// their handlers, so the order of calls defines the numbering. The first tab starts on and later
// ones start off.
void TabbedGroup::AddTab(Button* button, SmartComponent* page, SmartComponent* offComponent)
{
    const bool first = m_tabs.empty();
    const int index = static_cast<int>(m_tabs.size());
    m_tabs.push_back(Tab { button, page });
    const std::string number = std::to_string(index);
    RegisterSlot<void()>("HidePage_" + number, kSignalVoid,
                         [this, index] { Guarded("HidePage", [this, index] { HidePage(index); }); });
    RegisterSlot<void()>("SetActivePage_" + number, kSignalVoid,
                         [this, index] { Guarded("SetActivePage", [this, index] { SetActive(index); }); });
    if (button != nullptr)
    {
        button->AddListener(this);
        button->SetButtonState(first ? 1 : 0);
    }
    if (page != nullptr)
    {
        page->AddListener(this);
        page->OpenOrClose(first ? 1 : 0);
    }
    if (m_offComponent != nullptr)
        throw CException(
            "Cannot add another connection when using a tabbed group controlled by one toggle for component " + m_name,
            __FILE__, __LINE__);
    // The group now has two states for one tab: index 0 shows this component and index 1 the tab's
    // page.
    if (offComponent != nullptr)
    {
        m_offComponent = offComponent;
        offComponent->AddListener(this);
        // The toggle's "on" page: number 1 (a registration of a name already held is refused).
        RegisterSlot<void()>("HidePage_1", kSignalVoid, [this] { Guarded("HidePage", [this] { HidePage(1); }); });
        RegisterSlot<void()>("SetActivePage_1", kSignalVoid,
                             [this] { Guarded("SetActivePage", [this] { SetActive(1); }); });
    }
}

// Sets m_building for the length of the call, so that a bad index throws instead of being logged.
// The flag is cleared on both ways out, or later run-time calls would throw too.
void TabbedGroup::SetActiveWhileBuilding(int index)
{
    m_building = true;
    try
    {
        SetActive(index);
    }
    catch (...)
    {
        m_building = false;
        throw;
    }
    m_building = false;
}

void TabbedGroup::SetActive(int index)
{
    // A lone tab takes any number: above 0 is on, the rest is off, so no index is rejected here.
    if (m_tabs.size() == 1)
    {
        SetSingleTabState(index > 0);
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabs.size())
    {
        const std::string message = "Idx " + std::to_string(index) + " not valid for tabbed button group " + m_name;
        if (m_building)
            throw CException(message, __FILE__, __LINE__);
        MORVANE_LOG("gui", kLogError, message);
        return;
    }
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
    {
        const bool selected = i == static_cast<std::size_t>(index);
        // A tab's widget may go while the group switches (a listener deleting it).
        if (Button* button = m_tabs[i].button.getComponent())
            button->SetButtonState(selected ? 1 : 0);
        // Checked again because SetButtonState may run a listener that deletes a widget, and
        // onSmartComponentDeleted then clears m_tabs in the middle of this loop.
        if (i < m_tabs.size())
            if (SmartComponent* page = m_tabs[i].page.getComponent())
                page->OpenOrClose(selected ? 1 : 0);
        // Sent as soon as the chosen page is open, before the tabs after it are closed: with index
        // 0 of 3, tabs 1 and 2 are still to be handled. Code that needs the whole switch done
        // should use ChangeFinished.
        if (selected)
            m_switchVisible(index);
        if (i >= m_tabs.size())
            break;
    }
    m_changeFinished();
}

// Emits ChangeFinished but not SwitchVisible, unlike the switch between several tabs. The off
// component is handled first and may empty the group, hence the tests of m_tabs.
void TabbedGroup::SetSingleTabState(bool on)
{
    if (SmartComponent* off = m_offComponent.getComponent())
        off->OpenOrClose(on ? 0 : 1);
    if (!m_tabs.empty())
    {
        if (Button* button = m_tabs.front().button.getComponent())
            button->SetButtonState(on ? 1 : 0);
        if (!m_tabs.empty())
            if (SmartComponent* page = m_tabs.front().page.getComponent())
                page->OpenOrClose(on ? 1 : 0);
    }
    m_changeFinished();
}

void TabbedGroup::SelectTabOfButton(SmartComponent* component)
{
    // The group listens to pages as well as buttons, so events from a page arrive here and are
    // dropped.
    auto* button = dynamic_cast<Button*>(component);
    if (button == nullptr)
        return;
    if (m_tabs.size() == 1)
    {
        // The button's own state is taken as the new state of the toggle, so it must already have
        // changed when the event arrives.
        SetSingleTabState(button->GetButtonState() != 0);
        return;
    }
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].button.getComponent() == button)
            TabbedGroup::SetActive(static_cast<int>(i));
}

void TabbedGroup::SelectTabOfPage(SmartComponent* page)
{
    if (m_tabs.size() == 1)
    {
        SetSingleTabState(page != m_offComponent.getComponent());
        return;
    }
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].page.getComponent() == page)
            TabbedGroup::SetActive(static_cast<int>(i));
}

void TabbedGroup::HidePage(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabs.size())
    {
        MORVANE_LOG("gui", kLogError, "Inavlid index for TabbedGroup::HidePage ", "\n[LOG] ## inIdx = ", index,
                    "\n[LOG] ## mName = ", m_name);
        return;
    }
    // A copy, because closing the button may lead to m_tabs being cleared before the page is
    // reached.
    const Tab tab = m_tabs[static_cast<std::size_t>(index)];
    if (Button* button = tab.button.getComponent())
        button->CloseComponent({});
    if (SmartComponent* page = tab.page.getComponent())
        page->CloseComponent({});
}

// Opens buttons and pages without touching the button states, the off component or the signals.
void TabbedGroup::ShowAllTabs()
{
    // A copy: showing a widget may make a listener delete another.
    const std::vector<Tab> tabs = m_tabs;
    for (const Tab& tab : tabs)
    {
        if (Button* button = tab.button.getComponent())
            button->OpenComponent({});
        if (SmartComponent* page = tab.page.getComponent())
            page->OpenComponent({});
    }
}

void TabbedGroup::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (!m_selectOnMouseEntry)
        Guarded("a click", [&] { SelectTabOfButton(widget); });
}

void TabbedGroup::onSmartComponentEntered(SmartComponent* widget, const juce::MouseEvent&)
{
    if (m_selectOnMouseEntry)
        Guarded("a mouse entry", [&] { SelectTabOfButton(widget); });
}

// The slots stay registered after this, but with no tabs left each index is out of range and is
// refused.
void TabbedGroup::onSmartComponentDeleted(SmartComponent* widget)
{
    OnWidgetDeleted(widget);
    // The widgets are forgotten together: a tab whose page or button went is no tab any more,
    // and the survivors no longer reach this group.
    StopListening(widget);
    m_tabs.clear();
    m_offComponent = nullptr;
}

// --- Bound to a parameter ---

TabbedGroupControlled::TabbedGroupControlled(const std::string& name, bool selectOnMouseEntry,
                                             IParameterControllerGenerator* generator, ParamId parameterId)
    : TabbedGroup(name, selectOnMouseEntry), IViewControlled(generator, parameterId, nullptr)
{
    RegisterSlot<void(int)>("ActivateParameter", kSignalInt, [this](int index) {
        Guarded("ActivateParameter", [this, index] {
            // The parameter is written before the tabs switch, so code that reads it during the
            // switch finds the new value.
            WriteTabIndex(index);
            TabbedGroup::SetActive(index);
        });
    });
}

int TabbedGroupControlled::GetTabIndexFromParameter()
{
    IParameterController* controller = GetParameterController(ParamId{0});
    const int count = controller->GetNbTexts();
    if (count < 1)
        return 0;
    const float product = static_cast<float>(count) * controller->GetValue();
    if (std::isnan(product))
        return 0;
    // Held within int before the cast: a value far out of range must not overflow it.
    const float item = std::clamp(std::trunc(product), -1.0f, static_cast<float>(count));
    return std::min(static_cast<int>(item), count - 1);
}

// Spreads the indices evenly over 0 to 1: index 2 of 4 is written as 2/3, which
// GetTabIndexFromParameter reads back as 4 * 2/3 = 2.67, so 2. The edit calls must stay paired
// around the write.
void TabbedGroupControlled::WriteTabIndex(int index)
{
    IParameterController* controller = GetParameterController(ParamId{0});
    const int steps = controller->GetNbTexts() - 1;
    const float value = steps <= 0 ? 0.0f : static_cast<float>(index) / static_cast<float>(steps);
    controller->BeginEdit();
    SetValue(value, true);
    controller->EndEdit();
}

// The index is ignored because the parameter decides which tab is active. To choose a tab, write
// the parameter first, as the ActivateParameter slot does.
void TabbedGroupControlled::SetActive(int)
{
    FollowParameter();
}

void TabbedGroupControlled::FollowParameter()
{
    TabbedGroup::SetActive(GetTabIndexFromParameter());
}

void TabbedGroupControlled::UpdateFromParameter(ParamId)
{
    Guarded("a parameter notice", [this] { FollowParameter(); });
}

// The base class switches first, then the parameter is written from the button states it left
// behind, so the order cannot be reversed.
void TabbedGroupControlled::SelectTabOfButton(SmartComponent* component)
{
    TabbedGroup::SelectTabOfButton(component);
    const std::vector<Tab>& tabs = GetTabs();
    if (tabs.size() > 1)
    {
        // The tabs are fetched again on each pass, since writing the parameter may set off a
        // change to the group.
        for (std::size_t i = 0; i < GetTabs().size(); ++i)
            if (const Button* button = GetTabs()[i].button.getComponent(); button != nullptr && button->GetButtonState() != 0)
                WriteTabIndex(static_cast<int>(i));
    }
    else if (tabs.size() == 1)
    {
        if (const Button* button = tabs.front().button.getComponent())
        {
            IParameterController* controller = GetParameterController(ParamId{0});
            controller->BeginEdit();
            SetValue(button->GetButtonState() != 0 ? 1.0f : 0.0f, true);
            controller->EndEdit();
        }
    }
}

// Index and value are converted through the number of texts, so a mismatch would leave tabs out of
// reach or give indices without a tab. A lone tab counts as two states and needs 2 texts; 3 tabs
// need 3.
void TabbedGroupControlled::CheckParameter()
{
    const int count = GetParameterController(ParamId{0})->GetNbTexts();
    const std::size_t tabs = GetTabs().size();
    if (tabs == 1 && count != 2)
        throw CException("Parameter used for tabbed group with 2 elements should have 2 items instead of " +
                             std::to_string(count),
                         __FILE__, __LINE__);
    if (tabs != 1 && count != static_cast<int>(tabs))
        throw CException("There is no as many parameter id as buttons in the radio button comp: " +
                             std::to_string(tabs) + " param: " + std::to_string(count),
                         __FILE__, __LINE__);
}

// Announces the starting tab without switching anything, and does so for a lone tab too, with 0 or
// 1.
void TabbedGroupControlled::onAllGUILoaded()
{
    m_switchVisible(GetTabIndexFromParameter());
}

} // namespace Morvane::JuceMorvaneLib
