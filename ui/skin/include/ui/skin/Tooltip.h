#pragma once

// Tooltips of skinned views in a speech bubble: a widget's own text ("tooltip" attribute,
// TextTooltipManager) or, for parameter widgets, the parameter's name and value text, which
// follows the value while the user drags (ParamTooltipManager). A manager listens to the
// widgets registered with it and drives its one bubble: shown 500 ms after the mouse enters,
// rebuilt every 50 ms while it stays, faded out 50 ms after it leaves (500 ms after a
// release). Message thread only; no exception leaves a timer callback (logged on "gui").

#include "ui/skin/BuildContext.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class Tooltip : public juce::BubbleComponent, public juce::Timer
{
public:
    // The bubble's own timer, which waits for the hide deadline.
    static constexpr int kHideTimerMs = 77;
    static constexpr int kFadeOutMs = 150;
    static constexpr float kFontHeight = 14.0f;
    static constexpr float kWrapWidth = 256.0f;
    static constexpr int kContentPadding = 16;
    // The millisecond counter deadlines are read on; tests put their own.
    using Clock = juce::uint32 (*)();

    // An empty bubble, always on top, without deadline.
    Tooltip();
    ~Tooltip() override;

    // Lays the text out (14-point plain font, centred, wrapped at 256 pixels) and shows it
    // next to the target, put on the desktop as a temporary window that ignores keys the
    // first time and reused afterwards.
    void ShowText(juce::Component* target, const std::string& text);

    // Clicking the bubble keeps it up.
    void mouseDown(const juce::MouseEvent& event) override;
    // Fades the bubble out once the deadline has passed.
    void timerCallback() override;

    // The time (on the clock) at which the bubble fades out; 0 = stay.
    juce::uint32 GetHideDeadline() const { return m_hideDeadline; }
    void SetHideDeadline(juce::uint32 deadline) { m_hideDeadline = deadline; }
    juce::uint32 Now() const { return m_clock(); }
    void SetClock(Clock clock) { m_clock = clock; }
    const juce::TextLayout& GetTextLayout() const { return m_layout; }
    const std::string& GetText() const { return m_text; }

    // The text's size and 16 pixels; the text drawn centred in the tooltip text colour of
    // the look-and-feel.
    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics& g, int width, int height) override;

private:
    juce::TextLayout m_layout;
    std::string m_text;
    juce::uint32 m_hideDeadline = 0;
    Clock m_clock = &juce::Time::getMillisecondCounter;
};

// The bubble of parameter tooltips.
class ParamTooltip : public Tooltip
{
public:
    // "display-all-notified" ("0" or "1", absent: 0): a widget bound to several parameters
    // lists all of them.
    static std::unique_ptr<ParamTooltip> Create(const DeclarativeUI::XmlNode* node, const std::string& name);

    bool IsDisplayingAllNotified() const { return m_displayAllNotified; }
    void SetDisplayAllNotified(bool all) { m_displayAllNotified = all; }

private:
    bool m_displayAllNotified = false;
};

// Drives one bubble for the widgets registered with it; T is what a widget shows a tooltip of
// (the widget itself, or its parameter view).
template <class T>
class TooltipManager : public juce::Timer, public DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    static constexpr int kShowDelayMs = 500;
    static constexpr int kRefreshMs = 50;
    static constexpr int kHideAfterExitMs = 50;
    static constexpr int kHideAfterReleaseMs = 500;

    explicit TooltipManager(std::unique_ptr<Tooltip> bubble);
    // Hides the bubble, stops listening to every registered widget and deletes the bubble.
    ~TooltipManager() override;

    TooltipManager(const TooltipManager&) = delete;
    TooltipManager& operator=(const TooltipManager&) = delete;

    // Registers a widget with what its tooltip shows; a widget already registered is left as
    // it was (logged).
    void AddComponent(SmartComponent* component, T* shown);

    // Shows the tooltip of the widget under the mouse, then ticks again in 50 ms.
    void timerCallback() override;
    virtual void ShowTooltipFor(T* shown) = 0;

    // Stops the manager's ticks and has the bubble fade out after the delay.
    void HideAfter(int milliseconds);

    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentEntered(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentExited(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;

    Tooltip& GetBubble() { return *m_bubble; }
    SmartComponent* GetCurrent() const { return m_current; }
    bool IsRegistered(SmartComponent* component) const { return m_registered.contains(component); }
    std::size_t GetRegisteredCount() const { return m_registered.size(); }

    // Nothing is shown while false (the "show-tooltip" preference of parameter tooltips).
    bool m_showTooltip = true;

protected:
    std::unique_ptr<Tooltip> m_bubble;
    std::map<SmartComponent*, T*> m_registered;
    SmartComponent* m_current = nullptr;
};

// The parameter's display name and value text of a parameter widget; with "display all
// notified", one line per active parameter of a widget bound to several.
class ParamTooltipManager : public TooltipManager<DeclarativeUI::IViewControlled>
{
public:
    explicit ParamTooltipManager(std::unique_ptr<Tooltip> bubble);

    void ShowTooltipFor(DeclarativeUI::IViewControlled* view) override;
};

// A widget's own tooltip text; any click hides it, drags do not bring it.
class TextTooltipManager : public TooltipManager<DeclarativeUI::SmartComponent>
{
public:
    explicit TextTooltipManager(std::unique_ptr<Tooltip> bubble);

    void ShowTooltipFor(DeclarativeUI::SmartComponent* widget) override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent& event) override;
};

extern template class TooltipManager<DeclarativeUI::SmartComponent>;
extern template class TooltipManager<DeclarativeUI::IViewControlled>;

} // namespace Morvane::JuceMorvaneLib
