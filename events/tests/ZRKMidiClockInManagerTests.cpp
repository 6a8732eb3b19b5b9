/*
 * Feeds a clock-in manager MIDI real-time messages and reads back the events it queues, checking
 * their kind, beat position, tempo and flags. The timing tests call HandleClockMessage directly
 * with chosen time stamps in seconds, so no port delivery affects the result. The follow switch
 * reaches the manager through its parameter reader, and events wait in a small ring until they are
 * popped. The later tests go through virtual ports and a shared ZRKMidiInputs to check
 * subscription, routing by key and release on destruction.
 */
#include "events/ZRKMidiClockInManager.h"

#include "MidiTestSupport.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/AllocationWatch.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <vector>

namespace Morvane::Kelto {
namespace ZRKMidiClockInManagerTests {

using Testing::MidiMessageOf;
using Testing::ParameterProcessor;

struct Popped
{
    std::int32_t kind;
    double position;
    double tempo;
    bool beatStart;
    bool restart;
};

// One struct is enough because a successful pop fills all five fields before the copy is stored.
// The queue is empty afterwards, so a second call returns only events queued since.
std::vector<Popped> PopAll(ZRKMidiClockInManager& manager)
{
    std::vector<Popped> events;
    Popped e {};
    while (manager.PopClockEvent(e.kind, e.position, e.tempo, e.beatStart, e.restart))
        events.push_back(e);
    return events;
}

class ClockInTest : public ::testing::Test
{
protected:
    ClockInTest() { manager.SetParameterReader(&processor); }

    void Follow(bool on) { processor.Set(ParamId::FollowClock, on ? 1.0f : 0.0f); }
    // The default time serves Start, Stop and Continue, whose stamps no test relies on. Ticks are
    // sent with an explicit time because tempo comes from the distance between them.
    void Send(int byte, double time = 0.0) { manager.HandleClockMessage(MidiMessageOf({ byte }, time)); }
    // Ticks at start, start + interval, ...
    void Ticks(int count, double start, double interval)
    {
        for (int i = 0; i < count; ++i)
            Send(0xF8, start + i * interval);
    }

    // Order matters: inputs refers to ports and manager to inputs. Members are destroyed in
    // reverse, so the manager can still unsubscribe from live inputs and ports.
    Platform::VirtualMidiPorts ports;
    ZRKMidiInputs inputs { ports };
    ParameterProcessor processor;
    ZRKMidiClockInManager manager { inputs };
};

TEST_F(ClockInTest, AStartThenTicksGiveBeatPositionsAndTheMeasuredTempo)
{
    Follow(true);
    // Popped as they come: the ring holds only 16.
    Send(0xFA);
    std::vector<Popped> events = PopAll(manager);
    // MIDI clock has 24 ticks to a beat, so 0.025 s per tick is 0.6 s per beat, or 100 bpm. The
    // 25th tick opens the second beat, which makes 26 events with the Start.
    for (int i = 0; i < 25; ++i)
    {
        Send(0xF8, 10.0 + 0.025 * i);
        for (const Popped& e : PopAll(manager))
            events.push_back(e);
    }
    ASSERT_EQ(events.size(), 26u);

    EXPECT_EQ(events[0].kind, kClockInStart);
    // The first tick measures nothing yet: it reports the tempo before the Start.
    EXPECT_EQ(events[1].kind, kClockInTick);
    EXPECT_DOUBLE_EQ(events[1].position, 0.0);
    EXPECT_TRUE(events[1].beatStart);
    EXPECT_TRUE(events[1].restart);
    EXPECT_DOUBLE_EQ(events[1].tempo, 120.0);
    for (int tick = 2; tick <= 24; ++tick)
    {
        // The Start holds index 0, so events[tick] is the tick numbered from 1: events[2] is the
        // second tick, at 1/24 of a beat.
        const Popped& e = events[static_cast<std::size_t>(tick)];
        EXPECT_EQ(e.kind, kClockInTick);
        EXPECT_DOUBLE_EQ(e.position, (tick - 1) / 24.0) << tick;
        EXPECT_FALSE(e.beatStart) << tick;
        EXPECT_FALSE(e.restart) << tick;
        EXPECT_NEAR(e.tempo, 100.0, 0.01) << tick;
    }
    // The 25th tick lies at 24/24 = 1.0. It begins a beat but not a run, so restart stays false.
    EXPECT_TRUE(events[25].beatStart);
    EXPECT_FALSE(events[25].restart);
    EXPECT_DOUBLE_EQ(events[25].position, 1.0);
}

TEST_F(ClockInTest, TheTempoIsTheMeanOfTheLastTwoIntervalsHeldInsideTheParameterRange)
{
    struct Case
    {
        const char* name;
        std::vector<double> intervals; // after the first tick
        double tempo;                  // of the last tick
    };
    // Tempo is 60 / (24 * interval) = 2.5 / interval. Intervals of 0.020 and 0.030 average 0.025,
    // giving 100 bpm. If the leading 0.5 counted too, the mean would be about 0.183 and the tempo
    // near 13.6. The last two cases would give 2.5 and 2500 bpm and are held at 10 and 300.
    const Case cases[] = {
        { "steady 120", { 2.5 / 120, 2.5 / 120 }, 120.0 },
        { "mean of two", { 0.020, 0.030 }, 100.0 },
        { "only the last two count", { 0.5, 0.020, 0.030 }, 100.0 },
        { "one second apart is below 10 bpm", { 1.0, 1.0 }, 10.0 },
        { "a millisecond apart is above 300 bpm", { 0.001, 0.001 }, 300.0 },
    };
    for (const Case& c : cases)
    {
        // A new manager for each case keeps earlier intervals and tempo out of the measurement.
        ZRKMidiClockInManager fresh(inputs);
        fresh.SetParameterReader(&processor);
        Follow(true);
        fresh.HandleClockMessage(MidiMessageOf({ 0xFA }));
        double time = 5.0;
        fresh.HandleClockMessage(MidiMessageOf({ 0xF8 }, time));
        for (double interval : c.intervals)
        {
            time += interval;
            fresh.HandleClockMessage(MidiMessageOf({ 0xF8 }, time));
        }
        // The longest case queues one Start and four ticks, well under the ring's 16, so the last
        // event is the last tick.
        const auto events = PopAll(fresh);
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_NEAR(events.back().tempo, c.tempo, 1e-9) << c.name;
    }
}

TEST_F(ClockInTest, TwoTicksWithOneTimeStampRightAfterAStartKeepTheTempo)
{
    Follow(true);
    Send(0xFA);
    Ticks(3, 1.0, 0.025); // tempo 100
    Send(0xFA);
    Send(0xF8, 2.0);
    Send(0xF8, 2.0);
    const auto events = PopAll(manager);
    // The events are Start, three ticks, Start, two ticks. Index 5 shows that the 0.95 s gap
    // across the second Start is not measured, and index 6 has a zero interval, for which 2.5 /
    // interval has no value.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_NEAR(events[3].tempo, 100.0, 1e-9);
    EXPECT_NEAR(events[5].tempo, 100.0, 1e-9);
    EXPECT_NEAR(events[6].tempo, 100.0, 1e-9) << "no interval measured: the tempo stays";
}

TEST_F(ClockInTest, WhileFollowingTicksBetweenStopAndContinueGiveNothingAndDoNotCount)
{
    Follow(true);
    Send(0xF8, 0.5); // stopped from construction: ignored
    EXPECT_EQ(manager.GetTickCount(), 0);
    Send(0xFA);
    Ticks(5, 1.0, 0.025);
    Send(0xFC);
    Ticks(7, 2.0, 0.025);
    // The seven ticks sent after the Stop leave the count at the five that came before it.
    EXPECT_EQ(manager.GetTickCount(), 5);
    Send(0xFB);
    Ticks(1, 3.0, 0.025);

    const auto events = PopAll(manager);
    std::vector<std::int32_t> kinds;
    for (const auto& e : events)
        kinds.push_back(e.kind);
    // The numbers are the event kinds: 2 Start, 1 tick, 3 Stop, 4 Continue.
    EXPECT_EQ(kinds, (std::vector<std::int32_t> { 2, 1, 1, 1, 1, 1, 3, 4, 1 }));
    // The tick after Continue goes on counting where the clock stopped.
    EXPECT_DOUBLE_EQ(events.back().position, 5 / 24.0);
}

TEST_F(ClockInTest, WithoutFollowingTheFirstTickStartsTheClockAndStopDoesNotHoldTicks)
{
    Follow(false);
    Ticks(2, 1.0, 0.025);
    Send(0xFC);
    Ticks(1, 2.0, 0.025);
    const auto events = PopAll(manager);
    std::vector<std::int32_t> kinds;
    for (const auto& e : events)
        kinds.push_back(e.kind);
    // No 0xFA was sent, so the leading 2 is a Start the manager queued itself ahead of the first
    // tick. The tick after the Stop is still queued, without another Start before it.
    EXPECT_EQ(kinds, (std::vector<std::int32_t> { 2, 1, 1, 3, 1 }));
    EXPECT_TRUE(events[1].restart);
}

TEST_F(ClockInTest, OnlyOneByteRealTimeMessagesCount)
{
    Follow(true);
    // The messages beginning with 0xFA and 0xF8 are one byte too long. The others carry none of
    // the clock bytes, even 0xFE, which is a single real-time byte.
    for (const auto& message : { MidiMessageOf({ 0xFA, 0x00 }), MidiMessageOf({ 0x90, 60, 100 }), MidiMessageOf({ 0xF8, 0xF8 }),
                                 MidiMessageOf({ 0xFE }), MidiMessageOf({ 0xF2, 0, 0 }), MidiMessageOf({ 0x40 }) })
        manager.HandleClockMessage(message);
    EXPECT_TRUE(PopAll(manager).empty());
    Send(0xFA);
    EXPECT_EQ(PopAll(manager).size(), 1u);
}

TEST_F(ClockInTest, ASeventeenthEventBeforeAnyPopIsDroppedWhileTheCountAdvances)
{
    Follow(true);
    Send(0xFA);
    // The Start takes one of the 16 places, so 15 ticks fit and the sixteenth is lost.
    Ticks(16, 1.0, 0.025);
    EXPECT_EQ(manager.GetTickCount(), 16);
    auto events = PopAll(manager);
    ASSERT_EQ(events.size(), 16u);
    EXPECT_DOUBLE_EQ(events.back().position, 14 / 24.0) << "the sixteenth tick was dropped";
    Ticks(1, 2.0, 0.025);
    events = PopAll(manager);
    ASSERT_EQ(events.size(), 1u);
    // The lost tick still counted, so the next position is 16/24 and not 15/24: a full ring leaves
    // a gap but does not shift later beats.
    EXPECT_DOUBLE_EQ(events[0].position, 16 / 24.0);
}

TEST_F(ClockInTest, NothingWaitingPopsAsNone)
{
    std::int32_t kind = 0;
    double position = -7.0;
    double tempo = -7.0;
    // Both flags begin as true so that their clearing shows. Position and tempo are not checked
    // after a failed pop.
    bool beatStart = true;
    bool restart = true;
    EXPECT_FALSE(manager.PopClockEvent(kind, position, tempo, beatStart, restart));
    EXPECT_EQ(kind, kClockInNone);
    EXPECT_FALSE(beatStart);
    EXPECT_FALSE(restart);
}

TEST_F(ClockInTest, PopAndFlushAllocateNothing)
{
    Follow(true);
    Send(0xFA);
    Ticks(8, 1.0, 0.025);
    Send(0xFC);
    std::int32_t kind = 0;
    double position = 0.0;
    double tempo = 0.0;
    bool beatStart = false;
    bool restart = false;

    // Ten events are waiting: four are popped and six are left for the flush. The watch stops
    // before the next check so that the test's own work is not counted.
    Morvane::Testing::AllocationWatch watch;
    for (int i = 0; i < 4; ++i)
        manager.PopClockEvent(kind, position, tempo, beatStart, restart);
    manager.FlushClockEvents();
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_FALSE(manager.PopClockEvent(kind, position, tempo, beatStart, restart)) << "the flush left nothing";
}

TEST_F(ClockInTest, SelectingASourceSubscribesAndNoClockLeavesItUnsubscribed)
{
    ports.AddInput("Clock");
    manager.SelectClockSource("Clock");
    EXPECT_EQ(manager.GetClockSourceName(), "Clock");
    // A key above 0 means a live subscription, and 0 means none.
    const std::int32_t key = manager.GetSubscriptionKey();
    EXPECT_GT(key, 0);
    EXPECT_TRUE(manager.IsClockSourceActive("Clock"));
    EXPECT_FALSE(manager.IsClockSourceActive("Other"));

    manager.SelectClockSource("Clock");
    EXPECT_EQ(manager.GetSubscriptionKey(), key) << "the same name again changes nothing";
    EXPECT_EQ(inputs.GetUseCount("Clock"), 1);

    // This name stands for having no source. The manager was the port's only user, so ending its
    // subscription also closes the port.
    manager.SelectClockSource("NO MIDI CLOCK");
    EXPECT_EQ(manager.GetClockSourceName(), "");
    EXPECT_EQ(manager.GetSubscriptionKey(), 0);
    EXPECT_FALSE(inputs.IsInputOpen("Clock"));

    manager.SelectClockSource("Missing");
    EXPECT_EQ(manager.GetClockSourceName(), "");
    EXPECT_EQ(manager.GetSubscriptionKey(), 0);
}

TEST_F(ClockInTest, MessagesUnderAnotherKeyAreIgnored)
{
    ports.AddInput("Clock");
    ports.AddInput("Keys");
    manager.SelectClockSource("Clock");
    // Another listener's subscription on another port has another key.
    ZRKMidiClockInManager other(inputs);
    // Both managers share one ZRKMidiInputs, so only the subscription separates their messages.
    // This one has no parameter reader, and its Start is queued all the same.
    other.SelectClockSource("Keys");
    ports.Inject("Keys", MidiMessageOf({ 0xFA }));
    ports.Inject("Clock", MidiMessageOf({ 0xFC }));
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    const auto events = PopAll(manager);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kClockInStop);
    EXPECT_EQ(PopAll(other).size(), 1u);
}

TEST_F(ClockInTest, DestructionUnsubscribes)
{
    ports.AddInput("Clock");
    {
        // The inner scope ends the manager while inputs is still there to be asked about the port.
        ZRKMidiClockInManager scoped(inputs);
        scoped.SelectClockSource("Clock");
        EXPECT_TRUE(inputs.IsInputOpen("Clock"));
    }
    EXPECT_FALSE(inputs.IsInputOpen("Clock"));
}

} // namespace ZRKMidiClockInManagerTests
} // namespace Morvane::Kelto
