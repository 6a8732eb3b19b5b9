// The file layer's open-file count and limit, the locks and the thread object.

#include "sampleserver/FileLayer.h"
#include "sampleserver/SPSCLockFreeFIFO.h"
#include "sampleserver/ThreadPrimitives.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace StreamingService {
namespace {

using Morvane::Testing::ScopedTempFolder;

// In a child process whose soft limit is low, fill every descriptor and open one more
// sample file: the layer doubles the limit and the open succeeds.
TEST(FileLayer, RaisesTheOpenFileLimitWhenItRunsOut)
{
    const ScopedTempFolder folder("kelto-file-limit");
    const auto path = folder.Path() / "sample.wav";
    std::ofstream(path) << "data";
    rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // The child starts at a soft limit of 64 and expects 128, and a process without privileges can
    // raise its soft limit only up to the hard one.
    if (original.rlim_max < 128)
        GTEST_SKIP() << "hard limit too low to double";

    // The limit and the used-up descriptors belong to the child alone, so the test process and
    // later tests keep theirs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        rlimit low = original;
        low.rlim_cur = 64;
        // The child reports through exit codes, since a failed assertion there would not reach the
        // parent's results. _exit also skips exit handlers and does not flush output buffers
        // inherited from the parent.
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            _exit(10);
        // The descriptors are left open on purpose; they have to stay in use until the sample file
        // is opened, and they vanish with the child.
        while (open("/dev/null", O_RDONLY) >= 0)
        {
        }
        // EMFILE means this process has reached its own limit. Another error would mean the loop
        // stopped for a different reason and the test proves nothing.
        if (errno != EMFILE)
            _exit(11);
        // The descriptors taken with plain open() do not pass through the layer, so the count is
        // compared with this value and not with zero.
        const int before = GetOpenFileCount();
        std::FILE* file = OpenFileRetrying(path.c_str(), "rb");
        if (file == nullptr)
            _exit(12);
        rlimit raised {};
        getrlimit(RLIMIT_NOFILE, &raised);
        if (raised.rlim_cur != 128)
            _exit(13);
        if (GetOpenFileCount() != before + 1)
            _exit(14);
        CloseFileCounted(file);
        _exit(GetOpenFileCount() == before ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal killed the child; its exit status would then have no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 not EMFILE, 12 open failed, 13 limit not doubled, 14/15 count";
}

TEST(FileLayer, MissingFileReportsBothLinesAndGivesNull)
{
    const int before = GetOpenFileCount();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::FILE* file = OpenFileRetrying("/nonexistent-kelto/none.wav", "rb");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file, nullptr);
    // The exact text doubles as a count of attempts, because a second try would add a second line.
    EXPECT_EQ(err, "open failed: No such file or directory\n") << "one attempt, no retry";
    EXPECT_EQ(out, "error code: No such file or directory\n");
    EXPECT_EQ(GetOpenFileCount(), before);
    EXPECT_FALSE(IsFileOpen(file));
}

// A file in memory is counted like any other and gives back what was written into it.
TEST(FileLayer, AMemoryFileIsCountedAndReadsBack)
{
    const int before = GetOpenFileCount();
    std::FILE* file = OpenMemoryFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetOpenFileCount(), before + 1);
    // sizeof includes the terminating zero, 18 bytes in all, so the text read back is a complete
    // string for the comparison below.
    const char written[] = "converted samples";
    ASSERT_EQ(std::fwrite(written, 1, sizeof written, file), sizeof written);
    EXPECT_EQ(GetFileSize(file), static_cast<std::int64_t>(sizeof written));
    // Besides going back to the start, the seek is required by C between writing and reading on
    // the same stream.
    ASSERT_TRUE(SeekFile(file, 0));
    char read[sizeof written] = {};
    ASSERT_EQ(std::fread(read, 1, sizeof read, file), sizeof read);
    EXPECT_STREQ(read, written);
    CloseFileCounted(file);
    EXPECT_EQ(GetOpenFileCount(), before);
}

TEST(FileLayer, SeeksAndSizesBeyondThirtyTwoBits)
{
    const ScopedTempFolder folder("kelto-large-file");
    const auto path = folder.Path() / "sparse.bin";
    std::FILE* file = OpenFileRetrying(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    // 4294967306, which cut to 32 bits would become 10. A narrow offset anywhere would therefore
    // give a size of 11 instead of this value plus one.
    const std::int64_t far = (std::int64_t { 1 } << 32) + 10; // sparse: costs no disk
    ASSERT_TRUE(SeekFile(file, far));
    ASSERT_EQ(std::fputc(7, file), 7);
    EXPECT_EQ(GetFileSize(file), far + 1);
    ASSERT_TRUE(SeekFile(file, far));
    EXPECT_EQ(std::fgetc(file), 7);
    EXPECT_FALSE(SeekFile(file, -1));
    CloseFileCounted(file);
}

TEST(ZRK_CAMutex, IsNotRecursiveAndKnowsItsOwner)
{
    ZRK_CAMutex mutex("test");
    EXPECT_TRUE(mutex.IsFree());
    EXPECT_TRUE(mutex.Lock());
    EXPECT_FALSE(mutex.Lock()) << "the owner's second Lock returns at once";
    EXPECT_TRUE(mutex.IsOwnedByCurrentThread());

    std::thread other([&] {
        // The flag starts with the opposite of the expected value, here and in the second thread,
        // so the checks show that Try really sets it.
        bool took = true;
        EXPECT_FALSE(mutex.Try(took));
        EXPECT_FALSE(took);
        EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
        mutex.Unlock(); // not the owner: nothing happens
    });
    other.join();
    EXPECT_TRUE(mutex.IsOwnedByCurrentThread());

    mutex.Unlock(); // one Unlock frees it
    EXPECT_TRUE(mutex.IsFree());
    std::thread taker([&] {
        bool took = false;
        EXPECT_TRUE(mutex.Try(took));
        EXPECT_TRUE(took);
        // The return value says whether the thread holds the mutex, the flag whether this call
        // took it. A caller that unlocks only when the flag is set does not release a lock taken
        // further out.
        EXPECT_TRUE(mutex.Try(took));
        EXPECT_FALSE(took) << "already owned: true, but not taken by this call";
        mutex.Unlock();
    });
    taker.join();
    EXPECT_TRUE(mutex.IsFree());
}

TEST(ZRK_CAGuard, WaitsReturnOwningTheGuard)
{
    ZRK_CAGuard guard("test guard");
    // Waiting without holding the guard throws. The inner catch checks the code and then throws
    // again, because EXPECT_THROW must still see the exception.
    EXPECT_THROW(
        {
            try
            {
                guard.Wait();
            }
            catch (const ZRK_CAException& error)
            {
                EXPECT_EQ(error.Code(), 1);
                throw;
            }
        },
        ZRK_CAException);
    EXPECT_THROW(guard.WaitFor(1000000), ZRK_CAException);

    ASSERT_TRUE(guard.Lock());
    const auto start = std::chrono::steady_clock::now();
    // Times are in nanoseconds, so this is 100 ms. True means the time ran out and false that a
    // notification arrived.
    EXPECT_TRUE(guard.WaitFor(100000000)) << "nobody notifies: timeout";
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_TRUE(guard.IsOwnedByCurrentThread());
    // WaitUntil takes a point on the HostTimeNanoseconds clock, not a duration. A past time counts
    // as a timeout, and the guard is still held afterwards.
    EXPECT_TRUE(guard.WaitUntil(HostTimeNanoseconds() - 1)) << "a time already past";
    EXPECT_TRUE(guard.IsOwnedByCurrentThread());

    // A notification from another thread ends the wait early; the event is reset after it.
    std::atomic<bool> waiting { false };
    std::thread notifier([&] {
        while (!waiting.load())
            std::this_thread::yield();
        guard.Notify(); // takes the mutex briefly, so it lands while the waiter waits
    });
    // Set while this thread holds the guard. The notifier may wake at once, but its Notify has to
    // wait until WaitFor gives up the mutex, so the signal cannot come too early.
    waiting.store(true);
    // Ten seconds is only an upper bound that keeps a lost notification from hanging the test.
    EXPECT_FALSE(guard.WaitFor(10000000000ull));
    EXPECT_TRUE(guard.IsOwnedByCurrentThread());
    notifier.join();
    EXPECT_TRUE(guard.WaitFor(1000000)) << "the event was reset by the wait that saw it";
    guard.Unlock();
    EXPECT_TRUE(guard.IsFree());
}

TEST(HostTime, FollowsThePerformanceCounter)
{
    const std::uint64_t a = HostTimeNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t b = HostTimeNanoseconds();
    // The lower bound catches a clock in the wrong unit: 20 ms must appear as at least 20000000.
    // The upper bound of two seconds leaves room for a busy machine.
    EXPECT_GE(b - a, 20000000u);
    EXPECT_LT(b - a, 2000000000u);
}

TEST(ZRK_CAPThread, RunsItsRoutineAndClearsItsIdAtTheEnd)
{
    struct Shared
    {
        std::atomic<bool> release { false };
        std::atomic<std::uint32_t> seenId { 0 };
        std::atomic<int> runs { 0 };
    } shared;
    auto routine = [](void* argument) -> void* {
        auto* s = static_cast<Shared*>(argument);
        s->runs.fetch_add(1);
        while (!s->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return nullptr;
    };
    ZRK_CAPThread thread(routine, &shared, 31, false, false);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    thread.Start();
    ASSERT_TRUE(thread.IsRunning());
    // IsRunning can already be true before the new thread has set its id, so the test waits for
    // the id instead of checking it once.
    while (thread.GetThreadId() == 0)
        std::this_thread::yield();
    // The routine cannot end before release is set, so the thread is certainly still running here.
    // The run count of 1 below shows that no second thread was started.
    thread.Start(); // running: nothing happens
    shared.release.store(true);
    while (thread.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(shared.runs.load(), 1);

    // Ended: Start runs it again.
    shared.release.store(true);
    thread.Start();
    // The routine works on a local variable of this test, so the test must not return before the
    // thread has ended.
    while (thread.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(shared.runs.load(), 2);
}

TEST(ZRK_CAPThread, AnEscapingExceptionEndsTheThreadQuietly)
{
    auto routine = [](void*) -> void* { throw std::runtime_error("boom"); };
    testing::internal::CaptureStdout();
    {
        ZRK_CAPThread thread(routine, nullptr, 31, false, false);
        thread.Start();
        while (thread.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(thread.GetThreadId(), 0u);
    }
    // Only the fixed line is printed, not the exception's own text. The inner scope has destroyed
    // the thread object by now, so its destructor's output would be captured too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "aie aie aie\n");

    // An auto-delete thread object deletes itself when its routine returns.
    static std::atomic<bool> s_done { false };
    // A lambda without captures converts to the plain function pointer the thread expects. It can
    // still reach the flag because that is static.
    auto quick = [](void*) -> void* {
        s_done.store(true);
        return nullptr;
    };
    (new ZRK_CAPThread(quick, nullptr, 0, false, true))->Start();
    // The wait uses the flag and not IsRunning, since the object may already have deleted itself
    // and no pointer to it is kept.
    while (!s_done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(SPSCLockFreeFIFO, HoldsItsCapacityInOrderAcrossTheWrap)
{
    using Fifo = Morvane::Kelto::SPSCLockFreeFIFO<int, 1152>;
    auto fifo = std::make_unique<Fifo>();
    for (int i = 0; i < 1152; ++i)
        ASSERT_TRUE(fifo->Push(i));
    // All 1152 places are usable; none is given up to tell a full queue from an empty one.
    EXPECT_FALSE(fifo->Push(1152)) << "the 1153rd is refused";
    EXPECT_EQ(fifo->Size(), 1152u);
    int value = -1;
    ASSERT_TRUE(fifo->Pop(value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(fifo->Push(1152)) << "room again after one pop";
    // The last value expected, 1152, is the one refused at first and pushed after the pop, so the
    // order must hold across the wrap.
    for (int i = 1; i <= 1152; ++i)
    {
        ASSERT_TRUE(fifo->Pop(value));
        ASSERT_EQ(value, i);
    }
    EXPECT_FALSE(fifo->Pop(value));
    EXPECT_TRUE(fifo->IsEmpty());
}

TEST(SPSCLockFreeFIFO, TracesPushAndPopWhenAsked)
{
    Morvane::Kelto::SPSCLockFreeFIFO<int, 4> fifo(7);
    testing::internal::CaptureStdout();
    fifo.Push(1);
    int value = 0;
    fifo.Pop(value);
    // Each line shows the positions before the operation moves them: the push prints tail 0 and
    // then advances it, so the pop sees tail 1 and its own head still at 0. The 7 is the
    // constructor argument.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(7)::push : head 0, tail 0\n(7)::pop : head 0, tail 1\n");
}

} // namespace
} // namespace StreamingService
