// The song the engine reads: the message thread replaces the song again and again while an
// audio-side reader walks the published image, as the kernel's song mode does. Every image
// the reader sees is whole: a song built from one list, whatever the publisher does next.

#include "model/ZRKPatternRecallInfoReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Morvane::Kelto {
namespace {

TEST(SongImageStress, ReaderSeesWholeImagesWhileTheSongChanges)
{
    auto store = std::make_unique<ZRKPatternRecallInfoReader>();
    std::atomic<bool> stop{false};
    std::atomic<int> images{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire))
        {
            const SongImage* image = store->GetSongImage();
            if (image == nullptr || image->groupCount != 16)
            {
                ++torn;
                continue;
            }
            // Song n holds n + 1 copies of pattern n in group 0 (the rest empty).
            const SongImage::Group& first = image->groups[0];
            const int n = first.entryCount == 0 ? -1 : first.codes[0];
            for (int e = 0; e < first.entryCount; ++e)
                if (first.codes[e] != n)
                    ++torn;
            if (first.entryCount != 0 && first.entryCount != n + 1)
                ++torn;
            if (image->groups[first.next].entryCount < 0)
                ++torn;
            ++images;
        }
    });
    for (int i = 0; i < 5000; ++i)
    {
        const int n = i % 8;
        Song song;
        song.SetFromPatternList(std::vector<std::int32_t>(static_cast<std::size_t>(n + 1), n));
        store->SetSong(song);
    }
    stop.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(images.load(), 0);
}

} // namespace
} // namespace Morvane::Kelto
