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
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::QuillaxHost::Testing {
namespace GuestRatesEndToEndTests {

namespace fs = std::filesystem;

constexpr int kChannels = 2;
constexpr int kFixedBlock = 512;
// A whole number of the kernel's 32-frame blocks at every rate.
constexpr double kSeconds = 1.28;
// How long the adapted guest is given to load its state, counted from when the direct one
// reported its own loaded: this many times what the direct one took, and a margin more. The
// adapted guest may load twice (again when it learns the host's rate from its first block),
// and its second load's sample reading does not shrink with the direct one's parse time: at
// 88.2 and 96 kHz on a busy machine three seconds were sometimes too few. Nothing of the
// adapted guest tells its host that it is loaded (the adapter passes no display update on).
constexpr int kSettleFactor = 3;
constexpr auto kSettleMargin = std::chrono::seconds(8);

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
// written as kelto-host writes its render. A block is rendered no sooner than a real-time host
// would ask for it: the guest reads its long samples ahead in real time (it is never told it
// renders offline, so it does not wait for them), and a render that outruns the reading would
// hear the gap.
void RenderPads(const ProcessFunction& process, double rate, const std::vector<int>& blocks, const std::string& path)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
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
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(frame) / rate)));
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

// One rate and block pattern a test: a guest through Quillax and one hosted directly, each
// a fresh instance.
struct Case
{
    float rate;
    bool randomBlocks;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.rate << " Hz, " << (c.randomBlocks ? "random" : "fixed") << " blocks";
}

class GuestRatesEndToEnd : public ::testing::TestWithParam<Case>
{
};

TEST_P(GuestRatesEndToEnd, ThePadsPlayAsTheGuestPlaysThemDirectly)
{
    const auto [rate, randomBlocks] = GetParam();
    const InstalledContent content;
    PluginModule module(kQuillax);
    const Description description = module.Describe();
    ASSERT_FALSE(description.effects.empty());
    const std::unique_ptr<Instance> adapted = Instance::Open(
        description.effects.front(), module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters), rate, 4096);
    KeltoHost::PluginHost direct(KELTO_VST_LIBRARY);
    KeltoHost::StartStopped(direct, rate, kFixedBlock, 120.0);

    // Both load the demo side by side, paced as a host renders. Only the direct guest can tell
    // its host that its state is loaded; the adapted one is given a multiple of that time.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto bound = start + std::chrono::seconds(60);
    std::optional<Clock::time_point> settled;
    for (auto now = start; now < bound && (!settled || now < *settled); now = Clock::now())
    {
        if (!settled && direct.CallCount(Vst2::audioMasterUpdateDisplay) > 0)
            settled = now + kSettleFactor * (now - start) + kSettleMargin;
        ProcessBlock({ adapted.get() }, kFixedBlock);
        adapted->TakeMidiOutput();
        direct.ProcessBlock(kFixedBlock);
        direct.TakeMidiOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(settled) << "the guest hosted directly never reported its state loaded";
    ASSERT_TRUE(KeltoHost::SettlePlugin(direct, 60.0));

    const std::vector<int> blocks = randomBlocks
                                        ? Morvane::Testing::RandomHostBlockSizes(static_cast<int>(kSeconds * rate))
                                        : std::vector<int> { kFixedBlock };
    RenderPads(ThroughQuillax(*adapted), rate, blocks, content.File("quillax.wav"));
    RenderPads(Directly(direct), rate, blocks, content.File("direct.wav"));
    const auto expected = Read(content.File("direct.wav"), rate);
    const auto played = Read(content.File("quillax.wav"), rate);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kChannels));
    ASSERT_EQ(played.size(), static_cast<std::size_t>(kChannels));
    EXPECT_GT(LevelDecibels(expected[0]), -40.0) << "the guest itself is silent";
    EXPECT_GT(LevelDecibels(played[0]), -40.0);
    for (std::size_t channel = 0; channel < kChannels; ++channel)
    {
        const auto& e = expected[channel];
        const auto& a = played[channel];
        ASSERT_EQ(a.size(), e.size());
        const auto at = static_cast<std::size_t>(std::mismatch(e.begin(), e.end(), a.begin()).first - e.begin());
        EXPECT_EQ(at, e.size()) << "output " << channel << " differs from frame " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GuestRatesEndToEnd,
                         ::testing::Values(Case { 44100.0f, false }, Case { 44100.0f, true }, Case { 48000.0f, false },
                                           Case { 48000.0f, true }, Case { 88200.0f, false }, Case { 88200.0f, true },
                                           Case { 96000.0f, false }, Case { 96000.0f, true }),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) +
                                    (info.param.randomBlocks ? "_RandomBlocks" : "_FixedBlocks");
                         });

} // namespace GuestRatesEndToEndTests
} // namespace Morvane::QuillaxHost::Testing
