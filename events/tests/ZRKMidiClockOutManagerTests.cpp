#include "events/ZRKMidiClockOutManager.h"

#include "MidiTestSupport.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <memory>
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
        output = ports.OpenOutput("virtual-out:Sync");
        other = ports.OpenOutput("virtual-out:Other");
    }

    std::vector<std::vector<std::uint8_t>> SentBytes(const std::string& name)
    {
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const auto& sent : ports.GetSent(name))
            bytes.push_back(sent.bytes);
        return bytes;
    }

    VirtualMidiPorts ports;
    std::unique_ptr<Platform::MidiOutputPort> output;
    std::unique_ptr<Platform::MidiOutputPort> other;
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
    manager.SetMidiOutput(output.get());
    manager.Wake();
    EXPECT_FALSE(ports.WaitForSent("Sync", 1, 200)) << "nothing was queued before the selection";
}

TEST_F(ClockOutTest, MessagesReachTheSelectedOutputInOrderFromTheClockThread)
{
    manager.SetMidiOutput(output.get());
    EXPECT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.SendStart());
    EXPECT_TRUE(manager.SendStop());
    EXPECT_TRUE(manager.SendContinue());
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Sync", 4, 2000));
    EXPECT_EQ(SentBytes("Sync"), (Sent { { 0xF8 }, { 0xFA }, { 0xFC }, { 0xFB } }));
    for (const auto& sent : ports.GetSent("Sync"))
        EXPECT_EQ(sent.threadName, "MidiClock Output");
}

TEST_F(ClockOutTest, ANewSelectionIsTakenOverByBothSides)
{
    manager.SetMidiOutput(output.get());
    EXPECT_TRUE(manager.SendClock());
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));

    manager.SetMidiOutput(other.get());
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
    manager.SetMidiOutput(output.get());
    manager.SetClockOutputOn(false);
    // The selection is taken over at the next send, which turns the switch on.
    EXPECT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.IsClockOutputOn());
    manager.SetClockOutputOn(false);
    EXPECT_FALSE(manager.SendClock());
    manager.SetMidiOutput(output.get());
    EXPECT_TRUE(manager.SendClock());
}

TEST_F(ClockOutTest, ASixtyFifthMessageBeforeTheThreadDrainsIsDropped)
{
    manager.SetMidiOutput(output.get());
    // Hold the thread inside its first send, with the queue empty behind it.
    ports.CloseSendGate();
    ASSERT_TRUE(manager.SendStart());
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));

    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(manager.SendClock()) << i;
    EXPECT_FALSE(manager.SendClock());
    EXPECT_FALSE(manager.SendStop());

    ports.OpenSendGate();
    manager.Wake();
    ASSERT_TRUE(ports.WaitForSent("Sync", 65, 2000));
    EXPECT_FALSE(ports.WaitForSent("Sync", 66, 200));
    const auto sent = SentBytes("Sync");
    EXPECT_EQ(sent.front(), std::vector<std::uint8_t> { 0xFA });
    EXPECT_EQ(sent.back(), std::vector<std::uint8_t> { 0xF8 });
}

TEST_F(ClockOutTest, TheThreadIsSignalledOnlyAfterSomethingWasQueued)
{
    EXPECT_FALSE(manager.Wake()) << "nothing queued";
    EXPECT_FALSE(manager.SendClock());
    EXPECT_FALSE(manager.Wake()) << "a refused send queues nothing";
    manager.SetMidiOutput(output.get());
    ASSERT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.Wake());
    EXPECT_FALSE(manager.Wake()) << "already signalled for that message";
    ASSERT_TRUE(ports.WaitForSent("Sync", 1, 2000));
}

TEST_F(ClockOutTest, SendsAndWakeAllocateNothing)
{
    manager.SetMidiOutput(output.get());
    manager.SendClock(); // takes the selection over outside the watch

    Morvane::Testing::AllocationWatch watch;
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

} // namespace
} // namespace Morvane::Kelto
