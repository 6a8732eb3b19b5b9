// A project read from its stream and connected to the product kernel: the pattern player
// plays the store's steps in place, the kernel's song mode walks the song the store
// published, and the kernel's pattern snapshot copies the store's banks in the layout the
// engine reads.

#include "KitKernel.h"
#include "WrittenBytes.h"

#include "model/ZRKProjectPreset.h"

#include "engine/product/PatternPlayer.h"
#include "engine/product/ZRKSequencerEventInterface.h"
#include "testing/AllocationWatch.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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
    std::vector<std::uint8_t> stream;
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
        stream = Morvane::Testing::WrittenBytes([&](juce::OutputStream& out) { source->WriteToStream(out); });
    }
    auto project = std::make_unique<ZRKProjectPreset>();
    juce::MemoryInputStream in(stream.data(), stream.size(), false);
    EXPECT_EQ(project->ReadFromStream(&in), ProjectReadResult::kRead);
    return project;
}

// The notes the kernel's sequencer played, with the block each played in.
class NoteLog : public ZRKSequencerEventInterface
{
public:
    struct Note
    {
        int status, note, velocity, block;
    };
    void RecordSequencerEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t time) override
    {
        if (notes.size() < notes.capacity())
            notes.push_back({status, data1, data2, time});
    }
    std::vector<Note> notes = [] {
        std::vector<Note> v;
        v.reserve(4096);
        return v;
    }();
};

TEST(ProjectInKernel, PlayerPlaysPatternA1FromTheStoreInPlace)
{
    constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;
    auto project = RestoredProject();
    auto kit = std::make_unique<KitKernel>(true, true);
    kit->SetPatternReader(&project->GetPatternInfoReader());
    NoteLog log;
    kit->ProductGlobals().sequencerEvents = &log;
    auto& values = kit->parameters.values;
    values[ParamId::Tempo] = 1.0f;
    values[ParamId::PlayState] = 1.0f;

    // Two passes of the pattern at 120 bpm: a sixteenth is 5,512.5 samples, a hit every
    // fourth step.
    const int blocks = 2 * 88200 / kFrames;
    {
        Morvane::Testing::AllocationWatch watch;
        for (int b = 0; b < blocks; ++b)
            kit->Block();
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    }
    std::vector<int> hits;
    for (const NoteLog::Note& n : log.notes)
        if ((n.status & 0xF0) == 0x90 && n.velocity > 0)
            hits.push_back(n.block);
    ASSERT_EQ(hits.size(), 8u);
    for (std::size_t k = 0; k < hits.size(); ++k)
    {
        const long at = static_cast<long>(hits[k] - hits[0]) * kFrames;
        EXPECT_NEAR(static_cast<double>(at), 22050.0 * static_cast<double>(k), kFrames) << "hit " << k;
    }
    // Pad 0 (track 0) played them; a trig written into the store while playing is played
    // on the next pass.
    EXPECT_EQ(log.notes.front().note, kit->services.GetPadNote(ParamId::PadTrigger1));
    project->GetPatternInfoReader().SetStepTrigAndPosition(0, 0, 2, 0, 90, 128);
    log.notes.clear();
    for (int b = 0; b < 88200 / kFrames + 2; ++b)
        kit->Block();
    int quietHits = 0;
    for (const NoteLog::Note& n : log.notes)
        quietHits += (n.status & 0xF0) == 0x90 && n.velocity == 90;
    EXPECT_EQ(quietHits, 1);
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
