/*
 * Subscribes listeners to virtual MIDI inputs by port name and checks who hears a message, under
 * which key, and when a port opens and closes. A test that expects messages subscribes, injects,
 * waits for delivery and then takes the shared log, whose lock lets deliveries and the test body
 * use it from different threads. Positive keys are compared with what Subscribe returned, not with
 * fixed numbers, because they differ from one instance to the next. Listeners are passed as plain
 * pointers to objects the test owns, so those subscribed are unsubscribed before the test ends.
 */
#include "events/ZRKMidiInputs.h"

#include "MidiTestSupport.h"
#include "platform/midiport/VirtualMidiPorts.h"

#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Platform::VirtualMidiPorts;
using Testing::MidiMessageOf;
using ::testing::ElementsAre;

// Every call of every listener in one list, in the order they came.
struct CallLog
{
    std::mutex mutex;
    std::vector<std::string> calls;

    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Hands the list over and leaves an empty one in the same locked step, so a second Take
        // sees just the calls that came after the first.
        return std::exchange(calls, {});
    }
};

class NamedListener : public ZRKMidiInputListener
{
public:
    NamedListener(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}
    void HandleMidiInputMessage(std::int32_t key, Platform::MidiInputPort& source,
                                const juce::MidiMessage& message) override
    {
        // An entry reads like "a key 5 Pads 144": the status byte in decimal, 0x90 being 144. The
        // data bytes are left out, so no test here checks them.
        m_log.Add(m_name + " key " + std::to_string(key) + " " + source.GetName() + " " +
                  std::to_string(message.getRawData()[0]));
    }

private:
    std::string m_name;
    CallLog& m_log;
};

class MidiInputsTest : public ::testing::Test
{
protected:
    MidiInputsTest()
    {
        // The ports are added after inputs was constructed, since members are built before this
        // body runs. The tests therefore also rely on ports that appear later being found.
        ports.AddInput("Pads");
        ports.AddInput("Clock");
    }

    // Declared before inputs, which is built on it, so that it is destroyed after inputs.
    VirtualMidiPorts ports;
    CallLog log;
    ZRKMidiInputs inputs { ports };
};

TEST_F(MidiInputsTest, OneListenerOnOnePortTwiceHoldsOneSubscription)
{
    NamedListener listener("a", log);
    const std::int32_t key = inputs.Subscribe(&listener, "Pads");
    ASSERT_GT(key, 0);
    // The repeated call returns the key already held and does not raise the use count, so the
    // single Unsubscribe below is enough to close the port.
    EXPECT_EQ(inputs.Subscribe(&listener, "Pads"), key);
    EXPECT_EQ(inputs.GetUseCount("Pads"), 1);
    EXPECT_EQ(ports.CountOpenInputs("Pads"), 1);

    ports.Inject("Pads", MidiMessageOf({ 0x90, 36, 100 }));
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    // Exactly one entry: a listener subscribed twice still hears each message once.
    EXPECT_THAT(log.Take(), ElementsAre("a key " + std::to_string(key) + " Pads 144"));

    inputs.Unsubscribe(&listener, key);
    EXPECT_FALSE(inputs.IsInputOpen("Pads"));
    EXPECT_EQ(ports.CountOpenInputs("Pads"), 0);
}

TEST_F(MidiInputsTest, TwoListenersShareADeviceThatClosesWhenBothHaveLeft)
{
    NamedListener a("a", log);
    NamedListener b("b", log);
    const std::int32_t keyA = inputs.Subscribe(&a, "Pads");
    const std::int32_t keyB = inputs.Subscribe(&b, "Pads");
    ASSERT_GT(keyA, 0);
    EXPECT_EQ(keyB, keyA) << "the key belongs to the port";
    EXPECT_EQ(inputs.GetUseCount("Pads"), 2);
    EXPECT_EQ(ports.CountOpenInputs("Pads"), 1);

    inputs.Unsubscribe(&a, keyA);
    // One of two users has left: the count drops from 2 to 1, the device stays open, and the clock
    // byte 0xF8 (248) reaches b alone.
    EXPECT_TRUE(inputs.IsInputOpen("Pads"));
    EXPECT_EQ(inputs.GetUseCount("Pads"), 1);
    ports.Inject("Pads", MidiMessageOf({ 0xF8 }));
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    EXPECT_THAT(log.Take(), ElementsAre("b key " + std::to_string(keyA) + " Pads 248"));

    inputs.Unsubscribe(&b, keyB);
    EXPECT_FALSE(inputs.IsInputOpen("Pads"));
    EXPECT_EQ(ports.CountOpenInputs("Pads"), 0);

    // Opened again it gets a new key.
    const std::int32_t again = inputs.Subscribe(&a, "Pads");
    EXPECT_GT(again, 0);
    // A key kept from before the close therefore does not match the reopened port.
    EXPECT_NE(again, keyA);
    inputs.Unsubscribe(&a, again);
}

TEST_F(MidiInputsTest, FanOutFollowsThePairOrderAndStaysOnThePort)
{
    NamedListener a("a", log);
    NamedListener b("b", log);
    NamedListener c("c", log);
    NamedListener other("other", log);
    // The pairs fill as c 0, other 1, a 2. When other leaves, pair 1 is free and b takes it; other
    // then comes back behind a.
    const std::int32_t keyC = inputs.Subscribe(&c, "Pads");
    const std::int32_t keyOther = inputs.Subscribe(&other, "Clock");
    const std::int32_t keyA = inputs.Subscribe(&a, "Pads");
    // b takes the first free pair, which is before a's.
    inputs.Unsubscribe(&other, keyOther);
    const std::int32_t keyB = inputs.Subscribe(&b, "Pads");
    const std::int32_t keyClock = inputs.Subscribe(&other, "Clock");
    ASSERT_GT(keyClock, 0);
    EXPECT_NE(keyClock, keyC);
    EXPECT_EQ(inputs.FindSubscription(&b, keyB), 1);

    ports.Inject("Pads", MidiMessageOf({ 0x90, 1, 1 }));
    ports.Inject("Clock", MidiMessageOf({ 0xFA }));
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    const std::string pads = " key " + std::to_string(keyC) + " Pads 144";
    // The calls come in pair order c, b, a, although a subscribed before b. The Clock message was
    // injected last and reaches its own listener alone.
    EXPECT_THAT(log.Take(), ElementsAre("c" + pads, "b" + pads, "a" + pads,
                                        "other key " + std::to_string(keyClock) + " Clock 250"));

    // The first pair spells out its type because the element type of the list is deduced from it;
    // the braces after it convert to that type.
    for (auto [listener, key] : { std::pair<ZRKMidiInputListener*, int> { &a, keyA }, { &b, keyB }, { &c, keyC },
                                  { &other, keyClock } })
        inputs.Unsubscribe(listener, key);
}

TEST_F(MidiInputsTest, ANinthSubscriptionGrowsThePairsByEightAndTakesTheFirstNewPair)
{
    // Held through unique_ptr so that the addresses given to Subscribe stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<NamedListener>> listeners;
    std::vector<std::int32_t> keys;
    for (int i = 0; i < 9; ++i)
    {
        listeners.push_back(std::make_unique<NamedListener>(std::to_string(i), log));
        keys.push_back(inputs.Subscribe(listeners.back().get(), "Pads"));
        // Subscriptions 0 to 7 fit the first eight pairs; the one with i = 8 finds none free and
        // raises the capacity to 16.
        EXPECT_EQ(inputs.GetSubscriptionCapacity(), i < 8 ? 8 : 16) << i;
    }
    // Pairs are numbered from 0, so 8 is the first of the new ones.
    EXPECT_EQ(inputs.FindSubscription(listeners[8].get(), keys[8]), 8);
    EXPECT_EQ(inputs.GetUseCount("Pads"), 9);
    for (int i = 0; i < 9; ++i)
        inputs.Unsubscribe(listeners[static_cast<std::size_t>(i)].get(), keys[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(inputs.IsInputOpen("Pads"));
}

TEST_F(MidiInputsTest, PortsThatCannotBeOpenedGiveMinusOneALogLineAndLeaveNothing)
{
    Morvane::Testing::LogCapture capture({ "midi" });
    ports.AddInput("Busy");
    // Two ways to fail: "Missing" is not in the port list, "Busy" is listed but refuses to open.
    ports.SetInputRefused("Busy", true);
    NamedListener listener("a", log);

    EXPECT_EQ(inputs.Subscribe(&listener, "Missing"), -1);
    EXPECT_EQ(inputs.Subscribe(&listener, "Busy"), -1);
    EXPECT_FALSE(inputs.IsInputOpen("Missing"));
    EXPECT_FALSE(inputs.IsInputOpen("Busy"));
    EXPECT_EQ(ports.CountOpenInputs("Busy"), 0);
    // The -1 of a failed Subscribe is no key either: looking it up finds nothing, which is also
    // reported as -1.
    EXPECT_EQ(inputs.FindSubscription(&listener, -1), -1);
    EXPECT_NE(capture.LineWith("Missing"), "");
    EXPECT_NE(capture.LineWith("Busy"), "");
    // "Pads" could be opened, but a null listener is turned down without leaving the port open.
    EXPECT_EQ(inputs.Subscribe(nullptr, "Pads"), -1);
    EXPECT_FALSE(inputs.IsInputOpen("Pads"));
}

TEST_F(MidiInputsTest, TheProductsOwnPortIsNeverOpened)
{
    ports.AddInput(ZRKMidiInputs::kOwnVirtualPortName);
    NamedListener listener("a", log);
    // The port is in the list, yet the answer is 0 and not the -1 of a port that cannot be opened,
    // so callers can tell the two apart.
    EXPECT_EQ(inputs.Subscribe(&listener, "IAC Driver Kelto1 Midi OUT"), 0);
    EXPECT_EQ(ports.CountOpenInputs("IAC Driver Kelto1 Midi OUT"), 0);
    // Key 0 stands for "no subscription": unsubscribing it does nothing.
    inputs.Unsubscribe(&listener, 0);
}

TEST_F(MidiInputsTest, KeysArePositiveAndDistinctAcrossPortsAndInstances)
{
    // On the heap, as everything holding a mutex in these tests: a thread checker takes
    // a reused stack address for the same mutex.
    auto otherPortsOwner = std::make_unique<VirtualMidiPorts>();
    VirtualMidiPorts& otherPorts = *otherPortsOwner;
    otherPorts.AddInput("Pads");
    auto otherInputsOwner = std::make_unique<ZRKMidiInputs>(otherPorts);
    ZRKMidiInputs& otherInputs = *otherInputsOwner;
    NamedListener listener("a", log);
    const std::int32_t pads = inputs.Subscribe(&listener, "Pads");
    const std::int32_t clock = inputs.Subscribe(&listener, "Clock");
    // Same port name, second instance: the key still differs, so keys cannot be counted separately
    // in each instance.
    const std::int32_t otherPads = otherInputs.Subscribe(&listener, "Pads");
    EXPECT_GT(pads, 0);
    EXPECT_GT(clock, 0);
    EXPECT_GT(otherPads, 0);
    EXPECT_NE(pads, clock);
    EXPECT_NE(pads, otherPads);
    EXPECT_NE(clock, otherPads);

    // A key of another port does not remove this listener's subscription.
    inputs.Unsubscribe(&listener, otherPads);
    EXPECT_EQ(inputs.GetUseCount("Pads"), 1);
    inputs.Unsubscribe(&listener, pads);
    inputs.Unsubscribe(&listener, clock);
    otherInputs.Unsubscribe(&listener, otherPads);
}

TEST_F(MidiInputsTest, DeviceAvailabilityFollowsThePortList)
{
    // The answer follows the current list: the same object says no to "Later" until the port is
    // added, then yes.
    EXPECT_TRUE(inputs.IsDeviceAvailable("Clock"));
    EXPECT_FALSE(inputs.IsDeviceAvailable("Later"));
    ports.AddInput("Later");
    EXPECT_TRUE(inputs.IsDeviceAvailable("Later"));
}

TEST_F(MidiInputsTest, AThrowingListenerDoesNotStopTheOthers)
{
    class ThrowingListener : public ZRKMidiInputListener
    {
    public:
        void HandleMidiInputMessage(std::int32_t, Platform::MidiInputPort&, const juce::MidiMessage&) override
        {
            throw std::runtime_error("listener broke");
        }
    } thrower;
    NamedListener after("after", log);
    // The thrower subscribes first and so is called first; the one entry in the log shows that the
    // fan-out went on past the exception.
    const std::int32_t key = inputs.Subscribe(&thrower, "Pads");
    inputs.Subscribe(&after, "Pads");
    ports.Inject("Pads", MidiMessageOf({ 0xFC }));
    ASSERT_TRUE(ports.WaitUntilDelivered(2000));
    EXPECT_EQ(log.Take().size(), 1u);
    inputs.Unsubscribe(&thrower, key);
    // The key came from the thrower's Subscribe but fits this listener too, as both are on "Pads".
    inputs.Unsubscribe(&after, key);
}

} // namespace
} // namespace Morvane::Kelto
