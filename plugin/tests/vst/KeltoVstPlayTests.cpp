// The built Kelto_vst plays: a kit written through the model and restored from the host's
// chunk sounds from the user's note mapping and from pattern A1 in time with the host's
// transport, the same in every new instance.

#include "TestKitSupport.h"

#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::Testing::PeakMagnitude;

// One instance plays all the pads in turn, so each take begins with whatever the pad before left
// sounding. Each take is 24000 frames, with the note on at 2000 and off at 10000, which leaves
// 14000 frames for the decay before the next take.
TEST(KeltoVstPlayTest, NotesOfTheMappingPlayEveryPadOnTheMainOutputsSilentBefore)
{
    const Bytes chunk = TestKitChunk();
    auto host = Restored(chunk);
    constexpr int kNoteAt = 2000;
    constexpr int kLength = 8000;
    for (int pad = 0; pad < kPads; ++pad)
    {
        const auto note = static_cast<std::uint8_t>(kFirstNote + pad);
        // Event times count from the start of this take, not from the start of the host's life.
        const Take take = Play(*host, 3 * kLength,
                               { { kNoteAt, { 0x90, note, 100 } }, { kNoteAt + kLength, { 0x80, note, 0 } } });
        // Silent before the note: nothing at all before the first, only the tail of the pad
        // before for the others.
        const float before =
            PeakMagnitude(std::vector<float>(take.channels[0].begin(), take.channels[0].begin() + kNoteAt));
        if (pad == 0)
        {
            EXPECT_EQ(before, 0.0f);
        }
        EXPECT_LT(before, 1e-3f) << "pad " << pad;
        EXPECT_GT(RmsBetween(take.channels[0], kNoteAt, kNoteAt + kLength), 1e-3) << "pad " << pad;
        EXPECT_GT(RmsBetween(take.channels[1], kNoteAt, kNoteAt + kLength), 1e-3) << "pad " << pad;
        // No pad plays on the other pairs: their routing belongs to the instance, which a
        // restored project keeps.
        EXPECT_EQ(RmsBetween(take.channels[2], kNoteAt, kNoteAt + kLength), 0.0) << "pad " << pad;
        EXPECT_EQ(RmsBetween(take.channels[4], kNoteAt, kNoteAt + kLength), 0.0) << "pad " << pad;
    }
}

// RoutePad counts pads from 0, so pad 2 is index 1 and answers note 61. Pair p comes out on
// channels 2p and 2p + 1: pair 1 is channels 2 and 3, and pair 2 is channels 4 and 5.
TEST(KeltoVstPlayTest, APadRoutedToTheSecondPairSoundsThereAndNotOnTheThird)
{
    // Pad 2 on output pair 1 (outputs 2/3).
    const Bytes chunk = TestKitChunk({}, true, false, [](ProjectModel& project) { RoutePad(project, 1, 1); });
    auto host = Restored(chunk);
    constexpr int kNoteAt = 2000;
    constexpr int kLength = 8000;
    const Take take = Play(*host, 2 * kLength, { { kNoteAt, { 0x90, 61, 100 } }, { kNoteAt + kLength, { 0x80, 61, 0 } } });
    for (int c : { 2, 3 })
        EXPECT_GT(RmsBetween(take.channels[static_cast<std::size_t>(c)], kNoteAt, kNoteAt + kLength), 1e-3) << c;
    // Exactly zero can be asked here, since no note of this test plays a pad on that pair.
    for (int c : { 4, 5 })
        EXPECT_EQ(RmsBetween(take.channels[static_cast<std::size_t>(c)], kNoteAt, kNoteAt + kLength), 0.0) << c;
    // Pad 1 stays on the main pair alone (the second pair holds only the last of pad 2's
    // decay).
    const Take other = Play(*host, 2 * kLength, { { kNoteAt, { 0x90, 60, 100 } }, { kNoteAt + kLength, { 0x80, 60, 0 } } });
    EXPECT_GT(RmsBetween(other.channels[0], kNoteAt, kNoteAt + kLength), 1e-3);
    // The same host goes on from the take before, where pad 2 was released at frame 10000 of
    // 16000. This window opens at frame 2000 of the new take, 8000 frames after that release,
    // hence a tiny bound instead of zero.
    EXPECT_LT(RmsBetween(other.channels[2], kNoteAt, kNoteAt + kLength), 1e-9);
}

TEST(KeltoVstPlayTest, PatternA1PlaysEveryQuarterNoteWhileTheTransportRuns)
{
    const Bytes chunk = TestKitChunk();
    auto host = Restored(chunk);
    constexpr int kStart = 4096;
    // The transport stops halfway between two quarter notes: 4 * 22050 + 11025 is 99225 frames
    // after the start. The beat at 88200 still falls inside and the one at 110250 does not, so a
    // shift of one block cannot move a beat across the stop.
    constexpr int kStop = kStart + 4 * 22050 + 11025;
    // The event list is empty, so only the pattern can make sound. Three more quarter notes are
    // rendered after the stop, to show a pattern that went on playing.
    const Take take = Play(*host, kStop + 3 * 22050, {}, kStart, kStop);
    const std::vector<int> onsets = Onsets(take.channels[0], 1e-3f, 2000);
    // front() and back() need an onset, and the loop needs two to compare even one interval.
    ASSERT_GE(onsets.size(), 2u);
    EXPECT_LE(onsets.front() - kStart, kBlock);
    for (std::size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[i - 1], 22050, kBlock) << "onset " << i;
    EXPECT_LT(onsets.back(), kStop);
}

TEST(KeltoVstPlayTest, EveryNewInstanceRestoredFromTheChunkRendersTheSameSamples)
{
    const Bytes chunk = TestKitChunk();
    std::vector<Take> takes;
    for (int instance = 0; instance < 2; ++instance)
    {
        // Each instance is gone before the next is made, so the second has to get everything from
        // the chunk.
        auto host = Restored(chunk);
        takes.push_back(Play(*host, 20000, { { 500, { 0x90, 62, 100 } }, { 9000, { 0x80, 62, 0 } } }));
    }
    // Two silent takes would be equal too.
    ASSERT_GT(Rms(takes[0].channels[0]), 1e-3);
    EXPECT_EQ(takes[0].channels[0], takes[1].channels[0]);
    EXPECT_EQ(takes[0].channels[1], takes[1].channels[1]);
}

// A host that announces a large largest block (as Quillax does, at least 1024) and then plays
// blocks of any length, shorter or longer than announced, hears the samples of one that
// announces and plays 32, bit for bit. One test per announced size and block pattern.
struct LargeBlockCase
{
    int announced;
    bool randomBlocks;
};

// GoogleTest finds this overload by the parameter's type and uses it to describe the case in its
// messages.
void PrintTo(const LargeBlockCase& c, std::ostream* out)
{
    *out << "announced " << c.announced << ", " << (c.randomBlocks ? "random" : "fixed") << " blocks";
}

class KeltoVstLargeBlockTest : public ::testing::TestWithParam<LargeBlockCase>
{
};

TEST_P(KeltoVstLargeBlockTest, ALargeAnnouncedBlockAndRandomHostBlocksRenderTheSameSamples)
{
    // Pad index 3 goes to the second pair, so the comparison covers a routed output as well as the
    // main one.
    const Bytes chunk = TestKitChunk({}, true, false, [](ProjectModel& project) { RoutePad(project, 3, 1); });
    // 24653 frames is odd, so no even block size divides it and the render ends inside a block.
    constexpr int kFrames = 6 * 4096 + 77;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> events;
    for (int i = 0; i < 12; ++i)
    {
        const auto note = static_cast<std::uint8_t>(kFirstNote + (i * 5) % kPads);
        // Velocities climb from 60 to 115, so the notes differ in level as well as in pad. Each
        // note-off comes before the next note-on, which keeps the events in time order.
        events.push_back({ 300 + i * 1931, { 0x90, note, static_cast<std::uint8_t>(60 + i * 5) } });
        events.push_back({ 1200 + i * 1931, { 0x80, note, 0 } });
    }
    // The last note starts at frame 23489 on the routed pad and is still held when the render
    // ends.
    events.push_back({ 300 + 12 * 1931 + 17, { 0x90, static_cast<std::uint8_t>(kFirstNote + 3), 127 } });

    // Every call restores an instance of its own, then starts it again with the announced size, so
    // no render inherits sound from another.
    const auto take = [&](int announced, const std::vector<int>& blockSizes) {
        auto host = Restored(chunk);
        host->Start(kRate, announced);
        return Play(*host, kFrames, events, -1, -1, blockSizes);
    };
    const Take expected = take(kBlock, { kBlock });
    const Take actual = take(GetParam().announced, GetParam().randomBlocks
                                                       ? Morvane::Testing::RandomHostBlockSizes(kFrames)
                                                       : std::vector<int> { kBlock });
    // Both the main pair and the routed pair must sound, or the comparison below could pass on
    // silence.
    ASSERT_GT(Rms(expected.channels[0]), 1e-3);
    ASSERT_GT(Rms(expected.channels[2]), 1e-3);
    for (std::size_t channel = 0; channel < expected.channels.size(); ++channel)
    {
        const auto& e = expected.channels[channel];
        const auto& a = actual.channels[channel];
        // std::mismatch takes no end for the second range, so the length has to be checked first.
        ASSERT_GE(a.size(), static_cast<std::size_t>(kFrames));
        // The offset is the first sample that differs, or kFrames when none does, so a failure
        // shows where the renders part.
        const auto at = std::mismatch(e.begin(), e.begin() + kFrames, a.begin()).first;
        EXPECT_EQ(at - e.begin(), kFrames) << "output " << channel;
    }
}

// Random blocks are longer than announced among them.
INSTANTIATE_TEST_SUITE_P(Announced, KeltoVstLargeBlockTest,
                         ::testing::Values(LargeBlockCase { 1024, false }, LargeBlockCase { 1024, true },
                                           LargeBlockCase { 4096, true }),
                         [](const ::testing::TestParamInfo<LargeBlockCase>& c) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique; the suffix keeps the two 1024 cases apart, as in
                             // 1024_RandomBlocks.
                             return std::to_string(c.param.announced) +
                                    (c.param.randomBlocks ? "_RandomBlocks" : "_FixedBlocks");
                         });

TEST(KeltoVstPlayTest, RendersInProcessesOfTheirOwnAreTheSameSamples)
{
    const Bytes chunk = TestKitChunk();
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("kelto-play", "");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File chunkFile = folder.getChildFile("kit.chunk");
    ASSERT_TRUE(chunkFile.replaceWithData(chunk.data(), chunk.size()));
    std::vector<juce::MemoryBlock> renders;
    for (const char* name : { "first.wav", "second.wav" })
    {
        const juce::File wav = folder.getChildFile(name);
        juce::ChildProcess host;
        ASSERT_TRUE(host.start(juce::StringArray { KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "0.5",
                                                   "--settle", "60", "--levels", "--chunk-in",
                                                   chunkFile.getFullPathName(), "--notes", "0.05:62:100:0.2", "--out",
                                                   wav.getFullPathName() }));
        // The output is read to its end before the wait, since a child blocked on a full pipe
        // would never exit.
        const juce::String output = host.readAllProcessOutput();
        ASSERT_TRUE(host.waitForProcessToFinish(120000));
        EXPECT_EQ(host.getExitCode(), 0u) << output;
        // A silent render fails here, as two silent files would match each other below.
        EXPECT_FALSE(output.contains("level: rms 0,")) << output;
        juce::MemoryBlock bytes;
        ASSERT_TRUE(wav.loadFileAsData(bytes));
        renders.push_back(bytes);
    }
    EXPECT_GT(renders[0].getSize(), 44u);
    // Whole files are compared, headers included.
    EXPECT_EQ(renders[0], renders[1]);
    folder.deleteRecursively();
}

} // namespace
