#pragma once

// The view's shared error display ("errormanager"): a pop-up window over a dimmed view and a
// notification strip along the bottom edge that hides itself three seconds after the last
// notice. Other widgets reach it through the slots "show-error-window" and
// "show-error-notif". The builder owns it. Message thread only.

#include "ui/skin/SmartComponent.h"
#include "ui/widgets/ATopLevelComponent.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class ErrorMessageManager : public DeclarativeUI::SmartComponent,
                            public DeclarativeUI::ISmartComponentListener,
                            private juce::Timer
{
public:
    static constexpr const char* kName = "Error Message Manager";
    static constexpr int kNotificationMilliseconds = 3000;

    explicit ErrorMessageManager(const std::string& name);
    ~ErrorMessageManager() override;

    // The "errormanager" node has no attributes.
    static std::unique_ptr<ErrorMessageManager> Create(const DeclarativeUI::XmlNode* node, const std::string& name);

    // Puts the window (closes on an outside click) and the hidden strip on the parent view,
    // on top. A parent that is not a SmartComponent throws CException "The parent component
    // of toplevel " + name + " should be a smartcomponent".
    void UpdateAfterChildrenLoading() override;
    // Hands the click to the window's own handling (an outside click closes it).
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    // Both set the text of the window and of the strip; each shows only its own.
    // The window is min(view width, text width + 40) x (font height + 46), over the dimmed
    // view, centred in it.
    void ShowErrorWindow(const std::string& text);
    // The strip is min(view width, text width + 20) x font height at the bottom-left corner;
    // it hides 3000 ms after the last notice.
    void ShowErrorNotification(const std::string& text);

    ATopLevelComponent& GetWindow() { return m_topLevel; }
    DeclarativeUI::SmartComponent& GetNotification() { return m_notification; }
    bool IsNotificationTimerRunning() const { return isTimerRunning(); }
    int GetNotificationTimerInterval() const { return getTimerInterval(); }
    // The timer's tick, for tests that do not wait.
    void TickNotificationTimer() { timerCallback(); }

private:
    void timerCallback() override;

    ATopLevelComponent m_topLevel;
    DeclarativeUI::SmartComponent m_notification;
    DeclarativeUI::SmartComponent* m_parent = nullptr;
};

// The view's shared error display, owned by the builder; null when the skin has none.
ErrorMessageManager* GetErrorMessageManager(const DeclarativeUI::UIBuilder& builder);

} // namespace Morvane::JuceMorvaneLib
