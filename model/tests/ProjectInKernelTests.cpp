// A project read from its stream and connected to the product kernel: the kernel's song mode
// walks the song the store published, and the kernel's pattern snapshot copies the store's
// banks in the layout the engine reads.

#include "KitKernel.h"

#include "model/ZRKProjectPreset.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace Morvane::Kelto {
namespace {

using Testing::KitKernel;

constexpr int kQueuedBank = 3142;
constexpr int kQueuedPattern = 3143;
constexpr int kSongEntry = 3152;
constexpr int kSongGroup = 3153;

// A project whose stream holds a song of 3 groups: [17, 3] going on to [40], which returns
// to the chain's start, and [9], which repeats itself; and trigs on steps 0, 4, 8, 12 of
// pattern A1.
std::unique_ptr<ZRKProjectPreset> RestoredProject()
{
    juce::MemoryOutputStream stream;
    {
        auto source = std::make_unique<ZRKProjectPreset>();
        Song song;
        song.GetGroups().resize(3);
        song.SetGroupPatterns(0, {17, 3});
        song.SetGroupFlag(0, 0);
        song.SetGroupPatterns(1, {40});
        song.SetGroupPatterns(2, {9});
        song.SetGroupFlag(2, 7);
        source->GetPatternInfoReader().SetSong(song);
        for (int step : {0, 4, 8, 12})
            source->GetPatternInfoReader().SetStepTrigAndPosition(0, 0, step, 0, 100, 128);
        source->WriteToStream(stream);
    }
    auto project = std::make_unique<ZRKProjectPreset>();
    juce::MemoryInputStream in(stream.getData(), stream.getDataSize(), false);
    EXPECT_EQ(project->ReadFromStream(&in), ProjectReadResult::kRead);
    return project;
}

TEST(ProjectInKernel, SongModeFollowsThePublishedSong)
{
    auto project = RestoredProject();
    auto kit = std::make_unique<KitKernel>();
    kit->SetPatternReader(&project->GetPatternInfoReader());
    ASSERT_EQ(project->GetPatternInfoReader().GetSongImage()->groupCount, 3);

    kit->StartSongAtPosition();
    EXPECT_EQ(kit->parameters.values[kQueuedBank], 1.0f);
    EXPECT_EQ(kit->parameters.values[kQueuedPattern], 1.0f);
    const float expected[][2] = {{0, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 0}};
    float seen[std::size(expected)][2];
    {
        // What the audio thread asks of the store takes no memory, lock or file.
        Morvane::Testing::AllocationWatch watch;
        for (std::size_t i = 0; i < std::size(expected); ++i)
        {
            kit->AdvanceSong();
            seen[i][0] = kit->parameters.values[kSongGroup];
            seen[i][1] = kit->parameters.values[kSongEntry];
        }
        PatternInfoReader& reader = project->GetPatternInfoReader();
        EXPECT_EQ(reader.GetPatternLength(0, 0, true), 16);
        EXPECT_NE(reader.GetPatternBanks(), nullptr);
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    }
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(seen[i][0], expected[i][0]) << i;
        EXPECT_EQ(seen[i][1], expected[i][1]) << i;
    }
    kit->parameters.values[kSongGroup] = 2.0f;
    kit->parameters.values[kSongEntry] = 0.0f;
    kit->AdvanceSong();
    EXPECT_EQ(kit->parameters.values[kSongGroup], 2.0f) << "a group that repeats stays";

    // A new song published by the store is the next one the kernel reads.
    Song shorter;
    shorter.SetFromPatternList({5});
    project->GetPatternInfoReader().SetSong(shorter);
    kit->parameters.values[kSongGroup] = 0.0f;
    kit->StartSongAtPosition();
    EXPECT_EQ(kit->parameters.values[kQueuedPattern], 5.0f);
}

TEST(ProjectInKernel, SnapshotCopiesTheStoreInItsLayout)
{
    auto project = RestoredProject();
    auto kit = std::make_unique<KitKernel>();
    kit->SetPatternReader(&project->GetPatternInfoReader());
    ASSERT_TRUE(kit->RequestPatternSnapshot());
    const std::uint8_t* image = nullptr;
    for (int i = 0; i < 2000 && (image == nullptr || kit->PatternCopier().GetCopyCount() == 0); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        image = kit->PatternCopier().TryGetSnapshot();
    }
    ASSERT_NE(image, nullptr);
    const auto& a1 = *reinterpret_cast<const PatternRecord*>(image);
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ(a1.tracks[0][step].trig, step % 4 == 0 ? 100 : 0) << step;
    EXPECT_EQ(a1.length, 16);
    EXPECT_EQ(kit->PatternCopier().GetSong().groupCount, 3);
}

TEST(ProjectInKernel, NeverCopiedSnapshotShowsNewPatterns)
{
    auto kit = std::make_unique<KitKernel>();
    const std::uint8_t* image = kit->PatternCopier().TryGetSnapshot();
    ASSERT_NE(image, nullptr);
    const auto& last = *reinterpret_cast<const PatternRecord*>(image + 63 * kPatternRecordBytes);
    EXPECT_EQ(last.resolution, 5);
    EXPECT_EQ(last.length, 16);
    EXPECT_EQ(last.tracks[15][63].position, 128);
    EXPECT_EQ(GetStepValue(last.tracks[15][63], 35, 3), -2.0f);
}

} // namespace
} // namespace Morvane::Kelto
