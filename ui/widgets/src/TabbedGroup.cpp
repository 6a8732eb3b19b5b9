#include "ui/widgets/TabbedGroup.h"

#include "ui/widgets/Button.h"

#include "base/core/Exception.h"

namespace Morvane::JuceMorvaneLib {

TabbedGroup::TabbedGroup(const std::string& name, bool selectOnMouseEntry)
    : ISmartComponentListener(name), m_name(name), m_selectOnMouseEntry(selectOnMouseEntry)
{
    RegisterSignal<void()>("ChangeFinished", DeclarativeUI::kSignalVoid, &m_changeFinished);
}

TabbedGroup::~TabbedGroup()
{
    StopListening(nullptr);
}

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

void TabbedGroup::AddTab(Button* button, SmartComponent* page, SmartComponent* offComponent)
{
    const bool first = m_tabs.empty();
    m_tabs.push_back(Tab { button, page });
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
    if (offComponent != nullptr)
    {
        m_offComponent = offComponent;
        offComponent->AddListener(this);
    }
}

void TabbedGroup::SetActive(int index)
{
    if (m_tabs.size() == 1)
    {
        SetSingleTabState(index > 0);
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_tabs.size())
        throw CException("Idx " + std::to_string(index) + " not valid for tabbed button group " + m_name, __FILE__,
                         __LINE__);
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
    {
        const bool selected = i == static_cast<std::size_t>(index);
        // A tab's widget may go while the group switches (a listener deleting it).
        if (Button* button = m_tabs[i].button.getComponent())
            button->SetButtonState(selected ? 1 : 0);
        if (i < m_tabs.size())
            if (SmartComponent* page = m_tabs[i].page.getComponent())
                page->OpenOrClose(selected ? 1 : 0);
    }
    m_changeFinished();
}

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
    auto* button = dynamic_cast<Button*>(component);
    if (button == nullptr)
        return;
    if (m_tabs.size() == 1)
    {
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

void TabbedGroup::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (!m_selectOnMouseEntry)
        SelectTabOfButton(widget);
}

void TabbedGroup::onSmartComponentEntered(SmartComponent* widget, const juce::MouseEvent&)
{
    if (m_selectOnMouseEntry)
        SelectTabOfButton(widget);
}

void TabbedGroup::onSmartComponentDeleted(SmartComponent* widget)
{
    // The widgets are forgotten together: a tab whose page or button went is no tab any more,
    // and the survivors no longer reach this group.
    StopListening(widget);
    m_tabs.clear();
    m_offComponent = nullptr;
}

} // namespace Morvane::JuceMorvaneLib
