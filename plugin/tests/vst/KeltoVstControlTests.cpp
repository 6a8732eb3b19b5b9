// The built Kelto_vst's controls, end to end: notes the user mapped to the transport and to
// a pattern drive the pattern player, and the host's automation of a pad's level and pan
// reaches the sound.

#include "TestKitSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

constexpr std::uint8_t kPlayNote = 80;
constexpr std::uint8_t kPattern3Note = 81;
constexpr int kPlayId = 3156;
constexpr int kPattern3Id = 3068;
constexpr int kQuarter = 22050;
constexpr int kEighth = 11025;

std::vector<std::uint8_t> Press(std::uint8_t note)
{
    return { 0x90, note, 100 };
}

std::vector<std::uint8_t> Release(std::uint8_t note)
{
    return { 0x80, note, 0 };
}

std::vector<int> OnsetsBetween(const std::vector<int>& onsets, int from, int to)
{
    std::vector<int> inside;
    for (int at : onsets)
        if (at >= from && at < to)
            inside.push_back(at);
    return inside;
}

void ExpectSpacing(const std::vector<int>& onsets, int spacing, const char* what)
{
    for (std::size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[i - 1], spacing, kBlock) << what << " onset " << i;
}

TEST(KeltoVstControlTest, TheMappedPlayNoteStartsThePatternAndPausesItAgain)
{
    const Bytes chunk = TestKitChunk({ { kPlayNote, kPlayId } }, false);
    auto host = Restored(chunk);
    constexpr int kStart = 4096;
    constexpr int kPause = kStart + 3 * kQuarter + kEighth;
    const Take take = Play(*host, kPause + 3 * kQuarter,
                           { { kStart, Press(kPlayNote) }, { kStart + 100, Release(kPlayNote) },
                             { kPause, Press(kPlayNote) }, { kPause + 100, Release(kPlayNote) } });
    const std::vector<int> onsets = Onsets(take.channels[0], 1e-3f, 2000);
    const std::vector<int> played = OnsetsBetween(onsets, kStart, kPause);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_LE(played.front() - kStart, 2 * kBlock);
    ExpectSpacing(played, kQuarter, "playing");
    EXPECT_TRUE(OnsetsBetween(onsets, 0, kStart).empty());
    EXPECT_TRUE(OnsetsBetween(onsets, kPause, kPause + 3 * kQuarter).empty()) << "paused";
}

TEST(KeltoVstControlTest, AMappedPatternPressedWhilePlayingFollowsTheCurrentPattern)
{
    const Bytes chunk = TestKitChunk({ { kPlayNote, kPlayId }, { kPattern3Note, kPattern3Id } }, false, true);
    auto host = Restored(chunk);
    constexpr int kStart = 4096;
    constexpr int kQueue = kStart + kQuarter + kEighth;
    // A1 lasts four quarter notes; pattern 3 follows it.
    constexpr int kSwitch = kStart + 4 * kQuarter;
    const Take take = Play(*host, kSwitch + 4 * kQuarter,
                           { { kStart, Press(kPlayNote) }, { kStart + 100, Release(kPlayNote) },
                             { kQueue, Press(kPattern3Note) }, { kQueue + 100, Release(kPattern3Note) } });
    const std::vector<int> onsets = Onsets(take.channels[0], 1e-3f, 2000);
    const std::vector<int> first = OnsetsBetween(onsets, kStart, kSwitch - kBlock);
    const std::vector<int> second = OnsetsBetween(onsets, kSwitch - kBlock, kSwitch + 4 * kQuarter);
    EXPECT_EQ(first.size(), 4u);
    ExpectSpacing(first, kQuarter, "A1");
    ASSERT_GE(second.size(), 6u);
    EXPECT_NEAR(second.front(), kSwitch, 2 * kBlock);
    ExpectSpacing(second, kEighth, "pattern 3");
}

// Pad 1's main-output RMS (left, right) for a note after the host set its level and pan.
// The mixer glides a channel's level by 5 % per 32-sample block; half a second takes it to
// within -300 dB of the new level before the note.
std::pair<double, double> PadOneLevels(PluginHost& host, float level, float pan)
{
    constexpr int kNoteAt = 22050;
    constexpr int kLength = 8000;
    host.SetParameter(39, level);
    host.SetParameter(57, pan);
    const Take take = Play(host, kNoteAt + 2 * kLength, { { kNoteAt, Press(60) }, { kNoteAt + kLength, Release(60) } });
    return { RmsBetween(take.channels[0], kNoteAt, kNoteAt + kLength),
             RmsBetween(take.channels[1], kNoteAt, kNoteAt + kLength) };
}

TEST(KeltoVstControlTest, HostAutomationOfPadOnesPanMovesItBetweenTheMainOutputs)
{
    auto host = Restored(TestKitChunk());
    const auto centred = PadOneLevels(*host, 1.0f, 0.5f);
    EXPECT_GT(centred.first, 1e-3);
    EXPECT_NEAR(centred.first, centred.second, centred.first * 1e-3);
    const auto right = PadOneLevels(*host, 1.0f, 0.75f);
    EXPECT_GT(right.second, right.first * 1.2);
}

TEST(KeltoVstControlTest, HostAutomationOfPadOnesLevelToZeroSilencesIt)
{
    auto host = Restored(TestKitChunk());
    EXPECT_GT(PadOneLevels(*host, 1.0f, 0.5f).first, 1e-3);
    const auto silent = PadOneLevels(*host, 0.0f, 0.5f);
    EXPECT_LT(silent.first, 1e-6);
    EXPECT_LT(silent.second, 1e-6);
}

} // namespace
