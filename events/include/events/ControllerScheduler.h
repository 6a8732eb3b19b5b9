#pragma once

// Time, sleeps, timers and calls on the message thread, as the controller link uses them.
// The link's port work (scan, connection, release) runs only on the message thread; other
// threads hand it there with Post. The process's scheduler is JUCE's message thread with its
// timers and the millisecond counter; tests put in a clock, a sleeper and a message loop of
// their own so that no test waits for real time.

#include <cstdint>
#include <functional>
#include <memory>

namespace Morvane::Kelto {

// What a timer calls, on the message thread.
class ControllerTimerClient
{
public:
    virtual ~ControllerTimerClient() = default;
    virtual void OnControllerTimer(int id) = 0;
};

class ControllerScheduler
{
public:
    virtual ~ControllerScheduler() = default;

    // Milliseconds on a monotonic clock.
    virtual std::int64_t Now() = 0;
    // Blocks the calling thread.
    virtual void Sleep(int milliseconds) = 0;
    // Runs `call` on the message thread after this returns; dropped when there is no message
    // thread. Any thread.
    virtual void Post(std::function<void()> call) = 0;

    // Timers of one client (set once, before any timer runs), by id: `OnControllerTimer(id)`
    // every period until stopped; starting a running timer restarts its period. Message
    // thread only.
    virtual void SetTimerClient(ControllerTimerClient* client) = 0;
    virtual void StartTimer(int id, int periodMilliseconds) = 0;
    virtual void StopTimer(int id) = 0;
    virtual bool IsTimerRunning(int id) = 0;
    virtual void StopAllTimers() = 0;

    // On the message thread: runs posted calls and timers until `done` answers true.
    virtual void RunUntil(const std::function<bool()>& done) = 0;
};

// The message thread's own: JUCE's timers, messages and millisecond counter.
std::unique_ptr<ControllerScheduler> MakeMessageThreadScheduler();

} // namespace Morvane::Kelto
