#pragma once

// Tabbed groups that also fit a container widget, the base component, to the page they show:
// on each selection the base takes the page's width and/or height ("resize-flags" bit 0 and
// bit 1) plus fixed margins ("base-w", "base-h"), and it follows the shown page when that page
// resizes itself. Built from a "resizable_tabbed_group" node. The base is held through a safe
// pointer and watched like the tabs. Message thread only.

#include "ui/widgets/TabbedGroup.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

// The resizing shared by the plain and the parameter-bound group.
class ResizableTabbedGroupBase
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    static constexpr int kWidthFollowsPage = 1;
    static constexpr int kHeightFollowsPage = 2;

    // The group that listens to the base component (not owned).
    explicit ResizableTabbedGroupBase(DeclarativeUI::ISmartComponentListener& group) : m_group(group) {}
    // Stops listening to the base component while it exists.
    virtual ~ResizableTabbedGroupBase();

    ResizableTabbedGroupBase(const ResizableTabbedGroupBase&) = delete;
    ResizableTabbedGroupBase& operator=(const ResizableTabbedGroupBase&) = delete;

    // The base component and its margins: w and h, or the component's own size where they are
    // 0 or less. The groups' versions also listen to it.
    virtual void SetBaseComponent(juce::Component* component, int width, int height);
    // "base-component" (a name of no widget leaves none), "base-w", "base-h" and
    // "resize-flags" (expressions over the skin's constants) of the action node.
    void ReadResizeAttributes(const DeclarativeUI::XmlNode* node, DeclarativeUI::UIBuilder& builder);
    // Fits the base component to the page (its margins only without a page), for the
    // dimensions the flags name; its position is kept.
    void ResizeBaseComponent(SmartComponent* page);

    juce::Component* GetBaseComponent() const { return m_baseComponent.getComponent(); }
    SmartComponent* GetCurrentPage() const { return m_currentPage.getComponent(); }
    int GetBaseWidth() const { return m_baseWidth; }
    int GetBaseHeight() const { return m_baseHeight; }
    int GetResizeFlags() const { return m_resizeFlags; }

protected:
    void ListenToBase();
    // A watched widget resized: when it is the one the group shows, the base follows it.
    void FollowResizedWidget(const TabbedGroup& group, SmartComponent* widget);
    // True when the widget was the base component (then forgotten).
    bool ForgetBaseIfDeleted(const SmartComponent* widget);

private:
    DeclarativeUI::ISmartComponentListener& m_group;
    juce::Component::SafePointer<juce::Component> m_baseComponent;
    int m_baseWidth = 0;
    int m_baseHeight = 0;
    int m_resizeFlags = kHeightFollowsPage;
    juce::Component::SafePointer<SmartComponent> m_currentPage;
    // Set while the base is being resized: the resize notices this sets off (the base and the
    // pages it lays out) are not fits of their own.
    bool m_fitting = false;
};

class ResizableTabbedGroup : public TabbedGroup, public ResizableTabbedGroupBase
{
public:
    // Named by both bases.
    using SmartComponent = DeclarativeUI::SmartComponent;

    ResizableTabbedGroup(const std::string& name, bool selectOnMouseEntry);

    void SetBaseComponent(juce::Component* component, int width, int height) override;
    // Selects, then fits the base to tab k's page (two or more tabs).
    void SetActive(int index) override;
    // Switches, then fits the base to the first page when on, to the off component when off.
    void SetSingleTabState(bool on) override;
    // A click selects through the fitting SetActive.
    void SelectTabOfButton(SmartComponent* component) override;

    void onSmartComponentResized(SmartComponent* widget) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;
};

class ResizableTabbedGroupControlled : public TabbedGroupControlled, public ResizableTabbedGroupBase
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    ResizableTabbedGroupControlled(const std::string& name, bool selectOnMouseEntry,
                                   DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId);

    void SetBaseComponent(juce::Component* component, int width, int height) override;
    void onSmartComponentResized(SmartComponent* widget) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;

protected:
    // Selects the parameter's tab, then fits the base to the page now shown.
    void FollowParameter() override;
};

// The action of a "tabbed_group" (or, resizable, a "resizable_tabbed_group" with its resize
// attributes): its "controller" children as tabs (array grammar), then its "default"
// ("component" or "idx", -1 when neither; an index of no tab throws CException). A "default"
// with "param" binds the group to that parameter (then "control" is optional). With the
// builder's kOptionCheckTabbedGroupParameter the parameter is checked against the tabs last.
std::unique_ptr<TabbedGroup> BuildTabbedGroupAction(DeclarativeUI::UIBuilder& builder, DeclarativeUI::XmlNode* node,
                                                    const std::string& title, bool resizable = false);

} // namespace Morvane::JuceMorvaneLib
