// The pattern player: the transport and MIDI clock state machine, the tempo, steps played in
// time with their motion lanes, pattern changes, motion and pad recording, note repeat.

#include "PlayerRig.h"

#include "engine/product/PatternRecord.h"

#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::PlayerRig;
using Testing::SentEvent;
namespace P = PlayerParameter;

// --- sync state machine ------------------------------------------------------------------

TEST(SyncStateMachine, EveryStateWithEveryInput)
{
    // Inputs in column order: clock out entered, left, transport to 0, 1, 2, a tick, nothing.
    // Each cell: the next state and what is sent (S start, P stop, C continue, T tick).
    struct Cell
    {
        int next;
        const char* sent;
    };
    const Cell table[9][7] = {
        {{3, ""}, {0, ""}, {0, ""}, {2, ""}, {0, ""}, {0, ""}, {0, ""}},
        {{7, ""}, {1, ""}, {0, ""}, {2, ""}, {1, ""}, {1, ""}, {1, ""}},
        {{5, ""}, {2, ""}, {0, ""}, {2, ""}, {1, ""}, {2, ""}, {2, ""}},
        {{3, ""}, {0, ""}, {3, ""}, {4, ""}, {3, ""}, {3, "T"}, {3, ""}},
        {{4, ""}, {2, ""}, {3, ""}, {4, ""}, {4, ""}, {5, "ST"}, {4, ""}},
        {{5, ""}, {2, ""}, {3, "P"}, {5, ""}, {6, ""}, {5, "T"}, {5, ""}},
        {{6, ""}, {1, ""}, {3, ""}, {5, ""}, {6, ""}, {7, "PT"}, {6, ""}},
        {{7, ""}, {1, ""}, {3, ""}, {8, ""}, {7, ""}, {7, "T"}, {7, ""}},
        {{8, ""}, {2, ""}, {3, ""}, {8, ""}, {8, ""}, {5, "CT"}, {8, ""}},
    };
    for (int state = 0; state < 9; ++state)
        for (int input = 0; input < 7; ++input)
        {
            SyncInputs in;
            in.clockOutEntered = input == 0;
            in.clockOutLeft = input == 1;
            in.transportChanged = input >= 2 && input <= 4;
            in.transport = input >= 2 && input <= 4 ? input - 2 : 0;
            in.tick = input == 5;
            const SyncOutcome out = StepSyncState(static_cast<SyncState>(state), in);
            const Cell& want = table[state][input];
            std::string sent;
            if (out.sendStart)
                sent += 'S';
            if (out.sendStop)
                sent += 'P';
            if (out.sendContinue)
                sent += 'C';
            if (out.sendTick)
                sent += 'T';
            SCOPED_TRACE("state " + std::to_string(state) + " input " + std::to_string(input));
            EXPECT_EQ(static_cast<int>(out.state), want.next);
            EXPECT_EQ(sent, want.sent);
            EXPECT_EQ(out.stop, want.next == 0 || want.next == 3);
            const bool hold = want.next == 0 || want.next == 1 || want.next == 3 || want.next == 4 || want.next == 7 ||
                              want.next == 8;
            EXPECT_EQ(out.hold, hold);
        }
}

TEST(SyncStateMachine, ClockOutFollowsTheTransportOnTicks)
{
    PlayerRig rig;
    rig.Set(ParamId::ClockSync, 2.0f);
    rig.Blocks(1);
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::ClockStopped);
    EXPECT_EQ(rig.clock.log, "") << "switching clock out on while stopped sends nothing";

    rig.clock.log.clear();
    rig.Play();
    rig.Blocks(1);
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::StartPending);
    int blocks = 1;
    while (rig.clock.log.empty() && blocks < 100)
    {
        EXPECT_EQ(rig.player->GetCurrentPosition(), -1) << "nothing plays before the start goes out";
        rig.Blocks(1);
        ++blocks;
    }
    EXPECT_EQ(rig.clock.log, "ST") << "start waits for the next tick";
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::ClockPlaying);

    // 24 ticks per beat: one second at 120 bpm holds 48.
    rig.clock.log.clear();
    rig.Blocks(static_cast<int>(44100 / 32));
    EXPECT_NEAR(static_cast<double>(rig.clock.log.size()), 48.0, 1.0);
    EXPECT_EQ(rig.clock.log.find_first_not_of('T'), std::string::npos);

    // Pause: ticks go on until the next tick, which sends stop.
    rig.clock.log.clear();
    rig.Set(ParamId::PlayState, 2.0f);
    rig.Blocks(1);
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::PausePending);
    while (rig.clock.log.empty())
        rig.Blocks(1);
    EXPECT_EQ(rig.clock.log, "PT");
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::ClockPaused);

    // Resume: continue on the next tick.
    rig.clock.log.clear();
    rig.Play();
    rig.Blocks(1);
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::ContinuePending);
    while (rig.clock.log.empty())
        rig.Blocks(1);
    EXPECT_EQ(rig.clock.log, "CT");
    EXPECT_EQ(rig.player->GetSyncState(), SyncState::ClockPlaying);
}

// The clock sent stays with the pattern: every pass of a one-bar pattern starts 96 ticks
// after the one before, through swing and tempo changes, for minutes of play.
TEST(SyncStateMachine, ClockOutTicksKeepTheirPlaceInThePattern)
{
    for (const float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(rate);
        PlayerRig rig(rate);
        rig.settings.first[0] = 0.4f;
        rig.Set(ParamId::SwingResolution, 1.0f);
        rig.patterns.SetTrig(0, 0, 0, 0, 100);
        rig.Set(ParamId::ClockSync, 2.0f);
        rig.Blocks(1);
        rig.Play();
        std::vector<std::size_t> ticksAtPass;
        const int blocks = static_cast<int>(240.0 * rate / 32);
        for (int block = 0; block < blocks; ++block)
        {
            // Minutes at one tempo, then a slow ramp down and a jump up.
            const float ramp = static_cast<float>(block - blocks / 2) / (blocks / 4.0f);
            rig.globals.tempo[0] = block < blocks / 2 ? 120.0f : block < 3 * blocks / 4 ? 120.0f - 40.0f * ramp : 133.0f;
            const std::size_t notes = rig.host.events.size();
            rig.Blocks(1);
            for (std::size_t e = notes; e < rig.host.events.size(); ++e)
                if (rig.host.events[e].Code() == 91 && rig.host.events[e].Status() == 0x90)
                    ticksAtPass.push_back(
                        static_cast<std::size_t>(std::count(rig.clock.log.begin(), rig.clock.log.end(), 'T')));
            rig.host.events.clear();
        }
        ASSERT_GT(ticksAtPass.size(), 100u);
        int worst = 0;
        for (std::size_t k = 1; k < ticksAtPass.size(); ++k)
            worst = std::max(worst, std::abs(static_cast<int>(ticksAtPass[k] - ticksAtPass[0]) - 96 * static_cast<int>(k)));
        EXPECT_LE(worst, 1) << "ticks a pass start is off its place";
    }
}

// --- tempo -------------------------------------------------------------------------------

TEST(PlayerTempo, TheNudgeReturnsToOneByAFifthPerBlockWhileStopped)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 0.5f);
    rig.Blocks(1);
    EXPECT_DOUBLE_EQ(rig.player->GetTempoPeriod(), 1.0) << "60 / (120 x 0.5)";
    float expected = 0.5f;
    for (int block = 0; block < 4; ++block)
    {
        expected = 1.0f - (1.0f - expected) * 0.8f;
        ASSERT_EQ(rig.host.sets.size(), static_cast<std::size_t>(block + 1));
        EXPECT_EQ(rig.host.sets.back().first, ParamId::Tempo);
        EXPECT_FLOAT_EQ(rig.host.sets.back().second, expected);
        rig.Blocks(1);
    }
}

TEST(PlayerTempo, NoTempoKeepsThePeriod)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    rig.globals.tempo[0] = 90.0f;
    rig.Blocks(1);
    EXPECT_DOUBLE_EQ(rig.player->GetTempoPeriod(), 60.0 / 90.0);
    rig.globals.tempo[0] = 0.0f;
    rig.Blocks(1);
    EXPECT_DOUBLE_EQ(rig.player->GetTempoPeriod(), 60.0 / 90.0);
    rig.globals.tempo[0] = 90.0f;
    rig.Set(ParamId::Tempo, 0.0f);
    rig.host.sets.clear();
    rig.Blocks(1);
    EXPECT_DOUBLE_EQ(rig.player->GetTempoPeriod(), 60.0 / 90.0);
    EXPECT_TRUE(rig.host.sets.empty() || rig.host.sets.back().second > 0.0f);
}

// --- steps -------------------------------------------------------------------------------

TEST(PlayerSteps, TrigsPlayOnTheirStepsAtEveryRate)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        SCOPED_TRACE(rate);
        PlayerRig rig(rate);
        rig.Set(ParamId::Tempo, 1.0f);
        for (int k = 0; k < 4; ++k)
            rig.patterns.SetTrig(0, 0, 2, 4 * k, 100);
        rig.patterns.SetTrig(0, 0, 5, 2, 80, 128 + 127); // half a step late
        rig.patterns.SetTrig(0, 0, 5, 9, 80, 128 - 128); // half a step early
        rig.Play();
        const int blocksPerPass = static_cast<int>(std::ceil(16 * 0.125 * rate / 32.0));
        rig.Blocks(blocksPerPass + 2);

        const std::vector<SentEvent> ons = rig.host.Notes(91, 0x90);
        std::vector<SentEvent> track2, track5;
        for (const SentEvent& e : ons)
            (e.Note() == 62 ? track2 : track5).push_back(e);
        ASSERT_GE(track2.size(), 5u);
        for (int k = 0; k < 5; ++k)
        {
            const double at = k * 0.5 * rate; // a beat apart, the fifth on the next pass
            EXPECT_NEAR(track2[static_cast<std::size_t>(k)].block * 32.0, at, 32.0) << "hit " << k;
            EXPECT_EQ(track2[static_cast<std::size_t>(k)].Velocity(), 100);
        }
        ASSERT_GE(track5.size(), 2u);
        EXPECT_EQ(track5[0].Note(), 65);
        EXPECT_NEAR(track5[0].block * 32.0, (2 + 127 / 255.0) * 0.125 * rate, 32.0);
        EXPECT_NEAR(track5[1].block * 32.0, (9 - 128 / 255.0) * 0.125 * rate, 32.0);
        // Every note ends a step later.
        const std::vector<SentEvent> offs = rig.host.Notes(91, 0x80);
        ASSERT_FALSE(offs.empty());
        EXPECT_EQ(offs[0].Note(), 62);
        EXPECT_NEAR((offs[0].block - track2[0].block) * 32.0, 0.125 * rate, 32.0);
    }
}

// Every position byte once (track t, step s at byte 16 s + t), with and without swing: the
// events and the blocks they fall in are the ones this player has always sent. The sums are
// of the whole event stream (word, value and block of each), so a trig one block off shows.
// (At 96 kHz with swing 0.7 two trigs lie 0.0006 samples before a block's edge: they play in
// the block before it since the sequencer counts the block's length in full precision.)
TEST(PlayerSteps, EveryTrigPlaceSendsTheSameEventsInTheSameBlocks)
{
    struct Case
    {
        float rate;
        float swing;
        std::uint64_t sum;
    };
    const Case cases[] = {
        {44100.0f, 0.0f, 0x7400211482e5be0bull}, {48000.0f, 0.0f, 0xb3137ae063e6683full},
        {96000.0f, 0.0f, 0x99e9a78797918666ull}, {44100.0f, 0.5f, 0x94c5bfc7e22c5bcaull},
        {48000.0f, 0.3f, 0x81cbb112ef098725ull}, {96000.0f, 0.7f, 0x3dd0f8b09d627d65ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, swing " << c.swing);
        PlayerRig rig(c.rate);
        rig.settings.first[0] = c.swing;
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 16; ++step)
                rig.patterns.SetTrig(0, 0, track, step, static_cast<std::uint8_t>(1 + 7 * track + step),
                                     static_cast<std::uint8_t>(16 * step + track));
        rig.Play();
        rig.Blocks(static_cast<int>(2.2 * 16 * 0.125 * c.rate / 32.0));

        ASSERT_GE(rig.host.Notes(91, 0x90).size(), 512u);
        std::uint64_t sum = 1469598103934665603ull;
        const auto add = [&sum](std::uint32_t word) {
            for (int b = 0; b < 4; ++b)
                sum = (sum ^ ((word >> (8 * b)) & 0xFFu)) * 1099511628211ull;
        };
        for (const SentEvent& e : rig.host.events)
        {
            add(e.word);
            add(std::bit_cast<std::uint32_t>(e.value));
            add(static_cast<std::uint32_t>(e.block));
        }
        EXPECT_EQ(sum, c.sum) << std::hex << "0x" << sum;
    }
}

TEST(PlayerSteps, SwingLengthensTheFirstHalfOfEachBeatAndSoftensTheSecond)
{
    PlayerRig rig;
    rig.settings.first[0] = 0.5f;          // swing amount
    rig.Set(ParamId::SwingResolution, 0.0f);    // two swing units per beat
    rig.Set(ParamId::SwingVelocity, 1.0f);
    for (int step = 0; step < 8; ++step)
        rig.patterns.SetTrig(0, 0, 0, step, 100);
    rig.Play();
    rig.Blocks(static_cast<int>(1.1 * 44100 / 32));
    const std::vector<SentEvent> ons = rig.host.Notes(91, 0x90);
    ASSERT_GE(ons.size(), 8u);
    // Steps of 0.125 s moved by 0.5 x 0.125 x 0.9 s: longer in the first half of a beat,
    // shorter in the second, a beat still 0.5 s.
    const double longer = 0.125 + 0.05625;
    const double shorter = 0.125 - 0.05625;
    const double starts[8] = {0, longer, 2 * longer, 2 * longer + shorter, 0.5, 0.5 + longer, 0.5 + 2 * longer,
                              0.5 + 2 * longer + shorter};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR(ons[static_cast<std::size_t>(k)].block * 32.0, starts[k] * 44100, 33.0) << k;
        EXPECT_EQ(ons[static_cast<std::size_t>(k)].Velocity(), k % 4 < 2 ? 100 : 75) << k;
    }
}

// Swing moves steps inside a beat; it never changes how long a beat lasts. A pattern of two
// beats at every division, with every swing range: each pass starts where the straight
// tempo puts it (a step that spans both halves of a swing unit is as long as it is straight).
TEST(PlayerSteps, SwingKeepsTheBeatAtEveryDivisionAndRange)
{
    for (const float rate : Morvane::Testing::kTestRates)
        for (int resolution = 0; resolution < PatternLayout::kResolutions; ++resolution)
            for (int range = 0; range < 3; ++range)
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, resolution " << resolution << ", swing range " << range);
                PlayerRig rig(rate);
                rig.settings.first[0] = 0.5f;
                rig.Set(ParamId::SwingResolution, static_cast<float>(range));
                const int length = static_cast<int>(2.0 * GetStepsPerQuarter(resolution));
                rig.patterns.Header(0, 0)[PatternLayout::kResolutionByte] = static_cast<std::uint8_t>(resolution);
                rig.patterns.Header(0, 0)[PatternLayout::kLengthByte] = static_cast<std::uint8_t>(length);
                rig.patterns.SetTrig(0, 0, 0, 0, 100);
                rig.player->SelectCurrentPatternFromParameters();
                rig.Play();
                constexpr int kPasses = 6;
                rig.Blocks(static_cast<int>((kPasses + 0.5) * rate / 32.0)); // a pass is a second at 120 bpm

                const std::vector<SentEvent> ons = rig.host.Notes(91, 0x90);
                if (ons.size() < static_cast<std::size_t>(kPasses + 1))
                {
                    ADD_FAILURE() << ons.size() << " passes started";
                    continue;
                }
                for (int pass = 0; pass <= kPasses; ++pass)
                    EXPECT_NEAR(ons[static_cast<std::size_t>(pass)].block, std::floor(pass * rate / 32.0), 1.0)
                        << "pass " << pass;
            }
}

// A host ramping its tempo changes it every block: each step plays where the tempo, summed
// block by block, puts it, not at the tempo its step began with.
TEST(PlayerSteps, StepsFollowATempoThatChangesWithinThem)
{
    for (const float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(rate);
        PlayerRig rig(rate);
        for (int step = 0; step < 16; ++step)
            rig.patterns.SetTrig(0, 0, 0, step, 100);
        rig.Play();
        const double blockSeconds = rig.globals.blockSeconds;
        const int rampBlocks = static_cast<int>(12.0 / blockSeconds);
        double steps = 0.0; // the model: steps played by the end of each block
        std::vector<int> want;
        for (int block = 0; block < static_cast<int>(20.0 / blockSeconds); ++block)
        {
            const float bpm = block < rampBlocks ? 90.0f + 60.0f * static_cast<float>(block) / rampBlocks
                                                 : 150.0f - 50.0f * static_cast<float>(block - rampBlocks) / rampBlocks;
            rig.globals.tempo[0] = bpm;
            rig.Blocks(1);
            const double next = steps + bpm / 60.0 * 4.0 * blockSeconds;
            if (std::floor(next) != std::floor(steps) || block == 0)
                want.push_back(block);
            steps = next;
        }
        const std::vector<SentEvent> ons = rig.host.Notes(91, 0x90);
        ASSERT_GE(ons.size(), want.size() - 1);
        int worst = 0;
        for (std::size_t k = 0; k + 1 < want.size(); ++k)
            worst = std::max(worst, std::abs(ons[k].block - want[k]));
        EXPECT_LE(worst, 1) << "blocks between a step's trig and the model's";
    }
}

// The beat report (the metronome's click, the controller's beat lamp) comes on every beat,
// whatever the division: half-note steps hold two beats, quarter-note triplets put every
// other beat inside a step.
TEST(PlayerSteps, BeatsAreReportedOnTheBeatAtEveryDivision)
{
    for (const float rate : Morvane::Testing::kTestRates)
        for (int resolution = 0; resolution < PatternLayout::kResolutions; ++resolution)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, resolution " << resolution);
            PlayerRig rig(rate);
            rig.patterns.Header(0, 0)[PatternLayout::kResolutionByte] = static_cast<std::uint8_t>(resolution);
            // Two beats a pass (the beats count from the pattern's start).
            rig.patterns.Header(0, 0)[PatternLayout::kLengthByte] =
                static_cast<std::uint8_t>(2.0 * GetStepsPerQuarter(resolution));
            rig.player->SelectCurrentPatternFromParameters();
            rig.Play();
            std::vector<int> beats;
            for (int block = 0; block < static_cast<int>(6.2 * rate / 32); ++block)
            {
                rig.Blocks(1);
                if (rig.player->GetBeatReport().beat)
                    beats.push_back(block);
            }
            // 120 bpm: a beat each half second from the start.
            const int want = static_cast<int>(6.2 / 0.5) + 1;
            ASSERT_EQ(beats.size(), static_cast<std::size_t>(want));
            for (int b = 0; b < want; ++b)
                EXPECT_NEAR(beats[static_cast<std::size_t>(b)], std::floor(b * 0.5 * rate / 32), 1.0) << "beat " << b;
        }
}

TEST(PlayerSteps, LanesPlayAsParameterChangesAndMarkTheirTrack)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    const float full[4] = {0.25f, 0.5f, 0.5f, 0.5f};
    const float outOfRange[4] = {7.0f, -2.0f, -2.0f, -2.0f};
    const float nan[4] = {NAN, -2.0f, -2.0f, -2.0f};
    rig.patterns.SetLane(0, 0, 3, 0, 2, full);         // volume of track 3: id 42
    rig.patterns.SetLane(0, 0, 3, 0, 30, outOfRange);  // second effect's lane 6 of track 3
    rig.patterns.SetLane(0, 0, 4, 0, 0, nan);          // bit set, but empty: no data
    rig.Play();
    rig.RunToStep(1);
    rig.RunToStep(2);

    const std::vector<SentEvent> volume = rig.host.ParameterEvents(42);
    ASSERT_EQ(volume.size(), 1u);
    EXPECT_FLOAT_EQ(volume[0].value, 0.25f);
    const std::vector<SentEvent> effect = rig.host.ParameterEvents(527 + 12 * 3 + 6);
    ASSERT_EQ(effect.size(), 1u);
    EXPECT_FLOAT_EQ(effect[0].value, 1.0f) << "sent clamped to 0..1";
    EXPECT_TRUE(rig.host.ParameterEvents(191 + 4).empty()) << "a NaN quarter is empty";

    const std::vector<SentEvent> lanes3 = rig.host.ParameterEvents(ParamId::ActiveLanes1 + 3);
    ASSERT_EQ(lanes3.size(), 2u);
    EXPECT_EQ(lanes3[0].value, static_cast<float>((1ull << 2) | (1ull << 30)));
    EXPECT_EQ(lanes3[1].value, 0.0f) << "the next step has no data: the bits are cleared";
    const std::vector<SentEvent> lanes4 = rig.host.ParameterEvents(ParamId::ActiveLanes1 + 4);
    ASSERT_FALSE(lanes4.empty());
    EXPECT_EQ(lanes4[0].value, 0.0f);
}

// In a triplet division the last motion sub-step of a step takes the lanes of the step that
// follows (after the last step, the first of the next pass); straight divisions, and steps of
// a single sub-step, keep their own.
TEST(PlayerSteps, TheLastMotionSubStepOfATripletStepTakesTheFollowingStep)
{
    struct Case
    {
        const char* name;
        int resolution;
        float tempo;
        std::vector<float> volumes; // the first values sent to track 3's volume lane
    };
    const Case cases[] = {
        {"1.5 steps a beat, three sub-steps", 2, 60.0f, {0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f}},
        {"2 steps a beat, two sub-steps", 3, 60.0f, {0.25f, 0.25f, 0.75f, 0.75f, 0.25f, 0.25f}},
        {"3 steps a beat, one sub-step", 4, 120.0f, {0.25f, 0.75f, 0.25f, 0.75f}},
    };
    const float low[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    const float high[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        rig.globals.tempo[0] = c.tempo;
        rig.patterns.Header(0, 0)[PatternLayout::kLengthByte] = 2;
        rig.patterns.Header(0, 0)[PatternLayout::kResolutionByte] = static_cast<std::uint8_t>(c.resolution);
        rig.patterns.SetLane(0, 0, 3, 0, 2, low); // volume of track 3: id 42
        rig.patterns.SetLane(0, 0, 3, 1, 2, high);
        rig.player->SelectCurrentPatternFromParameters();
        rig.Play();
        const double pass = 2.0 * 60.0 / c.tempo / GetStepsPerQuarter(c.resolution);
        rig.Blocks(static_cast<int>(1.6 * pass * 44100.0 / 32.0));

        std::vector<float> volumes;
        for (const SentEvent& e : rig.host.ParameterEvents(42))
            volumes.push_back(e.value);
        ASSERT_GE(volumes.size(), c.volumes.size());
        volumes.resize(c.volumes.size());
        EXPECT_EQ(volumes, c.volumes);
    }
}

// Every block leaves in the globals the place in the pass and the host's song position the
// block ended at: the last one the host gave, moved on by what played since.
TEST(PlayerSteps, TheGlobalsHoldThePlayAndHostPositionsOfEachBlock)
{
    for (const float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(rate);
        PlayerRig rig(rate);
        const double beatsPerBlock = 32.0 / rate * 2.0; // 120 bpm
        rig.Play();
        rig.player->SetHostPosition(10.0);
        const int blocks = static_cast<int>(6.3 / beatsPerBlock);
        rig.Blocks(blocks);
        EXPECT_NEAR(rig.globals.playPositionBeats, std::fmod(blocks * beatsPerBlock, 4.0), 1e-9) << "a pass is 4 beats";
        EXPECT_NEAR(rig.globals.hostPositionBeats, 10.0 + blocks * beatsPerBlock, 1e-9);

        rig.player->SetHostPosition(3.5);
        rig.Blocks(1);
        EXPECT_NEAR(rig.globals.hostPositionBeats, 3.5 + beatsPerBlock, 1e-9);

        rig.StopTransport();
        rig.Blocks(3);
        EXPECT_EQ(rig.globals.playPositionBeats, 0.0);
        EXPECT_NEAR(rig.globals.hostPositionBeats, 3.5 + beatsPerBlock, 1e-9) << "nothing plays while stopped";
    }
}

TEST(PlayerSteps, PatternChangesWaitForTheRestartUnlessImmediate)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    rig.Play();
    rig.Blocks(10);
    rig.player->SelectPattern(2, 0, false);
    EXPECT_EQ(rig.player->GetPattern(), 0);
    EXPECT_EQ(rig.player->GetRequestedPattern(), 2);
    rig.RunToStep(15);
    EXPECT_EQ(rig.player->GetPattern(), 0);
    rig.RunToStep(0);
    EXPECT_EQ(rig.player->GetPattern(), 2) << "at the restart";
    EXPECT_TRUE(rig.player->GetStepReport().patternChanged);
    rig.player->ClearPatternChanged();

    rig.RunToStep(5);
    rig.player->SelectPattern(1, 0, true);
    EXPECT_EQ(rig.player->GetPattern(), 1) << "at once";
    EXPECT_TRUE(rig.player->GetStepReport().patternChanged);
    rig.Blocks(1);
    EXPECT_EQ(rig.player->GetCurrentPosition(), 0) << "from its first step";

    rig.player->SelectPattern(2, 200, true);
    EXPECT_EQ(rig.player->GetBank(), 0) << "a bank of 128 or more keeps the bank";
    EXPECT_EQ(rig.player->GetPattern(), 2);
    rig.player->SelectPattern(2, 1, true);
    EXPECT_EQ(rig.player->GetBank(), 1);
    for (const auto& [pattern, bank] : {std::pair{3, 4}, {3, 127}, {3, -1}, {16, 0}, {-1, 0}})
    {
        rig.player->SelectPattern(pattern, bank, true);
        EXPECT_EQ(rig.player->GetBank(), 1) << pattern << " " << bank;
        EXPECT_EQ(rig.player->GetPattern(), 2) << pattern << " " << bank;
    }

    // With song mode on and no quantise a change while playing is immediate too.
    rig.Set(ParamId::SongOnOff, 1.0f);
    rig.player->SelectPattern(0, 0, false);
    EXPECT_EQ(rig.player->GetPattern(), 0);
    rig.Set(ParamId::Quantise, 1.0f);
    rig.player->SelectPattern(1, 0, false);
    EXPECT_EQ(rig.player->GetPattern(), 0);
    EXPECT_EQ(rig.player->GetRequestedPattern(), 1);
    // The song's next entry waits for the restart without quantise too.
    rig.Set(ParamId::Quantise, 0.0f);
    rig.player->QueuePattern(3, 0);
    EXPECT_EQ(rig.player->GetPattern(), 0);
    EXPECT_EQ(rig.player->GetRequestedPattern(), 3);
}

// A trig placed before its step plays in the step before; for the first step of the next
// pass that is the last step of this one, and the next pass may be another pattern.
TEST(PlayerSteps, EarlyTrigsOfTheFirstStepComeFromThePatternThatPlaysNext)
{
    PlayerRig rig;
    rig.patterns.SetTrig(0, 0, 5, 0, 100, 28); // 100/255 of a step early
    rig.patterns.SetTrig(0, 1, 3, 0, 90, 28);
    rig.patterns.SetTrig(0, 1, 3, 8, 90);
    rig.Play();
    rig.RunToStep(4);
    rig.player->SelectPattern(1, 0, false);
    rig.RunToStep(15);
    // A hit late in the last step, quantised, goes to this pattern's first step; it holds back
    // nothing of the pattern that plays next.
    rig.Set(ParamId::QuantizeRecord, 1.0f);
    rig.Blocks(static_cast<int>(0.125 * 44100 / 32 * 0.55));
    rig.player->RecordPadHit(0x90, 63, 77);
    ASSERT_EQ(rig.patterns.Step(0, 0, 3, 0)[PatternLayout::kTrigByte], 77);
    rig.RunToStep(0);
    rig.RunToStep(9);
    ASSERT_EQ(rig.player->GetPattern(), 1);

    const double stepBlocks = 0.125 * 44100 / 32;
    std::vector<SentEvent> track3, track5;
    for (const SentEvent& e : rig.host.Notes(91, 0x90))
        (e.Note() == 63 ? track3 : track5).push_back(e);
    ASSERT_EQ(track5.size(), 1u) << "the old pattern's first step is not played again";
    EXPECT_EQ(track5[0].block, 0);
    ASSERT_EQ(track3.size(), 2u);
    EXPECT_NEAR(track3[0].block, (16 - 100 / 255.0) * stepBlocks, 1.0) << "the new pattern's early trig";
    EXPECT_NEAR(track3[1].block, 24 * stepBlocks, 1.0);
}

TEST(PlayerSteps, LengthsAndResolutionsFromThePatternAreBounded)
{
    PlayerRig rig;
    struct Row
    {
        int length, resolution;
        int wantLength;
        double wantStepsPerBeat;
    };
    for (const Row& row : {Row{0, 5, 1, 4.0}, Row{200, 250, 64, 32.0}, Row{64, 0, 64, 0.5}, Row{7, 10, 7, 32.0}})
    {
        rig.patterns.Header(0, 0)[PatternLayout::kLengthByte] = static_cast<std::uint8_t>(row.length);
        rig.patterns.Header(0, 0)[PatternLayout::kResolutionByte] = static_cast<std::uint8_t>(row.resolution);
        rig.player->SelectCurrentPatternFromParameters();
        EXPECT_EQ(rig.player->GetPatternLength(), row.wantLength);
        EXPECT_EQ(rig.player->GetStepsPerBeat(), row.wantStepsPerBeat);
    }
    rig.patterns.ResetPattern(0, 0);
    rig.Set(ParamId::Bank, 9.0f);
    rig.Set(ParamId::Pattern, -4.0f);
    rig.player->SelectCurrentPatternFromParameters();
    EXPECT_EQ(rig.player->GetBank(), 3);
    EXPECT_EQ(rig.player->GetPattern(), 0);
}

TEST(PlayerSteps, PendingResetsKeepAtMost576Ids)
{
    PlayerRig rig;
    for (int i = 0; i < PatternPlayer::kMaxPendingResets; ++i)
        ASSERT_TRUE(rig.player->AddPendingReset(ParamId{100 + i % 600}));
    EXPECT_FALSE(rig.player->AddPendingReset(ParamId{42}));
    EXPECT_FALSE(rig.player->AddPendingReset(ParamId{43}));
    EXPECT_EQ(rig.player->GetDroppedResets(), 2);

    rig.Set(ParamId::Tempo, 1.0f);
    rig.Set(100, 0.75f);
    rig.Play();
    rig.RunToStep(15);
    rig.RunToStep(0);
    EXPECT_EQ(rig.player->GetPendingResetCount(), 0) << "sent at the restart";
    const std::vector<SentEvent> restored = rig.host.ParameterEvents(100);
    ASSERT_FALSE(restored.empty());
    EXPECT_FLOAT_EQ(restored[0].value, 0.75f);
}

TEST(PlayerSteps, ExtremeTemposAndHostPositionsStayBounded)
{
    // A tempo near zero once made the motion sub-step count overflow; a host position near
    // the float limit made the step position not a number.
    for (const float nudge : {1e-30f, 3e38f, -5.0f, NAN})
    {
        SCOPED_TRACE(nudge);
        PlayerRig rig;
        rig.patterns.SetTrig(0, 0, 0, 0, 100);
        rig.Set(ParamId::Tempo, nudge);
        rig.Play();
        rig.player->SetHostPosition(3e38);
        for (int block = 0; block < 50; ++block)
        {
            rig.player->ProcessBlock(true, true);
            ASSERT_GE(rig.player->GetCurrentPosition(), -1);
            ASSERT_LT(rig.player->GetCurrentPosition(), 16);
        }
        EXPECT_GT(rig.player->GetTempoPeriod(), 0.0);
    }
}

// An hour of play: every step's trig comes in the block the sample count puts it in (step k
// at k x 60 / (tempo x 4) seconds), at each rate, with no drift however long it runs.
// The sequencer counts time in samples: step n plays in block floor(n x samples a step / 32)
// however long it runs. At 127 bpm the steps fall at every place inside a block, and a clock
// that runs apart from the sample count by a part in 10^8 (a block's length in single
// precision) shows only after an hour. The other tempos make it show within half a minute:
// found by a search over the sequencer's arithmetic, every few dozen steps one falls a little
// further before (or after) a block's edge than the last, so a clock that slow (or that fast)
// puts a step in the next (or previous) block early on.
TEST(PlayerSteps, StepsStayOnTheSampleCount)
{
    struct Case
    {
        float rate;
        float tempo;
    };
    const Case cases[] = {
        {44100.0f, 127.0f}, {44100.0f, 239.288589f}, {44100.0f, 275.80011f},
        {48000.0f, 127.0f}, {48000.0f, 266.643433f}, {48000.0f, 295.539032f},
        {96000.0f, 127.0f}, {96000.0f, 261.397644f}, {96000.0f, 294.983276f},
    };
    constexpr double kSeconds = 30.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.tempo) + " bpm");
        PlayerRig rig(c.rate);
        rig.globals.tempo[0] = c.tempo;
        for (int step = 0; step < 16; ++step)
            rig.patterns.SetTrig(0, 0, 0, step, 100);
        rig.Play();
        const double stepSamples = 60.0 / static_cast<double>(c.tempo) / 4.0 * c.rate;
        const auto blocks = static_cast<long long>(kSeconds * c.rate / 32.0);
        long long step = 0;
        long long off = 0;
        long long first = -1;
        for (long long block = 0; block < blocks; ++block)
        {
            rig.host.events.clear();
            rig.player->ProcessBlock(false, false);
            for (const SentEvent& e : rig.host.events)
                if (e.Code() == 91 && e.Status() == 0x90)
                {
                    // A step within a millionth of a step of a block's edge may play on either
                    // side of it.
                    const double place = std::fmod(static_cast<double>(step) * stepSamples, 32.0);
                    const auto expected = static_cast<long long>(std::floor(static_cast<double>(step) * stepSamples / 32.0));
                    if (expected != block && std::min(place, 32.0 - place) > 1e-6 * stepSamples && off++ == 0)
                        first = step;
                    ++step;
                }
        }
        EXPECT_EQ(step, static_cast<long long>(std::ceil(blocks * 32.0 / stepSamples)));
        EXPECT_EQ(off, 0) << "steps off their block, the first " << first;
    }
}

// --- motion recording --------------------------------------------------------------------

TEST(PlayerRecording, MotionIdsReachTheirTrackAndLane)
{
    struct Row
    {
        int id;
        float selected; // parameter 3122
        int track, lane;
    };
    const Row rows[] = {
        {191, 0, 0, 0},   {206, 0, 15, 0},  {207, 0, 0, 1},   {39, 0, 0, 2},    {62, 0, 5, 3},
        {73, 0, 0, 4},    {104, 0, 15, 5},  {143, 0, 0, 6},   {159, 0, 0, 7},   {175, 0, 0, 8},
        {287, 0, 0, 9},   {303, 0, 0, 10},  {321, 0, 2, 11},  {335, 0, 0, 12},  {346, 0, 0, 23},
        {347, 0, 1, 12},  {526, 0, 15, 23}, {527, 0, 0, 24},  {718, 0, 15, 35}, {3125, 2.0f / 15, 2, 3},
        {3126, 1.0f, 15, 0}, {3127, 0, 0, 1}, {3124, 0, 0, 2}, {3128, 0, 0, 4}, {3129, 0, 0, 5},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        PlayerRig rig;
        rig.Set(ParamId::Tempo, 1.0f);
        rig.Set(ParamId::SelectedInstrument, row.selected);
        rig.player->RecordMotion(ParamId{row.id}, 0.5f);
        EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, row.track, 0), 0u) << "nothing while stopped";
        rig.Play();
        rig.RunToStep(1);
        rig.player->RecordMotion(ParamId{row.id}, 0.5f);
        EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, row.track, 1), 1ull << row.lane);
        EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, row.track, 1, row.lane, 0), 0.5f);
    }
}

TEST(PlayerRecording, IdsWithoutALaneRecordNothing)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    rig.Play();
    rig.RunToStep(1);
    for (int id : {0, 38, 105, 142, 719, 768, 769, 3122, 3123, 3130, 5000})
        rig.player->RecordMotion(ParamId{id}, 0.5f);
    for (int track = 0; track < 16; ++track)
        EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, track, 1), 0u) << track;
}

TEST(PlayerRecording, ASecondPointClearsTheQuartersBetween)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    const float old[4] = {0.9f, 0.9f, 0.9f, 0.9f};
    rig.patterns.SetLane(0, 0, 0, 4, 2, old);
    rig.Play();
    rig.RunToStep(3);
    rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1, 0.1f); // quarter 0 of step 3
    const int quarter = static_cast<int>(0.125 * 44100 / 4 / 32) + 1;
    rig.Blocks(3 * quarter);             // quarter 3 of step 3
    ASSERT_EQ(rig.player->GetCurrentPosition(), 3);
    rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1, 0.2f);
    EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 3, 2, 0), 0.1f);
    EXPECT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 3, 2, 1), -2.0f);
    EXPECT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 3, 2, 2), -2.0f);
    EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 3, 2, 3), 0.2f);

    // Across a whole step: its four quarters become empty and it loses its bit.
    rig.RunToStep(5);
    rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1, 0.3f);
    EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, 0, 4), 0u);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 4, 2, q), -2.0f);
    EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, 0, 5), 1u << 2);
}

TEST(PlayerRecording, PointsInOneQuarterKeepTheRestOfTheLane)
{
    // A knob turned while recording sends many values within one quarter of a step: each
    // replaces the last and clears nothing else.
    PlayerRig rig;
    const float old[4] = {0.9f, 0.9f, 0.9f, 0.9f};
    for (const int step : {1, 8, 15})
        rig.patterns.SetLane(0, 0, 0, step, 2, old);
    rig.Play();
    rig.RunToStep(3);
    for (const float value : {0.1f, 0.2f, 0.3f})
        rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1, value);
    EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 3, 2, 0), 0.3f);
    for (const int step : {1, 8, 15})
    {
        EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, 0, step), 1u << 2) << step;
        for (int q = 0; q < 4; ++q)
            EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, 0, step, 2, q), 0.9f) << step << " " << q;
    }
    // The next quarter: still nothing between.
    rig.Blocks(static_cast<int>(0.125 * 44100 / 4 / 32) + 1);
    rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1, 0.4f);
    EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 3, 2, 1), 0.4f);
    EXPECT_FLOAT_EQ(rig.patterns.GetLaneValue(0, 0, 0, 8, 2, 0), 0.9f);
}

// A restart clears only the lanes motion recording marked (StageSkip::kMotionMarks): the
// player sends what it sends with every mark cleared at each restart. Three tracks' lanes
// play on every step; a point recorded into each at the start of a random host block keeps
// the lane quiet for the rest of that pass, the next pass plays it again. The transport stops
// (a restart every block) and starts again, and more points go in.
TEST(PlayerRecording, RestartsClearingOnlyTheMarkedLanesSendWhatClearingAllSends)
{
    struct Take
    {
        std::vector<SentEvent> events;
        std::vector<std::pair<int, float>> sets;
        std::vector<float> lanes;
    };
    struct Lane
    {
        int id, track, lane;
    };
    const Lane lanes[] = {{39, 0, 2}, {62, 5, 3}, {206, 15, 0}};
    // When each point goes in (seconds; the pass is 2 s long), and into which lane.
    const std::pair<double, int> points[] = {{0.3, 0}, {0.7, 1}, {1.1, 2}, {3.2, 0}, {3.3, 1}, {3.4, 2}};
    for (const float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        const auto frame = [rate](double s) { return static_cast<int>(s * rate); };
        const std::vector<int> hostBlocks =
            Morvane::Testing::RandomHostBlockSizes(frame(5.5), static_cast<std::uint32_t>(rate) + 7);
        const auto take = [&](std::uint32_t skips) {
            PlayerRig rig(rate);
            rig.globals.stageSkips = skips;
            const float full[4] = {0.9f, 0.9f, 0.9f, 0.9f};
            for (const Lane& l : lanes)
                for (int step = 0; step < 16; ++step)
                    rig.patterns.SetLane(0, 0, l.track, step, l.lane, full);
            std::size_t next = 0;
            int delivered = 0;
            int rendered = 0;
            for (const int size : hostBlocks)
            {
                rig.Set(ParamId::PlayState, delivered >= frame(2.6) && delivered < frame(3.0) ? 0.0f : 1.0f);
                if (next < std::size(points) && delivered >= frame(points[next].first))
                {
                    rig.player->RecordMotion(ParamId{lanes[points[next].second].id}, static_cast<float>(next + 1) / 8.0f);
                    ++next;
                }
                delivered += size;
                const int kernelBlocks = delivered / 32 - rendered;
                rig.Blocks(kernelBlocks);
                rendered += kernelBlocks;
            }
            Take t{rig.host.events, rig.host.sets, {}};
            for (const Lane& l : lanes)
                for (int step = 0; step < 16; ++step)
                    for (int q = 0; q < 4; ++q)
                        t.lanes.push_back(rig.patterns.GetLaneValue(0, 0, l.track, step, l.lane, q));
            return t;
        };
        const Take full = take(StageSkip::kAll & ~StageSkip::kMotionMarks);
        const Take marked = take(StageSkip::kAll);
        // Each lane plays again in the pass after the one its point went into.
        for (const Lane& l : lanes)
            EXPECT_TRUE(std::any_of(full.events.begin(), full.events.end(), [&](const SentEvent& e) {
                return e.Code() == 12 && e.ParameterId() == l.id && e.block > frame(2.0) / 32 && e.block < frame(2.6) / 32;
            })) << l.id;
        ASSERT_EQ(marked.events.size(), full.events.size());
        for (std::size_t i = 0; i < full.events.size(); ++i)
        {
            const SentEvent& a = full.events[i];
            const SentEvent& b = marked.events[i];
            ASSERT_TRUE(a.word == b.word && a.block == b.block && std::memcmp(&a.value, &b.value, sizeof(float)) == 0)
                << "event " << i << " at block " << a.block;
        }
        EXPECT_EQ(marked.sets, full.sets);
        EXPECT_EQ(std::memcmp(marked.lanes.data(), full.lanes.data(), full.lanes.size() * sizeof(float)), 0);
    }
}

// --- pads --------------------------------------------------------------------------------

TEST(PlayerPads, NotesOutsideThePadsNeverTouchThem)
{
    PlayerRig rig;
    rig.player->SetNoteRepeat(true, 1.0f);
    rig.Play();
    rig.Blocks(2);
    for (int note : {0, 59, 76, 127})
    {
        EXPECT_FALSE(rig.player->HandlePadRepeat(0x90, static_cast<std::uint8_t>(note), 100));
        rig.player->RecordPadHit(0x90, static_cast<std::uint8_t>(note), 100);
    }
    rig.Blocks(400);
    EXPECT_TRUE(rig.host.Notes(92, 0x90).empty());
    for (int track = 0; track < 16; ++track)
        EXPECT_EQ(rig.patterns.Step(0, 0, track, 0)[PatternLayout::kTrigByte], 0) << track;
}

TEST(PlayerPads, RepeatTakesTheNoteAndRepeatsItAtTheRate)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    rig.player->SetNoteRepeat(true, 4.0f); // halved to one step
    rig.Play();
    rig.Blocks(2);
    EXPECT_EQ(rig.player->LiveNote(0x90, 63, 90), 1) << "the note is taken";
    rig.Blocks(1);
    rig.player->HandlePadRepeat(0xA0, 63, 40); // aftertouch: the repeats' velocity
    const int stepBlocks = static_cast<int>(0.125 * 44100 / 32);
    rig.Blocks(3 * stepBlocks + 10);
    const std::vector<SentEvent> ons = rig.host.Notes(92, 0x90);
    ASSERT_EQ(ons.size(), 4u);
    EXPECT_EQ(ons[0].Note(), 63);
    EXPECT_EQ(ons[0].Velocity(), 90);
    EXPECT_EQ(ons[1].Velocity(), 40);
    EXPECT_NEAR((ons[2].block - ons[1].block) * 32.0, 0.125 * 44100, 32.0);
    EXPECT_EQ(rig.player->LiveNote(0x80, 63, 0), 0);
    rig.Blocks(2 * stepBlocks);
    EXPECT_EQ(rig.host.Notes(92, 0x90).size(), 4u) << "released: no more repeats";
    EXPECT_EQ(rig.host.Notes(92, 0x80).back().Note(), 63);

    rig.player->SetNoteRepeat(false, 1.0f);
    EXPECT_EQ(rig.player->LiveNote(0x90, 63, 90), 0) << "without repeat the note plays";
}

// A hit goes to the step it is nearest to: late in a step it is the next step's, early; after
// the last step it is the first step's. It sounded when it was played, so the pass does not
// play it again; the next pass does, once, where it was placed.
TEST(PlayerPads, HitsGoToTheNearestStepAndPlayOnceFromTheNextPass)
{
    struct Case
    {
        int step;
        double fraction;
        bool quantise;
        int wantStep;
        double wantOffset; // in steps, from the step's start
    };
    const Case cases[] = {
        {5, 0.2, false, 5, 0.2},  {5, 0.2, true, 5, 0.0},   {5, 0.45, false, 5, 0.45}, {5, 0.8, false, 6, -0.2},
        {5, 0.8, true, 6, 0.0},   {15, 0.9, false, 0, -0.1}, {15, 0.9, true, 0, 0.0},   {0, 0.7, true, 1, 0.0},
    };
    const double stepBlocks = 0.125 * 44100 / 32;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " at " << c.fraction << (c.quantise ? " quantised" : ""));
        PlayerRig rig;
        rig.Set(ParamId::QuantizeRecord, c.quantise ? 1.0f : 0.0f);
        rig.Play();
        rig.RunToStep(c.step);
        rig.Blocks(static_cast<int>(std::lround(c.fraction * stepBlocks)));
        const double hitBlock = rig.host.block;
        rig.player->RecordPadHit(0x90, 69, 90);

        const std::uint8_t* written = rig.patterns.Step(0, 0, 9, c.wantStep);
        ASSERT_EQ(written[PatternLayout::kTrigByte], 90);
        EXPECT_NEAR((written[PatternLayout::kPositionByte] - 128) / 255.0, c.wantOffset, 0.02);
        for (int other = 0; other < 16; ++other)
            EXPECT_TRUE(other == c.wantStep || rig.patterns.Step(0, 0, 9, other)[PatternLayout::kTrigByte] == 0) << other;

        rig.Blocks(static_cast<int>(2.2 * 16 * stepBlocks));
        std::vector<SentEvent> played;
        for (const SentEvent& e : rig.host.Notes(91, 0x90))
            if (e.Note() == 69)
                played.push_back(e);
        // The place comes round once a pass; the first time after the hit's own moment
        // (within half a step of it) is in the next pass.
        const double pass = 16 * stepBlocks;
        double first = (c.wantStep + c.wantOffset) * stepBlocks;
        while (first <= hitBlock + 0.5 * stepBlocks)
            first += pass;
        ASSERT_EQ(played.size(), 2u) << "once in each of the next two passes";
        EXPECT_NEAR(played[0].block, first, 2.0);
        EXPECT_NEAR(played[1].block - played[0].block, pass, 2.0);
    }
}

// At 96 kHz and 120 bpm a step is 375 blocks: blocks end on step starts, before the next
// block enters the step. A hit or a knob move then belongs to the step starting there.
TEST(PlayerPads, RecordingOnABlockEdgeAtAStepStartGoesToThatStep)
{
    for (const bool quantise : {false, true})
    {
        SCOPED_TRACE(quantise);
        PlayerRig rig(96000.0f);
        rig.Set(ParamId::QuantizeRecord, quantise ? 1.0f : 0.0f);
        rig.Play();
        rig.Blocks(3 * 375); // up to the start of step 3
        rig.player->RecordPadHit(0x90, 69, 90);
        rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1, 0.5f);
        EXPECT_EQ(rig.patterns.Step(0, 0, 9, 3)[PatternLayout::kTrigByte], 90);
        EXPECT_EQ(rig.patterns.Step(0, 0, 9, 3)[PatternLayout::kPositionByte], 128);
        EXPECT_EQ(rig.patterns.Step(0, 0, 9, 2)[PatternLayout::kTrigByte], 0);
        EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, 0, 3), 1u << 2);
        EXPECT_EQ(rig.patterns.GetLaneMask(0, 0, 0, 2), 0u);
        // The pattern's end: the first step of the next pass.
        rig.Blocks(13 * 375);
        rig.player->RecordPadHit(0x90, 70, 80);
        EXPECT_EQ(rig.patterns.Step(0, 0, 10, 0)[PatternLayout::kTrigByte], 80);
        EXPECT_EQ(rig.patterns.Step(0, 0, 10, 15)[PatternLayout::kTrigByte], 0);
    }
}

TEST(PlayerPads, RecordingWritesHitsOrPlaysTracksLive)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    rig.patterns.SetTrig(0, 0, 7, 6, 99);
    rig.Play();
    rig.RunToStep(2);
    rig.Blocks(static_cast<int>(0.125 * 44100 / 32 * 0.9)); // 90 % through step 2
    EXPECT_EQ(rig.player->RecordNote(0x90, 64, 77), 1);
    EXPECT_EQ(rig.patterns.Step(0, 0, 4, 2)[PatternLayout::kTrigByte], 0);
    const std::uint8_t* hit = rig.patterns.Step(0, 0, 4, 3);
    EXPECT_EQ(hit[PatternLayout::kTrigByte], 77);
    EXPECT_NEAR(hit[PatternLayout::kPositionByte], 128 - 0.1 * 255, 2.0) << "a tenth of a step before step 3";

    rig.RunToStep(3);
    rig.Set(ParamId::QuantizeRecord, 1.0f);
    rig.player->RecordPadHit(0x90, 64, 50);
    EXPECT_EQ(rig.patterns.Step(0, 0, 4, 3)[PatternLayout::kPositionByte], 128);
    EXPECT_EQ(rig.patterns.Step(0, 0, 4, 3)[PatternLayout::kTrigByte], 50);

    // Live: track 7 is played by hand, its own steps are skipped.
    rig.Set(ParamId::CopyMode, 1.0f);
    rig.player->RecordPadHit(0x90, 67, 100);
    EXPECT_TRUE(rig.player->IsTrackLive(7));
    EXPECT_EQ(rig.patterns.Step(0, 0, 7, 3)[PatternLayout::kTrigByte], 0);
    rig.RunToStep(8);
    for (const SentEvent& e : rig.host.Notes(91, 0x90))
        EXPECT_NE(e.Note(), 67);
    rig.player->RecordPadHit(0x80, 67, 0);
    EXPECT_FALSE(rig.player->IsTrackLive(7));
}

TEST(PlayerAllocation, PlayingAndRecordingAllocateNothing)
{
    PlayerRig rig;
    rig.Set(ParamId::Tempo, 1.0f);
    const float values[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 16; ++step)
        {
            rig.patterns.SetTrig(0, 0, track, step, 100);
            for (int lane = 0; lane < 36; ++lane)
                rig.patterns.SetLane(0, 0, track, step, lane, values);
        }
    rig.Set(ParamId::ClockSync, 2.0f);
    rig.Play();
    rig.player->SetNoteRepeat(true, 0.5f);
    rig.Blocks(2);
    Morvane::Testing::AllocationWatch watch;
    rig.player->LiveNote(0x90, 61, 90);
    for (int block = 0; block < 600; ++block)
    {
        rig.player->RecordMotion(ParamId::MixerInstTrack1Volume1 + 1, 0.5f);
        rig.Blocks(1);
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    rig.patterns.ResetPattern(0, 0);
}

} // namespace
} // namespace Morvane::Kelto
