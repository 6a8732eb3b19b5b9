/*
 * Pins down how the in-memory MIDI ports behave, which other tests can use in place of real
 * devices. Incoming messages are injected by port name, delivered from a thread of the provider
 * and collected by a callback, so a test waits for delivery before it looks at the result.
 * Outgoing messages are recorded per port name together with the sending thread's name. The
 * remaining tests cover closing an input during a delivery, holding a sender at a gate, and
 * removing and adding a port again.
 */
#include "platform/midiport/VirtualMidiPorts.h"

#include "testing/ThreadWatch.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace Morvane::Platform {
namespace {

// Builds a message of one byte, so it suits only statuses without data bytes, such as 0xF8, 0xFA
// and 0xFC used here.
juce::MidiMessage Message(int status, double time)
{
    return juce::MidiMessage(status, time);
}

// Stores each delivery with its thread. Deliveries come from the provider's thread while the test
// reads from its own, so both sides take the mutex.
class RecordingCallback : public MidiInputPortCallback
{
public:
    struct Call
    {
        std::string port;
        int status;
        double time;
        std::thread::id thread;
    };

    void HandleIncomingMidiMessage(MidiInputPort& source, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back({ source.GetName(), message.getRawData()[0], message.getTimeStamp(),
                            std::this_thread::get_id() });
    }

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it while further
        // deliveries arrive.
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// An identifier is the direction's prefix plus the name, and it opens ports of that direction
// only. Four AddInput calls, one repeating a name, leave three entries.
TEST(VirtualMidiPorts, PortsAreListedAndOpenedByIdentifier)
{
    VirtualMidiPorts ports;
    ports.AddInput("In A");
    ports.AddInput("In B");
    ports.AddInput("In A");
    ports.AddOutput("Out");
    ports.AddInput("Busy");
    ports.SetInputRefused("Busy", true);

    const auto inputs = ports.ListInputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].name, "In A");
    EXPECT_EQ(inputs[1].identifier, "virtual-in:In B");
    ASSERT_EQ(ports.ListOutputs().size(), 1u);

    RecordingCallback callback;
    auto input = ports.OpenInput(inputs[1].identifier, callback);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetName(), "In B");
    EXPECT_EQ(ports.CountOpenInputs("In B"), 1);
    EXPECT_EQ(ports.OpenInput("virtual-in:Missing", callback), nullptr);
    EXPECT_EQ(ports.OpenInput("virtual-out:Out", callback), nullptr);
    EXPECT_EQ(ports.OpenInput("virtual-in:Busy", callback), nullptr);
    EXPECT_EQ(ports.OpenOutput("virtual-in:In A"), nullptr);
    auto output = ports.OpenOutput("virtual-out:Out");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetName(), "Out");

    // Destroying the port object is what closes it, so the count of open inputs falls from 1 to 0.
    input.reset();
    EXPECT_EQ(ports.CountOpenInputs("In B"), 0);
}

// All three inputs share one callback, which makes the order across ports visible. The input that
// is opened but never started must add nothing: three injections give three calls, not five.
TEST(VirtualMidiPorts, InjectedMessagesReachStartedInputsInOrderWithTheirTimeStamps)
{
    VirtualMidiPorts ports;
    ports.AddInput("In");
    ports.AddInput("Other");
    RecordingCallback callback;
    auto started = ports.OpenInput("virtual-in:In", callback);
    auto idle = ports.OpenInput("virtual-in:In", callback);
    auto other = ports.OpenInput("virtual-in:Other", callback);
    started->Start();
    other->Start();

    ports.Inject("In", Message(0xFA, 1.5));
    ports.Inject("Other", Message(0xFC, 2.0));
    ports.Inject("In", Message(0xF8, 1.525));
    // Delivery happens on another thread, so reading the calls without this wait could find fewer
    // than three.
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));

    const auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].port, "In");
    EXPECT_EQ(calls[0].status, 0xFA);
    EXPECT_DOUBLE_EQ(calls[0].time, 1.5);
    EXPECT_EQ(calls[1].port, "Other");
    EXPECT_EQ(calls[2].status, 0xF8);
    EXPECT_DOUBLE_EQ(calls[2].time, 1.525);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << "delivered from the provider's thread";

    started->Stop();
    ports.Inject("In", Message(0xF8, 3.0));
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    // The count stays at 3 after the wait, so the fourth message was dropped and is not merely
    // late.
    EXPECT_EQ(callback.Calls().size(), 3u) << "a stopped input gets nothing";
}

// Destroying an input must not return while its callback is running, or the callback's owner could
// free it too early. The test holds a delivery inside the callback, closes the input on a second
// thread and checks that the close ends only after the delivery.
TEST(VirtualMidiPorts, ClosingAnInputWaitsForADeliveryInProgress)
{
    class BlockingCallback : public MidiInputPortCallback
    {
    public:
        void HandleIncomingMidiMessage(MidiInputPort&, const juce::MidiMessage&) override
        {
            // A promise can be set only once, so this callback copes with a single delivery; the
            // test injects just one.
            entered.set_value();
            release.get_future().wait();
            finished = true;
        }
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> finished { false };
    } callback;

    VirtualMidiPorts ports;
    ports.AddInput("In");
    auto input = ports.OpenInput("virtual-in:In", callback);
    input->Start();
    ports.Inject("In", Message(0xF8, 0.0));
    // Waits until the delivery is inside the callback; a close started earlier might find nothing
    // to wait for.
    callback.entered.get_future().wait();

    std::atomic<bool> closed { false };
    std::atomic<pid_t> closing { 0 };
    std::thread closer([&] {
        // Published before the reset, because this thread cannot report anything once the close
        // blocks it.
        closing = Testing::CurrentThreadId();
        input.reset();
        closed = true;
    });
    // Zero means that the closer has not stored its thread id yet.
    while (closing.load() == 0)
        std::this_thread::yield();
    // The close is held up by the delivery still running; let the delivery end only then.
    EXPECT_TRUE(Testing::WaitUntilBlocked(closing.load()));
    EXPECT_FALSE(closed.load());
    // Must come before the join: the closer waits for the delivery, and the delivery waits for
    // this promise.
    callback.release.set_value();
    closer.join();
    EXPECT_TRUE(callback.finished.load());
}

// The first message is sent from the test's own thread, which is no juce::Thread and so is
// recorded with an empty name; the second comes from a named one.
TEST(VirtualMidiPorts, SentMessagesAreKeptWithTheSendersThreadName)
{
    VirtualMidiPorts ports;
    ports.AddOutput("Out");
    auto output = ports.OpenOutput("virtual-out:Out");
    output->SendNow(juce::MidiMessage(0x90, 60, 100));

    class Sender : public juce::Thread
    {
    public:
        explicit Sender(MidiOutputPort& port) : juce::Thread("Test Sender"), m_port(port) {}
        void run() override { m_port.SendNow(juce::MidiMessage(0xF8, 0.0)); }

    private:
        MidiOutputPort& m_port;
    } sender(*output);

    // With the gate closed the send is recorded, then held until the gate opens.
    ports.CloseSendGate();
    sender.startThread();
    // The count of 2 includes the message sent before the gate closed, so this returns once the
    // sender's message is recorded.
    ASSERT_TRUE(ports.WaitForSent("Out", 2, 2000));
    // The message is already recorded, so a thread still running here is one held at the gate.
    EXPECT_TRUE(sender.isThreadRunning());
    ports.OpenSendGate();
    EXPECT_TRUE(sender.waitForThreadToExit(2000));

    const auto sent = ports.GetSent("Out");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t> { 0x90, 60, 100 }));
    EXPECT_EQ(sent[0].threadName, "");
    EXPECT_EQ(sent[1].bytes, (std::vector<std::uint8_t> { 0xF8 }));
    EXPECT_EQ(sent[1].threadName, "Test Sender");
    EXPECT_TRUE(ports.GetSent("Nowhere").empty());
}

// A device unplugged and plugged in again: it leaves the lists, an input opened before hears
// nothing more, and it comes back at the end of the lists.
TEST(VirtualMidiPorts, APortRemovedLeavesTheListsAndItsOpenInputHearsNothingMore)
{
    VirtualMidiPorts ports;
    ports.AddInput("Controller");
    ports.AddInput("Keyboard");
    ports.AddOutput("Controller");
    ports.AddOutput("Synth");
    RecordingCallback before;
    auto old = ports.OpenInput("virtual-in:Controller", before);
    ASSERT_NE(old, nullptr);
    // This input is started and stays open through the removal, so its silence later on comes from
    // the removal alone.
    old->Start();
    auto output = ports.OpenOutput("virtual-out:Controller");
    ASSERT_NE(output, nullptr);

    ports.RemoveInput("Controller");
    ports.RemoveOutput("Controller");
    EXPECT_EQ(ports.ListInputs().size(), 1u);
    EXPECT_EQ(ports.ListOutputs().size(), 1u);
    EXPECT_EQ(ports.OpenOutput("virtual-out:Controller"), nullptr);
    // The name is the same as before, and so is the identifier, yet the new port must not be
    // joined to the input opened earlier.
    ports.AddInput("Controller");
    ports.AddOutput("Controller");
    EXPECT_EQ(ports.ListInputs().back().name, "Controller");
    EXPECT_EQ(ports.ListOutputs().back().name, "Controller");

    RecordingCallback after;
    auto fresh = ports.OpenInput("virtual-in:Controller", after);
    ASSERT_NE(fresh, nullptr);
    fresh->Start();
    ports.Inject("Controller", Message(0xF8, 1.0));
    ASSERT_TRUE(ports.WaitUntilDelivered(5000));
    EXPECT_TRUE(before.Calls().empty());
    EXPECT_EQ(after.Calls().size(), 1u);

    // What the output opened before sends is still kept; the count and the later part read
    // back alone.
    output->SendNow(Message(0xFA, 0.0));
    output->SendNow(Message(0xFC, 0.0));
    // Sent messages are kept by port name, so those from an output opened before the removal count
    // under the port added again.
    EXPECT_EQ(ports.CountSent("Controller"), 2u);
    // The second argument is the index to start from: 1 skips 0xFA and leaves 0xFC, while 5 lies
    // past the two messages and gives an empty list.
    const auto later = ports.GetSent("Controller", 1);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].bytes, std::vector<std::uint8_t> { 0xFC });
    EXPECT_TRUE(ports.GetSent("Controller", 5).empty());
}

} // namespace
} // namespace Morvane::Platform
