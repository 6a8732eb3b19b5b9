// Concurrency of the log: per-thread rings drained by one writer, the bypass when every
// ring is taken, and the singleton's first use from many threads.

#include "base/core/Log.h"

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Morvane::CLog;
using Morvane::CLogBuffers;
using namespace Morvane::Testing;

// Output of different threads may interleave, so order is checked only within each thread, along
// with the arrival of each line exactly once.
TEST(LogBuffers, ThreadsKeepTheirOwnOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 100; // under one ring's size per thread, so nothing may drop
    StdoutCapture capture;
    std::uint64_t dropped = 0;
    {
        CLogBuffers buffers;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&buffers, t] {
                for (int i = 0; i < kLines; ++i)
                {
                    const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
                    buffers.Push(line.data(), static_cast<int>(line.size()));
                }
            });
        for (auto& thread : threads)
            thread.join();
        // The producers are joined first so that no line is pushed after the writer stops.
        buffers.StopWriter();
        dropped = buffers.GetDroppedLineCount();
    }
    EXPECT_EQ(dropped, 0u);
    std::vector<int> next(kThreads, 0);
    for (const auto& line : Lines(capture.Finish()))
    {
        int t = -1, i = -1;
        if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) != 2)
            continue;
        // This has to be an assertion that ends the test, because t is used as an index just
        // below.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << line;
        // Resuming from the number seen makes one gap fail once instead of on every later line.
        next[static_cast<std::size_t>(t)] = i + 1;
    }
    // Lines missing at the end leave no gap to notice, so the final count has to be checked too.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[static_cast<std::size_t>(t)], kLines) << "thread " << t;
}

// The workers take all the rings and stay alive while the main thread logs, which leaves it
// without one. Each of its two lines must then be printed directly, behind its own warning.
TEST(LogBuffers, TwentyFirstThreadBypassesTheRings)
{
    TempDir dir;
    const std::string conf = dir.Write("log.conf", "worker debug\n");
    StdoutCapture capture;
    {
        CLog log;
        log.LoadConfig(conf);
        std::latch claimed(CLogBuffers::kRingCount);
        std::latch release(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < CLogBuffers::kRingCount; ++t)
            threads.emplace_back([&, t] {
                log.LogArgs("worker", Morvane::kLogInfo, "ring owner ", t);
                claimed.count_down();
                release.wait(); // alive, so no thread id is reused meanwhile
            });
        // Logging any earlier could let the main thread claim a ring before a worker does.
        claimed.wait();
        log.LogArgs("worker", Morvane::kLogError, "overflow one");
        log.LogArgs("worker", Morvane::kLogError, "overflow two");
        release.count_down();
        for (auto& thread : threads)
            thread.join();
        log.StopWriter();
    }
    const std::string printed = capture.Finish();
    const std::string warning = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.\n";
    EXPECT_EQ(CountOf(printed, warning), 2u);
    for (const char* text : { "overflow one", "overflow two" })
    {
        // The pattern starts with the warning, so it matches only if the line follows at once,
        // with no ring text in between.
        const std::regex direct(warning + R"(\[LOG\] [^\n]*\| worker          \| error  \| )" + text + "\n\n");
        EXPECT_TRUE(std::regex_search(printed, direct)) << text;
    }
    // The newline in the pattern keeps ring owner 1 from also counting ring owner 10.
    for (int t = 0; t < CLogBuffers::kRingCount; ++t)
        EXPECT_EQ(CountOf(printed, "| ring owner " + std::to_string(t) + "\n"), 1u) << t;
}

// ---------------------------------------------------------------------------------------
// Singleton

struct Counted : Morvane::CSingleton<Counted>
{
    Counted() { ++constructed; }
    ~Counted() override { ++destroyed; }
    // Static counters outlive the instance, so the destructor's effect can still be read. They are
    // atomic because a faulty singleton could run constructors in several threads at once.
    inline static std::atomic<int> constructed { 0 };
    inline static std::atomic<int> destroyed { 0 };
};

TEST(Singleton, ConcurrentFirstUseCreatesOneInstance)
{
    constexpr int kThreads = 16;
    // Reset because static values would carry over when the tests are repeated in one process.
    Counted::constructed = 0;
    Counted::destroyed = 0;
    std::vector<Counted*> seen(kThreads, nullptr);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread blocks until all 16 have arrived, so that the first calls overlap as
            // much as possible.
            start.arrive_and_wait();
            seen[static_cast<std::size_t>(t)] = Counted::GetInstance();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Counted::constructed, 1);
    for (Counted* instance : seen)
        EXPECT_EQ(instance, seen[0]);

    Counted::DestroyInstance();
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_FALSE(Counted::HasInstance());
    Counted::DestroyInstance(); // nothing left to delete
    EXPECT_EQ(Counted::destroyed, 1);

    // The singleton can be used again after destruction: the next call builds a second object.
    EXPECT_NE(Counted::GetInstance(), nullptr);
    EXPECT_EQ(Counted::constructed, 2);
    Counted::DestroyInstance();
}

} // namespace

namespace {

// A new instance reloads "log.conf" while others play and log: the readers must see one
// loading's levels or the next, never a set being rebuilt (ThreadSanitizer watches this).
TEST(LogConfig, ReloadingWhileOtherThreadsAskWhatIsLogged)
{
    TempDir dir;
    const std::string quiet = dir.Write("quiet.conf", "gui error\nprocess error\n");
    const std::string verbose = dir.Write("verbose.conf", "gui debug\nprocess info\nmidi warning\n");
    StdoutCapture capture;
    {
        CLog log;
        log.LoadConfig(quiet);
        std::atomic<bool> stop { false };
        std::atomic<int> wrong { 0 };
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&] {
                // Relaxed order is enough here: the flag only ends the loop, and join does the
                // synchronising.
                while (!stop.load(std::memory_order_relaxed))
                {
                    // Error lines are logged at both settings; "bundle" is in neither.
                    if (!log.IsLogged("process", Morvane::kLogError) || log.IsLogged("bundle", Morvane::kLogAssert))
                        wrong.fetch_add(1, std::memory_order_relaxed);
                    (void)log.IsLogged("gui", Morvane::kLogDebug);
                }
            });
        // Even rounds load verbose and odd ones quiet, so round 199 ends on quiet and gui debug
        // must be off afterwards.
        for (int i = 0; i < 200; ++i)
            log.LoadConfig(i % 2 == 0 ? verbose : quiet);
        stop.store(true);
        for (auto& reader : readers)
            reader.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_FALSE(log.IsLogged("gui", Morvane::kLogDebug)) << "the last loading holds";
    }
    capture.Finish();
}

} // namespace
