// The built Quillax at every rate the engine has constants for, in host blocks of one size and
// of random sizes: with the factory content installed in this test's own folders, the demo's
// pads played from the default note mapping sound, and give what the guest gives hosted
// directly (kelto-host's library) in the same blocks, sample for sample. Quillax opens its
// guest at a default rate and learns the host's from its first render call.

#include "HostTestSupport.h"
#include "WavFileCheck.h"

#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "quillax-host/CommandLine.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"
#include "testing/SignalAnalysis.h"
#include "testing/TestEnvironment.h"

#include "host-support/MidiInput.h"
#include "host-support/MidiSchedule.h"
#include "host-support/WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::QuillaxHost::Testing {
namespace {

namespace fs = std::filesystem;

constexpr float kRates[] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f };
constexpr int kChannels = 2;
constexpr int kFixedBlock = 512;
// A whole number of the kernel's 32-frame blocks at every rate: each render after the first
// starts on the kernel's block as the first did.
constexpr double kSeconds = 1.28;
// Paced silent blocks before the notes, wall clock: the guests load the demo meanwhile (all
// four at once, through the guests' one message thread).
constexpr double kSettleSeconds = 20.0;

// The user's folders of this test, the content installed there as a user installs it.
class InstalledContent
{
public:
    InstalledContent()
    {
        for (const auto& [variable, name] : { std::pair { "HOME", "home" }, std::pair { "XDG_DATA_HOME", "data" },
                                              std::pair { "XDG_CONFIG_HOME", "config" },
                                              std::pair { "XDG_CACHE_HOME", "cache" }, std::pair { "TMPDIR", "tmp" } })
            m_environment.Set(variable, m_folder.MakeFolder(name).string());
        m_environment.Set("KELTO_NO_DIALOGS", "1");
        const ProcessResult install = RunProcess(Quoted(KELTO_CONTENT_EXECUTABLE) + " install " +
                                                 Quoted(KELTO_BUILD_RESOURCES_DIR) + " " +
                                                 Quoted(KELTO_BUILD_LIBRARY_DIR) + " 2>&1");
        EXPECT_EQ(install.status, 0) << install.out;
    }

    std::string File(const std::string& name) const { return (m_folder.Path() / name).string(); }

private:
    Morvane::Testing::ScopedTempFolder m_folder { "quillax-rates" };
    Morvane::Testing::ScopedEnvironment m_environment;
};

// Every pad once, from the default note mapping, with the transport stopped.
std::vector<TimedMidi> PadNotes()
{
    std::string notes;
    for (int pad = 0; pad < 16; ++pad)
        notes += (notes.empty() ? "" : ",") + std::to_string(0.05 + 0.06 * pad) + ":" + std::to_string(60 + pad) +
                 ":100:0.05";
    return HostSupport::ParseNoteList(notes);
}

// One host block: its length and MIDI (offset, bytes); the outputs it rendered.
using ProcessFunction =
    std::function<std::vector<const float*>(int length, const std::vector<HostSupport::MidiSchedule::Message>& midi)>;

// The pads' notes in host blocks of these lengths in turn, from the host's next block,
// written as kelto-host writes its render.
void RenderPads(const ProcessFunction& process, double rate, const std::vector<int>& blocks, const std::string& path)
{
    const auto total = static_cast<std::uint64_t>(kSeconds * rate);
    const std::vector<TimedMidi> midi = PadNotes();
    HostSupport::MidiSchedule schedule(midi, rate);
    std::vector<HostSupport::MidiSchedule::Message> messages;
    HostSupport::WavWriter wav(path, kChannels, static_cast<int>(rate));
    std::size_t next = 0;
    for (std::uint64_t frame = 0; frame < total;)
    {
        const int length =
            static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(blocks[next++ % blocks.size()]),
                                                     total - frame));
        schedule.Take(frame, length, messages);
        wav.Write(process(length, messages), length);
        frame += static_cast<std::uint64_t>(length);
    }
    wav.Close();
}

ProcessFunction ThroughQuillax(Instance& instance)
{
    return [&instance](int length, const std::vector<HostSupport::MidiSchedule::Message>& midi) {
        for (const auto& message : midi)
        {
            AAX_CMidiPacket packet;
            packet.mTimestamp = static_cast<std::uint32_t>(message.offset);
            packet.mLength = static_cast<std::uint32_t>(message.bytes->size());
            std::copy(message.bytes->begin(), message.bytes->end(), packet.mData);
            instance.QueueMidi(packet);
        }
        ProcessBlock({ &instance }, length);
        instance.TakeMidiOutput();
        std::vector<const float*> outputs;
        for (int channel = 0; channel < kChannels; ++channel)
            outputs.push_back(instance.Output(channel));
        return outputs;
    };
}

ProcessFunction Directly(KeltoHost::PluginHost& host)
{
    return [&host](int length, const std::vector<HostSupport::MidiSchedule::Message>& midi) {
        std::vector<KeltoHost::MidiEvent> events;
        for (const auto& message : midi)
            events.push_back({ message.offset, *message.bytes });
        host.ProcessBlock(length, events);
        host.TakeMidiOutput();
        std::vector<const float*> outputs;
        for (int channel = 0; channel < kChannels; ++channel)
            outputs.push_back(host.Output(channel).data());
        return outputs;
    };
}

// Both block patterns, silent blocks between them so that the first's voices die out; every
// render starts on a kernel block, as kSeconds holds whole ones.
void RenderBothPatterns(const ProcessFunction& process, double rate, const std::string& prefix,
                        const InstalledContent& content)
{
    RenderPads(process, rate, { kFixedBlock }, content.File(prefix + "-fixed.wav"));
    const auto silent = static_cast<int>(rate / kFixedBlock);
    for (int i = 0; i < silent; ++i)
        process(kFixedBlock, {});
    RenderPads(process, rate, Morvane::Testing::RandomHostBlockSizes(static_cast<int>(kSeconds * rate)),
               content.File(prefix + "-random.wav"));
}

std::vector<std::vector<std::int16_t>> Read(const std::string& path, float rate)
{
    return HostSupport::Testing::ReadPcm16Wav(path, kChannels, static_cast<std::uint32_t>(rate));
}

double LevelDecibels(const std::vector<std::int16_t>& x)
{
    std::vector<float> y(x.size());
    std::transform(x.begin(), x.end(), y.begin(), [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
    return Morvane::Testing::Decibels(Morvane::Testing::Rms(y));
}

TEST(GuestRatesEndToEnd, EveryRateAndBlockPatternPlaysThePadsAsTheGuestDoesDirectly)
{
    const InstalledContent content;
    {
        PluginModule module(kQuillax);
        const Description description = module.Describe();
        ASSERT_FALSE(description.effects.empty());
        std::vector<std::unique_ptr<Instance>> instances;
        for (const float rate : kRates)
            instances.push_back(Instance::Open(description.effects.front(),
                                               module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters), rate,
                                               4096));
        // Paced as a host renders, every instance a block in turn.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSettleSeconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            for (const auto& instance : instances)
            {
                ProcessBlock({ instance.get() }, kFixedBlock);
                instance->TakeMidiOutput();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const auto& instance : instances)
            RenderBothPatterns(ThroughQuillax(*instance), instance->SampleRate(),
                               "quillax-" + std::to_string(static_cast<int>(instance->SampleRate())), content);
    }

    for (const float rate : kRates)
    {
        const std::string name = std::to_string(static_cast<int>(rate));
        SCOPED_TRACE(name + " Hz");
        {
            KeltoHost::PluginHost host(KELTO_VST_LIBRARY);
            KeltoHost::StartStopped(host, rate, kFixedBlock, 120.0);
            ASSERT_TRUE(KeltoHost::SettlePlugin(host, 60.0));
            RenderBothPatterns(Directly(host), rate, "direct-" + name, content);
        }
        for (const char* blocks : { "fixed", "random" })
        {
            SCOPED_TRACE(std::string(blocks) + " blocks");
            const auto expected = Read(content.File("direct-" + name + "-" + blocks + ".wav"), rate);
            const auto adapted = Read(content.File("quillax-" + name + "-" + blocks + ".wav"), rate);
            ASSERT_EQ(expected.size(), static_cast<std::size_t>(kChannels));
            ASSERT_EQ(adapted.size(), static_cast<std::size_t>(kChannels));
            EXPECT_GT(LevelDecibels(expected[0]), -40.0) << "the guest itself is silent";
            EXPECT_GT(LevelDecibels(adapted[0]), -40.0);
            for (std::size_t channel = 0; channel < kChannels; ++channel)
            {
                const auto& e = expected[channel];
                const auto& a = adapted[channel];
                ASSERT_EQ(a.size(), e.size());
                const auto at = static_cast<std::size_t>(std::mismatch(e.begin(), e.end(), a.begin()).first - e.begin());
                EXPECT_EQ(at, e.size()) << "output " << channel << " differs from frame " << at;
            }
        }
    }
}

} // namespace
} // namespace Morvane::QuillaxHost::Testing
