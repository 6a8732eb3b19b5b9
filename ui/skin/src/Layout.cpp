/*
 * Stacks the widgets named in an XML node from top to bottom inside a container and fits the
 * container's size to them, either at once or by sliding the widgets over time. GetLayoutAttribute
 * resolves the names, the constructor subscribes to the widgets, and onAllGUILoaded does the first
 * pass. UpdateLayout holds the stacking arithmetic and hands its results to SetChildBounds and
 * SetContainerSize, which AnimatedLayout overrides to queue moves for its timer. Both classes work
 * on the same m_widgets, so the loss of one widget must empty that list and the move queue.
 */
#include "ui/skin/Layout.h"

#include "ActionTick.h"

#include "ui/skin/SignalConnector.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kLayoutLog = "gui";

CException ComponentNotFound(const std::string& name)
{
    return CException("The layout component " + name + " has not been found.", __FILE__, __LINE__);
}

// Only the difference between two readings has a meaning. A steady clock keeps a change of the
// system time from making a move jump.
std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Throws on the first name that cannot be resolved, so no Layout is built from a partial set.
// Widgets are pushed in document order, which becomes their stacking order.
LayoutAttributes Layout::GetLayoutAttribute(const XmlNode* node, const std::string&, const UIBuildContext& context)
{
    LayoutAttributes attributes;
    attributes.container = context.root;
    if (const XmlAttribute* component = node->first_attribute("component"))
    {
        const std::string name = AttributeValue(component);
        attributes.container = context.root != nullptr ? context.root->GetChild(name, true) : nullptr;
        if (attributes.container == nullptr)
            throw ComponentNotFound(name);
    }
    if (attributes.container == nullptr)
        throw ComponentNotFound("(root)");
    if (const XmlAttribute* group = node->first_attribute("tabbed-group"))
    {
        const std::string name = AttributeValue(group);
        const auto found = context.actions.find(name);
        // An unknown action and an action that is no IPageSwitcher both end as null, so one throw
        // covers the two cases.
        attributes.tabbedGroup = found == context.actions.end() ? nullptr : dynamic_cast<IPageSwitcher*>(found->second);
        if (attributes.tabbedGroup == nullptr)
            throw ComponentNotFound(name);
    }
    for (const XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        if (std::string(child->name()) != "smartcomponent")
            throw CException(std::string("[LAYOUT] Unknown node ") + child->name(), __FILE__, __LINE__);
        const XmlAttribute* title = child->first_attribute("title");
        ThrowAttributeRequired(title, __FILE__, __LINE__, "title");
        const std::string name = AttributeValue(title);
        SmartComponent* widget = attributes.container->GetChild(name, true);
        if (widget == nullptr)
            throw CException("The layout child component " + name + " has not been found.", __FILE__, __LINE__);
        attributes.widgets.push_back(widget);
    }
    return attributes;
}

std::unique_ptr<Layout> Layout::Create(const XmlNode* node, const std::string& title, const UIBuildContext& context)
{
    return std::make_unique<Layout>(title, GetLayoutAttribute(node, title, context));
}

Layout::Layout(const std::string& name, const LayoutAttributes& attributes)
    : ISmartComponentListener(name), m_name(name), m_container(attributes.container), m_widgets(attributes.widgets),
      m_tabbedGroup(attributes.tabbedGroup)
{
    for (SmartComponent* widget : m_widgets)
        widget->AddListener(this);
    // onAllGUILoaded connects the tabbed group's signal to this slot by name, so the two strings
    // must match.
    RegisterSlot<void()>("resizelayout", kSignalVoid, [this] { UpdateLayout(); });
}

Layout::~Layout()
{
    for (SmartComponent* widget : m_widgets)
        widget->RemoveListener(this);
}

// Hidden widgets are placed too but take no room: heights of 30, 20 (hidden) and 40 give a total
// of 70 and y values of 0, 30 and 30.
void Layout::UpdateLayout()
{
    SmartComponent* container = m_container.getComponent();
    if (container == nullptr)
        return;
    int total = 0;
    for (const SmartComponent* widget : m_widgets)
        if (widget->IsRequestedVisible())
            total += widget->getHeight();
    int y = 0;
    // Indexed: a bounds change may tell listeners that make this layout inert.
    for (std::size_t i = 0; i < m_widgets.size() && m_container != nullptr; ++i)
    {
        SmartComponent* widget = m_widgets[i];
        container->SetParentBounds(container->getWidth(), total);
        container->SetChildRelativeBounds(widget, widget->getX(), y, widget->getWidth(), widget->getHeight());
        SetChildBounds(widget, widget->getX(), y, widget->getWidth(), widget->getHeight());
        // The size is tested again before the widget is used, because the bounds calls above may
        // have led to onSmartComponentDeleted, which empties m_widgets.
        if (i < m_widgets.size() && widget->IsRequestedVisible())
        {
            y += widget->getHeight();
            MORVANE_LOG(kLayoutLog, kLogError, "update height of layout ", y, " by adding component ",
                        widget->GetNameUtf8());
        }
    }
    if (m_container != nullptr)
        SetContainerSize(container->getWidth(), total);
}

void Layout::SetChildBounds(SmartComponent* widget, int x, int y, int width, int height)
{
    widget->setBounds(x, y, width, height);
}

void Layout::SetContainerSize(int width, int height)
{
    if (SmartComponent* container = m_container.getComponent())
        container->setSize(width, height);
}

bool Layout::onSmartComponentVisibilityRequest(SmartComponent*, bool)
{
    // With a tabbed group the restacking waits for ChangeFinished, which arrives through the
    // resizelayout slot.
    if (m_tabbedGroup == nullptr)
        UpdateLayout();
    return true;
}

// One lost widget retires the whole layout: the others are unsubscribed, and the null container
// makes later UpdateLayout calls return early. OnInert comes last so that a derived class can drop
// its own state.
void Layout::onSmartComponentDeleted(SmartComponent* deleted)
{
    for (SmartComponent* widget : m_widgets)
        if (widget != deleted)
            widget->RemoveListener(this);
    m_widgets.clear();
    m_container = nullptr;
    OnInert();
}

void Layout::onAllGUILoaded()
{
    // While this is set, AnimatedLayout places and sizes directly instead of animating. It is
    // cleared before the throw as well, or a failed connection would leave the animation switched
    // off.
    m_initialising = true;
    if (m_tabbedGroup != nullptr && !SignalConnector(&m_tabbedGroup->GetPageSignals(), this).Connect("ChangeFinished", "resizelayout"))
    {
        m_initialising = false;
        throw CException("Cannot connect signal ChangeFinished from TabbedGroup to slot resizelayout from Layout",
                         __FILE__, __LINE__);
    }
    UpdateLayout();
    m_initialising = false;
}

// --- AnimatedLayout ---

std::unique_ptr<AnimatedLayout> AnimatedLayout::Create(const XmlNode* node, const std::string& title,
                                                       const UIBuildContext& context)
{
    auto layout = std::make_unique<AnimatedLayout>(title, GetLayoutAttribute(node, title, context));
    for (const XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const XmlAttribute* name = child->first_attribute("title");
        const XmlAttribute* time = child->first_attribute("time-ms");
        const XmlAttribute* steps = child->first_attribute("nb-step");
        if (name == nullptr || time == nullptr || steps == nullptr)
            continue;
        for (const SmartComponent* widget : layout->m_widgets)
            if (widget->GetNameUtf8() == AttributeValue(name))
            {
                // The timing belongs to the layout, not to one widget: if several children carry
                // it, the last match in document order wins.
                layout->m_durationMs = AttributeAsInt(time);
                layout->m_stepCount = AttributeAsInt(steps);
            }
    }
    return layout;
}

AnimatedLayout::AnimatedLayout(const std::string& name, const LayoutAttributes& attributes)
    : Layout(name, attributes), m_clock(&SteadyNanoseconds)
{
}

AnimatedLayout::~AnimatedLayout()
{
    // Stopped while this class's members still exist, since a callback reads m_moves and m_clock.
    stopTimer();
    m_moves.clear();
}

void AnimatedLayout::SetChildBounds(SmartComponent* widget, int x, int y, int width, int height)
{
    if (widget->getBounds() == juce::Rectangle<int>(x, y, width, height))
        return;
    const auto found = std::find_if(m_widgets.begin(), m_widgets.end(), [&](const SmartComponent* stacked) {
        return stacked->getName() == widget->getName();
    });
    const int index = static_cast<int>(found - m_widgets.begin());
    // The first widget of the stack, an invisible one and anything in the first pass are placed
    // directly. For the others the size changes now and only the position is animated.
    if (index != 0 && found != m_widgets.end() && widget->isVisible() && !m_initialising)
    {
        widget->setSize(width, height);
        stopTimer();
        // The zero start tells Tick to stamp the move at its first tick, so the wait for the timer
        // does not count as elapsed time.
        m_moves.push_back(LayoutMove { widget->getX(), widget->getY(), x, y, 0, index, 0, 0.0 });
        startTimer(1);
        return;
    }
    Layout::SetChildBounds(widget, x, y, width, height);
}

void AnimatedLayout::SetContainerSize(int width, int height)
{
    SmartComponent* container = m_container.getComponent();
    if (container == nullptr)
        return;
    // A shrink is held back so that widgets still sliding are not cut off. From 300 by 120, a
    // request for 300 by 70 is stored, while 300 by 150 is applied now.
    if (!m_initialising && (width < container->getWidth() || height < container->getHeight()))
    {
        m_pendingWidth = width;
        m_pendingHeight = height;
        return;
    }
    container->setSize(width, height);
}

bool AnimatedLayout::onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible)
{
    if (m_tabbedGroup == nullptr)
    {
        UpdateLayout();
        return true;
    }
    // The hide happens once the moves end.
    return visible || !widget->isVisible();
}

// Queued moves name their widget by index, which means nothing once m_widgets is emptied. A
// pending size of -1 stands for none.
void AnimatedLayout::OnInert()
{
    stopTimer();
    m_moves.clear();
    m_pendingWidth = -1;
    m_pendingHeight = -1;
}

void AnimatedLayout::timerCallback()
{
    if (!RunActionTick("layout", m_name, [this] { Tick(); }))
        stopTimer();
}

void AnimatedLayout::Tick()
{
    if (m_moves.empty())
        return;
    const std::int64_t now = m_clock();
    for (std::size_t i = 0; i < m_moves.size(); ++i)
    {
        if (m_moves[i].start == 0)
            m_moves[i].start = now;
        Advance(m_moves[i], now);
    }
    for (const LayoutMove& move : m_moves)
        if (move.step != -1)
            return;
    // Reached once no move is still running; hides refused by onSmartComponentVisibilityRequest
    // take effect now.
    m_moves.clear();
    stopTimer();
    for (std::size_t i = 0; i < m_widgets.size(); ++i)
        m_widgets[i]->ApplyRequestedVisibility();
}

// Position follows elapsed time rather than the number of ticks, so late ticks do not slow a
// slide. At 50 of 200 ms, t is 0.25 and a move from y 100 to 40 stands at 85.
void AnimatedLayout::Advance(LayoutMove& move, std::int64_t now)
{
    const auto over = [&] { move = LayoutMove {}; };
    if (move.step == -1)
        return;
    if (move.index < 0 || static_cast<std::size_t>(move.index) >= m_widgets.size() ||
        (move.fromX == move.toX && move.fromY == move.toY))
    {
        over();
        return;
    }
    move.elapsed += static_cast<double>((now - move.start) / 1000000);
    move.start = now;
    // No duration: the widget is there at once. Held within the move, so nothing overshoots.
    const double t = m_durationMs > 0 ? std::clamp(move.elapsed / m_durationMs, 0.0, 1.0) : 1.0;
    const int x = move.fromX + static_cast<int>((move.toX - move.fromX) * t);
    const int y = move.fromY + static_cast<int>((move.toY - move.fromY) * t);
    m_widgets[static_cast<std::size_t>(move.index)]->setTopLeftPosition(x, y);
    // A move ends on the first tick past the duration: at exactly 200 of 200 ms it is on target
    // but still counts as running.
    if (m_durationMs >= move.elapsed)
    {
        ++move.step;
        return;
    }
    // The first move to run out applies the held-back size and resets it, so the rest of the batch
    // skips this.
    if (m_pendingWidth != -1 && m_pendingHeight != -1)
    {
        if (SmartComponent* container = m_container.getComponent())
            container->setSize(m_pendingWidth, m_pendingHeight);
        m_pendingWidth = -1;
        m_pendingHeight = -1;
    }
    over();
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
