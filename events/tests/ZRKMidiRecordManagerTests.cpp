/*
 * Records MIDI events into a ring with their kernel time, drains them into a host buffer and
 * checks which arrive and at which sample. A manager is bound to a processor, whose parameters
 * switch recording, and to a kernel, whose block count is the current time. Sequencer events also
 * need a running transport, so most tests report a start before recording them. A drain turns a
 * time into samples as offset + (time - block start) * 32, held inside the host block, and empties
 * the ring.
 */
#include "events/ZRKMidiRecordManager.h"

#include "MidiTestSupport.h"
#include "testing/AllocationWatch.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ZRKMidiRecordManagerTests {

using Testing::ParameterProcessor;
using Testing::TestKernel;

struct Event
{
    int sample;
    std::vector<std::uint8_t> bytes;
    // Lets EXPECT_EQ compare whole lists, position and bytes together.
    bool operator==(const Event&) const = default;
};

std::vector<Event> Events(const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;
    // The metadata points into the buffer, so the bytes are copied; the list stays valid when the
    // buffer is cleared for the next drain.
    for (const auto metadata : buffer)
        events.push_back({ metadata.samplePosition,
                           { metadata.data, metadata.data + metadata.numBytes } });
    return events;
}

class RecordManagerTest : public ::testing::Test
{
protected:
    RecordManagerTest()
    {
        // With kind 3 events are recorded and drained. The tests switch to kind 1, where neither
        // happens.
        processor.Set(ParamId::HostKind, 3.0f);
        processor.Set(ParamId::RecordInput, 1.0f);
        processor.Set(ParamId::RecordSequencer, 1.0f);
        manager.Bind(&processor, &kernel);
        // Room set aside up front, so that adding events during a drain needs no allocation.
        buffer.ensureSize(4096);
    }

    std::vector<Event> Drain(std::int32_t blockStart, int offset = 0, int length = 512)
    {
        // Leaves just the drained events in the result. A test that wants the host's events kept
        // calls DrainToMidiBuffer itself.
        buffer.clear();
        manager.DrainToMidiBuffer(blockStart, offset, length, buffer);
        return Events(buffer);
    }

    ParameterProcessor processor;
    TestKernel kernel;
    ZRKMidiRecordManager manager;
    juce::MidiBuffer buffer;
};

TEST_F(RecordManagerTest, EventsLandAtTheirKernelTimeInsideTheBlock)
{
    // RecordMidiEvent stamps events with this count; RecordSequencerEvent is given its time by the
    // caller.
    kernel.SetBlockCount(1000);
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    manager.RecordMidiEvent(0x90, 36, 100);                  // at the current time, 1000
    manager.RecordSequencerEvent(0x91, 38, 90, 1002);        // two kernel blocks later
    manager.RecordSequencerEvent(0x81, 38, 0, 1003);
    // Time 1002 is two blocks after 1000, so sample 2 * 32 = 64; 1003 gives 96.
    EXPECT_EQ(Drain(1000), (std::vector<Event> { { 0, { 0x90, 36, 100 } },
                                                 { 64, { 0x91, 38, 90 } },
                                                 { 96, { 0x81, 38, 0 } } }));
    // With a sample offset, and nothing left afterwards.
    manager.RecordSequencerEvent(0x92, 40, 1, 1002);
    // The offset is added to the position: 7 + 2 * 32 = 71.
    EXPECT_EQ(Drain(1000, 7), (std::vector<Event> { { 71, { 0x92, 40, 1 } } }));
    EXPECT_TRUE(Drain(1000).empty());
}

TEST_F(RecordManagerTest, PositionsAreHeldInsideTheHostBlock)
{
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    manager.RecordSequencerEvent(0x90, 1, 1, 95);   // before the block
    manager.RecordSequencerEvent(0x90, 2, 1, 140);  // after its end
    manager.RecordSequencerEvent(0x90, 3, 1, 103);  // 96 samples in, beyond a 64-sample block
    // Unclamped the positions would be -160, 1280 and 96. They become 0 and the last sample, 63,
    // and the two events that share 63 keep the order in which they were recorded.
    EXPECT_EQ(Drain(100, 0, 64), (std::vector<Event> { { 0, { 0x90, 1, 1 } },
                                                       { 63, { 0x90, 2, 1 } },
                                                       { 63, { 0x90, 3, 1 } } }));
}

TEST_F(RecordManagerTest, DrainedEventsJoinTheHostsEventsInTimeOrder)
{
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    // Recorded out of time order, into a buffer that already holds the host's own events.
    manager.RecordSequencerEvent(0x90, 1, 1, 102);
    manager.RecordSequencerEvent(0x90, 2, 1, 100);
    manager.RecordSequencerEvent(0x90, 3, 1, 103);
    buffer.clear();
    const std::uint8_t host[3] = { 0xB0, 7, 64 };
    buffer.addEvent(host, 3, 10);
    buffer.addEvent(host, 3, 90);
    manager.DrainToMidiBuffer(100, 0, 512, buffer);
    // The recorded events come at 64, 0 and 96 and are sorted in between the host's at 10 and 90.
    EXPECT_EQ(Events(buffer), (std::vector<Event> { { 0, { 0x90, 2, 1 } },
                                                    { 10, { 0xB0, 7, 64 } },
                                                    { 64, { 0x90, 1, 1 } },
                                                    { 90, { 0xB0, 7, 64 } },
                                                    { 96, { 0x90, 3, 1 } } }));
    EXPECT_EQ(buffer.getNumEvents(), 5);
    // The last stored event is also the latest one, so the buffer itself is in time order and not
    // just the list read from it.
    EXPECT_EQ(buffer.getLastEventTime(), 96);
}

TEST_F(RecordManagerTest, TheKernelTimeWrapsWithTheBlockCounter)
{
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    const std::int32_t blockStart = 0x7FFFFFFF;
    // As a signed number this time is far below blockStart, but the 32-bit difference wraps to 2
    // and gives sample 64. Comparing the two directly would put the event before the block, at 0.
    manager.RecordSequencerEvent(0x90, 1, 1, static_cast<std::int32_t>(0x80000001u)); // two blocks on
    EXPECT_EQ(Drain(blockStart), (std::vector<Event> { { 64, { 0x90, 1, 1 } } }));
}

TEST_F(RecordManagerTest, OnlyNotesAndPressureAreRecordedAndOnlyNotesReachTheBuffer)
{
    struct Case
    {
        std::uint8_t status;
        bool recorded;
        bool output;
    };
    // The high four bits pick the kind of message and the low four the channel, so 0x9F is a note
    // on and 0xD3 channel pressure.
    const Case cases[] = {
        { 0x80, true, true },   { 0x9F, true, true },  { 0xA0, true, false }, { 0xD3, true, false },
        { 0xB0, false, false }, { 0xC0, false, false }, { 0xE0, false, false }, { 0xF8, false, false },
    };
    for (const Case& c : cases)
    {
        const int before = manager.GetFreeItems();
        manager.RecordMidiEvent(c.status, 60, 64);
        // A recorded event takes two items of the ring, one for its time and one for its bytes. No
        // transport start is needed here, as RecordMidiEvent does not depend on it.
        EXPECT_EQ(manager.GetFreeItems(), before - (c.recorded ? 2 : 0)) << int(c.status);
        const auto drained = Drain(0);
        EXPECT_EQ(drained.size(), c.output ? 1u : 0u) << int(c.status);
        // Pressure is taken out of the ring as well although it is not written to the buffer;
        // otherwise it would fill up.
        EXPECT_EQ(manager.GetFreeItems(), 255) << "the drain consumes everything " << int(c.status);
    }
}

TEST_F(RecordManagerTest, NothingIsRecordedOrDrainedOutsideRecordingWrapperKinds)
{
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    manager.RecordMidiEvent(0x90, 60, 100);
    processor.Set(ParamId::HostKind, 1.0f);
    manager.RecordMidiEvent(0x90, 61, 100);
    manager.RecordSequencerEvent(0x90, 62, 100, 0);
    EXPECT_TRUE(Drain(0).empty());
    // 255 - 2 = 253: the two events sent under kind 1 were dropped, while the first one was
    // neither drained nor lost.
    EXPECT_EQ(manager.GetFreeItems(), 253) << "the earlier event waits for the condition";
    processor.Set(ParamId::HostKind, 4.0f);
    EXPECT_EQ(Drain(0), (std::vector<Event> { { 0, { 0x90, 60, 100 } } }));
}

TEST_F(RecordManagerTest, RecordingSwitchesAndTheTransportGateTheTwoSources)
{
    struct Case
    {
        const char* name;
        float recordInput;
        float recordSequencer;
        int transportSync; // 0: none since construction
        float transport;
        bool inputKept;
        bool sequencerKept;
    };
    // Input events depend on their switch alone. Sequencer events need their switch and a running
    // transport: the last host report decides, as in the first case where PlayState is 0, and
    // PlayState counts when no report has come.
    const Case cases[] = {
        { "both on, host transport running", 1, 1, 2, 0, true, true },
        { "host transport stopped", 1, 1, 4, 0, true, false },
        { "never started, own transport playing", 1, 1, 0, 1, true, true },
        { "never started, own transport idle", 1, 1, 0, 0, true, false },
        { "sequencer recording off", 1, 0, 2, 1, true, false },
        { "input recording off", 0, 1, 2, 0, false, true },
    };
    for (const Case& c : cases)
    {
        // A new manager for each case, because one that has seen a transport report can no longer
        // stand for "never started".
        ZRKMidiRecordManager fresh;
        fresh.Bind(&processor, &kernel);
        processor.Set(ParamId::RecordInput, c.recordInput);
        processor.Set(ParamId::RecordSequencer, c.recordSequencer);
        processor.Set(ParamId::PlayState, c.transport);
        // Started first, so that the stop is a change from a running transport.
        if (c.transportSync == 4)
            fresh.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
        if (c.transportSync != 0)
            fresh.UpdateFromTransport(c.transportSync);
        // The note number tells the sources apart in the result: 1 is input, 2 is the sequencer.
        fresh.RecordMidiEvent(0x90, 1, 1);
        fresh.RecordSequencerEvent(0x90, 2, 1, 0);
        buffer.clear();
        fresh.DrainToMidiBuffer(0, 0, 512, buffer);
        std::vector<int> notes;
        for (const auto& e : Events(buffer))
            notes.push_back(e.bytes[1]);
        std::vector<int> expected;
        if (c.inputKept)
            expected.push_back(1);
        if (c.sequencerKept)
            expected.push_back(2);
        EXPECT_EQ(notes, expected) << c.name;
    }
}

TEST_F(RecordManagerTest, AFullRingKeepsTheLastTimeAloneAndRefusesUntilADrain)
{
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    // 127 events take 254 of the 255 items, which leaves room for a time but not for the bytes
    // that belong to it.
    for (int i = 0; i < 127; ++i)
        manager.RecordSequencerEvent(0x90, static_cast<std::uint8_t>(i), 1, 0);
    EXPECT_EQ(manager.GetFreeItems(), 1);
    manager.RecordSequencerEvent(0x90, 127, 1, 0);
    EXPECT_EQ(manager.GetFreeItems(), 0) << "the 128th event left only its time";
    manager.RecordMidiEvent(0x90, 0, 1);
    EXPECT_EQ(manager.GetFreeItems(), 0);

    const auto drained = Drain(0);
    // The lone time yields no event, and the drain frees its item with the rest.
    ASSERT_EQ(drained.size(), 127u);
    EXPECT_EQ(drained.back().bytes[1], 126);
    EXPECT_EQ(manager.GetFreeItems(), 255);

    // The ring works on from where it stopped.
    manager.RecordSequencerEvent(0x80, 5, 0, 1);
    // Time 1 gives sample 32, so the lone time left no shift between the times and bytes that
    // follow.
    EXPECT_EQ(Drain(0), (std::vector<Event> { { 32, { 0x80, 5, 0 } } }));
}

TEST_F(RecordManagerTest, UnboundManagersIgnoreEverything)
{
    ZRKMidiRecordManager unbound;
    unbound.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
    unbound.RecordMidiEvent(0x90, 1, 1);
    unbound.RecordSequencerEvent(0x90, 1, 1, 0);
    unbound.DrainToMidiBuffer(0, 0, 512, buffer);
    // Without a processor and kernel nothing enters the ring.
    EXPECT_EQ(unbound.GetFreeItems(), 255);
    EXPECT_TRUE(Events(buffer).empty());
}

TEST_F(RecordManagerTest, TheOutputSelectionIsTakenOverOnTheAudioThread)
{
    class StubOutput : public Platform::MidiOutputPort
    {
    public:
        const std::string& GetName() const override { return m_name; }
        const std::string& GetIdentifier() const override { return m_name; }
        void SendNow(const juce::MidiMessage&) override {}

    private:
        std::string m_name = "stub";
    };
    const auto port = std::make_shared<StubOutput>();
    Platform::MidiOutputPort* const selection = port.get();
    manager.SetMidiOutput(port);
    // SetMidiOutput only leaves the selection ready; the current output changes in the next drain
    // or record call, which is where the audio thread takes it over.
    EXPECT_EQ(manager.GetMidiOutput(), nullptr);
    Drain(0);
    EXPECT_EQ(manager.GetMidiOutput(), selection);
    manager.SetMidiOutput(nullptr);
    // A record call takes the new selection over just as the drain above did, here the cleared
    // one.
    manager.RecordSequencerEvent(0x90, 1, 1, 0);
    EXPECT_EQ(manager.GetMidiOutput(), nullptr);
}

TEST_F(RecordManagerTest, RecordsAndTheDrainAllocateNothing)
{
    kernel.SetBlockCount(10);
    manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);

    // Begun after the setup, so that allocations made by the fixture do not count.
    Morvane::Testing::AllocationWatch watch;
    manager.UpdateFromTransport(0);
    for (int i = 0; i < 60; ++i)
    {
        manager.RecordMidiEvent(0x90, static_cast<std::uint8_t>(i), 100);
        manager.RecordSequencerEvent(0x80, static_cast<std::uint8_t>(i), 0, 11);
    }
    // 120 events use 240 ring items. In the JUCE buffer each takes 9 bytes (4 for the time, 2 for
    // the size, 3 of data), 1080 in all, within the 4096 reserved.
    manager.DrainToMidiBuffer(10, 0, 512, buffer);
    // Stopped before Events builds its vectors, which do allocate.
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_EQ(Events(buffer).size(), 120u);
}

} // namespace ZRKMidiRecordManagerTests
} // namespace Morvane::Kelto
