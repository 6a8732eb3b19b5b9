/*
 * Pumps JUCE messages for bounded times so that modal code can run inside a test. ModalHost enters
 * a modal state around the content, and WaitForResult pumps until the modal callback has stored a
 * value or the time is up. ModalDeadline is a timer that cancels all modal components when it
 * fires.
 */
#include "ui/testing/ModalRuns.h"

namespace Morvane::Testing {

void DispatchMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool DispatchMessagesUntil(const std::function<bool()>& done, int timeoutMilliseconds)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMilliseconds);
    // The condition is checked before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        DispatchMessages(5);
    }
    return true;
}

ModalHost::ModalHost(juce::Component& content) : m_content(&content)
{
    setSize(content.getWidth(), content.getHeight());
    addAndMakeVisible(content);
    // The result arrives through the modal manager's asynchronous callback; the flag outlives
    // the host in case it comes after.
    enterModalState(false, juce::ModalCallbackFunction::create([result = m_result](int value) { *result = value; }));
}

ModalHost::~ModalHost()
{
    exitModalState(0);
    if (m_content != nullptr)
        removeChildComponent(m_content.getComponent());
}

std::optional<int> ModalHost::WaitForResult(int timeoutMilliseconds)
{
    DispatchMessagesUntil([this] { return m_result->has_value(); }, timeoutMilliseconds);
    // Empty when the time ran out first.
    return *m_result;
}

ModalDeadline::ModalDeadline(int milliseconds)
{
    startTimer(milliseconds);
}

ModalDeadline::~ModalDeadline()
{
    stopTimer();
}

void ModalDeadline::timerCallback()
{
    // JUCE timers repeat, so this one is stopped to fire once.
    stopTimer();
    m_expired = true;
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
}

} // namespace Morvane::Testing
