#pragma once

// Modal runs in tests. Headless: a plain component stands in for a dialog's window, in the
// modal state without a loop, and tells what ending the run returned once the message loop
// has delivered it. Under a display: a deadline that ends every modal loop still running, so
// a test that fails to close its dialog fails instead of hanging.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace Morvane::Testing {

// Delivers the messages posted to the message thread (JUCE's asynchronous notices, posted
// clicks, modal results) for about the given time.
void DispatchMessages(int milliseconds = 10);

// Delivers messages until the test holds or the time is up; answers the test.
bool DispatchMessagesUntil(const std::function<bool()>& done, int timeoutMilliseconds = 2000);

// Holds the content as its child, at its size, in the modal state a dialog's window is in
// while it runs (so exitModalState of the content's parent ends the "run").
class ModalHost : public juce::Component
{
public:
    explicit ModalHost(juce::Component& content);
    ~ModalHost() override;

    ModalHost(const ModalHost&) = delete;
    ModalHost& operator=(const ModalHost&) = delete;

    bool IsRunning() const { return isCurrentlyModal(false); }
    // The value the run ended with, once delivered; none while it runs.
    std::optional<int> Result() const { return *m_result; }
    // Delivers messages until the run's end is delivered; its value, none on timeout.
    std::optional<int> WaitForResult(int timeoutMilliseconds = 2000);

private:
    juce::Component::SafePointer<juce::Component> m_content;
    std::shared_ptr<std::optional<int>> m_result = std::make_shared<std::optional<int>>();
};

// Ends every modal run still going after the time (and notes it).
class ModalDeadline : private juce::Timer
{
public:
    explicit ModalDeadline(int milliseconds);
    ~ModalDeadline() override;

    ModalDeadline(const ModalDeadline&) = delete;
    ModalDeadline& operator=(const ModalDeadline&) = delete;

    bool Expired() const { return m_expired; }

private:
    void timerCallback() override;

    bool m_expired = false;
};

} // namespace Morvane::Testing
