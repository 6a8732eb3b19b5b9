#include "platform/vst3host/WinPlatformTimer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Morvane::Vst3 {

// Every running timer. Pumps fire callbacks under the lock, so a stop from another thread
// waits for them; a callback may stop timers itself (the lock is recursive).
struct TimerRegistry
{
    std::recursive_mutex mutex;
    std::vector<WinPlatformTimer*> timers;

    static TimerRegistry& Get()
    {
        static TimerRegistry registry;
        return registry;
    }
};

namespace {

std::atomic<WinPlatformTimer::Clock> gClock{nullptr};

std::chrono::steady_clock::time_point Now()
{
    const WinPlatformTimer::Clock clock = gClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : std::chrono::steady_clock::now();
}

} // namespace

bool WinPlatformTimer::start(ITimerCallback* callback, int milliseconds)
{
    stop();
    if (callback == nullptr || milliseconds <= 0)
        return false;
    TimerRegistry& registry = TimerRegistry::Get();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    mCallback = callback;
    mPeriod = std::chrono::milliseconds(milliseconds);
    mDue = Now() + mPeriod;
    mThread = std::this_thread::get_id();
    registry.timers.push_back(this);
    return true;
}

void WinPlatformTimer::stop()
{
    TimerRegistry& registry = TimerRegistry::Get();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    if (mCallback == nullptr)
        return;
    mCallback = nullptr;
    // Marked only: a pump walking the list drops it.
    std::replace(registry.timers.begin(), registry.timers.end(), this, static_cast<WinPlatformTimer*>(nullptr));
}

int WinPlatformTimer::PumpThreadTimers()
{
    TimerRegistry& registry = TimerRegistry::Get();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    const auto now = Now();
    const auto self = std::this_thread::get_id();
    int fired = 0;
    // Timers started by a callback wait for the next pump.
    const std::size_t count = registry.timers.size();
    for (std::size_t i = 0; i < count && i < registry.timers.size(); ++i)
    {
        WinPlatformTimer* timer = registry.timers[i];
        if (timer == nullptr || timer->mThread != self || now < timer->mDue)
            continue;
        timer->mDue = now + timer->mPeriod;
        timer->mCallback->onTimer(timer);
        ++fired;
    }
    registry.timers.erase(std::remove(registry.timers.begin(), registry.timers.end(), nullptr), registry.timers.end());
    return fired;
}

void WinPlatformTimer::SetClock(Clock clock)
{
    gClock.store(clock, std::memory_order_release);
}

} // namespace Morvane::Vst3
