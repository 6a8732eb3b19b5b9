#include "ui/widgets/ResizableTabbedGroup.h"

#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

int ExpressionAttribute(const XmlNode* node, const char* name, int fallback, const UIBuildContext& context)
{
    const XmlAttribute* attribute = node->first_attribute(name);
    if (attribute == nullptr)
        return fallback;
    const double value = EvaluateExpression(AttributeValue(attribute), context);
    // Held within the skin's pixel range before the cast: a huge expression must not overflow.
    return static_cast<int>(std::clamp(value, -static_cast<double>(kMaxSkinPixels), static_cast<double>(kMaxSkinPixels)));
}

} // namespace

ResizableTabbedGroupBase::~ResizableTabbedGroupBase()
{
    if (auto* base = dynamic_cast<SmartComponent*>(m_baseComponent.getComponent()))
        base->RemoveListener(&m_group);
}

void ResizableTabbedGroupBase::SetBaseComponent(juce::Component* component, int width, int height)
{
    m_baseComponent = component;
    if (component == nullptr)
        return;
    m_baseWidth = width > 0 ? width : component->getWidth();
    m_baseHeight = height > 0 ? height : component->getHeight();
}

void ResizableTabbedGroupBase::ListenToBase()
{
    if (auto* base = dynamic_cast<SmartComponent*>(m_baseComponent.getComponent()))
        base->AddListener(&m_group);
}

void ResizableTabbedGroupBase::ReadResizeAttributes(const XmlNode* node, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    if (const XmlAttribute* base = node->first_attribute("base-component"))
    {
        m_baseComponent = builder.GetComponent(AttributeValue(base));
        ListenToBase();
    }
    m_baseWidth = ExpressionAttribute(node, "base-w", 0, context);
    m_baseHeight = ExpressionAttribute(node, "base-h", 0, context);
    m_resizeFlags = ExpressionAttribute(node, "resize-flags", kHeightFollowsPage, context);
}

void ResizableTabbedGroupBase::ResizeBaseComponent(SmartComponent* page)
{
    m_currentPage = page;
    juce::Component* base = m_baseComponent.getComponent();
    if (base == nullptr)
        return;
    const int width = (m_resizeFlags & kWidthFollowsPage) != 0
                          ? (page != nullptr ? page->getWidth() : 0) + m_baseWidth
                          : base->getWidth();
    const int height = (m_resizeFlags & kHeightFollowsPage) != 0
                           ? (page != nullptr ? page->getHeight() : 0) + m_baseHeight
                           : base->getHeight();
    m_fitting = true;
    base->setSize(std::max(width, 0), std::max(height, 0));
    m_fitting = false;
}

void ResizableTabbedGroupBase::FollowResizedWidget(const TabbedGroup& group, SmartComponent* widget)
{
    if (m_fitting || widget == nullptr)
        return;
    SmartComponent* shown = nullptr;
    if (SmartComponent* off = group.GetOffComponent(); off != nullptr && off->isVisible())
        shown = off;
    else
        for (const TabbedGroup::Tab& tab : group.GetTabs())
            if (SmartComponent* page = tab.page.getComponent(); page != nullptr && page->isVisible())
            {
                shown = page;
                break;
            }
    if (shown != nullptr && shown == widget)
        ResizeBaseComponent(widget);
}

bool ResizableTabbedGroupBase::ForgetBaseIfDeleted(const SmartComponent* widget)
{
    if (widget == nullptr || widget != m_baseComponent.getComponent())
        return false;
    m_baseComponent = nullptr;
    return true;
}

// --- Plain ---

ResizableTabbedGroup::ResizableTabbedGroup(const std::string& name, bool selectOnMouseEntry)
    : TabbedGroup(name, selectOnMouseEntry), ResizableTabbedGroupBase(static_cast<TabbedGroup&>(*this))
{
}

void ResizableTabbedGroup::SetBaseComponent(juce::Component* component, int width, int height)
{
    ResizableTabbedGroupBase::SetBaseComponent(component, width, height);
    ListenToBase();
}

void ResizableTabbedGroup::SetActive(int index)
{
    TabbedGroup::SetActive(index);
    const std::vector<Tab>& tabs = GetTabs();
    if (tabs.size() >= 2 && index >= 0 && static_cast<std::size_t>(index) < tabs.size())
        ResizeBaseComponent(tabs[static_cast<std::size_t>(index)].page.getComponent());
}

void ResizableTabbedGroup::SetSingleTabState(bool on)
{
    TabbedGroup::SetSingleTabState(on);
    if (on)
        ResizeBaseComponent(GetTabs().empty() ? nullptr : GetTabs().front().page.getComponent());
    else
        ResizeBaseComponent(GetOffComponent());
}

void ResizableTabbedGroup::SelectTabOfButton(SmartComponent* component)
{
    if (GetTabs().size() < 2 || dynamic_cast<Button*>(component) == nullptr)
    {
        TabbedGroup::SelectTabOfButton(component);
        return;
    }
    for (std::size_t i = 0; i < GetTabs().size(); ++i)
        if (GetTabs()[i].button.getComponent() == component)
            SetActive(static_cast<int>(i));
}

void ResizableTabbedGroup::onSmartComponentResized(SmartComponent* widget)
{
    Guarded("a resize notice", [&] { FollowResizedWidget(*this, widget); });
}

void ResizableTabbedGroup::onSmartComponentDeleted(SmartComponent* widget)
{
    if (!ForgetBaseIfDeleted(widget))
        TabbedGroup::onSmartComponentDeleted(widget);
}

// --- Bound to a parameter ---

ResizableTabbedGroupControlled::ResizableTabbedGroupControlled(const std::string& name, bool selectOnMouseEntry,
                                                               IParameterControllerGenerator* generator,
                                                               int parameterId)
    : TabbedGroupControlled(name, selectOnMouseEntry, generator, parameterId),
      ResizableTabbedGroupBase(static_cast<TabbedGroup&>(*this))
{
}

void ResizableTabbedGroupControlled::SetBaseComponent(juce::Component* component, int width, int height)
{
    ResizableTabbedGroupBase::SetBaseComponent(component, width, height);
    ListenToBase();
}

void ResizableTabbedGroupControlled::FollowParameter()
{
    const int index = GetTabIndexFromParameter();
    TabbedGroup::SetActive(index);
    const std::vector<Tab>& tabs = GetTabs();
    if (tabs.size() == 1)
        ResizeBaseComponent(index > 0 ? tabs.front().page.getComponent() : GetOffComponent());
    else if (index >= 0 && static_cast<std::size_t>(index) < tabs.size())
        ResizeBaseComponent(tabs[static_cast<std::size_t>(index)].page.getComponent());
}

void ResizableTabbedGroupControlled::onSmartComponentResized(SmartComponent* widget)
{
    Guarded("a resize notice", [&] { FollowResizedWidget(*this, widget); });
}

void ResizableTabbedGroupControlled::onSmartComponentDeleted(SmartComponent* widget)
{
    if (!ForgetBaseIfDeleted(widget))
        TabbedGroup::onSmartComponentDeleted(widget);
}

} // namespace Morvane::JuceMorvaneLib
