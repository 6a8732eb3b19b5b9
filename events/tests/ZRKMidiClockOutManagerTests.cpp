/*
 * Checks a clock output manager that queues one-byte messages on the caller's side and sends them
 * from its own thread. A selected output is taken over at the next send call, which queues its
 * message, and Wake then signals the thread to drain the queue. Because sending happens elsewhere,
 * the tests wait on the virtual ports' record of sent messages. Closing the send gate holds the
 * thread inside a send, which makes a full queue, a port change in mid-send and a stop that times
 * out repeatable. Weak pointers show when the last holder of a port has let it go.
 */
#include "events/ZRKMidiClockOutManager.h"

#include "LogCapture.h"
#include "MidiTestSupport.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Platform::VirtualMidiPorts;

class ClockOutTest : public ::testing::Test
{
protected:
    ClockOutTest()
    {
        ports.AddOutput("Sync");
        ports.AddOutput("Other");
        // Ports are added and looked up by plain name but opened by identifier, which is the name
        // behind "virtual-out:". The fixture's own pointers keep both ports open until a test
        // resets them.
        output = ports.OpenOutput("virtual-out:Sync");
        other = ports.OpenOutput("virtual-out:Other");
    }

    // Keeps only the bytes of each record, for comparison with a Sent list. Wait for the expected
    // count first, since the clock thread may not have sent yet.
    std::vector<std::vector<std::uint8_t>> SentBytes(const std::string& name)
    {
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const auto& sent : ports.GetSent(name))
            bytes.push_back(sent.bytes);
        return bytes;
    }

    VirtualMidiPorts ports;
    std::shared_ptr<Platform::MidiOutputPort> output;
    std::shared_ptr<Platform::MidiOutputPort> other;
    // Declared last: its thread stops before the ports go.
    ZRKMidiClockOutManager manager;
};

using Sent = std::vector<std::vector<std::uint8_t>>;

TEST_F(ClockOutTest, WithoutAnOutputEverySendIsRefused)
{
    EXPECT_FALSE(manager.SendClock());
    EXPECT_FALSE(manager.SendStart());
    EXPECT_FALSE(manager.SendStop());
    EXPECT_FALSE(manager.SendContinue());
    manager.SetMidiOutput(output);
    manager.Wake();
    // This waits for something that must not come, so a passing run spends the full 200 ms here.
    EXPECT_FALSE(ports.WaitForSent("Sync", 1, 200)) << "nothing was queued before the selection";
}

TEST_F(ClockOutTest, MessagesReachTheSelectedOutputInOrderFromTheClockThread)
{
    manager.SetMidiOutput(output);
    EXPECT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.SendStart());
    EXPECT_TRUE(manager.SendStop());
    EXPECT_TRUE(manager.SendContinue());
    // One Wake covers all four messages, since the thread drains whatever is queued.
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Sync", 4, 2000));
    EXPECT_EQ(SentBytes("Sync"), (Sent { { 0xF8 }, { 0xFA }, { 0xFC }, { 0xFB } }));
    for (const auto& sent : ports.GetSent("Sync"))
        EXPECT_EQ(sent.threadName, "MidiClock Output");
}

TEST_F(ClockOutTest, ANewSelectionIsTakenOverByBothSides)
{
    manager.SetMidiOutput(output);
    EXPECT_TRUE(manager.SendClock());
    manager.Wake();
    // The Clock must be out before the selection changes. A message still queued at that point
    // would go to the new port instead.
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));

    manager.SetMidiOutput(other);
    EXPECT_TRUE(manager.SendStart());
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Other", 1, 2000));
    EXPECT_EQ(SentBytes("Sync"), (Sent { { 0xF8 } }));
    EXPECT_EQ(SentBytes("Other"), (Sent { { 0xFA } }));

    // Selecting none is a selection too.
    manager.SetMidiOutput(nullptr);
    EXPECT_FALSE(manager.SendClock());
}

TEST_F(ClockOutTest, TheClockOutputSwitchHoldsSendsUntilAnOutputIsSelectedAgain)
{
    manager.SetMidiOutput(output);
    manager.SetClockOutputOn(false);
    // The selection is taken over at the next send, which turns the switch on.
    EXPECT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.IsClockOutputOn());
    // No selection is pending this time, so nothing turns the switch back on and the send is
    // refused.
    manager.SetClockOutputOn(false);
    EXPECT_FALSE(manager.SendClock());
    // Selecting the same port again still counts as a new selection, and the next send turns the
    // switch on.
    manager.SetMidiOutput(output);
    EXPECT_TRUE(manager.SendClock());
}

TEST_F(ClockOutTest, ASixtyFifthMessageBeforeTheThreadDrainsIsDropped)
{
    manager.SetMidiOutput(output);
    // Hold the thread inside its first send, with the queue empty behind it.
    ports.CloseSendGate();
    ASSERT_TRUE(manager.SendStart());
    manager.Wake();
    // The port records a message before the gate holds its sender, so a count of 1 means the
    // thread has taken the Start off the queue and is stuck in its send.
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));

    // The queue holds 64 messages. The Start has already left it, so 64 Clocks fill it, and the
    // next Clock and the Stop are refused.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(manager.SendClock()) << i;
    EXPECT_FALSE(manager.SendClock());
    EXPECT_FALSE(manager.SendStop());

    ports.OpenSendGate();
    manager.Wake();
    // The Start and the 64 queued Clocks make 65. The last one being a Clock shows that the
    // refused Stop was never sent.
    ASSERT_TRUE(ports.WaitForSent("Sync", 65, 2000));
    EXPECT_FALSE(ports.WaitForSent("Sync", 66, 200));
    const auto sent = SentBytes("Sync");
    EXPECT_EQ(sent.front(), std::vector<std::uint8_t> { 0xFA });
    EXPECT_EQ(sent.back(), std::vector<std::uint8_t> { 0xF8 });
}

// Wake returns whether it signalled. That depends on something having been queued since the last
// signal, not on whether the thread has sent it yet.
TEST_F(ClockOutTest, TheThreadIsSignalledOnlyAfterSomethingWasQueued)
{
    EXPECT_FALSE(manager.Wake()) << "nothing queued";
    EXPECT_FALSE(manager.SendClock());
    EXPECT_FALSE(manager.Wake()) << "a refused send queues nothing";
    manager.SetMidiOutput(output);
    ASSERT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.Wake());
    EXPECT_FALSE(manager.Wake()) << "already signalled for that message";
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));
}

TEST_F(ClockOutTest, SendsAndWakeAllocateNothing)
{
    manager.SetMidiOutput(output);
    manager.SendClock(); // takes the selection over outside the watch

    Morvane::Testing::AllocationWatch watch;
    // With the Clock above this makes 41 messages, which fit in the 64 places even if the thread
    // has drained none.
    for (int i = 0; i < 10; ++i)
    {
        manager.SendClock();
        manager.SendStart();
        manager.SendStop();
        manager.SendContinue();
    }
    manager.Wake();
    EXPECT_EQ(watch.Stop(), 0);
}

// Opens the ports' send gate as it goes: a thread held in a send never outlives a failed test's
// ports.
struct OpenSendGateAtEnd
{
    // Declare the guard after the ports and the manager. Locals go in reverse order, so the gate
    // opens first, then the manager can stop its thread, and the ports go last.
    VirtualMidiPorts& ports;
    ~OpenSendGateAtEnd() { ports.OpenSendGate(); }
};

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The selector moves on and lets its port go while the thread is inside a send on it: the
// thread keeps the port until the send returns and it takes the new selection (which the
// message queued behind goes to), and the last of them closes it.
TEST(ClockOutPortTest, APortLetGoWhileTheThreadSendsOnItStaysOpenUntilTheThreadMovesOn)
{
    struct Case
    {
        const char* name;
        bool toAnotherPort;
    };
    for (const Case& c : { Case { "another port", true }, Case { "no port", false } })
    {
        SCOPED_TRACE(c.name);
        // On the heap: a thread checker takes a reused stack address for the same mutex.
        const auto ports = std::make_unique<VirtualMidiPorts>();
        ports->AddOutput("Sync");
        ports->AddOutput("Other");
        std::shared_ptr<Platform::MidiOutputPort> sync = ports->OpenOutput("virtual-out:Sync");
        const std::shared_ptr<Platform::MidiOutputPort> other = ports->OpenOutput("virtual-out:Other");
        const auto manager = std::make_unique<ZRKMidiClockOutManager>();
        const OpenSendGateAtEnd gate { *ports };

        manager->SetMidiOutput(sync);
        ports->CloseSendGate();
        ASSERT_TRUE(manager->SendStart());
        // Queued behind the Start, this Clock is still waiting when the selection changes, so it
        // shows which port a waiting message goes to.
        ASSERT_TRUE(manager->SendClock());
        manager->Wake();
        ASSERT_TRUE(ports->WaitForSent("Sync", 1, 2000)); // held inside the Start's send

        // A weak pointer watches the port without keeping it open.
        const std::weak_ptr<Platform::MidiOutputPort> held = sync;
        const auto started = steady_clock::now();
        manager->SetMidiOutput(c.toAnotherPort ? other : nullptr);
        sync.reset();
        EXPECT_LT(steady_clock::now() - started, milliseconds(500)) << "a selection does not wait for a send";
        EXPECT_FALSE(held.expired()) << "the thread still holds the port it sends on";

        ports->OpenSendGate();
        const auto until = steady_clock::now() + std::chrono::seconds(10);
        // Nothing is sent or woken in this loop, so the thread must notice the new selection by
        // itself once its send returns. The time limit turns a port that is never released into a
        // failed check instead of a hang.
        while (!held.expired() && steady_clock::now() < until)
            std::this_thread::sleep_for(milliseconds(1));
        EXPECT_TRUE(held.expired());
        // With no port selected the send is refused, so the expected result is the case's own
        // flag.
        EXPECT_EQ(manager->SendStop(), c.toAnotherPort);
        manager->Wake();
        if (c.toAnotherPort)
            EXPECT_TRUE(ports->WaitForSent("Other", 2, 2000));
        // Once the thread has ended, the records read below can no longer grow.
        EXPECT_TRUE(manager->StopThread());
        auto bytes = [&](const char* name) {
            Sent sent;
            for (const auto& message : ports->GetSent(name))
                sent.push_back(message.bytes);
            return sent;
        };
        EXPECT_EQ(bytes("Sync"), (Sent { { 0xFA } }));
        // The other port gets the waiting Clock and then the Stop. With no port selected, the
        // Clock is dropped.
        EXPECT_EQ(bytes("Other"), c.toAnotherPort ? (Sent { { 0xF8 }, { 0xFC } }) : Sent {});
    }
}

TEST_F(ClockOutTest, AStopWaitsForTheThreadWhichLetsItsPortGo)
{
    Morvane::Testing::LogCapture capture({ "internal" }, kLogWarning);
    // The count is shared by all managers in the process, so it is compared with its value at the
    // start and not with 0.
    const int before = ZRKMidiClockOutManager::CountThreadsLeftRunning();
    manager.SetMidiOutput(output);
    ASSERT_TRUE(manager.SendClock());
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));
    const std::weak_ptr<Platform::MidiOutputPort> held = output;
    // The fixture gives up its hold, so from here only the manager's side keeps the port open.
    output.reset();
    ASSERT_FALSE(held.expired());

    EXPECT_TRUE(manager.StopThread());
    EXPECT_TRUE(held.expired()) << "the thread has ended";
    EXPECT_TRUE(manager.StopThread()) << "the same answer again";
    EXPECT_EQ(ZRKMidiClockOutManager::CountThreadsLeftRunning(), before);
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(ClockOutTest, AThreadHeldInASendIsLeftAfterTheBoundWithOneLogLineAndSendsNothingMore)
{
    Morvane::Testing::LogCapture capture({ "internal" }, kLogWarning);
    const int before = ZRKMidiClockOutManager::CountThreadsLeftRunning();
    // Its own ports, kept for the thread should it never end.
    auto heldPorts = std::make_unique<VirtualMidiPorts>();
    heldPorts->AddOutput("Held");
    std::shared_ptr<Platform::MidiOutputPort> port = heldPorts->OpenOutput("virtual-out:Held");
    auto held = std::make_unique<ZRKMidiClockOutManager>();
    const OpenSendGateAtEnd gate { *heldPorts };

    held->SetMidiOutput(port);
    heldPorts->CloseSendGate();
    ASSERT_TRUE(held->SendStart());
    ASSERT_TRUE(held->SendClock());
    held->Wake();
    ASSERT_TRUE(heldPorts->WaitForSent("Held", 1, 2000));
    const std::weak_ptr<Platform::MidiOutputPort> watched = port;
    port.reset();

    const auto started = steady_clock::now();
    // Destroying the manager stops its thread. The thread is held in the Start's send, so the
    // destructor waits out its limit and then returns without it.
    held.reset();
    const auto waited = steady_clock::now() - started;
    EXPECT_GE(waited, milliseconds(ZRKMidiClockOutManager::kStopWaitMilliseconds));
    // The extra 2000 ms allows for a slow machine while still catching a destructor that waits for
    // the send itself.
    EXPECT_LT(waited, milliseconds(ZRKMidiClockOutManager::kStopWaitMilliseconds + 2000));
    EXPECT_EQ(capture.Count(), 1u);
    // The text spells out 1000 ms where the checks above use the constant, so the two have to
    // agree.
    EXPECT_NE(capture.LineWith("The MIDI clock output thread did not stop within 1000 ms: left to end by itself"),
              "");
    EXPECT_EQ(ZRKMidiClockOutManager::CountThreadsLeftRunning(), before + 1);
    EXPECT_FALSE(watched.expired()) << "the thread still sends on it";

    // Let go, it ends by itself with its port, sending nothing more.
    heldPorts->OpenSendGate();
    const auto until = steady_clock::now() + std::chrono::seconds(10);
    while (ZRKMidiClockOutManager::CountThreadsLeftRunning() > before && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(ZRKMidiClockOutManager::CountThreadsLeftRunning(), before);
    EXPECT_TRUE(watched.expired());
    // Only the Start was sent. The Clock queued behind it is discarded, because the thread sees
    // the stop when its send returns.
    EXPECT_EQ(heldPorts->CountSent("Held"), 1u);
    EXPECT_EQ(capture.Count(), 1u);
    if (ZRKMidiClockOutManager::CountThreadsLeftRunning() > before)
        (void)heldPorts.release(); // still in use: never freed under it
}

} // namespace
} // namespace Morvane::Kelto
