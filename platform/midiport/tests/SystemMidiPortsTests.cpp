/*
 * Checks the system MIDI port provider against whatever the machine offers, so exactly one of the
 * two tests runs and the other skips itself. Without the ALSA sequencer device, the lists must be
 * empty and opens must return null. With it, a virtual JUCE output acts as the source: the
 * provider lists it as an input, and a message sent through it must come back once, with the
 * port's name and a time stamp in seconds.
 */
#include "platform/midiport/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace Morvane::Platform {
namespace {

bool HasSequencer()
{
    return std::filesystem::exists("/dev/snd/seq");
}

TEST(SystemMidiPorts, WithoutASequencerNothingIsListedOrOpened)
{
    if (HasSequencer())
        GTEST_SKIP() << "an ALSA sequencer exists here; the loopback test covers this machine";
    MidiPortProvider& ports = GetSystemMidiPorts();
    EXPECT_TRUE(ports.ListInputs().empty());
    EXPECT_TRUE(ports.ListOutputs().empty());

    class NoCallback : public MidiInputPortCallback
    {
    public:
        void HandleIncomingMidiMessage(MidiInputPort&, const juce::MidiMessage&) override {}
    } callback;
    EXPECT_EQ(ports.OpenInput("0-0", callback), nullptr);
    EXPECT_EQ(ports.OpenInput("", callback), nullptr);
    EXPECT_EQ(ports.OpenOutput("0-0"), nullptr);
}

TEST(SystemMidiPorts, AMessageTravelsThroughTheSequencerWithATimeStampInSeconds)
{
    if (!HasSequencer())
        GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq): the system MIDI path cannot run here";
    MidiPortProvider& ports = GetSystemMidiPorts();

    auto source = juce::MidiOutput::createNewDevice("Kelto Port Test Source");
    ASSERT_NE(source, nullptr);
    std::string identifier;
    // The identifier is chosen by the system, so the new device is looked up by its name; an empty
    // string afterwards means it was not listed.
    for (const auto& info : ports.ListInputs())
        if (info.name == "Kelto Port Test Source")
            identifier = info.identifier;
    ASSERT_FALSE(identifier.empty());

    class Collector : public MidiInputPortCallback
    {
    public:
        void HandleIncomingMidiMessage(MidiInputPort& port, const juce::MidiMessage& message) override
        {
            std::lock_guard<std::mutex> guard(mutex);
            names.push_back(port.GetName());
            times.push_back(message.getTimeStamp());
            statuses.push_back(message.getRawData()[0]);
        }
        std::mutex mutex;
        std::vector<std::string> names;
        std::vector<double> times;
        std::vector<int> statuses;
    } collector;

    auto input = ports.OpenInput(identifier, collector);
    ASSERT_NE(input, nullptr);
    input->Start();
    // The counter gives milliseconds; the factor turns them into the seconds that the message's
    // time stamp is compared in.
    const double sentAt = juce::Time::getMillisecondCounterHiRes() * 0.001;
    source->sendMessageNow(juce::MidiMessage(0xFA, 0.0));

    // Reaching the deadline only ends the polling; the failure is then reported by the size check
    // below, which finds 0 messages instead of 1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        {
            // The lock ends with this inner scope, before the sleep, so that the callback can take
            // the mutex and store its message between two looks.
            std::lock_guard<std::mutex> guard(collector.mutex);
            if (!collector.statuses.empty() || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    input->Stop();
    const double seenBy = juce::Time::getMillisecondCounterHiRes() * 0.001;
    std::lock_guard<std::mutex> guard(collector.mutex);
    ASSERT_EQ(collector.statuses.size(), 1u);
    EXPECT_EQ(collector.statuses[0], 0xFA);
    EXPECT_EQ(collector.names[0], "Kelto Port Test Source");
    // Seconds of the same counter: between the send and the look that found it (to the
    // millisecond the stamp is rounded to).
    EXPECT_GE(collector.times[0], sentAt - 0.001);
    EXPECT_LE(collector.times[0], seenBy + 0.001);
}

} // namespace
} // namespace Morvane::Platform
