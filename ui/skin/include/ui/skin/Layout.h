#pragma once

// Layouts stack named widgets of a view from top to bottom inside a container and make the
// container as tall as the stack; only each widget's y and the container's height are set.
// A widget asked to hide leaves a gap the widgets below close. With a tabbed group named, the
// layout re-stacks only when the group reports a finished page change. An animated layout
// slides a widget to its new place over a short time instead of making it jump. Skin actions
// ("layout", "animated-layout"). Message thread only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"
#include "ui/skin/WidgetRoles.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

struct LayoutAttributes
{
    SmartComponent* container = nullptr;
    std::vector<SmartComponent*> widgets;
    IPageSwitcher* tabbedGroup = nullptr;
};

class Layout : public ISmartComponentListener, public Slots
{
public:
    // "component" (the container, searched in the whole tree; absent: the root),
    // "tabbed-group" (the title of a tabbed group built before) and "smartcomponent"
    // children, each naming a widget under the container by "title". Throws CException "The
    // layout component " + name + " has not been found.", "[LAYOUT] Unknown node " + element,
    // "The layout child component " + name + " has not been found." and the missing "title".
    static LayoutAttributes GetLayoutAttribute(const XmlNode* node, const std::string& title,
                                               const UIBuildContext& context);
    static std::unique_ptr<Layout> Create(const XmlNode* node, const std::string& title, const UIBuildContext& context);

    // Listens to every stacked widget and registers the slot "resizelayout".
    Layout(const std::string& name, const LayoutAttributes& attributes);
    // Stops listening to every stacked widget it still holds.
    ~Layout() override;

    // Stacks the widgets whose requested visibility is true and sizes the container to them.
    void UpdateLayout();

    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}
    bool onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible) override;
    // The layout goes inert: it forgets every widget and stops listening to the others.
    void onSmartComponentDeleted(SmartComponent* widget) override;
    // Joins the tabbed group's "ChangeFinished" to "resizelayout" (CException "Cannot connect
    // signal ChangeFinished from TabbedGroup to slot resizelayout from Layout" when refused),
    // then stacks.
    void onAllGUILoaded() override;

    const std::vector<SmartComponent*>& GetWidgets() const { return m_widgets; }
    SmartComponent* GetContainer() const { return m_container.getComponent(); }
    IPageSwitcher* GetTabbedGroup() const { return m_tabbedGroup; }

protected:
    virtual void SetChildBounds(SmartComponent* widget, int x, int y, int width, int height);
    virtual void SetContainerSize(int width, int height);
    // Called once the layout forgot its widgets.
    virtual void OnInert() {}

    std::string m_name;
    bool m_initialising = false;
    juce::Component::SafePointer<SmartComponent> m_container;
    std::vector<SmartComponent*> m_widgets;
    IPageSwitcher* m_tabbedGroup;
};

class AnimatedLayout : public Layout, private juce::Timer
{
public:
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    static constexpr int kDefaultDurationMs = 500;
    static constexpr int kDefaultStepCount = 10;

    // A child element carrying "title", "time-ms" and "nb-step" sets the duration and step
    // count of the whole layout (the last such child wins).
    static std::unique_ptr<AnimatedLayout> Create(const XmlNode* node, const std::string& title,
                                                  const UIBuildContext& context);

    AnimatedLayout(const std::string& name, const LayoutAttributes& attributes);
    ~AnimatedLayout() override;

    bool onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible) override;
    // One tick: every pending move advanced by the time elapsed; no exception leaves it.
    void timerCallback() override;

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    int GetDurationMs() const { return m_durationMs; }
    int GetStepCount() const { return m_stepCount; }
    std::size_t GetPendingMoves() const { return m_moves.size(); }
    bool IsTicking() const { return isTimerRunning(); }

protected:
    void SetChildBounds(SmartComponent* widget, int x, int y, int width, int height) override;
    void SetContainerSize(int width, int height) override;
    void OnInert() override;

private:
    struct LayoutMove
    {
        int fromX = -1;
        int fromY = -1;
        int toX = -1;
        int toY = -1;
        int step = -1;
        int index = -1;
        std::int64_t start = 0;
        double elapsed = 0;
    };

    void Tick();
    void Advance(LayoutMove& move, std::int64_t now);

    int m_pendingWidth = -1;
    int m_pendingHeight = -1;
    int m_durationMs = kDefaultDurationMs;
    int m_stepCount = kDefaultStepCount;
    std::vector<LayoutMove> m_moves;
    Clock m_clock;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
