#pragma once

// The controller link's scheduler for tests: a clock that moves only when the test moves it,
// sleeps that return at once (and are recorded), timers fired in time order as the clock
// passes them, and calls posted to "the message thread" run by the test's own thread.
//
// RunUntil is the message loop a firmware update runs while its thread works: it runs the
// posted calls and moves the clock in 10 ms steps, but only while the idle check says that
// nothing is on its way (replies in delivery, a simulator answering, the update thread at
// work), so that no time-out fires because a thread was slow.

#include "events/ControllerScheduler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace Morvane::Kelto::Testing {

class ManualControllerScheduler final : public ControllerScheduler
{
public:
    static constexpr std::int64_t kStepMs = 10;
    // RunUntil gives up after this much clock time (or a minute of real time).
    static constexpr std::int64_t kRunLimitMs = 10 * 60 * 1000;

    explicit ManualControllerScheduler(std::int64_t start = 1000) : m_now(start) {}

    std::int64_t Now() override { return m_now.load(std::memory_order_acquire); }
    void Sleep(int milliseconds) override;
    void Post(std::function<void()> call) override;
    void SetTimerClient(ControllerTimerClient* client) override { m_client = client; }
    void StartTimer(int id, int periodMilliseconds) override;
    void StopTimer(int id) override;
    bool IsTimerRunning(int id) override;
    void StopAllTimers() override;
    void RunUntil(const std::function<bool()>& done) override;

    // Runs what is posted, and what that posts, on the calling thread; how many ran.
    int RunPosted();
    // Moves the clock by `milliseconds`, firing the timers due on the way in time order (the
    // clock stands at each one's time while it runs) and running posted calls between.
    void Advance(std::int64_t milliseconds);
    // Advances in steps of `step` until `done` or `limit` milliseconds passed; false then.
    bool AdvanceUntil(const std::function<bool()>& done, std::int64_t limit, std::int64_t step = kStepMs);

    // What RunUntil waits for before it moves the clock (none: always idle).
    void SetIdleCheck(std::function<bool()> idle) { m_idle = std::move(idle); }
    // The sleeps asked for, in order, from any thread.
    std::vector<int> GetSleeps() const;
    void ClearSleeps();

private:
    struct Timer
    {
        int period = 0;
        std::int64_t due = 0;
        bool running = false;
    };

    // The earliest running timer due at or before `until`; -1 for none.
    int NextDue(std::int64_t until) const;

    std::atomic<std::int64_t> m_now;
    ControllerTimerClient* m_client = nullptr;
    std::map<int, Timer> m_timers;
    std::function<bool()> m_idle;

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_calls;
    std::vector<int> m_sleeps;
};

} // namespace Morvane::Kelto::Testing
