// The snapshot thread against a reader on another thread: the image handed out is always a
// whole copy of one source, never a mixture.

#include "engine/product/ZRKPatternInfoCopier.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

TEST(PatternInfoCopierStress, AReaderOnlyEverSeesFinishedCopies)
{
    std::vector<std::uint8_t> sources[2] = {std::vector<std::uint8_t>(ZRKPatternInfoCopier::kImageBytes, 1),
                                            std::vector<std::uint8_t>(ZRKPatternInfoCopier::kImageBytes, 2)};
    SongImage song;
    song.groupCount = 3;
    // On the heap, as in the kernel: the thread hand-over at its end happens inside JUCE,
    // where the race detector cannot see it, and stack reused by a later object would look
    // like a race to it.
    auto owner = std::make_unique<ZRKPatternInfoCopier>();
    ZRKPatternInfoCopier& copier = *owner;
    std::atomic<bool> done{false};
    std::atomic<int> roundToCheck{-1};
    std::atomic<int> roundChecked{-1};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done.load())
        {
            const int round = roundToCheck.load();
            if (round > roundChecked.load())
            {
                const std::uint8_t* image = copier.TryGetSnapshot();
                if (image == nullptr)
                    continue; // the pointer is cleared just after the count rose
                const auto expected = static_cast<std::uint8_t>(round % 2 + 1);
                for (std::size_t at = 0; at < ZRKPatternInfoCopier::kImageBytes; at += 4093)
                    if (image[at] != expected)
                    {
                        mixed.fetch_add(1);
                        break;
                    }
                copier.ReleaseSnapshot();
                roundChecked.store(round);
            }
            std::this_thread::yield();
        }
    });
    // Only a guard against a hang: a 38.5 MB copy under ThreadSanitizer on a loaded machine takes
    // many seconds.
    constexpr auto kHangGuard = std::chrono::seconds(120);
    for (int round = 0; round < 6; ++round)
    {
        ASSERT_TRUE(copier.RequestCopy(sources[round % 2].data(), &song));
        EXPECT_FALSE(copier.RequestCopy(sources[0].data(), &song)) << "one copy at a time";
        // Not counted after the call means not finished during it: no image then.
        const std::uint8_t* during = copier.TryGetSnapshot();
        if (copier.GetCopyCount() == round)
        {
            EXPECT_EQ(during, nullptr);
        }
        if (during != nullptr)
            copier.ReleaseSnapshot();
        const auto start = std::chrono::steady_clock::now();
        while (copier.GetCopyCount() <= round && std::chrono::steady_clock::now() - start < kHangGuard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(copier.GetCopyCount(), round + 1);
        roundToCheck = round;
        while (roundChecked.load() < round && std::chrono::steady_clock::now() - start < kHangGuard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(roundChecked.load(), 5);
    EXPECT_EQ(copier.GetSong().groupCount, 3);
}

// Destroyed while it copies the whole image: the copy is abandoned between two slices and the
// source is free to go as soon as the copier is (the address checker says so if not).
TEST(PatternInfoCopierStress, DestructionDuringACopyLeavesTheSourceFreeToGo)
{
    auto source = std::make_unique<std::vector<std::uint8_t>>(ZRKPatternInfoCopier::kImageBytes, 7);
    SongImage song;
    const int leftBefore = ZRKPatternInfoCopier::CountThreadsLeftRunning();
    auto copier = std::make_unique<ZRKPatternInfoCopier>();
    ASSERT_TRUE(copier->RequestCopy(source->data(), &song));
    // A look begun after the request is the one that copies: destroyed once it has begun.
    const int looks = copier->GetLookCount();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (copier->GetLookCount() == looks && copier->GetCopyCount() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    // The ordinary stop waits for the thread: it ends, nothing is left running.
    EXPECT_TRUE(copier->Stop());
    EXPECT_TRUE(copier->Stop()) << "the same answer when asked again";
    EXPECT_EQ(ZRKPatternInfoCopier::CountThreadsLeftRunning(), leftBefore);
    copier.reset();
    source.reset();
}

// The song image is the publisher's, which may replace it any block: it is taken with the
// request. The banks are free to go once the copy is done.
TEST(PatternInfoCopierStress, TheSongIsTakenAtTheRequestAndTheBanksAreFreeAfterTheCopy)
{
    auto source = std::make_unique<std::vector<std::uint8_t>>(ZRKPatternInfoCopier::kImageBytes, 9);
    auto song = std::make_unique<SongImage>();
    song->groupCount = 2;
    ZRKPatternInfoCopier copier;
    ASSERT_TRUE(copier.RequestCopy(source->data(), song.get()));
    song.reset();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (copier.GetCopyCount() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(copier.GetCopyCount(), 1);
    source.reset();
    const std::uint8_t* image = copier.TryGetSnapshot();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image[ZRKPatternInfoCopier::kImageBytes - 1], 9);
    EXPECT_EQ(copier.GetSong().groupCount, 2);
    copier.ReleaseSnapshot();
}

// Holds every copier's thread at one point of its work while set.
std::atomic<int> g_holdAt{-1};
std::atomic<int> g_held{0};

void HoldThread(ZRKPatternInfoCopier::ThreadPoint point)
{
    if (g_holdAt.load() != static_cast<int>(point))
        return;
    ++g_held;
    while (g_holdAt.load() == static_cast<int>(point))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sets the hold for one test and lets the thread go however the test ends.
class ThreadHold
{
public:
    explicit ThreadHold(ZRKPatternInfoCopier::ThreadPoint point)
    {
        g_held = 0;
        g_holdAt = static_cast<int>(point);
        ZRKPatternInfoCopier::SetThreadObserver(&HoldThread);
    }
    ~ThreadHold() { Release(); }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    bool WaitUntilHeld() const
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (g_held.load() == 0 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return g_held.load() > 0;
    }
    void Release()
    {
        g_holdAt = -1;
        ZRKPatternInfoCopier::SetThreadObserver(nullptr);
    }
};

// Waits (generously) until the threads left running are down to `count`.
bool WaitForThreadsLeftRunning(int count)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ZRKPatternInfoCopier::CountThreadsLeftRunning() > count && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ZRKPatternInfoCopier::CountThreadsLeftRunning() == count;
}

// A thread held outside the source past the bound: the copier goes within the bound and one
// warning, the source goes right after, and the thread, let go, abandons the copy it was
// about to make and ends by itself without touching either.
TEST(PatternInfoCopierStress, AThreadHeldPastItsBoundIsLeftToEndByItself)
{
    auto source = std::make_unique<std::vector<std::uint8_t>>(ZRKPatternInfoCopier::kImageBytes, 4);
    SongImage song;
    const int leftBefore = ZRKPatternInfoCopier::CountThreadsLeftRunning();
    Morvane::Testing::LogCapture log({"internal"}, kLogWarning);
    auto copier = std::make_unique<ZRKPatternInfoCopier>();
    ThreadHold hold(ZRKPatternInfoCopier::ThreadPoint::kLook);
    // The request wakes the thread into a look, where it is held.
    ASSERT_TRUE(copier->RequestCopy(source->data(), &song));
    ASSERT_TRUE(hold.WaitUntilHeld());

    const auto started = std::chrono::steady_clock::now();
    copier.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(ZRKPatternInfoCopier::kStopWaitMilliseconds));
    // Slack for a loaded machine under the sanitizers.
    EXPECT_LT(waited, std::chrono::milliseconds(ZRKPatternInfoCopier::kStopWaitMilliseconds + 2000));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.LineWith("The pattern snapshot thread did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_EQ(ZRKPatternInfoCopier::CountThreadsLeftRunning(), leftBefore + 1);

    source.reset();
    hold.Release();
    EXPECT_TRUE(WaitForThreadsLeftRunning(leftBefore));
}

// A thread held inside a slice: the source may not go under it, so closing waits for the slice
// (past its bound with one error line), and no copy is finished or handed out after it.
TEST(PatternInfoCopierStress, ClosingTheSourceWaitsForTheSliceBeingRead)
{
    const auto heldFor = std::chrono::milliseconds(ZRKPatternInfoCopier::kSourceCloseWaitMilliseconds + 300);
    auto source = std::make_unique<std::vector<std::uint8_t>>(ZRKPatternInfoCopier::kImageBytes, 6);
    SongImage song;
    Morvane::Testing::LogCapture log({"internal"}, kLogWarning);
    auto copier = std::make_unique<ZRKPatternInfoCopier>();
    ThreadHold hold(ZRKPatternInfoCopier::ThreadPoint::kSlice);
    ASSERT_TRUE(copier->RequestCopy(source->data(), &song));
    ASSERT_TRUE(hold.WaitUntilHeld());

    const auto started = std::chrono::steady_clock::now();
    std::thread releaser([&hold, heldFor] {
        std::this_thread::sleep_for(heldFor);
        hold.Release();
    });
    copier->CloseSource();
    const auto waited = std::chrono::steady_clock::now() - started;
    releaser.join();
    EXPECT_GE(waited, heldFor) << "returned while the slice was still being read";
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.LineWith("The pattern snapshot did not leave its source within 1000 ms: waiting for its slice "
                           "to end"),
              "");
    source.reset();

    EXPECT_EQ(copier->GetCopyCount(), 0);
    EXPECT_EQ(copier->TryGetSnapshot(), nullptr) << "a copy abandoned half way is never handed out";
    EXPECT_TRUE(copier->Stop());
    EXPECT_EQ(log.Count(), 1u);
}

// A copy waiting for a reader to let the image go: closing abandons it at once (it no longer
// waits for the reader), later requests are refused, and the image the reader holds stays as
// it was.
TEST(PatternInfoCopierStress, ClosingTheSourceAbandonsACopyWaitingForAReader)
{
    const std::vector<std::uint8_t> first(ZRKPatternInfoCopier::kImageBytes, 1);
    auto second = std::make_unique<std::vector<std::uint8_t>>(ZRKPatternInfoCopier::kImageBytes, 2);
    SongImage song;
    ZRKPatternInfoCopier copier;
    ASSERT_TRUE(copier.RequestCopy(first.data(), &song));
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (copier.GetCopyCount() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint8_t* held = copier.TryGetSnapshot();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(copier.RequestCopy(second->data(), &song));

    const auto started = std::chrono::steady_clock::now();
    copier.CloseSource();
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(ZRKPatternInfoCopier::kSourceCloseWaitMilliseconds));
    second.reset();
    EXPECT_FALSE(copier.RequestCopy(first.data(), &song)) << "no copy is taken once the source is closed";
    copier.ReleaseSnapshot();
    // The release wakes the thread: it looks and leaves the closed copy alone.
    const std::uint32_t asked = copier.GetWakeCount();
    while (copier.GetLookedAtWake() < asked && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(copier.GetCopyCount(), 1);
    EXPECT_EQ(held[ZRKPatternInfoCopier::kImageBytes - 1], 1);
    EXPECT_TRUE(copier.Stop());
}

} // namespace
} // namespace Morvane::Kelto
