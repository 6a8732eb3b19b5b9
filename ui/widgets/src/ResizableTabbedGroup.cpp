/*
 * Keeps a base component sized to the page a tab group shows: page size plus a fixed margin, in
 * the directions the flags choose. ResizableTabbedGroupBase holds the base, the margins and the
 * fit, and two thin classes join it to a tab group, one of them bound to a parameter. A tab change
 * runs the plain group's switch first and the fit second; a page resized later reaches the same
 * fit through the listener callbacks. The base must be set before it is listened to. The builder
 * picks the group class from the XML and adds its tabs.
 */
#include "ui/widgets/ResizableTabbedGroup.h"

#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/UIBuilder.h"
#include "ui/widgets/Button.h"

#include "base/core/Exception.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

// A missing attribute yields the fallback as it is. The cast drops the fraction, so an expression
// worth 12.9 gives 12.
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

// The base may outlive the group, so the listener is withdrawn here; a base already gone or not a
// SmartComponent leaves nothing to withdraw.
ResizableTabbedGroupBase::~ResizableTabbedGroupBase()
{
    if (auto* base = dynamic_cast<SmartComponent*>(m_baseComponent.getComponent()))
        base->RemoveListener(&m_group);
}

// A width or height of 0 or less means the component's present size. Null clears the base but
// leaves the stored sizes alone.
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

// Without base-component the base stays as it was, while the sizes and flags are still
// overwritten. By default only the height follows the page.
void ResizableTabbedGroupBase::ReadResizeAttributes(const XmlNode* node, UIBuilder& builder)
{
    UIBuildContext& context = builder.GetContext();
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
    // A direction without its flag keeps the base's present size. With a page 200 high and a base
    // height of 40, the following height is 240; with no page it is 40.
    const int width = (m_resizeFlags & kWidthFollowsPage) != 0
                          ? (page != nullptr ? page->getWidth() : 0) + m_baseWidth
                          : base->getWidth();
    const int height = (m_resizeFlags & kHeightFollowsPage) != 0
                           ? (page != nullptr ? page->getHeight() : 0) + m_baseHeight
                           : base->getHeight();
    // Resizing the base can in turn resize the page, and that notice would come back through
    // FollowResizedWidget; the flag stops the loop.
    m_fitting = true;
    base->setSize(std::max(width, 0), std::max(height, 0));
    m_fitting = false;
}

// Only the page on show may drive the base: a visible off component comes first, then the first
// visible tab page. A resize of a hidden page is ignored.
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

// True tells the caller that the notice concerned the base, and the caller then keeps it from the
// tab group.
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

// An index outside the tabs still reaches the plain group but resizes nothing. A group of one tab
// is fitted in SetSingleTabState instead, since it swaps between its page and the off component.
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
    // An empty group or an absent off component passes null, which shrinks the following direction
    // to the base size alone.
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
    // Picking the tab here goes through this class's SetActive, which also fits the base.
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
                                                               ParamId parameterId)
    : TabbedGroupControlled(name, selectOnMouseEntry, generator, parameterId),
      ResizableTabbedGroupBase(static_cast<TabbedGroup&>(*this))
{
}

void ResizableTabbedGroupControlled::SetBaseComponent(juce::Component* component, int width, int height)
{
    ResizableTabbedGroupBase::SetBaseComponent(component, width, height);
    ListenToBase();
}

// The plain group switches first and the fit comes second. With one tab the index is a state, not
// a position: 1 fits the page at position 0, and 0 or less fits the off component. With several
// tabs an index outside them resizes nothing.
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

// Order matters here: resize attributes, then tabs, then the default, because a default page or
// index refers to tabs already added. The parameter check runs last, on the finished group.
std::unique_ptr<TabbedGroup> BuildTabbedGroupAction(DeclarativeUI::UIBuilder& builder, DeclarativeUI::XmlNode* node,
                                                    const std::string& title, bool resizable)
{
    using namespace DeclarativeUI;
    UIBuildContext& context = builder.GetContext();
    const XmlAttribute* select = node->first_attribute("select-on-mouse-entry");
    const bool selectOnMouseEntry = select != nullptr && GetBoolAttribute(select, title);
    XmlNode* defaultNode = node->first_node("default");
    const bool controlled = defaultNode != nullptr && defaultNode->first_attribute("param") != nullptr;
    std::unique_ptr<TabbedGroup> group;
    if (controlled)
    {
        const ParamId parameterId = ReadMultiParametersAttributes(defaultNode, title, context).id;
        if (resizable)
            group = std::make_unique<ResizableTabbedGroupControlled>(title, selectOnMouseEntry, &builder, parameterId);
        else
            group = std::make_unique<TabbedGroupControlled>(title, selectOnMouseEntry, &builder, parameterId);
    }
    else if (resizable)
        group = std::make_unique<ResizableTabbedGroup>(title, selectOnMouseEntry);
    else
        group = std::make_unique<TabbedGroup>(title, selectOnMouseEntry);
    // The two bases are siblings, so this cast crosses the hierarchy and yields null for the
    // groups that do not resize.
    if (auto* resizing = dynamic_cast<ResizableTabbedGroupBase*>(group.get()))
        resizing->ReadResizeAttributes(node, builder);
    for (const AliasedNode& copy : ReplaceNodeGetListOfAliasMap(node, context.macros))
    {
        ReplaceConstants(copy.aliases, context.stringConstants);
        for (XmlNode* controller = copy.node->first_node("controller"); controller != nullptr;
             controller = controller->next_sibling("controller"))
        {
            // A group bound to a parameter may have tabs made of a page only.
            SmartComponent* control =
                builder.GetComponentFromAttribute(controller->first_attribute("control"), "control", title, !controlled);
            auto* button = dynamic_cast<Button*>(control);
            if (control != nullptr && button == nullptr)
                throw CException("Controller (" + control->GetNameUtf8() + ") on group " + title +
                                     " should be a toggle button",
                                 __FILE__, __LINE__);
            SmartComponent* page =
                builder.GetComponentFromAttribute(controller->first_attribute("component"), "component", title, false);
            SmartComponent* off =
                builder.GetComponentFromAttribute(controller->first_attribute("component_off"), "component_off", title, false);
            group->AddTab(button, page, off);
        }
    }
    if (defaultNode != nullptr)
    {
        // A named page wins over idx. With neither, -1 is passed, which is no tab's position.
        if (const XmlAttribute* component = defaultNode->first_attribute("component"))
            group->SelectTabOfPage(builder.GetComponentFromAttribute(component, "component", title, true));
        else
        {
            const XmlAttribute* index = defaultNode->first_attribute("idx");
            group->SetActiveWhileBuilding(index != nullptr ? AttributeAsInt(index) : -1);
        }
    }
    if ((builder.GetOptions() & UIBuilder::kOptionCheckTabbedGroupParameter) != 0)
        group->CheckParameter();
    return group;
}

} // namespace Morvane::JuceMorvaneLib
