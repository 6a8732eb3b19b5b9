// The snapshot's reader protocol: an image handed out stays as it was until its reader lets
// it go, however soon the kernel asks for the next copy.

#include "engine/product/ZRKPatternInfoCopier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace std::chrono_literals;

// Whether every sampled byte of the image holds `value`.
bool Holds(const std::uint8_t* image, std::uint8_t value)
{
    for (std::size_t at = 0; at < ZRKPatternInfoCopier::kImageBytes; at += 4093)
        if (image[at] != value)
            return false;
    return image[ZRKPatternInfoCopier::kImageBytes - 1] == value;
}

// Waits (generously) until the copier has made `copies` copies; true when it has.
bool WaitForCopies(const ZRKPatternInfoCopier& copier, int copies)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (copier.GetCopyCount() < copies && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return copier.GetCopyCount() >= copies;
}

// Waits (generously) until the copier's thread has looked at what was asked of it so far: a
// look begun after the call sees it. The thread sleeps between looks and wakes only when
// asked, so afterwards it does nothing more on its own.
bool WaitForTheLook(const ZRKPatternInfoCopier& copier)
{
    const std::uint32_t asked = copier.GetWakeCount();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (copier.GetLookedAtWake() < asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return copier.GetLookedAtWake() >= asked;
}

TEST(PatternInfoCopier, AHeldImageIsCopiedOverOnlyOnceItsReaderLetsItGo)
{
    const std::vector<std::uint8_t> first(ZRKPatternInfoCopier::kImageBytes, 1);
    const std::vector<std::uint8_t> second(ZRKPatternInfoCopier::kImageBytes, 2);
    SongImage firstSong;
    firstSong.groupCount = 1;
    SongImage secondSong;
    secondSong.groupCount = 2;
    auto copier = std::make_unique<ZRKPatternInfoCopier>();

    ASSERT_TRUE(copier->RequestCopy(first.data(), &firstSong));
    ASSERT_TRUE(WaitForCopies(*copier, 1));
    const std::uint8_t* held = copier->TryGetSnapshot();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(Holds(held, 1));

    // A recording pass starts again while the editor still reads the last image: the copy is
    // asked for at once, and made only once the image is let go.
    ASSERT_TRUE(copier->RequestCopy(second.data(), &secondSong));
    ASSERT_TRUE(WaitForTheLook(*copier));
    EXPECT_EQ(copier->GetCopyCount(), 1) << "copied over an image in use";
    EXPECT_TRUE(Holds(held, 1));
    EXPECT_EQ(copier->GetSong().groupCount, 1);
    EXPECT_EQ(copier->TryGetSnapshot(), nullptr) << "a copy is waiting: no image meanwhile";
    copier->ReleaseSnapshot();

    ASSERT_TRUE(WaitForCopies(*copier, 2));
    const std::uint8_t* next = copier->TryGetSnapshot();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(Holds(next, 2));
    EXPECT_EQ(copier->GetSong().groupCount, 2);
    copier->ReleaseSnapshot();
}

// The thread sleeps until it is asked: no look while nothing is asked of it, one at once
// when a copy is.
TEST(PatternInfoCopier, SleepsUntilACopyIsAsked)
{
    const std::vector<std::uint8_t> source(ZRKPatternInfoCopier::kImageBytes, 3);
    SongImage song;
    ZRKPatternInfoCopier copier;
    // The thread's first look, which nothing asked for (no wake has been counted yet).
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (copier.GetLookCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(WaitForTheLook(copier));
    const int looks = copier.GetLookCount();
    ASSERT_GT(looks, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(copier.GetLookCount(), looks) << "looked with nothing asked";
    ASSERT_TRUE(copier.RequestCopy(source.data(), &song));
    ASSERT_TRUE(WaitForCopies(copier, 1));
    EXPECT_EQ(copier.GetLookCount(), looks + 1);
}

// The image of a copier that never copied gets its default fill when first asked for, and is
// held like a copy: a copy asked for meanwhile waits for it.
TEST(PatternInfoCopier, AHeldDefaultImageWaitsOutTheFirstCopy)
{
    const std::vector<std::uint8_t> source(ZRKPatternInfoCopier::kImageBytes, 5);
    SongImage song;
    auto copier = std::make_unique<ZRKPatternInfoCopier>();
    copier->SetDefaultFill([](std::uint8_t* banks, std::size_t bytes) { std::fill_n(banks, bytes, std::uint8_t{9}); });

    const std::uint8_t* filled = copier->TryGetSnapshot();
    ASSERT_NE(filled, nullptr);
    EXPECT_TRUE(Holds(filled, 9));
    ASSERT_TRUE(copier->RequestCopy(source.data(), &song));
    ASSERT_TRUE(WaitForTheLook(*copier));
    EXPECT_EQ(copier->GetCopyCount(), 0);
    EXPECT_TRUE(Holds(filled, 9));
    copier->ReleaseSnapshot();

    ASSERT_TRUE(WaitForCopies(*copier, 1));
    const std::uint8_t* copied = copier->TryGetSnapshot();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(Holds(copied, 5));
    copier->ReleaseSnapshot();
}

} // namespace
} // namespace Morvane::Kelto
