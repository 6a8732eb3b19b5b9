// The snapshot thread against a reader on another thread: the image handed out is always a
// whole copy of one source, never a mixture.

#include "engine/product/ZRKPatternInfoCopier.h"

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

// Destroyed while it copies the whole image: the copier waits for its thread to finish the
// copy instead of killing it.
TEST(PatternInfoCopierStress, DestructionWaitsForACopyInProgress)
{
    const std::vector<std::uint8_t> source(ZRKPatternInfoCopier::kImageBytes, 7);
    SongImage song;
    auto copier = std::make_unique<ZRKPatternInfoCopier>();
    ASSERT_TRUE(copier->RequestCopy(source.data(), &song));
    // A look begun after the request is the one that copies: destroyed once it has begun.
    const int looks = copier->GetLookCount();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (copier->GetLookCount() == looks && copier->GetCopyCount() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    copier.reset();
}

// The song image is the publisher's, which may replace it any block: it is taken with the
// request. The owner of the banks waits until the copy is done before it frees them.
TEST(PatternInfoCopierStress, TheSongIsTakenAtTheRequestAndTheBanksAreFreeAfterWaitingForIdle)
{
    auto source = std::make_unique<std::vector<std::uint8_t>>(ZRKPatternInfoCopier::kImageBytes, 9);
    auto song = std::make_unique<SongImage>();
    song->groupCount = 2;
    ZRKPatternInfoCopier copier;
    ASSERT_TRUE(copier.RequestCopy(source->data(), song.get()));
    song.reset();
    copier.WaitUntilIdle();
    source.reset();
    const std::uint8_t* image = copier.TryGetSnapshot();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image[ZRKPatternInfoCopier::kImageBytes - 1], 9);
    EXPECT_EQ(copier.GetSong().groupCount, 2);
    copier.ReleaseSnapshot();
}

} // namespace
} // namespace Morvane::Kelto
