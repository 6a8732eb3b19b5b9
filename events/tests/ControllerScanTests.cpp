// The controller manager on virtual ports with the scripted controller: the scan's pace,
// which replies connect what, the controller's messages passed on, its goodbye and its
// release, and the send gate.

#include "events/ControllerSysEx.h"
#include "events/ZRKHWManager.h"
#include "events/ZRKHWMessageSenders.h"

#include "ControllerLinkSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane::Kelto {
namespace ControllerScanTests {

using Testing::Bytes;
using Testing::ControllerSimulator;
using Testing::ManagerEvent;
using Testing::SimulatedIdentity;

// Each test builds virtual ports, a scripted controller, a manager and a recording listener,
// starts a scan, and compares what the listener recorded with what it expects. Time moves only
// when a test advances the hand-moved clock, so the delays are checked to the millisecond.
// Settling lets messages in delivery and posted calls finish without moving that clock, and has to
// come between a send and the checks on its effect. Taking the listener's events empties it, so a
// test often takes and drops the earlier ones before the step it is about.
constexpr const char* kController = "Kelto Controller";
constexpr const char* kOther = "Synth";
// One version part per byte, the first in the lowest: 1 + 256 + 131072 + 117440512 = 0x07020101.
// The top byte stays below 128, so the cast to int in the event check keeps the value.
constexpr std::uint32_t kVersion1127 = 1u | 1u << 8 | 2u << 16 | 7u << 24;

// Builds a reply by hand so that a test can vary the member, the maker or the length. With four
// revision bytes it has 17 bytes, 15 of them between F0 and F7; with three, 14 remain between
// them.
Bytes IdentityReply(std::uint8_t member1, std::uint8_t member2, std::size_t revisionBytes = 4,
                    std::uint8_t maker = kControllerMakerId[2])
{
    Bytes reply { 0xF0, 0x7E, 0x00, 0x06, 0x02, kControllerMakerId[0], kControllerMakerId[1], maker,
                  kControllerFamily, 0x00, member1, member2 };
    for (std::size_t i = 0; i < revisionBytes; ++i)
        reply.push_back(static_cast<std::uint8_t>(i + 1));
    reply.push_back(0xF7);
    return reply;
}

// Members are built in declaration order and destroyed in reverse, so the ports and the clock
// outlive the manager that refers to them. The simulator is a pointer because its ports may be
// added only after the other device's.
class ScanTest : public ::testing::Test
{
protected:
    // Another device first (output 0 and an input), then the controller.
    explicit ScanTest(SimulatedIdentity identity = ControllerSimulator::kFullController)
    {
        // The order of adding sets the probing order: this output becomes number 0 and is probed
        // first, the controller's becomes number 1.
        link.ports.AddOutput(kOther);
        link.ports.AddInput(kOther);
        simulator = std::make_unique<ControllerSimulator>(link.ports, kController, kController, identity);
        manager.AddListener(&listener);
    }
    // The listener is declared after the manager and so dies before it; removing it here keeps the
    // manager from holding a pointer to a destroyed object.
    ~ScanTest() override { manager.RemoveListener(&listener); }

    void Settle() { link.Settle({ simulator.get() }); }

    // A failed assertion leaves only this helper, and the calling test goes on.
    void ScanToConnection() { ASSERT_TRUE(link.FindController(manager, { simulator.get() }, true)); }

    // Takes all recorded events and returns those of one kind; the others are lost, so a later
    // call sees only what came since.
    std::vector<ManagerEvent> EventsOf(int event)
    {
        std::vector<ManagerEvent> found;
        for (auto& e : listener.Take())
            if (e.event == event)
                found.push_back(e);
        return found;
    }

    Testing::PortsAndClock link;
    std::unique_ptr<ControllerSimulator> simulator;
    ZRKHWManager manager { link.scheduler, link.inputs, link.ports };
    Testing::RecordingListener listener { link.scheduler };
};

TEST_F(ScanTest, ProbesOneOutputAtATimeAndConnectsTheControllerThatAnswers)
{
    const std::int64_t start = link.scheduler.Now();
    manager.StartScan(false, false);
    // The clock has not moved yet, so whatever is sent by now was sent at the start of the scan.
    Settle();
    EXPECT_EQ(link.Sent(kOther), std::vector<Bytes> { Testing::kIdentityRequest }) << "output 0 at once";
    EXPECT_TRUE(simulator->GetReceived().empty());
    EXPECT_EQ(manager.GetListenedInputs(), (std::vector<std::string> { kOther, kController }));

    ASSERT_TRUE(link.scheduler.AdvanceUntil([&] { return link.ports.CountSent(kController) > 0; }, 2000));
    EXPECT_GE(link.scheduler.Now() - start, 700) << "the second probe";
    Settle();
    ASSERT_TRUE(manager.IsIdentified());
    const auto identified = listener.Take();
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_EQ(identified[0], (ManagerEvent { kControllerIdentified, 0, static_cast<int>(kVersion1127), {} }));
    EXPECT_EQ(manager.GetFirmwareVersion(), kVersion1127);
    EXPECT_EQ(manager.GetInputName(), kController);
    EXPECT_EQ(manager.GetOutputName(), kController);
    EXPECT_FALSE(manager.IsScanning());
    EXPECT_NE(dynamic_cast<KeltoHWMessageSender*>(manager.GetSender().get()), nullptr);

    // 49 and then 1 pin the closing of the other input to exactly 50 ms: still two inputs before
    // the last step, one after it.
    link.scheduler.Advance(49);
    EXPECT_EQ(manager.GetListenedInputs().size(), 2u);
    link.scheduler.Advance(1);
    EXPECT_EQ(manager.GetListenedInputs(), std::vector<std::string> { kController }) << "50 ms after the connection";
    EXPECT_EQ(link.inputs.GetUseCount(kOther), 0);
}

TEST(ControllerScanTest, APassOverNoOutputEndsBetween700And800Milliseconds)
{
    Testing::PortsAndClock link;
    Testing::RecordingListener listener(link.scheduler);
    ZRKHWManager manager(link.scheduler, link.inputs, link.ports);
    manager.AddListener(&listener);
    const std::int64_t start = link.scheduler.Now();
    manager.StartScan(false, false);
    ASSERT_TRUE(link.scheduler.AdvanceUntil([&] { return !manager.IsScanning(); }, 2000, 1));
    const auto events = listener.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, kScanEnded);
    // The listener stamps the event with the clock as it arrives, so these bounds hold for the
    // event itself and not for the moment the loop noticed it.
    EXPECT_GT(events[0].at - start, 700);
    EXPECT_LE(events[0].at - start, 800);
    link.scheduler.Advance(5000);
    EXPECT_TRUE(listener.Take().empty()) << "one pass per scan";
    manager.RemoveListener(&listener);
}

// The reply names no output: the one being probed when it arrives is taken.
TEST_F(ScanTest, AReplyWhileAnotherOutputIsProbedConnectsThatOutput)
{
    // With the simulator silent, the probe of its own output connects nothing and the scan moves
    // on to the next one.
    simulator->SetAnswersIdentity(false);
    link.ports.RemoveOutput(kOther);
    link.ports.AddOutput(kOther); // now output 1, after the controller's
    manager.StartScan(false, false);
    ASSERT_TRUE(link.scheduler.AdvanceUntil([&] { return link.ports.CountSent(kOther) > 0; }, 2000));
    // The reply comes in on the controller's input while the other device's output is being
    // probed, which is why the two names below differ.
    simulator->Send(IdentityReply(1, 2));
    Settle();
    ASSERT_TRUE(manager.IsIdentified());
    EXPECT_EQ(manager.GetInputName(), kController);
    EXPECT_EQ(manager.GetOutputName(), kOther);
}

TEST(ControllerScanTest, TheMemberOfTheReplyChoosesTheEditionOrNothing)
{
    struct Case
    {
        Bytes reply;
        int event; // -1: nothing
        // Read only for editions that get a sender; it has no effect in the loader case or where
        // no event is expected.
        bool leSender;
    };
    // Differs from an accepted reply only in the third maker byte, so that byte alone must be
    // enough to refuse it.
    Bytes otherMaker = IdentityReply(1, 2, 4, 0x11);
    const Case cases[] = {
        { IdentityReply(1, 2), kControllerIdentified, false },
        { IdentityReply(1, 4), kSecondControllerIdentified, false },
        { IdentityReply(2, 0), kLEIdentified, true },
        // The LE's second model takes the full controller's sender.
        { IdentityReply(2, 1), kSecondLEIdentified, false },
        { IdentityReply(1, 3), kLoaderIdentified, false },
        { IdentityReply(3, 0), -1, false },
        { otherMaker, -1, false },
        { IdentityReply(1, 2, 3), -1, false }, // 14 data bytes
    };
    for (const Case& c : cases)
    {
        // Fresh ports, manager and listener for each case, so a connection made by one reply can't
        // affect the next.
        Testing::PortsAndClock link;
        ControllerSimulator simulator(link.ports, kController, kController, ControllerSimulator::kFullController);
        simulator.SetAnswersIdentity(false);
        Testing::RecordingListener listener(link.scheduler);
        ZRKHWManager manager(link.scheduler, link.inputs, link.ports);
        manager.AddListener(&listener);
        manager.StartScan(false, false);
        // Lets the scan's first step finish before the reply is sent, so the reply meets a manager
        // that is already probing.
        link.Settle({ &simulator });
        simulator.Send(c.reply);
        link.Settle({ &simulator });
        const auto events = listener.Take();
        if (c.event < 0)
        {
            EXPECT_TRUE(events.empty()) << c.reply.size();
            EXPECT_FALSE(manager.IsIdentified());
        }
        else
        {
            ASSERT_EQ(events.size(), 1u) << c.event;
            EXPECT_EQ(events[0].event, c.event);
            EXPECT_TRUE(manager.IsIdentified());
            EXPECT_EQ(manager.IsLoaderMode(), c.event == kLoaderIdentified);
            if (c.event == kLoaderIdentified)
                EXPECT_EQ(manager.GetSender(), nullptr) << "the loader gets no sender";
            else
                EXPECT_EQ(dynamic_cast<KeltoLEMessageSender*>(manager.GetSender().get()) != nullptr, c.leSender);
        }
        manager.RemoveListener(&listener);
    }
}

TEST_F(ScanTest, TheControllersMessagesReachTheListenerOthersDoNot)
{
    ScanToConnection();
    listener.Take();
    simulator->SendControlChange(7, 100);
    simulator->SendNote(2, 90);
    simulator->SendNote(2, 0, false);
    simulator->SendPressure(3, 50);
    simulator->SendFrame(kControllerNotice, { 1, 2 });
    simulator->SendFrame(18, {});
    simulator->SendFrame(kReadKnobsSpeed, { 7 });
    simulator->SendLEValue(5);
    // Not the controller's input, or nothing the manager reads.
    link.ports.Inject(kOther, juce::MidiMessage::noteOn(1, 5, 0.5f));
    Bytes longFrame = ControllerSimulator::BuildFrame(kControllerNotice, Bytes(7, 1), 0);
    // The zeros go in before the closing F7, so the message is still a complete SysEx and only its
    // length is out of order.
    longFrame.insert(longFrame.end() - 1, 40, 0); // 59 bytes
    simulator->Send(longFrame);
    Bytes overstated = ControllerSimulator::BuildFrame(kReadKnobsSpeed, { 9 }, 0);
    // Byte 7 stands just before the command byte; 29 is far more than this frame's one-byte
    // payload.
    overstated[7] = 29;
    simulator->Send(overstated);
    Bytes badChecksum = ControllerSimulator::BuildFrame(kReadKnobsSpeed, { 9 }, 0);
    // Flips one bit after the frame was built, so its checksum no longer fits its content.
    badChecksum[9] ^= 1;
    simulator->Send(badChecksum);
    simulator->SendFrame(99, { 1 });
    simulator->Send({ 0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7 });
    simulator->Send({ 0xC0, 5 });
    Settle();

    const auto events = listener.Take();
    // One event for each of the first eight messages, in sending order; the seven after them must
    // add none.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0], (ManagerEvent { kControllerControlChange, 7, 100, { 0xB0, 7, 100 } }));
    EXPECT_EQ(events[1], (ManagerEvent { kControllerNote, 2, 90, { 0x90, 2, 90 } }));
    // A note-off arrives as the same event as a note-on, with value 0; the 0x80 in the raw bytes
    // still tells them apart.
    EXPECT_EQ(events[2], (ManagerEvent { kControllerNote, 2, 0, { 0x80, 2, 0 } }));
    EXPECT_EQ(events[3], (ManagerEvent { kControllerPressure, 3, 50, { 0xA0, 3, 50 } }));
    EXPECT_EQ(events[4].event, kControllerNoticeFrame);
    EXPECT_EQ(events[5].event, kControllerStatusFrame);
    EXPECT_EQ(events[6], (ManagerEvent { kControllerReply, kReadKnobsSpeed, 7, {} }));
    // Same event and command as the knob speed reply before it; only the value, 5 instead of 7,
    // shows which message it came from.
    EXPECT_EQ(events[7], (ManagerEvent { kControllerReply, kReadKnobsSpeed, 5, {} })) << "the LE's setting";
}

TEST_F(ScanTest, AfterTheGoodbyeNothingIsSentUntilTheDisconnectionASecondLater)
{
    ScanToConnection();
    EXPECT_TRUE(manager.SetLed(3, 1, nullptr));
    EXPECT_TRUE(manager.SendTwoLines("Erase", "Pad"));
    simulator->SendGoodbye();
    Settle();
    // Drops the events so far, so that the checks below see only what the passing second brings.
    listener.Take();
    EXPECT_FALSE(manager.SetLed(3, 1, nullptr));
    EXPECT_FALSE(manager.SendLineIfConnected("Erase", false));
    EXPECT_FALSE(manager.SendCommand(kReadKnobsSpeed, nullptr, 0));
    link.scheduler.Advance(999);
    // Between the goodbye and the disconnection the manager still counts as identified but refuses
    // to send, so being identified does not mean that sending works.
    EXPECT_TRUE(manager.IsIdentified());
    EXPECT_TRUE(listener.Take().empty());
    link.scheduler.Advance(1);
    EXPECT_EQ(listener.Take(), std::vector<ManagerEvent> { (ManagerEvent { kControllerLeft, 0, 0, {} }) });
    EXPECT_FALSE(manager.IsIdentified());
    EXPECT_EQ(link.inputs.GetUseCount(kController), 0);
    const auto frames = simulator->GetFrames(kGoodbye);
    EXPECT_TRUE(frames.empty()) << "no goodbye back to a controller that left";
    // One frame per line, both from the two-line call before the goodbye: the refused line left
    // nothing on the wire.
    EXPECT_EQ(simulator->GetFrames(kDisplayLine1).size(), 1u);
    EXPECT_EQ(simulator->GetFrames(kDisplayLine2).size(), 1u);
}

class LEScanTest : public ScanTest
{
protected:
    LEScanTest() : ScanTest(SimulatedIdentity { 2, 1, { 1, 0, 0, 0 } }) {}
};

TEST_F(LEScanTest, TheSecondLEModelIntroducingItselfAgainIsItsGoodbye)
{
    ScanToConnection();
    EXPECT_EQ(EventsOf(kSecondLEIdentified).size(), 1u);
    EXPECT_TRUE(manager.SetLed(3, 1, nullptr));
    // The same kind of reply that connected this model during the scan now ends the connection,
    // because the manager is already connected to it.
    simulator->Send(IdentityReply(2, 1));
    Settle();
    EXPECT_FALSE(manager.SetLed(3, 1, nullptr));
    link.scheduler.Advance(1000);
    EXPECT_EQ(EventsOf(kControllerLeft).size(), 1u);
    EXPECT_FALSE(manager.IsIdentified());
}

TEST_F(ScanTest, ReleasingTheControllerSaysGoodbyeAndClosesEveryPort)
{
    ScanToConnection();
    // Unlike the controller's own goodbye, this needs no second of waiting: the checks below hold
    // without the clock moving.
    manager.ReleaseController();
    Settle();
    ASSERT_FALSE(simulator->GetReceived().empty());
    const Bytes goodbye = simulator->GetReceived().back();
    EXPECT_EQ(goodbye.size(), 11u);
    EXPECT_EQ(goodbye[8], kGoodbye);
    EXPECT_FALSE(manager.IsIdentified());
    EXPECT_TRUE(manager.GetListenedInputs().empty());
    EXPECT_EQ(link.inputs.GetUseCount(kController), 0);
    EXPECT_FALSE(manager.SetLed(1, 1, nullptr));
}

TEST_F(ScanTest, EverySixteenthMessageWaitsTenMillisecondsSentOrNot)
{
    ScanToConnection();
    // The scan and connection may already have sent messages; starting the count afresh makes the
    // first lamp below message 1.
    ResetControllerSendGate();
    link.scheduler.ClearSleeps();
    // Lamps 0 to 14 are messages 1 to 15 and pass without a wait; lamp 15 is the 16th and waits,
    // lamp 16 is the 17th and does not.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(manager.SetLed(i, 1, nullptr));
    EXPECT_TRUE(link.scheduler.GetSleeps().empty());
    EXPECT_TRUE(manager.SetLed(15, 1, nullptr));
    EXPECT_EQ(link.scheduler.GetSleeps(), std::vector<int> { ZRKHWManager::kGateWaitMs }) << "the 16th";
    EXPECT_TRUE(manager.SetLed(16, 1, nullptr));
    EXPECT_EQ(link.scheduler.GetSleeps().size(), 1u) << "the 17th goes at once";

    manager.ReleaseController();
    Settle();
    // Reset again after the release, so that the sixteen refused calls alone bring the count to
    // the one expected wait.
    ResetControllerSendGate();
    link.scheduler.ClearSleeps();
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(manager.SetLed(i, 1, nullptr));
    EXPECT_EQ(link.scheduler.GetSleeps(), std::vector<int> { ZRKHWManager::kGateWaitMs }) << "refused ones count";
}

} // namespace ControllerScanTests
} // namespace Morvane::Kelto
