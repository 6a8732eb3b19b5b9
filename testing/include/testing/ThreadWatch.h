#pragma once

// Waits of tests on the work of other threads. WaitUntil polls for a condition with a
// generous bound, instead of sleeping for a time that only guesses how long the work takes.
//
// For tests that show one thread waits for another (a close that waits for a callback in
// progress, a change that waits for the block it came in): the waiting thread must have got
// as far as its wait before the test lets the other side go, and a fixed sleep only guesses
// how long that takes. The kernel knows: a thread blocked on a mutex, a condition variable or
// a semaphore sleeps in the futex call, which /proc/self/task/<id>/syscall names, with the
// address it waits on. A thread that polls (sleeps, yields) is never taken for a blocked one.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace Morvane::Testing {

// The kernel's id of the calling thread.
inline pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

enum class ThreadState
{
    kEnded,   // no such thread in this process (any more)
    kRunning, // running, or in a call that is not a futex wait
    kBlocked, // asleep in a futex wait
};

// The state of thread `id` of this process now; when blocked, the address it waits on.
inline ThreadState GetThreadState(pid_t id, std::string* waitsOn = nullptr)
{
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/syscall");
    std::string number;
    std::string address;
    if (!(in >> number))
        return ThreadState::kEnded;
    if (number != std::to_string(SYS_futex) || !(in >> address))
        return ThreadState::kRunning;
    if (waitsOn != nullptr)
        *waitsOn = address;
    return ThreadState::kBlocked;
}

// Polls until `condition` holds; false when `limit` passed first. The limit is a ceiling for
// sanitizer builds on a loaded machine, not a speed target: what is awaited normally comes
// within milliseconds, and a test waits longer only when it is about to fail.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until thread `id` is blocked, seen on the same address twice a millisecond apart (a
// lock taken only in passing rarely holds it that long); false when the thread ended first or
// after `limit`, a generous bound for a loaded machine.
inline bool WaitUntilBlocked(pid_t id, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string before;
    while (std::chrono::steady_clock::now() < until)
    {
        std::string now;
        const ThreadState state = GetThreadState(id, &now);
        if (state == ThreadState::kEnded)
            return false;
        if (state == ThreadState::kBlocked && now == before)
            return true;
        before = state == ThreadState::kBlocked ? now : std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace Morvane::Testing
