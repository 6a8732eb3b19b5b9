/*
 * Shows delayed tooltips over skin widgets. A manager listens to the widgets registered with it;
 * entering one makes it m_current and starts the manager's timer, whose tick has ShowTooltipFor
 * compose the text and hand it to the shared bubble. That timer then goes on refreshing the text,
 * while the bubble's own timer fades the bubble out once the deadline set by HideAfter has passed.
 * One manager writes parameter names and values, the other the widget's own tooltip text.
 */
#include "ui/skin/Tooltip.h"

#include "ui/skin/Drawable.h"
#include "ui/skin/WidgetRoles.h"

#include "base/core/Log.h"

#include <algorithm>
#include <exception>

namespace Morvane::JuceMorvaneLib {

using DeclarativeUI::IMenuOnClick;
using DeclarativeUI::IViewControlled;
using DeclarativeUI::SmartComponent;

namespace {

constexpr const char* kTooltipLog = "gui";
constexpr const char* kListenerName = "Tooltip_Listener";

// Runs a timer's work; an exception is logged and goes no further (JUCE would end the
// program).
template <class Body>
void GuardedTimer(const char* what, Body&& body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG(kTooltipLog, kLogError, "Exception in ", what, " : ", error.what());
    }
    catch (...)
    {
        MORVANE_LOG(kTooltipLog, kLogError, "Exception in ", what, " : unknown exception");
    }
}

} // namespace

// --- The bubble ---

Tooltip::Tooltip()
{
    setAlwaysOnTop(true);
}

Tooltip::~Tooltip()
{
    stopTimer();
}

void Tooltip::ShowText(juce::Component* target, const std::string& text)
{
    m_text = text;
    juce::AttributedString attributed;
    attributed.setJustification(juce::Justification::centred);
    attributed.append(SkinTextToJuce(text), juce::Font(kFontHeight, juce::Font::plain),
                      findColour(juce::TooltipWindow::textColourId));
    m_layout.createLayout(attributed, kWrapWidth);
    // setPosition calls back into getContentSize, which reads m_layout, so the layout has to be
    // ready by now.
    if (target != nullptr)
        setPosition(target);
    // Put on the desktop once; every later text reuses the window.
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    // A finished fade-out leaves the bubble hidden and transparent, and the window is reused, so
    // both are put back.
    setAlpha(1.0f);
    setVisible(true);
    toFront(false);
}

void Tooltip::getContentSize(int& width, int& height)
{
    width = static_cast<int>(m_layout.getWidth()) + kContentPadding;
    height = static_cast<int>(m_layout.getHeight()) + kContentPadding;
}

void Tooltip::paintContent(juce::Graphics& g, int width, int height)
{
    m_layout.draw(g, juce::Rectangle<float>(0.0f, 0.0f, float(width), float(height)));
}

void Tooltip::mouseDown(const juce::MouseEvent&)
{
    // A deadline of 0 means none: the timer ticks without fading until a manager's HideAfter sets
    // one.
    m_hideDeadline = 0;
    if (!isTimerRunning())
        startTimer(kHideTimerMs);
}

void Tooltip::timerCallback()
{
    GuardedTimer("the tooltip's timer", [this] {
        if (m_hideDeadline == 0 || m_clock() < m_hideDeadline)
            return;
        stopTimer();
        juce::Desktop::getInstance().getAnimator().fadeOut(this, kFadeOutMs);
    });
}

std::unique_ptr<ParamTooltip> ParamTooltip::Create(const DeclarativeUI::XmlNode* node, const std::string& name)
{
    DeclarativeUI::RequireNode(node, "jucemorvanelib/src/declarativeui/tooltip", __LINE__, name);
    auto bubble = std::make_unique<ParamTooltip>();
    bubble->setName(SkinTextToJuce(name));
    if (const DeclarativeUI::XmlAttribute* all = node->first_attribute("display-all-notified"))
        bubble->m_displayAllNotified = DeclarativeUI::GetBoolAttribute(all, name);
    return bubble;
}

// --- The managers ---

template <class T>
TooltipManager<T>::TooltipManager(std::unique_ptr<Tooltip> bubble)
    : ISmartComponentListener(kListenerName), m_bubble(std::move(bubble))
{
    // Keeps m_bubble non-null until the destructor. ParamTooltipManager casts it to ParamTooltip,
    // though, so with this plain fallback it shows nothing.
    if (m_bubble == nullptr)
        m_bubble = std::make_unique<Tooltip>();
}

template <class T>
TooltipManager<T>::~TooltipManager()
{
    // Stops the timer and clears m_current; the loop then detaches from widgets that outlive the
    // manager, which would otherwise call a dead listener.
    HideAfter(kHideAfterExitMs);
    for (const auto& [component, shown] : m_registered)
        component->RemoveListener(this);
    m_registered.clear();
    m_bubble.reset();
}

template <class T>
void TooltipManager<T>::AddComponent(SmartComponent* component, T* shown)
{
    if (component == nullptr)
        return;
    if (m_registered.contains(component))
    {
        MORVANE_LOG(kTooltipLog, kLogError, "Component already recorded in tooltip manager", component->GetNameUtf8());
        return;
    }
    component->AddListener(this);
    m_registered.emplace(component, shown);
}

template <class T>
void TooltipManager<T>::timerCallback()
{
    GuardedTimer("the tooltip manager's timer", [this] {
        if (m_current != nullptr)
        {
            const auto found = m_registered.find(m_current);
            if (found != m_registered.end())
                ShowTooltipFor(found->second);
            else
                MORVANE_LOG(kTooltipLog, kLogError, "Component ", m_current->GetNameUtf8(),
                            " not found in map, should never happened");
        }
    });
    // Changes the show delay into the refresh period. Placed outside the guard, it also runs after
    // a failed refresh, so ticks go on until HideAfter stops them.
    startTimer(kRefreshMs);
}

template <class T>
void TooltipManager<T>::HideAfter(int milliseconds)
{
    // Without this stop, the next refresh tick would show the bubble again while it waits for its
    // deadline.
    stopTimer();
    if (m_bubble != nullptr)
    {
        m_bubble->SetHideDeadline(m_bubble->Now() + static_cast<juce::uint32>(milliseconds));
        // Restarting a running timer would reset its countdown, and a stream of events could hold
        // the check off; moving the deadline is enough.
        if (!m_bubble->isTimerRunning())
            m_bubble->startTimer(Tooltip::kHideTimerMs);
    }
    m_current = nullptr;
}

template <class T>
void TooltipManager<T>::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    // A combo box's menu opens over its tooltip.
    if (dynamic_cast<IMenuOnClick*>(widget) == nullptr)
        return;
    HideAfter(kHideAfterExitMs);
    // Hidden at once instead of at the deadline; the HideAfter above has already stopped the tick
    // that would show it again.
    m_bubble->setVisible(false);
}

template <class T>
void TooltipManager<T>::onSmartComponentEntered(SmartComponent* widget, const juce::MouseEvent&)
{
    m_current = widget;
    startTimer(kShowDelayMs);
}

template <class T>
void TooltipManager<T>::onSmartComponentExited(SmartComponent*, const juce::MouseEvent&)
{
    HideAfter(kHideAfterExitMs);
}

template <class T>
void TooltipManager<T>::onSmartComponentReleased(SmartComponent*, const juce::MouseEvent&)
{
    HideAfter(kHideAfterReleaseMs);
}

template <class T>
void TooltipManager<T>::onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent&)
{
    // Drag events come in quick succession: while the timer runs its ticks refresh the text, and
    // restarting it each time would keep putting the tick off.
    if (isTimerRunning())
        return;
    m_current = widget;
    startTimer(kRefreshMs);
}

template <class T>
void TooltipManager<T>::onSmartComponentDeleted(SmartComponent* widget)
{
    // m_current may be this widget, and a later tick would follow the pointer, so it is cleared
    // whichever widget goes.
    HideAfter(kHideAfterExitMs);
    m_registered.erase(widget);
}

template class TooltipManager<SmartComponent>;
template class TooltipManager<IViewControlled>;

ParamTooltipManager::ParamTooltipManager(std::unique_ptr<Tooltip> bubble) : TooltipManager(std::move(bubble)) {}

void ParamTooltipManager::ShowTooltipFor(IViewControlled* view)
{
    auto* bubble = dynamic_cast<ParamTooltip*>(m_bubble.get());
    if (!m_showTooltip || bubble == nullptr || view == nullptr || view->GetParameterCount() == 0)
        return;
    if (!view->IsTooltipEnabled())
        return;
    std::string text;
    if (bubble->IsDisplayingAllNotified() && view->GetParameterCount() != 1)
    {
        const std::vector<std::string> names = view->GetActiveParameterNames();
        const std::vector<std::string> values = view->GetActiveParameterValueTexts();
        // Paired by index up to the shorter list: names A, B, C with values 1, 2 give the lines
        // "A: 1" and "B: 2".
        for (std::size_t i = 0; i < std::min(names.size(), values.size()); ++i)
            text += names[i] + ": " + values[i] + "\n";
    }
    else
    {
        const ParamId id = view->GetParamIdAtIndex(0);
        text = view->GetDisplayName(id) + ": " + view->GetParameterValueText(id);
    }
    bubble->ShowText(m_current, text);
}

TextTooltipManager::TextTooltipManager(std::unique_ptr<Tooltip> bubble) : TooltipManager(std::move(bubble)) {}

void TextTooltipManager::ShowTooltipFor(SmartComponent* widget)
{
    if (m_showTooltip && widget != nullptr)
        m_bubble->ShowText(m_current, widget->GetTooltipText());
}

void TextTooltipManager::onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&)
{
    HideAfter(kHideAfterExitMs);
}

// The base handler would restart the timer and bring the bubble back during a drag.
void TextTooltipManager::onSmartComponentDragged(SmartComponent*, const juce::MouseEvent&) {}

} // namespace Morvane::JuceMorvaneLib
