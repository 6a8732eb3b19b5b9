#pragma once

// A timer without a thread of its own: it fires on the thread that started it, whenever that
// thread pumps its timers (PumpThreadTimers; the GUI thread's idle does) and the period has
// passed. It may be stopped from any thread: stopping waits for a pump that is firing it.

#include <chrono>
#include <thread>

namespace Morvane::Vst3 {

class WinPlatformTimer;

class ITimerCallback
{
public:
    virtual void onTimer(WinPlatformTimer* timer) = 0;

protected:
    ~ITimerCallback() = default;
};

class WinPlatformTimer
{
public:
    using Clock = std::chrono::steady_clock::time_point (*)();

    WinPlatformTimer() = default;
    ~WinPlatformTimer() { stop(); }
    WinPlatformTimer(const WinPlatformTimer&) = delete;
    WinPlatformTimer& operator=(const WinPlatformTimer&) = delete;

    // Fires `callback` every `milliseconds` on this thread; a running timer restarts.
    bool start(ITimerCallback* callback, int milliseconds);
    void stop();
    bool running() const { return mCallback != nullptr; }

    // Fires the due timers the calling thread started; returns how many fired.
    static int PumpThreadTimers();
    // The clock timers read (null: the steady clock); tests give a fake one.
    static void SetClock(Clock clock);

private:
    friend struct TimerRegistry;
    ITimerCallback* mCallback = nullptr;
    std::chrono::milliseconds mPeriod{0};
    std::chrono::steady_clock::time_point mDue{};
    std::thread::id mThread{};
};

} // namespace Morvane::Vst3
