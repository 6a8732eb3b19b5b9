// MIDI clock in and out end to end over ports: the virtual provider everywhere, and the
// system's ALSA sequencer through JUCE where the sequencer device exists.

#include "events/ZRKMidiClockInManager.h"
#include "events/ZRKMidiClockOutManager.h"

#include "MidiTestSupport.h"
#include "platform/midiport/VirtualMidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace MidiPortsEndToEndTests {

using Testing::MidiMessageOf;

struct Popped
{
    std::int32_t kind;
    double position;
    double tempo;
    bool beatStart;
    bool restart;
};

void PopWaiting(ZRKMidiClockInManager& manager, std::vector<Popped>& events)
{
    Popped e {};
    while (manager.PopClockEvent(e.kind, e.position, e.tempo, e.beatStart, e.restart))
        events.push_back(e);
}

// Pops as events come until `count` have arrived, or (generously) 20 seconds pass.
void PopUntil(ZRKMidiClockInManager& manager, std::vector<Popped>& events, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events.size() < count && std::chrono::steady_clock::now() < deadline)
    {
        Popped e {};
        if (manager.PopClockEvent(e.kind, e.position, e.tempo, e.beatStart, e.restart))
            events.push_back(e);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Start, then 25 ticks: what the clock follower must make of them. The tempo is measured from
// the ticks' time stamps: 100 bpm for ticks 25 ms apart, checked where the stamps are the
// test's; where they are arrival times it is only held inside the tempo's range.
void ExpectStartAndTwentyFiveTicks(const std::vector<Popped>& events, std::optional<double> tempo)
{
    ASSERT_EQ(events.size(), 26u);
    EXPECT_EQ(events[0].kind, kClockInStart);
    EXPECT_EQ(events[1].kind, kClockInTick);
    EXPECT_DOUBLE_EQ(events[1].position, 0.0);
    EXPECT_TRUE(events[1].beatStart);
    EXPECT_TRUE(events[1].restart);
    EXPECT_DOUBLE_EQ(events[1].tempo, 120.0);
    for (std::size_t tick = 2; tick <= 24; ++tick)
    {
        EXPECT_EQ(events[tick].kind, kClockInTick);
        EXPECT_DOUBLE_EQ(events[tick].position, static_cast<double>(tick - 1) / 24.0) << tick;
        EXPECT_FALSE(events[tick].beatStart) << tick;
        if (tempo.has_value())
        {
            EXPECT_NEAR(events[tick].tempo, *tempo, 0.01) << tick;
        }
        else
        {
            EXPECT_GE(events[tick].tempo, ZRKMidiClockInManager::kMinTempo) << tick;
            EXPECT_LE(events[tick].tempo, ZRKMidiClockInManager::kMaxTempo) << tick;
        }
    }
    EXPECT_TRUE(events[25].beatStart);
    EXPECT_FALSE(events[25].restart);
    EXPECT_DOUBLE_EQ(events[25].position, 1.0);
}

void SendFourClockMessages(ZRKMidiClockOutManager& manager)
{
    EXPECT_TRUE(manager.SendClock());
    EXPECT_TRUE(manager.SendStart());
    EXPECT_TRUE(manager.SendStop());
    EXPECT_TRUE(manager.SendContinue());
    manager.Wake();
}

const std::vector<std::vector<std::uint8_t>> kFourClockMessages { { 0xF8 }, { 0xFA }, { 0xFC }, { 0xFB } };

TEST(MidiPortsEndToEnd, ClockInAndOutOverVirtualPorts)
{
    // On the heap: a thread checker takes a reused stack address for the same mutex.
    auto portsOwner = std::make_unique<Platform::VirtualMidiPorts>();
    Platform::VirtualMidiPorts& ports = *portsOwner;
    ports.AddInput("Clock Source");
    ports.AddOutput("Clock Sink");

    auto inputsOwner = std::make_unique<ZRKMidiInputs>(ports);
    ZRKMidiInputs& inputs = *inputsOwner;
    ZRKMidiClockInManager follower(inputs);
    follower.SelectClockSource("Clock Source");
    ASSERT_TRUE(follower.IsClockSourceActive("Clock Source"));

    // Popped as they come, as the audio thread does once per block: the ring holds 16.
    std::vector<Popped> events;
    ports.Inject("Clock Source", MidiMessageOf({ 0xFA }, 100.0));
    for (int i = 0; i < 25; ++i)
    {
        ASSERT_TRUE(ports.WaitUntilDelivered(2000));
        PopWaiting(follower, events);
        ports.Inject("Clock Source", MidiMessageOf({ 0xF8 }, 100.5 + 0.025 * i));
    }
    PopUntil(follower, events, 26);
    ExpectStartAndTwentyFiveTicks(events, 100.0);

    std::shared_ptr<Platform::MidiOutputPort> output = ports.OpenOutput("virtual-out:Clock Sink");
    ASSERT_NE(output, nullptr);
    ZRKMidiClockOutManager sender;
    sender.SetMidiOutput(output);
    SendFourClockMessages(sender);
    ASSERT_TRUE(ports.WaitForSent("Clock Sink", 4, 2000));
    std::vector<std::vector<std::uint8_t>> received;
    for (const auto& sent : ports.GetSent("Clock Sink"))
    {
        received.push_back(sent.bytes);
        EXPECT_EQ(sent.threadName, "MidiClock Output");
    }
    EXPECT_EQ(received, kFourClockMessages);
}

class Collector : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(Testing::RawBytes(message));
    }

    std::vector<std::vector<std::uint8_t>> Received()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;
};

TEST(MidiPortsEndToEnd, ClockInAndOutOverTheAlsaSequencer)
{
    if (!std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq): the system MIDI path cannot run here";

    Platform::MidiPortProvider& system = Platform::GetSystemMidiPorts();

    // A virtual ALSA port that we play the clock into: others see it as an input.
    auto source = juce::MidiOutput::createNewDevice("Kelto Test Clock Source");
    ASSERT_NE(source, nullptr);
    auto inputsOwner = std::make_unique<ZRKMidiInputs>(system);
    ZRKMidiInputs& inputs = *inputsOwner;
    ZRKMidiClockInManager follower(inputs);
    follower.SelectClockSource("Kelto Test Clock Source");
    ASSERT_TRUE(follower.IsClockSourceActive("Kelto Test Clock Source"));

    // Each message is sent once the one before it came through (the ring holds 16).
    std::vector<Popped> events;
    source->sendMessageNow(MidiMessageOf({ 0xFA }));
    for (std::size_t i = 0; i < 25; ++i)
    {
        PopUntil(follower, events, i + 1);
        source->sendMessageNow(MidiMessageOf({ 0xF8 }));
    }
    PopUntil(follower, events, 26);
    ExpectStartAndTwentyFiveTicks(events, std::nullopt);

    // A virtual ALSA port that receives: others see it as an output.
    Collector collector;
    auto sink = juce::MidiInput::createNewDevice("Kelto Test Clock Sink", &collector);
    ASSERT_NE(sink, nullptr);
    sink->start();
    std::string identifier;
    for (const auto& info : system.ListOutputs())
        if (info.name == "Kelto Test Clock Sink")
            identifier = info.identifier;
    std::shared_ptr<Platform::MidiOutputPort> output = system.OpenOutput(identifier);
    ASSERT_NE(output, nullptr);

    ZRKMidiClockOutManager sender;
    sender.SetMidiOutput(output);
    SendFourClockMessages(sender);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (collector.Received().size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(collector.Received(), kFourClockMessages);
    sender.SetMidiOutput(nullptr);
    sink->stop();
}

} // namespace MidiPortsEndToEndTests
} // namespace Morvane::Kelto
