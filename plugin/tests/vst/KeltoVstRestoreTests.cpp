// A restored state plays at once, as it was saved: a host that restores a chunk and renders
// straight away (no silent blocks to let it load) hears every pad from its first block, at
// the levels the saved instance played, values set by automation before the save among them;
// and a value the host sets right after the restore is the one heard and kept.

#include "TestKitSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace KeltoVstRestoreTests {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::Testing::AttackOnsets;

constexpr int kMainVolume = 0;
constexpr int kLoopMode = 105;
// One note per pad, each heard alone, the first in the first block of the render.
constexpr int kNoteSpacing = 11025;
constexpr int kNoteLength = 2048;
constexpr int kFirstNoteAt = 64;
constexpr int kFrames = kFirstNoteAt + kPads * kNoteSpacing;

std::vector<std::pair<int, std::vector<std::uint8_t>>> EveryPadOnce()
{
    std::vector<std::pair<int, std::vector<std::uint8_t>>> events;
    for (int pad = 0; pad < kPads; ++pad)
    {
        const auto note = static_cast<std::uint8_t>(kFirstNote + pad);
        const int at = kFirstNoteAt + pad * kNoteSpacing;
        events.push_back({ at, { 0x90, note, 100 } });
        events.push_back({ at + kNoteLength, { 0x80, note, 0 } });
    }
    return events;
}

// The level of each pad's note, in dB.
std::vector<double> PadLevels(const Take& take)
{
    std::vector<double> levels;
    for (int pad = 0; pad < kPads; ++pad)
    {
        const int at = kFirstNoteAt + pad * kNoteSpacing;
        levels.push_back(20.0 * std::log10(std::max(RmsBetween(take.channels[0], at, at + kNoteSpacing), 1e-12)));
    }
    return levels;
}

// Restored and started, nothing rendered yet: the host plays from here.
std::unique_ptr<PluginHost> RestoredCold(const Bytes& chunk)
{
    auto host = std::make_unique<PluginHost>(KELTO_VST_LIBRARY);
    EXPECT_NE(host->SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(*host, kRate, kBlock, 120.0);
    host->TimeInfo().flags |= Vst2::kVstBarsValid;
    return host;
}

// The same notes at the same times (to the millisecond the onsets are found in), each at
// the saved instance's level.
void ExpectSameNotes(const Take& heard, const Take& saved, const char* what)
{
    constexpr double kQuietFloor = 1e-12;
    const int rate = static_cast<int>(kRate);
    const std::vector<int> heardOnsets = AttackOnsets(heard.channels[0], rate, kQuietFloor);
    const std::vector<int> savedOnsets = AttackOnsets(saved.channels[0], rate, kQuietFloor);
    ASSERT_EQ(savedOnsets.size(), static_cast<std::size_t>(kPads)) << what;
    ASSERT_EQ(heardOnsets.size(), savedOnsets.size()) << what;
    for (std::size_t i = 0; i < savedOnsets.size(); ++i)
        EXPECT_NEAR(heardOnsets[i], savedOnsets[i], rate / 1000) << what << ", note " << i;
    const std::vector<double> heardLevels = PadLevels(heard);
    const std::vector<double> savedLevels = PadLevels(saved);
    for (int pad = 0; pad < kPads; ++pad)
        EXPECT_NEAR(heardLevels[static_cast<std::size_t>(pad)], savedLevels[static_cast<std::size_t>(pad)], 0.5)
            << what << ", pad " << pad;
}

TEST(KeltoVstRestoreTest, TheFirstSecondAfterARestorePlaysTheSavedInstancesNotesAtItsLevels)
{
    const Bytes kit = TestKitChunk();
    const struct
    {
        const char* what;
        float mainVolume; // set by the host before the save; negative: left alone
    } cases[] = {
        { "as loaded", -1.0f },
        { "main volume automated to 0.2", 0.2f },
    };
    std::vector<Take> savedTakes;
    for (const auto& [what, mainVolume] : cases)
    {
        auto saved = Restored(kit);
        if (mainVolume >= 0.0f)
        {
            saved->SetParameter(kMainVolume, mainVolume);
            Play(*saved, 4096, {});
        }
        savedTakes.push_back(Play(*saved, kFrames, EveryPadOnce()));
        const Bytes chunk = saved->GetChunk();
        const float savedVolume = saved->GetParameter(kMainVolume);
        saved.reset();

        auto restored = RestoredCold(chunk);
        EXPECT_EQ(restored->GetParameter(kMainVolume), savedVolume) << what;
        const Take heard = Play(*restored, kFrames, EveryPadOnce());
        ExpectSameNotes(heard, savedTakes.back(), what);
    }
    // The automated volume is heard, not the volume the project's records hold.
    EXPECT_LT(PadLevels(savedTakes[1])[0], PadLevels(savedTakes[0])[0] - 20.0);
}

// A host that keeps rendering in time on its audio thread while its own thread restores: the
// host's blocks take the load, and the kit plays as saved from the first block after the call.
TEST(KeltoVstRestoreTest, WhileTheHostRendersInTimeTheRestoredKitPlaysFromTheFirstBlockAfterTheCall)
{
    const Bytes kit = TestKitChunk({}, true, false, [](ProjectModel& project) { project.SetValue(kMainVolume, 0.2f); });
    const Take saved = Play(*Restored(kit), kFrames, EveryPadOnce());

    PluginHost host(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(host, kRate, kBlock, 120.0);
    host.TimeInfo().flags |= Vst2::kVstBarsValid;
    std::atomic<bool> restored { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        const auto period = std::chrono::duration<double>(kBlock / kRate);
        auto next = std::chrono::steady_clock::now();
        while (!restored.load())
        {
            host.ProcessBlock(kBlock);
            host.TakeMidiOutput();
            blocks.fetch_add(1);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    });
    EXPECT_NE(host.SetChunk(kit), 0);
    restored.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    ExpectSameNotes(Play(host, kFrames, EveryPadOnce()), saved, "after a restore during playback");
}

TEST(KeltoVstRestoreTest, AValueTheHostSetsRightAfterARestoreIsHeardAndStays)
{
    const auto kitAt = [](float volume) {
        return TestKitChunk({}, true, false, [volume](ProjectModel& project) { project.SetValue(kMainVolume, volume); });
    };
    const Bytes quiet = kitAt(0.2f);
    const Take loud = Play(*Restored(kitAt(0.9f)), kFrames, EveryPadOnce());

    auto host = std::make_unique<PluginHost>(KELTO_VST_LIBRARY);
    host->ClearCalls();
    ASSERT_NE(host->SetChunk(quiet), 0);
    host->SetParameter(kMainVolume, 0.9f);
    Morvane::KeltoHost::StartStopped(*host, kRate, kBlock, 120.0);
    host->TimeInfo().flags |= Vst2::kVstBarsValid;
    EXPECT_EQ(host->GetParameter(kMainVolume), 0.9f);
    ExpectSameNotes(Play(*host, kFrames, EveryPadOnce()), loud, "right after the restore");

    // Whatever the restore left to the message thread has run (its report that the state is
    // loaded and all queued before it): the host's value stays.
    ASSERT_TRUE(RenderUntilReportedLoaded(*host, kSettleSeconds));
    Play(*host, 8192, {});
    EXPECT_EQ(host->GetParameter(kMainVolume), 0.9f);
    ExpectSameNotes(Play(*host, kFrames, EveryPadOnce()), loud, "a while after");
}

TEST(KeltoVstRestoreTest, TheNewProjectAnnouncementOfARestoreResetsNothingTheHostSetAfterIt)
{
    const Bytes kit = TestKitChunk();
    PluginHost host(KELTO_VST_LIBRARY);
    ASSERT_NE(host.SetChunk(kit), 0);
    // One of the values a new project starts with (loop mode off), set by the host at once.
    host.SetParameter(kLoopMode, 1.0f);
    // The announcement was queued for the message thread while the chunk was set.
    RunQueuedPluginMessages(host);
    EXPECT_EQ(host.GetParameter(kLoopMode), 1.0f);
}

} // namespace KeltoVstRestoreTests
