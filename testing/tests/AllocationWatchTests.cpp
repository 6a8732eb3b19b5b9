/*
 * Checks that an AllocationWatch counts the allocations, releases, locks and file opens of the
 * thread that made it, and not those of another thread. A table of small actions goes row by row
 * through Watch, which runs each one between the start and the stop of a fresh watch, and FieldOf
 * picks the single counter that row is about. The remaining tests cover the mode handed through a
 * counted open, and calls made on another thread or outside the watched span.
 */
#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

using Morvane::Testing::AllocationWatch;
using Morvane::Testing::WatchCounts;

// Called through volatile pointers, so that the compiler cannot see a matched pair of
// allocation and release and leave both out.
void* (*volatile g_malloc)(std::size_t) = &std::malloc;
void* (*volatile g_calloc)(std::size_t, std::size_t) = &std::calloc;
void* (*volatile g_realloc)(void*, std::size_t) = &std::realloc;
void* (*volatile g_alignedAlloc)(std::size_t, std::size_t) = &std::aligned_alloc;
int (*volatile g_posixMemalign)(void**, std::size_t, std::size_t) = &::posix_memalign;
void (*volatile g_free)(void*) = &std::free;

// An alignment of 64 is above what plain operator new guarantees on common platforms, so new and
// delete of this type use the overloads that take an alignment.
struct alignas(64) Wide
{
    float lanes[16];
};

// Through a volatile pointer, so that the pair is not left out either.
template <typename T>
void NewAndDelete()
{
    T* volatile p = new T();
    delete p;
}

enum Field
{
    kAllocations,
    kReleases,
    kLocks,
    kOpens,
};

int FieldOf(const WatchCounts& c, Field f)
{
    switch (f)
    {
    case kAllocations:
        return c.allocations;
    case kReleases:
        return c.releases;
    case kLocks:
        return c.locks;
    case kOpens:
        return c.opens;
    }
    // Reached only by a value outside the enumerators; -1 equals no count the table expects.
    return -1;
}

// The action comes by reference, so no copy of the std::function, which might allocate, is made
// while the watch counts.
WatchCounts Watch(const std::function<void()>& action)
{
    AllocationWatch watch;
    action();
    watch.Stop();
    return watch.Seen();
}

TEST(AllocationWatch, CountsEveryKindOfCallOnTheWatchedThread)
{
    std::mutex mutex;
    std::shared_mutex shared;
    pthread_mutex_t held = PTHREAD_MUTEX_INITIALIZER;
    // Locked before any watch starts, so this lock is in no row's count and the trylock row finds
    // the mutex busy.
    pthread_mutex_lock(&held);

    struct Case
    {
        const char* name;
        std::function<void()> action;
        Field field;
        int expected;
        bool everywhere = true; // false: a ThreadSanitizer build does not see it
    };
    // A row checks one counter and ignores the others. The realloc that moves expects 2 releases:
    // one for the old block of 8 bytes, one for the final free.
    const Case cases[] = {
        {"malloc", [] { g_free(g_malloc(24)); }, kAllocations, 1},
        {"free", [] { g_free(g_malloc(24)); }, kReleases, 1},
        {"free of null", [] { g_free(nullptr); }, kReleases, 0},
        {"calloc", [] { g_free(g_calloc(3, 8)); }, kAllocations, 1},
        {"realloc of null", [] { g_free(g_realloc(nullptr, 16)); }, kAllocations, 1},
        {"realloc that moves", [] { g_free(g_realloc(g_malloc(8), 1 << 20)); }, kReleases, 2},
        {"aligned_alloc", [] { g_free(g_alignedAlloc(64, 128)); }, kAllocations, 1, false},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             if (g_posixMemalign(&p, 64, 100) == 0)
                 g_free(p);
         },
         kAllocations, 1, false},
        {"operator new and delete", [] { NewAndDelete<int>(); }, kReleases, 1},
        {"over-aligned new", [] { NewAndDelete<Wide>(); }, kAllocations, 1},
        {"std::mutex", [&] { std::lock_guard<std::mutex> guard(mutex); }, kLocks, 1},
        {"a trylock that succeeds", [&] { if (mutex.try_lock()) mutex.unlock(); }, kLocks, 1},
        {"a trylock that fails", [&] { pthread_mutex_trylock(&held); }, kLocks, 0},
        {"std::shared_mutex, shared", [&] { std::shared_lock<std::shared_mutex> guard(shared); }, kLocks, 1},
        {"fopen", [] { if (std::FILE* f = std::fopen("/dev/null", "r")) std::fclose(f); }, kOpens, 1},
        {"open", [] { if (int fd = ::open("/dev/null", O_RDONLY); fd >= 0) ::close(fd); }, kOpens, 1},
        {"openat", [] { if (int fd = ::openat(AT_FDCWD, "/dev/null", O_RDONLY); fd >= 0) ::close(fd); }, kOpens, 1},
        {"nothing", [] {}, kAllocations, 0},
    };
    for (const Case& c : cases)
    {
        // When the watch does not see everything, lock and open rows are skipped along with those
        // marked false, which leaves 9 of the 18 rows.
        if ((c.field == kLocks || c.field == kOpens || !c.everywhere) && !AllocationWatch::SeesEverything())
            continue;
        EXPECT_EQ(FieldOf(Watch(c.action), c.field), c.expected) << c.name;
    }
    pthread_mutex_unlock(&held);
}

TEST(AllocationWatch, OpenStillCreatesFilesWithTheirMode)
{
    // The counting open passes the optional mode on.
    Morvane::Testing::ScopedTempFolder folder;
    const std::string path = (folder.Path() / "made").string();
    // The process umask applies to the mode: with the common 022, 0640 stays 0640.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0640);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(AllocationWatch, OtherThreadsAndCallsOutsideTheWatchDoNotCount)
{
    // Allocated before the watch and freed after Stop, so neither half of the pair may show in the
    // counts.
    void* before = g_malloc(16);
    AllocationWatch watch;
    std::thread other([] {
        g_free(g_malloc(32));
        std::mutex m;
        std::lock_guard<std::mutex> guard(m);
    });
    other.join();
    const WatchCounts seen = watch.Seen();
    // Starting and joining a thread may allocate on this thread; nothing of the other's.
    EXPECT_EQ(seen.locks, 0);
    // Stop returns the total so far; the two releases and one allocation that follow must leave it
    // unchanged.
    const int total = watch.Stop();
    g_free(before);
    g_free(g_malloc(16));
    EXPECT_EQ(watch.Seen().Total(), total) << "a stopped watch keeps its counts";
}

} // namespace
