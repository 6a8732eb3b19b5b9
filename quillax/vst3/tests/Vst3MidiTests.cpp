// MIDI packets into VST3 events and parameter points: one table of packets and what each
// gives, then the cases that need more than one packet.

#include "quillax/vst3/CHandleMidi.h"

#include "platform/vst3host/EventList.h"
#include "platform/vst3host/ParameterChanges.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Morvane::Quillax::Testing {
namespace Vst3MidiTests {

namespace SbVst = Vst3::SbVst;

// Feeds hand-built MIDI packets to CHandleMidi::PushPacket and checks what reaches its four
// outputs: the event list, the parameter changes, the processor transfer and the controller update
// ring. A test builds a rig, passes pointers to its members through Targets, pushes one or more
// packets and then reads the outputs back. Points leaves the changes as they are and can be called
// again, while Updates and GetNextChange take out what they return. The mapping tables belong to
// the rig too, so a test can alter them between two pushes.
struct MidiRig
{
    MidiTables tables;
    Vst3::EventList events;
    Vst3::ParameterChanges changes;
    Vst3::ParameterChangeTransfer toProcessor;
    ControllerUpdateRing updates;

    MidiRig()
    {
        changes.Prepare(8);
        toProcessor.SetMaxChanges(8);
        tables.hasControllerMap = true;
        // Channel 0 alone gets entries, which is what makes the 0xB3 packet in the case table
        // unmapped. The ids 12, 20, 21 and 30 all differ, so the id of a result tells which entry
        // produced it.
        tables.controllers[0][7] = 12;
        tables.controllers[0][kPitchBendEntry] = 20;
        tables.controllers[0][kChannelAftertouchEntry] = 21;
        tables.programChangeParameter[0] = 30;
        // With ten steps, program 5 becomes 5 / 10 = 0.5, while program 11 lies past the last step
        // and gives nothing.
        tables.programChangeSteps[0] = 10;
    }
    // The result points into this rig, so the rig must outlive it. Passing false leaves events
    // null, standing for a plug-in without an event input; the other outputs stay connected.
    CHandleMidi::Targets Targets(bool withEvents = true)
    {
        CHandleMidi::Targets targets;
        targets.tables = &tables;
        targets.events = withEvents ? &events : nullptr;
        targets.changes = &changes;
        targets.toProcessor = &toProcessor;
        targets.controllerUpdates = &updates;
        return targets;
    }
    // Flattens the queues into (id, sample offset, value), queue by queue and in point order
    // within a queue. Tests can therefore compare by index.
    std::vector<std::tuple<SbVst::ParamID, Vst3::Sb::int32, double>> Points()
    {
        std::vector<std::tuple<SbVst::ParamID, Vst3::Sb::int32, double>> points;
        for (Vst3::Sb::int32 q = 0; q < changes.getParameterCount(); ++q)
        {
            SbVst::IParamValueQueue* queue = changes.getParameterData(q);
            for (Vst3::Sb::int32 p = 0; p < queue->getPointCount(); ++p)
            {
                Vst3::Sb::int32 offset = 0;
                double value = 0.0;
                queue->getPoint(p, offset, value);
                points.emplace_back(queue->getParameterId(), offset, value);
            }
        }
        return points;
    }
    // Pops until the ring is empty, so a second call returns just what was pushed in between. Keep
    // the result if it is needed twice.
    std::vector<ControllerUpdateRing::Update> Updates()
    {
        std::vector<ControllerUpdateRing::Update> all;
        ControllerUpdateRing::Update update;
        while (updates.Pop(update))
            all.push_back(update);
        return all;
    }
};

// The low four bits of a channel message's status are the channel, so 0x99 is a note-on on channel
// 9. The length is set apart from the data bytes, which lets a case carry a complete note-on and
// still count as empty.
Aax::AAX_CMidiPacket Packet(std::uint32_t offset, std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0,
                            std::uint32_t length = 3, bool immediate = false)
{
    Aax::AAX_CMidiPacket packet;
    packet.mTimestamp = offset;
    packet.mLength = length;
    packet.mData[0] = status;
    packet.mData[1] = data1;
    packet.mData[2] = data2;
    packet.mIsImmediate = immediate ? 1 : 0;
    return packet;
}

TEST(Vst3Midi, EachKindOfPacketGivesItsEventPointOrChange)
{
    struct Case
    {
        const char* what;
        Aax::AAX_CMidiPacket packet;
        int events;
        std::int32_t pointId;  // -1: no point
        double pointValue;
        std::int32_t processorId;  // -1: nothing for the processor
        double processorValue;
    };
    // Pitch bend sends its low seven bits first: 0x00, 0x40 is 0x40 * 128 = 8192 of 16383, a
    // little above one half. In the masked case 0x87 & 0x7F is 7 and 0xC0 & 0x7F is 64, so it must
    // match the plain controller 7 case. The empty packet holds valid note-on bytes and is told
    // apart by its length of 0 alone.
    const Case cases[] = {
        {"note on", Packet(17, 0x99, 36, 127), 1, -1, 0, -1, 0},
        {"note off", Packet(3, 0x80, 60, 64), 1, -1, 0, -1, 0},
        {"poly pressure", Packet(0, 0xA0, 60, 127), 1, -1, 0, -1, 0},
        {"controller 7", Packet(9, 0xB0, 7, 64), 0, 12, 64.0 / 127.0, -1, 0},
        {"controller 7, data bytes masked", Packet(9, 0xB0, 0x87, 0xC0), 0, 12, 64.0 / 127.0, -1, 0},
        {"unmapped controller", Packet(9, 0xB0, 8, 64), 0, -1, 0, -1, 0},
        {"controller on a channel without table", Packet(9, 0xB3, 7, 64), 0, -1, 0, -1, 0},
        {"pitch bend top", Packet(0, 0xE0, 0x7F, 0x7F), 0, 20, 1.0, -1, 0},
        {"pitch bend bottom", Packet(0, 0xE0, 0x00, 0x00), 0, 20, 0.0, -1, 0},
        {"pitch bend centre", Packet(0, 0xE0, 0x00, 0x40), 0, 20, 8192.0 / 16383.0, -1, 0},
        {"channel aftertouch", Packet(0, 0xD0, 127, 0), 0, 21, 1.0, -1, 0},
        {"program 5 of 10 steps", Packet(4, 0xC0, 5, 0, 2), 0, -1, 0, 30, 0.5},
        {"program 11 of 10 steps", Packet(4, 0xC0, 11, 0, 2), 0, -1, 0, -1, 0},
        {"system exclusive", Packet(0, 0xF0, 0x7E, 0x7F), 0, -1, 0, -1, 0},
        {"clock", Packet(0, 0xF8, 0, 0, 1), 0, -1, 0, -1, 0},
        {"empty packet", Packet(0, 0x90, 60, 100, 0), 0, -1, 0, -1, 0},
    };
    for (const Case& c : cases)
    {
        // A new rig for each case keeps the results of one packet out of the counts of the next.
        MidiRig rig;
        CHandleMidi::PushPacket(c.packet, rig.Targets());
        EXPECT_EQ(rig.events.getEventCount(), c.events) << c.what;
        const auto points = rig.Points();
        const auto updates = rig.Updates();
        if (c.pointId < 0)
            EXPECT_TRUE(points.empty()) << c.what;
        else
        {
            // An ASSERT rather than an EXPECT, because the lines below index points[0], which does
            // not exist when the vector is empty.
            ASSERT_EQ(points.size(), 1u) << c.what;
            EXPECT_EQ(std::get<0>(points[0]), static_cast<SbVst::ParamID>(c.pointId)) << c.what;
            EXPECT_EQ(std::get<1>(points[0]), static_cast<Vst3::Sb::int32>(c.packet.mTimestamp)) << c.what;
            EXPECT_NEAR(std::get<2>(points[0]), c.pointValue, 1e-12) << c.what;
        }
        Vst3::ParameterChangeTransfer::Change change;
        if (c.processorId < 0)
            EXPECT_FALSE(rig.toProcessor.GetNextChange(change)) << c.what;
        else
        {
            ASSERT_TRUE(rig.toProcessor.GetNextChange(change)) << c.what;
            EXPECT_EQ(change.id, static_cast<SbVst::ParamID>(c.processorId));
            EXPECT_DOUBLE_EQ(change.value, c.processorValue);
            // Program 5 is the one case that gets here, and its packet has timestamp 4.
            EXPECT_EQ(change.sampleOffset, 4);
            EXPECT_TRUE(rig.Points().empty()) << c.what << ": a program change is not a point";
        }
        // The controller learns every value set, and only those.
        const std::int32_t expectedId = c.pointId >= 0 ? c.pointId : c.processorId;
        if (expectedId < 0)
            EXPECT_TRUE(updates.empty()) << c.what;
        else
        {
            ASSERT_EQ(updates.size(), 1u) << c.what;
            EXPECT_EQ(updates[0].id, expectedId);
            EXPECT_NEAR(updates[0].value, c.pointId >= 0 ? c.pointValue : c.processorValue, 1e-12);
        }
    }
}

TEST(Vst3Midi, ANoteOnBecomesOneNoteOnEventAsTheHostSentIt)
{
    MidiRig rig;
    CHandleMidi::PushPacket(Packet(17, 0x99, 36, 127), rig.Targets());
    // Channel 0, velocity 0 and immediate: the opposite of the first packet in each respect
    // checked below.
    CHandleMidi::PushPacket(Packet(20, 0x90, 40, 0, 3, true), rig.Targets());
    ASSERT_EQ(rig.events.getEventCount(), 2);
    SbVst::Event event{};
    rig.events.getEvent(0, event);
    EXPECT_EQ(event.type, SbVst::Event::kNoteOnEvent);
    EXPECT_EQ(event.busIndex, 0);
    EXPECT_EQ(event.sampleOffset, 17);
    EXPECT_EQ(event.flags, 0);
    EXPECT_EQ(event.noteOn.channel, 9);
    EXPECT_EQ(event.noteOn.pitch, 36);
    EXPECT_FLOAT_EQ(event.noteOn.velocity, 1.0f);
    // VST3 uses -1 for a note without an id of its own.
    EXPECT_EQ(event.noteOn.noteId, -1);
    // Velocity 0 stays a note-on; an immediate packet is live.
    rig.events.getEvent(1, event);
    EXPECT_EQ(event.type, SbVst::Event::kNoteOnEvent);
    EXPECT_EQ(event.noteOn.velocity, 0.0f);
    EXPECT_EQ(event.flags, SbVst::Event::kIsLive);
}

// Every data byte b reaches the guest as the value nearest b / 127, so a guest that turns it
// back into a byte gets b again, whether it rounds or truncates.
TEST(Vst3Midi, EveryVelocityAndControllerByteComesBackWhole)
{
    for (int b = 0; b <= 127; ++b)
    {
        const auto byte = static_cast<std::uint8_t>(b);
        MidiRig rig;
        CHandleMidi::PushPacket(Packet(0, 0x90, 60, byte), rig.Targets());
        CHandleMidi::PushPacket(Packet(0, 0x80, 60, byte), rig.Targets());
        CHandleMidi::PushPacket(Packet(0, 0xA0, 60, byte), rig.Targets());
        CHandleMidi::PushPacket(Packet(0, 0xB0, 7, byte), rig.Targets());
        CHandleMidi::PushPacket(Packet(0, 0xD0, byte), rig.Targets());
        // Program-independent count: the two note messages and the poly pressure are events, also
        // when b is 0. They are read back by index in the order they were pushed.
        ASSERT_EQ(rig.events.getEventCount(), 3);
        SbVst::Event on{};
        SbVst::Event off{};
        SbVst::Event pressure{};
        rig.events.getEvent(0, on);
        rig.events.getEvent(1, off);
        rig.events.getEvent(2, pressure);
        const float expected = static_cast<float>(b) / 127.0f;
        for (const float value : {on.noteOn.velocity, off.noteOff.velocity, pressure.polyPressure.pressure})
        {
            EXPECT_EQ(value, expected) << b;
            // Truncation is the stricter direction: a value slightly below b / 127 could come back
            // as b - 1, where rounding would hide it.
            EXPECT_EQ(static_cast<int>(value * 127.0f), b) << b;
        }
        const auto points = rig.Points();
        // Controller 7 maps to parameter 12 and channel aftertouch to 21, so the two points sit in
        // separate queues although both have offset 0.
        ASSERT_EQ(points.size(), 2u);
        for (const auto& point : points)
        {
            // Compared exactly in double. A quotient computed in float and widened afterwards
            // would fail for bytes such as 1.
            EXPECT_EQ(std::get<2>(point), b / 127.0) << b;
            EXPECT_EQ(static_cast<int>(std::get<2>(point) * 127.0), b) << b;
        }
    }
}

TEST(Vst3Midi, TwoControllersForOneParameterGiveTwoPointsInOrder)
{
    MidiRig rig;
    CHandleMidi::PushPacket(Packet(5, 0xB0, 7, 10), rig.Targets());
    CHandleMidi::PushPacket(Packet(9, 0xB0, 7, 20), rig.Targets());
    const auto points = rig.Points();
    // Both packets map to parameter 12, so the later value must be added behind the earlier one at
    // its own offset instead of replacing it.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(std::get<1>(points[0]), 5);
    EXPECT_NEAR(std::get<2>(points[0]), 10.0 / 127.0, 1e-12);
    EXPECT_EQ(std::get<1>(points[1]), 9);
    EXPECT_NEAR(std::get<2>(points[1]), 20.0 / 127.0, 1e-12);
}

TEST(Vst3Midi, WithoutAnEventInputOrMappingNothingIsWrittenAnywhere)
{
    MidiRig rig;
    CHandleMidi::PushPacket(Packet(0, 0x90, 60, 100), rig.Targets(false));
    CHandleMidi::PushPacket(Packet(0, 0xA0, 60, 100), rig.Targets(false));
    // The entries for controller 7 and pitch bend stay filled in, so the flag by itself has to
    // stop the two pushes that follow.
    rig.tables.hasControllerMap = false;
    CHandleMidi::PushPacket(Packet(0, 0xB0, 7, 100), rig.Targets(false));
    CHandleMidi::PushPacket(Packet(0, 0xE0, 0, 64), rig.Targets(false));
    EXPECT_EQ(rig.events.getEventCount(), 0);
    EXPECT_TRUE(rig.Points().empty());
    EXPECT_TRUE(rig.Updates().empty());
}

TEST(Vst3Midi, AFullUpdateRingDropsTheUpdateButNotThePoint)
{
    MidiRig rig;
    for (std::size_t i = 0; i < ControllerUpdateRing::kEntries; ++i)
        CHandleMidi::PushPacket(Packet(0, 0xD0, static_cast<std::uint8_t>(i % 128)), rig.Targets());
    // One push per entry, yet one update fewer comes out: the ring holds at most kEntries - 1, and
    // the last push finds it full.
    EXPECT_EQ(rig.Updates().size(), ControllerUpdateRing::kEntries - 1);
    // The queue keeps five points; later ones replace its last.
    const auto points = rig.Points();
    ASSERT_EQ(points.size(), 5u);
    // The expected value is 0, the byte of a last push whose index is a multiple of 128: with 129
    // pushes the last index is 128, and 128 % 128 = 0.
    EXPECT_NEAR(std::get<2>(points[4]), 128 % 128 / 127.0, 1e-12);
    // Each push after the fifth counts as an overflow, so 129 pushes would give 124.
    EXPECT_EQ(rig.changes.Overflows(), static_cast<std::int64_t>(ControllerUpdateRing::kEntries - 5));
}

} // namespace Vst3MidiTests
} // namespace Morvane::Quillax::Testing
