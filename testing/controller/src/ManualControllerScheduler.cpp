/*
 * Replaces real time for a controller under test: sleeps are only recorded, posted calls queue up,
 * and timers fire on a clock that moves only through Advance. The queue and the sleep list share a
 * mutex, so other threads may post; the timer map is used without it, so timer calls must stay on
 * the thread that advances the clock. AdvanceUntil and RunUntil alternate RunPosted and Advance
 * until a condition holds.
 */
#include "testing/controller/ManualControllerScheduler.h"

#include <chrono>
#include <utility>

namespace Morvane::Kelto::Testing {

void ManualControllerScheduler::Sleep(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(milliseconds);
}

std::vector<int> ManualControllerScheduler::GetSleeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

void ManualControllerScheduler::ClearSleeps()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.clear();
}

void ManualControllerScheduler::Post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    m_posted.notify_all();
}

int ManualControllerScheduler::RunPosted()
{
    int ran = 0;
    for (;;)
    {
        std::function<void()> call;
        {
            // The lock covers only taking the call out. The call itself runs unlocked, so it can
            // post again without deadlock; what it posts runs in this same loop and is counted.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_calls.empty())
                return ran;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
        ++ran;
    }
}

void ManualControllerScheduler::StartTimer(int id, int periodMilliseconds)
{
    // Starting an id that already exists restarts it, counting the new period from now.
    Timer& timer = m_timers[id];
    timer.period = periodMilliseconds;
    timer.due = Now() + periodMilliseconds;
    timer.running = true;
}

void ManualControllerScheduler::StopTimer(int id)
{
    const auto found = m_timers.find(id);
    if (found != m_timers.end())
        found->second.running = false;
}

bool ManualControllerScheduler::IsTimerRunning(int id)
{
    const auto found = m_timers.find(id);
    return found != m_timers.end() && found->second.running;
}

void ManualControllerScheduler::StopAllTimers()
{
    for (auto& entry : m_timers)
        entry.second.running = false;
}

int ManualControllerScheduler::NextDue(std::int64_t until) const
{
    int next = -1;
    // Starting one past the bound lets a timer due exactly at it qualify. Among equal due times
    // the first one met wins.
    std::int64_t nextDue = until + 1;
    for (const auto& [id, timer] : m_timers)
        if (timer.running && timer.due < nextDue)
        {
            next = id;
            nextDue = timer.due;
        }
    return next;
}

void ManualControllerScheduler::Advance(std::int64_t milliseconds)
{
    const std::int64_t target = Now() + milliseconds;
    RunPosted();
    for (;;)
    {
        const int id = NextDue(target);
        if (id < 0)
            break;
        Timer& timer = m_timers[id];
        const std::int64_t due = timer.due;
        // The clock stops at each due time before the call. From 0, a 10 ms timer advanced by 25
        // fires at 10 and 20, then the clock ends at 25.
        m_now.store(due, std::memory_order_release);
        if (m_client != nullptr)
            m_client->OnControllerTimer(id);
        // A timer restarted by its own call keeps its new time.
        Timer& after = m_timers[id];
        if (after.running && after.due == due)
            after.due += after.period;
        RunPosted();
    }
    m_now.store(target, std::memory_order_release);
    RunPosted();
}

bool ManualControllerScheduler::AdvanceUntil(const std::function<bool()>& done, std::int64_t limit, std::int64_t step)
{
    // The bound is inclusive: limit 10 with step 5 advances up to three times, 15 ms in all.
    for (std::int64_t passed = 0; passed <= limit; passed += step)
    {
        RunPosted();
        if (done())
            return true;
        Advance(step);
    }
    return done();
}

void ManualControllerScheduler::RunUntil(const std::function<bool()>& done)
{
    const auto realLimit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const std::int64_t clockLimit = Now() + kRunLimitMs;
    while (!done() && Now() < clockLimit && std::chrono::steady_clock::now() < realLimit)
    {
        if (RunPosted() > 0)
            continue;
        // While work is still under way elsewhere, this waits briefly in real time for a post and
        // leaves the clock alone, so timers don't run ahead of that work.
        if (m_idle && !m_idle())
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_posted.wait_for(lock, std::chrono::milliseconds(1), [this] { return !m_calls.empty(); });
            continue;
        }
        Advance(kStepMs);
    }
}

} // namespace Morvane::Kelto::Testing
