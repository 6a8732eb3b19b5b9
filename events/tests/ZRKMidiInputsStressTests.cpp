#include "events/ZRKMidiInputs.h"

#include "MidiTestSupport.h"
#include "platform/midiport/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Morvane::Kelto {
namespace {

// Counts calls that arrive while it is not subscribed (after Unsubscribe returned and
// before the next Subscribe began).
class GuardedListener : public ZRKMidiInputListener
{
public:
    void HandleMidiInputMessage(std::int32_t, Platform::MidiInputPort&, const juce::MidiMessage&) override
    {
        if (!subscribed.load(std::memory_order_acquire))
            lateCalls.fetch_add(1);
        calls.fetch_add(1);
    }

    std::atomic<bool> subscribed { false };
    std::atomic<int> lateCalls { 0 };
    std::atomic<int> calls { 0 };
};

TEST(ZRKMidiInputsStress, NoListenerIsCalledAfterItsUnsubscribeReturned)
{
    // On the heap: a thread checker takes a reused stack address for the same mutex.
    auto portsOwner = std::make_unique<Platform::VirtualMidiPorts>();
    Platform::VirtualMidiPorts& ports = *portsOwner;
    ports.AddInput("Pads");
    ports.AddInput("Clock");
    auto inputsOwner = std::make_unique<ZRKMidiInputs>(ports);
    ZRKMidiInputs& inputs = *inputsOwner;

    // A listener that stays keeps both ports busy in the fan-out.
    GuardedListener resident;
    resident.subscribed = true;
    const std::int32_t residentKey = inputs.Subscribe(&resident, "Pads");

    std::atomic<bool> done { false };
    std::thread sender([&] {
        for (int i = 0; !done.load(); ++i)
        {
            ports.Inject(i % 2 == 0 ? "Pads" : "Clock", Testing::MidiMessageOf({ 0xF8 }));
            if (i % 64 == 0)
                ports.WaitUntilDelivered(1000);
        }
    });

    GuardedListener churners[4];
    for (int round = 0; round < 400; ++round)
    {
        GuardedListener& listener = churners[round % 4];
        const char* port = round % 3 == 0 ? "Clock" : "Pads";
        listener.subscribed.store(true, std::memory_order_release);
        const std::int32_t key = inputs.Subscribe(&listener, port);
        ASSERT_GT(key, 0);
        std::this_thread::yield();
        inputs.Unsubscribe(&listener, key);
        listener.subscribed.store(false, std::memory_order_release);
    }
    done = true;
    sender.join();
    // On a loaded machine the churn may end before the sender's first message: one more.
    ports.Inject("Pads", Testing::MidiMessageOf({ 0xF8 }));
    ports.WaitUntilDelivered(2000);

    for (const auto& listener : churners)
        EXPECT_EQ(listener.lateCalls.load(), 0);
    EXPECT_GT(resident.calls.load(), 0);
    inputs.Unsubscribe(&resident, residentKey);
    EXPECT_FALSE(inputs.IsInputOpen("Pads"));
    EXPECT_FALSE(inputs.IsInputOpen("Clock"));
}

} // namespace
} // namespace Morvane::Kelto
