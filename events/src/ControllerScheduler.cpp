/*
 * Runs the controller link's timers, posted calls and waits on the JUCE message thread. Timer
 * ticks go to the client given to SetTimerClient and are ignored while there is none. The caller
 * of the factory owns the scheduler, whose destruction stops its timers.
 */
#include "events/ControllerScheduler.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace Morvane::Kelto {
namespace {

class MessageThreadScheduler final : public ControllerScheduler, private juce::MultiTimer
{
public:
    // Stopping here, while m_client still exists, keeps a tick from reaching a half-destroyed
    // object.
    ~MessageThreadScheduler() override { StopAllTimers(); }

    std::int64_t Now() override { return static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes()); }

    void Sleep(int milliseconds) override { juce::Thread::sleep(milliseconds); }

    void Post(std::function<void()> call) override
    {
        // Without a message manager the call is dropped (JUCE deletes the message).
        juce::MessageManager::callAsync(std::move(call));
    }

    void SetTimerClient(ControllerTimerClient* client) override { m_client = client; }
    void StartTimer(int id, int periodMilliseconds) override { startTimer(id, periodMilliseconds); }
    void StopTimer(int id) override { stopTimer(id); }
    bool IsTimerRunning(int id) override { return isTimerRunning(id); }
    void StopAllTimers() override
    {
        // Only ids 0 to 7 are stopped, so timer ids must stay in that range.
        for (int id = 0; id < kTimerCount; ++id)
            stopTimer(id);
    }

    void RunUntil(const std::function<bool()>& done) override
    {
        auto* messages = juce::MessageManager::getInstance();
        // The condition is tested before each 5 ms slice, so one already met dispatches nothing.
        // Timers and posted calls run inside this loop, and it can end with the condition still
        // unmet.
        while (!done())
            if (!messages->runDispatchLoopUntil(5))
                break; // the application is quitting
    }

private:
    // The controller link's timers are numbered from 0.
    static constexpr int kTimerCount = 8;

    void timerCallback(int id) override
    {
        if (m_client != nullptr)
            m_client->OnControllerTimer(id);
    }

    ControllerTimerClient* m_client = nullptr;
};

} // namespace

std::unique_ptr<ControllerScheduler> MakeMessageThreadScheduler()
{
    return std::make_unique<MessageThreadScheduler>();
}

} // namespace Morvane::Kelto
