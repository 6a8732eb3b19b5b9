/*
 * Checks how GetThreadState and WaitUntilBlocked judge real threads: waiting on a mutex, waiting
 * on a condition variable, reading an empty pipe, and ended. Started hands over each thread's
 * kernel id before the test looks at it, and the test then releases what the thread waits for and
 * joins it.
 */
#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Morvane::Testing::CurrentThreadId;
using Morvane::Testing::GetThreadState;
using Morvane::Testing::ThreadState;
using Morvane::Testing::WaitUntilBlocked;

// A thread that tells its id, then runs `body`.
template <typename Body>
std::thread Started(std::atomic<pid_t>& id, Body body)
{
    // The body is copied into the thread, but the id is held by reference and must outlive the
    // thread's write to it.
    std::thread thread([&id, body] {
        id = CurrentThreadId();
        body();
    });
    // Zero means not yet told, so callers pass an id that starts at 0.
    while (id.load() == 0)
        std::this_thread::yield();
    return thread;
}

TEST(ThreadWatch, AThreadWaitingOnAMutexOrAConditionIsBlockedAndOneThatPollsIsNot)
{
    EXPECT_EQ(GetThreadState(CurrentThreadId()), ThreadState::kRunning);

    std::mutex mutex;
    mutex.lock();
    std::atomic<pid_t> locker { 0 };
    std::thread first = Started(locker, [&] { const std::lock_guard<std::mutex> lock(mutex); });
    // The mutex is already held here, so the thread cannot get past its lock before it is seen
    // blocked.
    EXPECT_TRUE(WaitUntilBlocked(locker));
    mutex.unlock();
    first.join();

    std::condition_variable changed;
    bool go = false;
    std::atomic<pid_t> waiter { 0 };
    std::thread second = Started(waiter, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return go; });
    });
    EXPECT_TRUE(WaitUntilBlocked(waiter));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Changed under the mutex, so the waiter cannot miss it between testing the condition and
        // going to sleep.
        go = true;
    }
    changed.notify_all();
    second.join();

    // Asleep in another call (a read of an empty pipe): not blocked on a lock.
    int ends[2] = { -1, -1 };
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<pid_t> reader { 0 };
    std::thread third = Started(reader, [&] {
        char byte = 0;
        EXPECT_EQ(::read(ends[0], &byte, 1), 1);
    });
    const std::string file = "/proc/self/task/" + std::to_string(reader.load()) + "/syscall";
    // The first word of the file is a call number or a word such as "running", hence the
    // comparison as text.
    const auto inRead = [&] {
        std::ifstream in(file);
        std::string number;
        return in >> number && number == std::to_string(SYS_read);
    };
    // Up to 20000 sleeps of a millisecond, so at least 20 seconds before giving up.
    for (int i = 0; i < 20000 && !inRead(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inRead());
    EXPECT_EQ(GetThreadState(reader), ThreadState::kRunning);
    // One byte ends the read, so that the join can return.
    EXPECT_EQ(::write(ends[1], "x", 1), 1);
    third.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ThreadWatch, AThreadThatEndedIsNeverBlocked)
{
    std::atomic<pid_t> id { 0 };
    Started(id, [] {}).join();
    EXPECT_EQ(GetThreadState(id), ThreadState::kEnded);
    // The ended state gives false at once, without using up the default limit of 20 seconds.
    EXPECT_FALSE(WaitUntilBlocked(id));
}

} // namespace
