// The clock output's port selection while the clock runs: the audio thread queues and wakes
// while the message thread selects fresh ports (or none) and lets each go at once, so the
// clock thread and the selector race for the last hold on every port.

#include "events/ZRKMidiClockOutManager.h"

#include "platform/midiport/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace Morvane::Kelto {
namespace {

std::atomic<int> g_openPorts { 0 };

// A port of the virtual provider that counts the ports open.
class CountedPort : public Platform::MidiOutputPort
{
public:
    explicit CountedPort(std::unique_ptr<Platform::MidiOutputPort> port) : m_port(std::move(port))
    {
        g_openPorts.fetch_add(1);
    }
    ~CountedPort() override { g_openPorts.fetch_sub(1); }

    const std::string& GetName() const override { return m_port->GetName(); }
    const std::string& GetIdentifier() const override { return m_port->GetIdentifier(); }
    void SendNow(const juce::MidiMessage& message) override { m_port->SendNow(message); }

private:
    std::unique_ptr<Platform::MidiOutputPort> m_port;
};

TEST(ZRKMidiClockOutStress, PortsSelectedAndLetGoWhileTheClockRunsCloseOnlyAfterTheirLastSend)
{
    // On the heap: a thread checker takes a reused stack address for the same mutex.
    auto portsOwner = std::make_unique<Platform::VirtualMidiPorts>();
    Platform::VirtualMidiPorts& ports = *portsOwner;
    ports.AddOutput("A");
    ports.AddOutput("B");
    auto manager = std::make_unique<ZRKMidiClockOutManager>();

    std::atomic<bool> done { false };
    std::thread audio([&] {
        while (!done.load())
        {
            manager->SendClock();
            manager->Wake();
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 600; ++round)
    {
        // Every fifth selection is none; the selector keeps no hold on what it selects.
        if (round % 5 == 4)
            manager->SetMidiOutput(nullptr);
        else
            manager->SetMidiOutput(std::make_shared<CountedPort>(ports.OpenOutput(round % 2 == 0 ? "virtual-out:A"
                                                                                                 : "virtual-out:B")));
        if (round % 50 == 0)
        {
            const std::size_t sent = ports.CountSent("A") + ports.CountSent("B");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ports.CountSent("A") + ports.CountSent("B") == sent && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        std::this_thread::yield();
    }
    done = true;
    audio.join();

    EXPECT_TRUE(manager->StopThread());
    EXPECT_GT(ports.CountSent("A") + ports.CountSent("B"), 0u);
    manager.reset();
    EXPECT_EQ(g_openPorts.load(), 0) << "every port is closed by its last holder";
}

} // namespace
} // namespace Morvane::Kelto
