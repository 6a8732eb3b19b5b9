// The mapper between the controller and its target processor, on virtual ports with the
// scripted controller: who becomes the target and what it learns of the edition and the
// version, the controller's messages as controller events (through a fake item mapping, and
// through the LE edition's own), departure, the end of a scan, and processors that go.

#include "events/ControllerSysEx.h"
#include "events/ZRKHWMapper.h"

#include "ControllerLinkSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane::Kelto {
namespace ZRKHWMapperTests {

using Testing::ControllerRecord;
using Testing::ControllerSimulator;
using Testing::FloatRecord;
using Testing::RecordingProcessor;
using Testing::SimulatedIdentity;

// The simulator gets this name for both of its name arguments, and the checks on sent messages and
// on open inputs look it up again.
constexpr const char* kController = "Kelto Controller";

// The four version bytes go to the consecutive ids 3850 to 3853, one record each, in this order.
// Four zeros are what a target gets when its version is cleared.
std::vector<ControllerRecord> VersionRecords(std::array<int, 4> bytes)
{
    std::vector<ControllerRecord> records;
    for (int i = 0; i < 4; ++i)
        records.push_back({ 1, 3850 + i, bytes[static_cast<std::size_t>(i)], 0 });
    return records;
}

// Takes `a` by value and appends to that copy, so the order is a's records and then b's, as the
// comparisons need.
std::vector<ControllerRecord> Join(std::vector<ControllerRecord> a, const std::vector<ControllerRecord>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Controller n goes to parameter 100 + n (an amount for n = 1, 99 dropped); every note to
// 3046 with note + 1 and velocity 77; pressure on notes below 16 is pad pressure, above it
// parameter 500.
class FakeMapping : public ZRKHWItemMapping
{
public:
    using ZRKHWItemMapping::ZRKHWItemMapping;
    // Scales 0-127 to 0-1, so controller 5 at 127 arrives at id 105 as 1.0. The relative flag set
    // for number 1 shows up later as a record of type 4 instead of 0.
    int MapControlChange(int number, float value, float& out, bool& relative) override
    {
        out = value / 127.0f;
        relative = number == 1;
        return number == 99 ? kDrop : 100 + number;
    }
    int MapNote(std::uint8_t, int& note, int& velocity) override
    {
        // Note and velocity are changed through the references, so the event carries the new
        // values and not those the controller sent.
        note += 1;
        velocity = 77;
        return 3046;
    }
    int MapAftertouch(const juce::MidiMessage& message, int&) override
    {
        return message.getNoteNumber() < 16 ? message.getNoteNumber() : 500;
    }
};

class MapperTest : public ::testing::Test
{
protected:
    // The identity decides which edition the simulator answers as; LEMapperTest passes a different
    // one.
    explicit MapperTest(SimulatedIdentity identity = ControllerSimulator::kFullController)
        : simulator(link.ports, kController, kController, identity)
    {
    }

    void Settle() { link.Settle({ &simulator }); }

    // The scan a waiting target starts (a second later) until the controller is identified.
    void FindController() { ASSERT_TRUE(link.FindController(mapper.GetManager(), { &simulator }, false)); }

    // The order matters: the simulator and the mapper use the link's ports, so the link is built
    // first. The mapper comes last, so it is gone before the two processors it may still point to.
    Testing::PortsAndClock link;
    ControllerSimulator simulator;
    RecordingProcessor first;
    RecordingProcessor second;
    ZRKHWMapper mapper { link.scheduler, link.inputs, link.ports };
};

TEST_F(MapperTest, AWaitingTargetGetsTheControllerFoundASecondLater)
{
    mapper.SetTarget(&first);
    EXPECT_EQ(mapper.GetPendingTarget(), &first);
    EXPECT_EQ(mapper.GetCurrentTarget(), nullptr);
    // 999 and then 1 pin the delay to exactly 1000 ms.
    link.scheduler.Advance(999);
    Settle();
    EXPECT_EQ(link.ports.CountSent(kController), 0u) << "no scan before the second has passed";
    link.scheduler.Advance(1);
    Settle();
    // One identity request and nothing else may have been sent up to here.
    EXPECT_EQ(link.Sent(kController), std::vector<Testing::Bytes> { Testing::kIdentityRequest });
    ASSERT_TRUE(mapper.IsControllerIdentified());
    EXPECT_EQ(mapper.GetCurrentTarget(), &first);
    EXPECT_EQ(mapper.GetPendingTarget(), nullptr);
    // The version bytes arrive first and the edition, id 3849, last. Its value 1 stands for the
    // full controller.
    EXPECT_EQ(first.TakeRecords(), Join(VersionRecords({ 1, 1, 2, 7 }), { { 1, 3849, 1, 7 } }));
    EXPECT_EQ(mapper.GetEdition(), ZRKHWMapper::Edition::Full);
}

TEST_F(MapperTest, ANewTargetTakesTheEditionFromTheOldOne)
{
    mapper.SetTarget(&first);
    FindController();
    first.TakeRecords();

    mapper.SetTarget(&second);
    EXPECT_EQ(mapper.GetCurrentTarget(), &second);
    // On a handover the edition is set directly on both processors instead of being posted as a
    // record: 0 for the old target, 1 for the new one. The version still travels as records, zeros
    // for the old target.
    EXPECT_EQ(first.TakeSets(), (std::vector<std::pair<int, float>> { { 3849, 0.0f } }));
    EXPECT_EQ(first.TakeRecords(), VersionRecords({ 0, 0, 0, 0 }));
    EXPECT_EQ(second.TakeSets(), (std::vector<std::pair<int, float>> { { 3849, 1.0f } }));
    EXPECT_EQ(second.TakeRecords(), VersionRecords({ 1, 1, 2, 7 }));

    mapper.SetTarget(&second);
    EXPECT_TRUE(first.TakeSets().empty());
    EXPECT_TRUE(second.TakeSets().empty());
    EXPECT_TRUE(second.TakeRecords().empty()) << "the same target again changes nothing";
}

TEST_F(MapperTest, AnIdentificationWithoutATargetPostsNothingTheNextTargetGetsBoth)
{
    // Started by hand, because without a waiting target nothing else asks for a scan.
    mapper.GetManager().StartScan(false, false);
    FindController();
    EXPECT_EQ(mapper.GetCurrentTarget(), nullptr);
    mapper.SetTarget(&first);
    // The target arrives after the identification, so it gets the edition as a direct set, just as
    // in a handover.
    EXPECT_EQ(first.TakeSets(), (std::vector<std::pair<int, float>> { { 3849, 1.0f } }));
    EXPECT_EQ(first.TakeRecords(), VersionRecords({ 1, 1, 2, 7 }));
}

TEST_F(MapperTest, TheControllersMessagesBecomeControllerEventsOfTheTarget)
{
    // The factory is set before the target, so the mapping made for this controller is the fake
    // one.
    mapper.SetMappingFactory([](ZRKHWMapper::Edition, AudioProcessorInterface* processor) {
        return std::make_unique<FakeMapping>(processor);
    });
    mapper.SetTarget(&first);
    FindController();
    first.TakeRecords();

    simulator.SendControlChange(5, 127);
    simulator.SendControlChange(1, 0);
    simulator.SendControlChange(99, 3);
    simulator.SendNote(2, 90, true, 10);
    simulator.SendPressure(4, 60);
    simulator.SendPressure(40, 127);
    simulator.SendFrame(kReadKnobsSpeed, { 7 });
    // This frame leaves no record in the list below, while the knob speed before it arrives as
    // 3861.
    simulator.SendFrame(kControllerNotice, { 1 });
    // Data bytes above 127 are no MIDI: dropped, never passed on as values.
    simulator.Send({ 0xA0, 0x04, 0xF7 });
    simulator.Send({ 0xB0, 0x85, 0x10 });
    simulator.Send({ 0x90, 0x02, 0x80 });
    Settle();
    // Notes are packed as status + (note << 8) + (velocity << 16). Note 2 on channel 10 becomes
    // 0x99 with note 3 and velocity 77. Pressure on note 4 stays a pad event with its raw 60; note
    // 40 goes to parameter 500 with 127.0, unscaled.
    EXPECT_EQ(first.TakeRecords(), (std::vector<ControllerRecord> {
                                       FloatRecord(0, 105, 1.0f, 31),
                                       FloatRecord(4, 101, 0.0f, 31),
                                       { 2, 3046, 0x99 + (3 << 8) + (77 << 16), 0 },
                                       { 3, 4, 60, 0 },
                                       FloatRecord(0, 500, 127.0f, 31),
                                       { 1, 3861, 7, 1 },
                                   }));
}

TEST_F(MapperTest, TheControllersGoodbyeTellsTheTargetASecondLater)
{
    mapper.SetTarget(&first);
    FindController();
    first.TakeRecords();
    simulator.SendGoodbye();
    Settle();
    link.scheduler.Advance(1000);
    // The edition falls back to 0. The last field is 5 here, where an identification gives 7.
    EXPECT_EQ(first.TakeRecords(), (std::vector<ControllerRecord> { { 1, 3849, 0, 5 } }));
    EXPECT_FALSE(mapper.IsControllerIdentified());
}

TEST_F(MapperTest, ReleasingTheControllerSaysGoodbyeAndClearsTheTargetsVersion)
{
    mapper.SetTarget(&first);
    FindController();
    first.TakeRecords();
    // A null target lets the controller go. The old target's version is zeroed, the controller
    // gets a goodbye of 11 bytes with its command at byte 8, and the input port is no longer in
    // use.
    mapper.SetTarget(nullptr);
    Settle();
    EXPECT_EQ(mapper.GetCurrentTarget(), nullptr);
    EXPECT_EQ(first.TakeRecords(), VersionRecords({ 0, 0, 0, 0 }));
    ASSERT_FALSE(simulator.GetReceived().empty());
    EXPECT_EQ(simulator.GetReceived().back().size(), 11u);
    EXPECT_EQ(simulator.GetReceived().back()[8], kGoodbye);
    EXPECT_FALSE(mapper.IsControllerIdentified());
    EXPECT_EQ(link.inputs.GetUseCount(kController), 0);
}

TEST_F(MapperTest, AScanThatFindsNothingTellsTheWaitingTargetAndForgetsIt)
{
    simulator.SetAnswersIdentity(false);
    mapper.SetTarget(&first);
    // The first 1000 ms are the wait before the scan, and the rest lets the unanswered scan run
    // out.
    link.scheduler.Advance(1000 + 800 + 300);
    Settle();
    // Again edition 0, but with 1 in the last field, so a failed scan differs from a controller
    // that left (5).
    EXPECT_EQ(first.TakeRecords(), (std::vector<ControllerRecord> { { 1, 3849, 0, 1 } }));
    EXPECT_EQ(mapper.GetPendingTarget(), nullptr);
}

TEST_F(MapperTest, AProcessorThatGoesWhileWaitingGetsNothing)
{
    mapper.SetTarget(&first);
    // Clears the pending pointer while the scan is already scheduled. The scan still identifies
    // the controller but must not deliver anything to the processor that went, neither the version
    // nor later notes.
    mapper.ForgetProcessor(&first);
    EXPECT_EQ(mapper.GetPendingTarget(), nullptr);
    link.scheduler.Advance(1000);
    Settle();
    ASSERT_TRUE(mapper.IsControllerIdentified()) << "the scan already asked for goes on";
    EXPECT_EQ(mapper.GetCurrentTarget(), nullptr);
    EXPECT_TRUE(first.TakeRecords().empty());
    simulator.SendNote(2, 90);
    Settle();
    EXPECT_TRUE(first.TakeRecords().empty());
}

class LEMapperTest : public MapperTest
{
protected:
    LEMapperTest() : MapperTest(ControllerSimulator::kLE) {}
};

TEST_F(LEMapperTest, ItsPadsPlayTheirTriggersAndASilentNoteOnIsARelease)
{
    mapper.SetTarget(&first);
    FindController();
    // The LE controller reports version bytes 3, 0, 1, 0 and edition value 3.
    EXPECT_EQ(first.TakeRecords(), Join(VersionRecords({ 3, 0, 1, 0 }), { { 1, 3849, 3, 7 } }));
    simulator.SendNote(62, 100);
    simulator.SendNote(62, 0);
    simulator.SendNote(70, 100); // no pad
    simulator.SendNote(5, 100);  // a step button: the velocity byte carries the button
    simulator.SendNote(5, 0);
    simulator.SendControlChange(47, 70);
    simulator.SendLEValue(5);
    Settle();
    // The silent note-on on pad 62 arrives as 0x80, a release. Controller 47 is a relative knob
    // centred on 64, so 70 gives (70 - 64) / 127 = 6/127, with type 4. Note 70 leaves no record.
    EXPECT_EQ(first.TakeRecords(), (std::vector<ControllerRecord> {
                                       { 2, 3048, 0x90 + (62 << 8) + (100 << 16), 0 },
                                       { 2, 3048, 0x80 + (62 << 8), 0 },
                                       { 2, 3820, 0x90 + (5 << 8) + (5 << 16), 0 },
                                       { 2, 3820, 0x80 + (5 << 8) + (5 << 16), 0 },
                                       FloatRecord(4, 0, 6.0f / 127.0f, 31),
                                       { 1, 3861, 5, 1 },
                                   }));
}

TEST_F(MapperTest, TheFullControllersPadsPlayTheirTriggers)
{
    mapper.SetTarget(&first);
    FindController();
    first.TakeRecords();
    simulator.SendNote(2, 100);
    simulator.SendNote(2, 0);
    simulator.SendNote(7, 1, false);
    simulator.SendNote(8, 100);
    simulator.SendPressure(2, 50);
    Settle();
    // Unlike on the LE, a note-on with velocity 0 stays 0x90 here and just carries velocity 0.
    // Note 7 goes to 3053 instead of the pad trigger 3048, and pressing note 8 leaves no record.
    EXPECT_EQ(first.TakeRecords(), (std::vector<ControllerRecord> {
                                       { 2, 3048, 0x90 + (2 << 8) + (100 << 16), 0 },
                                       { 2, 3048, 0x90 + (2 << 8), 0 },
                                       { 2, 3053, 0x80 + (7 << 8) + (1 << 16), 0 },
                                       { 3, 2, 50, 0 },
                                   }));
}

} // namespace ZRKHWMapperTests
} // namespace Morvane::Kelto
