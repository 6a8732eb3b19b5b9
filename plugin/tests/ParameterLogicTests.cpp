// The kernel's handling of parameter changes, through the processor that re-enters it and the
// real translation: module writes, transport, pattern and bank queueing, tap tempo, mute and
// solo modes, motion step edits, pattern length and the recording start.

#include "ControlRig.h"

#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/PatternRecord.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

// A translation of our own: its writes are what the test says.
class ScriptedTranslation : public KernelParameterTranslator
{
public:
    void Translate(ParamId, float, ModuleParamWrites& out, int& entry, float&, int&) override
    {
        out = writes;
        entry = -1;
    }
    void StoreDisplay(ParamId, float, int) override {}
    void SetCurrentInstrument(int) override {}

    ModuleParamWrites writes;
};

ModuleParamWrite TempoWrite(float bpm)
{
    ModuleParamWrite w;
    w.kind = kWriteParameterWord;
    w.program = 0;
    w.slot = 1301;
    w.parameter = 4;
    w.value = static_cast<std::int16_t>((bpm - 10.0f) / 0.017839568f + 0.5f);
    return w;
}

double gNow = 0.0;
double TestClock()
{
    return gNow;
}

// Plays for a number of blocks of 32 samples (at 120 bpm a pass of 16 steps is 2 s):
// bank x 16 + pattern of each pass, and the last step a pass played before the next began.
struct SongPlay
{
    std::vector<int> passes;
    std::vector<int> lastSteps;
};

SongPlay PlaySong(ControlRig& rig, int blocks, const std::function<void(int block)>& beforeBlock = {})
{
    PatternPlayer& player = rig.Kernel().Player();
    SongPlay played;
    int last = -1;
    for (int block = 0; block < blocks; ++block)
    {
        if (beforeBlock)
            beforeBlock(block);
        rig.Render(32);
        const int step = player.GetCurrentPosition();
        if (step == 0 && last != 0)
        {
            played.passes.push_back(player.GetBank() * 16 + player.GetPattern());
            if (last >= 0)
                played.lastSteps.push_back(last);
        }
        last = step;
    }
    return played;
}

constexpr int kBlocksPerPass = static_cast<int>(2.0 * 44100 / 32);

TEST(ParameterLogicTest, TheTempoWordReachesTheKernelAndWritesStopAtTheFirstInvalidEntry)
{
    ControlRig rig;
    rig.Set(3021, 0.0f);
    rig.Set(3120, (130.0f - 10.0f) / 290.0f);
    EXPECT_NEAR(rig.Kernel().GetTempo(), 130.0f, 0.05f) << "real translation: 3120 is slot 1301 parameter 4";
    rig.Set(3021, 1.0f);
    rig.Set(3120, (90.0f - 10.0f) / 290.0f);
    EXPECT_NEAR(rig.Kernel().GetTempo(), 90.0f, 0.05f) << "synced to a host without a play head: the project's tempo";
    rig.Set(3021, 0.0f);

    ScriptedTranslation scripted;
    rig.Kernel().SetParameterTranslator(&scripted);
    ModuleParamWrite invalid = TempoWrite(100.0f);
    invalid.slot = -1;
    scripted.writes = {TempoWrite(100.0f), invalid, TempoWrite(150.0f), ModuleParamWrite{}};
    rig.OnAudioThread([&] { rig.Kernel().OnParameterChanged(ParamId::MasterTempo, 0.5f, false); });
    EXPECT_NEAR(rig.Kernel().GetTempo(), 100.0f, 0.05f);
    ModuleParamWrite outside = TempoWrite(140.0f);
    outside.program = 17;
    scripted.writes = {outside, TempoWrite(110.0f), ModuleParamWrite{}, ModuleParamWrite{}};
    rig.OnAudioThread([&] { rig.Kernel().OnParameterChanged(ParamId::MasterTempo, 0.5f, false); });
    EXPECT_NEAR(rig.Kernel().GetTempo(), 110.0f, 0.05f) << "a program outside the kit is dropped, the next applied";
    rig.Kernel().SetParameterTranslator(nullptr);
}

TEST(ParameterLogicTest, PatternQueueingTransportAndCopyMode)
{
    ControlRig rig;
    // Stopped: the pattern switches at once; the queue is cleared by the switch.
    rig.Set(3143, 3.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::Pattern), 3.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::QueuedPattern), -1.0f);
    EXPECT_EQ(rig.Kernel().Player().GetPattern(), 3);

    // Playing: queued for the end of the current pattern.
    rig.Set(3156, 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::PlayState), 1.0f);
    rig.Render(64);
    rig.Set(3143, 7.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::Pattern), 3.0f);
    EXPECT_EQ(rig.Kernel().Player().GetRequestedPattern(), 7);
    rig.Set(3156, 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::PlayState), 2.0f);
    rig.Set(3157, 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::PlayState), 0.0f);

    // With no bank queued the bank knob stays where it is.
    rig.Set(768, 1.0f);
    rig.Set(3142, -1.0f);
    rig.ClearLogs();
    rig.Set(3143, 5.0f);
    EXPECT_TRUE(rig.ValuesOf(768).empty());
    EXPECT_FLOAT_EQ(rig.ValuesOf(767).front(), 5.0f / 15.0f);

    // Copy mode: the queue ids become pattern and bank presses, only for real ones.
    rig.Set(3837, 2.0f);
    rig.ClearLogs();
    for (float v : {-1.0f, 4.0f, 2.0f})
        rig.Set(3142, v);
    for (float v : {-1.0f, 16.0f, 9.0f})
        rig.Set(3143, v);
    std::vector<int> presses;
    for (const auto& e : rig.events)
        presses.push_back(e.id);
    EXPECT_EQ(presses, (std::vector<int>{3062 + 2, 3066 + 9}));
}

// Song mode, switched on by its parameter, stays on and plays the group's patterns one pass
// each, in order, from the first, changing at the pattern ends: whether a pattern chosen by
// hand waits for the end of the pattern (the quantise preference) does not change the song,
// and an entry without a pattern (-1) is passed over.
TEST(ParameterLogicTest, SongModePlaysItsGroupInOrderFromTheFirstEntry)
{
    struct Case
    {
        float quantise;
        // Bank x 16 + pattern, in groups of eight that play one after the other.
        std::vector<std::int32_t> song;
        std::vector<int> passes;
    };
    const Case cases[] = {
        {1.0f, {1, 2, 3}, {1, 2, 3, 1}},
        {0.0f, {1, 2, 3}, {1, 2, 3, 1}},
        {0.0f, {1, -1, 3}, {1, 3, 1, 3}},
        {1.0f, {17, -1, -1, 34, -1}, {17, 34, 17, 34}},
        {0.0f, {1, 2, -1, -1, -1, -1, -1, -1, -1, 4}, {1, 2, 4, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "case " << &c - cases << ", quantise " << c.quantise);
        ControlRig rig;
        auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
        ASSERT_TRUE(reader.GetSongForEdit().SetFromPatternList(c.song));
        reader.PublishSongImage();
        rig.Set(2988, c.quantise); // 1: pattern changes wait for the pattern's end
        rig.Set(3153, 0.0f);
        rig.Set(3151, 1.0f);
        EXPECT_EQ(rig.GetParameter(ParamId::SongOnOff), 1.0f) << "song mode stays on";
        EXPECT_EQ(rig.GetParameter(ParamId::StepMode), 3.0f) << "the step buttons select songs";

        rig.Set(3155, 1.0f);
        const SongPlay played = PlaySong(rig, kBlocksPerPass * 7 / 2);
        EXPECT_EQ(played.passes, c.passes);
        EXPECT_EQ(played.lastSteps, (std::vector<int>{15, 15, 15})) << "every pass plays to its end";
    }
}

// Copy mode turns a queued bank or pattern into a press of its pad, a copy selection; the
// song's next entry, queued where a pass ends while copy mode is on, is no such pick.
TEST(ParameterLogicTest, SongModeGoesOnThroughCopyMode)
{
    ControlRig rig;
    auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
    reader.GetSongForEdit().SetGroupPatterns(0, {1, 2, 3});
    reader.PublishSongImage();
    rig.Set(3153, 0.0f);
    rig.Set(3151, 1.0f);
    rig.Set(3155, 1.0f);
    std::vector<LoggedEvent> presses;
    const SongPlay played = PlaySong(rig, kBlocksPerPass * 9 / 2, [&](int block) {
        if (block == kBlocksPerPass * 3 / 4)
        {
            rig.Set(3837, 1.0f);
            rig.ClearLogs();
        }
        if (block == kBlocksPerPass * 3 / 2)
        {
            presses = rig.events;
            rig.Set(3837, 0.0f);
        }
    });
    EXPECT_TRUE(presses.empty()) << "no pad was pressed for the song";
    EXPECT_EQ(played.passes, (std::vector<int>{1, 2, 3, 1, 2}));
}

TEST(ParameterLogicTest, TapTempoAveragesTapsAndForgetsAfterSixSeconds)
{
    ControlRig rig;
    rig.Kernel().SetTapClock(&TestClock);
    rig.Set(3021, 0.0f);
    gNow = 100.0;
    rig.Set(3848, 1.0f);
    for (int tap = 0; tap < 3; ++tap)
    {
        gNow += 0.5;
        rig.Set(3848, 1.0f);
        EXPECT_NEAR(rig.GetParameter(ParamId::MasterTempo), 110.0f / 290.0f, 1e-6f) << tap;
    }
    rig.ClearLogs();
    gNow += 6.0;
    rig.Set(3848, 1.0f);
    EXPECT_TRUE(rig.ValuesOf(3120).empty());
    EXPECT_EQ(rig.Kernel().GetTapAverage(), -1.0f);
    // A host that gives the tempo ignores taps.
    rig.Set(3021, 1.0f);
    for (int tap = 0; tap < 2; ++tap)
    {
        gNow += 0.5;
        rig.Set(3848, 1.0f);
        EXPECT_EQ(rig.Kernel().GetTapAverage(), -1.0f);
    }
}

TEST(ParameterLogicTest, ModeChangesSaveAndRestoreSolosAndThePadMode)
{
    ControlRig rig;
    rig.Set(3131, 3.0f);
    rig.Set(23 + 2, 1.0f);
    rig.Set(23 + 9, 1.0f);
    rig.Set(3131, 0.0f);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack1Solo + j), 0.0f) << j;
    // Back to solo mode: the saved solos return.
    rig.Set(3131, 3.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack1Solo + 2), 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack1Solo + 9), 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack1Solo + 3), 0.0f);

    // Copy mode keeps the pad mode aside and gives it back.
    rig.Set(3837, 1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::PadMode), 0.0f);
    rig.Set(3837, 0.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::PadMode), 3.0f);
}

TEST(ParameterLogicTest, MotionEditHoldsAndRestoresTheLanesAndLengthStepsStayInRange)
{
    ControlRig rig;
    const int track = 2;
    rig.Set(41, 0.25f); // level of track 2
    rig.Set(3925 + track, 0.0f);
    EXPECT_EQ(rig.Kernel().GetMotionHold(track, 2), 0.25f);
    rig.Set(41, 0.75f);
    rig.Set(3925 + track, -1.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::MixerInstTrack3Volume1), 0.25f);
    for (int lane = 0; lane < ZRKSoftwareKernel::kMotionLanes; ++lane)
        EXPECT_EQ(rig.Kernel().GetMotionHold(track, lane), -1.0f) << lane;

    // Repeat mode: one bar of 16 steps cannot shrink to none; it grows by a repeated bar.
    auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
    reader.SetStepByte0(0, 0, 3, 0, 100);
    rig.Set(3898, 0.0f);
    rig.Set(3131, 1.0f);
    rig.Set(3858, 1.0f);
    rig.Set(3858, 0.0f);
    EXPECT_EQ(reader.GetPatternLength(0, 0), 16);
    rig.Set(3859, 1.0f);
    rig.Set(3859, 0.0f);
    EXPECT_EQ(reader.GetPatternLength(0, 0), 32);
    EXPECT_EQ(reader.GetStepByte0(0, 0, 16 + 3, 0), 100);
    EXPECT_EQ(rig.GetParameter(ParamId::CurrentSteps), 1.0f) << "the page of the new bar";
    // Damaged pattern data with a beat value of 0 changes nothing and divides by nothing.
    reader.GetPattern(0, 0)->denominator = 0;
    rig.Set(3859, 0.0f);
    EXPECT_EQ(reader.GetPatternLength(0, 0), 32);
    rig.Set(3131, 0.0f);

    // The length edit: a held-step mask counts by its lowest button.
    rig.Set(3150, 1.0f);
    EXPECT_EQ(rig.Kernel().GetLengthEditSteps(), 32);
    rig.Set(3820, 36.0f);
    EXPECT_EQ(rig.Kernel().GetLengthEditSteps(), 16 + 2 + 1);
    EXPECT_EQ(rig.GetParameter(ParamId::LengthEdit), 0.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::StepButtons), 0.0f);
}

// The editor's step row writes the pressed button's index: button 1 is 0, a press like any
// other, and each press asks for its step's toggle once (the kernel's clear of the press is no
// press of its own).
TEST(ParameterLogicTest, EveryStepButtonPressFromTheEditorTogglesItsStepOnce)
{
    ControlRig rig;
    rig.Set(3131, 0.0f); // pads play
    rig.Set(3898, 0.0f); // step mode: sequencer
    rig.Set(3146, 0.0f); // first page
    rig.Set(3122, 4.0f / 15.0f); // instrument 4
    const auto toggled = static_cast<std::int32_t>(ShortEventWord(KernelShortEvent::StepToggled));
    for (const int button : { 0, 1, 15 })
    {
        rig.DrainKernelEvents();
        rig.Set(3820, static_cast<float>(button));
        std::vector<std::uint32_t> places;
        for (const auto& event : rig.DrainKernelEvents())
            if (event.size() >= 3 && event[0] == toggled)
                places.push_back(static_cast<std::uint32_t>(event[2]));
        EXPECT_EQ(places, std::vector<std::uint32_t> { ShortWord(0, 0, static_cast<std::uint8_t>(button), 4) })
            << "button " << button;
        EXPECT_EQ(rig.GetParameter(ParamId::StepButtons), 0.0f);
    }
}

// Held steps 1 and 3 of track 2 hold a level and a pan value; editing the level lane sets
// both lanes from the steps, and only the edited lane is shown on the controller's display.
TEST(ParameterLogicTest, AMotionStepEditShowsOnlyTheEditedLane)
{
    ControlRig rig;
    const int track = 2;
    constexpr int kLevelLane = 2;
    constexpr int kPanLane = 3;
    auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
    reader.SetStepField(kLevelLane, 0, 0, track, 1, 0, 0.6f);
    reader.SetStepField(kPanLane, 0, 0, track, 3, 0, 0.4f);
    rig.SetParameter(ParamId::StepButtons, static_cast<float>(1 << 1 | 1 << 3), ParameterChanges::kModelOnly);
    rig.ClearLogs();
    rig.Set(3925 + track, static_cast<float>(kLevelLane));

    const int level = GetLaneParameterId(kLevelLane, track);
    const int pan = GetLaneParameterId(kPanLane, track);
    bool sawLevel = false;
    bool sawPan = false;
    for (const auto& change : rig.changes)
    {
        if (change.id == level)
        {
            sawLevel = true;
            EXPECT_FLOAT_EQ(change.value, 0.6f);
            EXPECT_TRUE(change.flags.showOnDisplay && change.flags.applyToKernel);
        }
        if (change.id == pan)
        {
            sawPan = true;
            EXPECT_FLOAT_EQ(change.value, 0.4f);
            EXPECT_FALSE(change.flags.showOnDisplay);
            EXPECT_TRUE(change.flags.applyToKernel);
        }
    }
    EXPECT_TRUE(sawLevel);
    EXPECT_TRUE(sawPan);
    EXPECT_FLOAT_EQ(rig.GetParameter(ParamId{pan}), 0.4f);
    rig.Set(3925 + track, -1.0f);
    EXPECT_EQ(rig.Kernel().GetMotionHold(track, kPanLane), -1.0f);
}

// Motion reaches the pattern only while recording, and only from changes that ask for it
// (a mapped controller does; the kernel's own changes and the host's automation do not).
TEST(ParameterLogicTest, MotionIsRecordedWhileRecordingFromChangesThatAskForIt)
{
    struct Case
    {
        int track;
        bool recording;
        ParameterChangeFlags flags;
        bool recorded;
    };
    const Case cases[] = {
        {0, true, ParameterChanges::kMappedMidiController, true},
        {1, false, ParameterChanges::kMappedMidiController, false},
        {2, true, ParameterChanges::kStandardChange, false},
        {3, true, ParameterChangeFlags::HostAutomation(true, true), false},
    };
    ControlRig rig;
    auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
    reader.SetPatternLength(0, 0, 16);
    reader.SetPatternResolution(0, 0, 5);
    rig.Set(3020, 0.0f);
    rig.Set(3155, 1.0f);
    for (int block = 0; block < 100; ++block)
        rig.Render(32);
    ASSERT_EQ(rig.Kernel().Player().GetPlayState(), 1);
    const auto lanesOf = [&reader](int track) {
        std::uint64_t lanes = 0;
        for (int step = 0; step < 16; ++step)
            lanes |= reader.GetStepLaneMask(0, 0, track, step);
        return lanes;
    };
    for (const Case& c : cases)
    {
        rig.Set(3154, c.recording ? 1.0f : 0.0f);
        const int id = GetLaneParameterId(2, c.track);
        rig.OnAudioThread([&] { rig.SetParameter(ParamId{id}, 0.3f, c.flags); });
        EXPECT_EQ(lanesOf(c.track), c.recorded ? std::uint64_t{1} << 2 : 0u) << "track " << c.track;
    }
}

TEST(ParameterLogicTest, RecordingStartPostsItsEventAndWakesTheCopier)
{
    ControlRig rig;
    rig.Set(3155, 1.0f);
    rig.ClearLogs();
    const int copies = rig.Kernel().PatternCopier().GetCopyCount();
    rig.Set(3154, 1.0f);
    bool posted = false;
    for (const auto& e : rig.DrainKernelEvents())
        posted = posted || e[0] == (83 | 42 << 8);
    EXPECT_TRUE(posted);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.Kernel().PatternCopier().GetCopyCount() == copies && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(rig.Kernel().PatternCopier().GetCopyCount(), copies);
    // Stopping ends the recording.
    rig.Set(3155, 0.0f);
    EXPECT_EQ(rig.GetParameter(ParamId::RecordOn), 0.0f);

    // A processor that goes while the snapshot still copies its patterns waits for the copy
    // (the address sanitizer sees a read of freed patterns otherwise).
    for (int i = 0; i < 3; ++i)
    {
        ControlRig gone;
        gone.Set(3155, 1.0f);
        gone.Set(3154, 1.0f);
    }
}

TEST(ParameterLogicTest, ControlEventsAndParameterChangesDoNotAllocate)
{
    ControlRig rig;
    rig.SetControlEventOutlets(nullptr);
    rig.changes.reserve(1 << 16);
    rig.events.reserve(1 << 16);
    auto& reader = rig.GetChunkManager()->GetPatternInfoReader();
    reader.GetSongForEdit().SetGroupPatterns(1, {2});
    reader.PublishSongImage();
    const auto everyFamily = [&] {
        ZRKAudioProcessor& p = rig;
        for (int id : {7, 23, 3046, 3050, 3066, 3062, 3042, 3847, 3848, 3858, 3150, 105, 3885, 3156, 3157, 3122, 3131,
                       3898, 3837, 3820, 3917})
            for (int status : {0x90, 0x80})
            {
                p.HandleControlEvent(ParamId{id}, static_cast<std::uint8_t>(status), 3, 40, 0, 0, 4);
                p.HandleControlEvent(ParamId{id}, static_cast<std::uint8_t>(status), 3, 0, 0, 0, 2);
            }
        for (float mode : {1.0f, 4.0f, 3.0f, 0.0f})
        {
            p.SetParameter(ParamId::StepMode, mode, ParameterChanges::kStandardChange);
            for (int b : {0, 5, 9, 10, 1})
            {
                p.HandleControlEvent(ParamId::StepButtons, 0x90, 0, static_cast<std::uint8_t>(b), 0, 0, 4);
                p.HandleControlEvent(ParamId::StepButtons, 0x80, 0, static_cast<std::uint8_t>(b), 0, 0, 4);
            }
        }
        auto& kernel = rig.Kernel();
        for (int id : {5, 39, 57, 191, 335, 600, 3120, 105, 106, 767, 768, 3122, 3131, 3140, 3141, 3142, 3143, 3144,
                       3145, 3148, 3150, 3151, 3152, 3154, 3155, 3156, 3157, 3820, 3837, 3848, 3858, 3859, 3898, 3925,
                       1751, 1800})
            for (float v : {0.0f, 1.0f, 0.5f, 3.0f, -1.0f})
                kernel.OnParameterChanged(ParamId{id}, v, true);
        kernel.OnParameterChanged(ParamId::PadMode, 0.0f, false);
        kernel.OnParameterChanged(ParamId::PlayState, 0.0f, false);
        // Motion recording of a mapped controller's change while playing and recording.
        p.SetParameter(ParamId::PlayState, 1.0f, ParameterChanges::kStandardChange);
        p.SetParameter(ParamId::RecordOn, 1.0f, ParameterChanges::kModelOnly);
        p.SetParameter(ParamId::MixerInstTrack2Volume1, 0.3f, ParameterChanges::kMappedMidiController);
        p.SetParameter(ParamId::RecordOn, 0.0f, ParameterChanges::kModelOnly);
        p.SetParameter(ParamId::PlayState, 0.0f, ParameterChanges::kStandardChange);
        rig.changes.clear();
        rig.events.clear();
    };
    rig.OnAudioThread(everyFamily); // lazily built state may allocate once
    rig.Kernel().work = [&] {
        Morvane::Testing::AllocationWatch watch;
        everyFamily();
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    };
    rig.Render(32);
}

} // namespace
} // namespace Morvane::Kelto::Testing
