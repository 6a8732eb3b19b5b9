// The built Quillax playing the test kit in the built Kelto_vst: with the pads spread over
// the guest's sixteen output pairs, the same samples as kelto-host's render of the guest on
// every output the guest has; pattern A1's onsets in the same blocks while the transport plays.

#include "HostTestSupport.h"
#include "WavFileCheck.h"

#include "TestKitSupport.h"

#include "kelto-host/Render.h"
#include "quillax-host/ChunkFile.h"
#include "quillax-host/CommandLine.h"
#include "testing/SignalAnalysis.h"

#include "host-support/MidiInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <sstream>

namespace Morvane::QuillaxHost::Testing {
namespace GuestPlaysEndToEndTests {

namespace fs = std::filesystem;
using Morvane::Kelto::Testing::Bytes;

constexpr int kRate = 44100;
constexpr int kGuestOutputs = 32;
constexpr int kQuillaxOutputs = 34;
// The guest reports its state loaded to its host; through Quillax nothing does, so the
// adapted render settles (wall clock) a multiple of what the direct one's settling took on
// this machine, and a margin more: the same kit's load, well past it even on a busy machine.
constexpr double kSettleFactor = 2.0;
constexpr double kSettleMargin = 2.0;

// The kit as the guest's chunk (for kelto-host) and as Quillax's chunk file; `edit` changes
// the project before it is stored.
class KitFiles
{
public:
    explicit KitFiles(const std::function<void(Morvane::Kelto::Testing::ProjectModel&)>& edit = {})
        : m_folder("quillax-kit")
    {
        const Bytes kit = Morvane::Kelto::Testing::TestKitChunk({}, true, false, edit);
        std::ofstream(GuestChunk(), std::ios::binary).write(reinterpret_cast<const char*>(kit.data()),
                                                             static_cast<std::streamsize>(kit.size()));
        // Quillax's chunk counts the record's 60-byte header in its size: the guest's bytes
        // and 60 more.
        Bytes wrapped = kit;
        wrapped.resize(kit.size() + 60);
        const auto file = WriteChunkFile({Chunk{AAX_FourCharCode("MvZK"), wrapped}});
        std::ofstream(QuillaxChunks(), std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                static_cast<std::streamsize>(file.size()));
    }

    std::string GuestChunk() const { return (m_folder.Path() / "kit.chunk").string(); }
    std::string QuillaxChunks() const { return (m_folder.Path() / "kit.qxck").string(); }
    std::string Wav(const std::string& name) const { return (m_folder.Path() / name).string(); }

private:
    Morvane::Testing::ScopedTempFolder m_folder;
};

// Both renders of the kit, `channels` outputs each.
struct Renders
{
    std::vector<std::vector<std::int16_t>> guest;
    std::vector<std::vector<std::int16_t>> quillax;
};

Renders RenderBoth(const KitFiles& kit, double seconds, int block, const std::string& notes, bool playing)
{
    KeltoHost::RenderSettings direct;
    direct.library = KELTO_VST_LIBRARY;
    direct.seconds = seconds;
    direct.sampleRate = kRate;
    direct.blockSize = block;
    direct.channels = kGuestOutputs;
    direct.chunkIn = kit.GuestChunk();
    direct.settle = 60.0;
    direct.outputPath = kit.Wav("direct.wav");
    direct.start = playing ? 0.0 : seconds + 1.0;
    if (!notes.empty())
        direct.midi = HostSupport::ParseNoteList(notes);
    const double settle = kSettleFactor * KeltoHost::Render(direct).settleSeconds + kSettleMargin;

    std::vector<std::string> arguments{"render", kQuillax, "--seconds", std::to_string(seconds), "--rate",
                                       std::to_string(kRate), "--block", std::to_string(block), "--transport",
                                       playing ? "playing" : "stopped", "--channels", std::to_string(kQuillaxOutputs),
                                       "--chunks", kit.QuillaxChunks(), "--settle", std::to_string(settle),
                                       "--out", kit.Wav("adapted.wav")};
    if (!notes.empty())
        arguments.insert(arguments.end(), {"--notes", notes});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCommandLine(arguments, out, err), 0) << err.str();
    return {HostSupport::Testing::ReadPcm16Wav(direct.outputPath, kGuestOutputs, kRate),
            HostSupport::Testing::ReadPcm16Wav(kit.Wav("adapted.wav"), kQuillaxOutputs, kRate)};
}

std::vector<float> ToFloat(const std::vector<std::int16_t>& x)
{
    std::vector<float> y(x.size());
    std::transform(x.begin(), x.end(), y.begin(), [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
    return y;
}

TEST(GuestPlaysEndToEnd, NotesThroughQuillaxSoundAndEqualKeltoHostsRenderOnEveryGuestOutput)
{
    // Pad 1 on the main pair, pads 2-16 each on a pair of its own: every guest output sounds.
    const KitFiles kit([](Morvane::Kelto::Testing::ProjectModel& project) {
        for (int pad = 1; pad < 16; ++pad)
            Morvane::Kelto::Testing::RoutePad(project, pad, pad);
    });
    std::string notes;
    for (int note = 60; note <= 75; ++note)
    {
        if (!notes.empty())
            notes += ',';
        notes += std::to_string(0.05 * (note - 60)) + ":" + std::to_string(note) + ":100:0.1";
    }
    const Renders renders = RenderBoth(kit, 1.0, 512, notes, false);
    ASSERT_EQ(renders.guest.size(), static_cast<std::size_t>(kGuestOutputs));
    ASSERT_EQ(renders.quillax.size(), static_cast<std::size_t>(kQuillaxOutputs));
    ASSERT_EQ(renders.quillax[0].size(), static_cast<std::size_t>(kRate));
    for (int channel = 0; channel < kGuestOutputs; ++channel)
        EXPECT_GT(Morvane::Testing::Decibels(Morvane::Testing::PeakMagnitude(ToFloat(renders.quillax[channel]))), -40.0)
            << "output " << channel;
    for (int channel = 0; channel < kGuestOutputs; ++channel)
        EXPECT_EQ(renders.quillax[channel], renders.guest[channel]) << "output " << channel;
    for (int channel = kGuestOutputs; channel < kQuillaxOutputs; ++channel)
        EXPECT_EQ(renders.quillax[channel], std::vector<std::int16_t>(kRate, 0)) << "output " << channel;
}

TEST(GuestPlaysEndToEnd, PatternA1PlaysInTheSameBlocksThroughQuillaxWhileTheTransportRuns)
{
    const KitFiles kit;
    const Renders renders = RenderBoth(kit, 1.2, 512, "", true);
    ASSERT_EQ(renders.guest.size(), static_cast<std::size_t>(kGuestOutputs));
    ASSERT_EQ(renders.quillax.size(), static_cast<std::size_t>(kQuillaxOutputs));
    const std::vector<int> guest = Morvane::Testing::Onsets(ToFloat(renders.guest[0]), 1e-3f, 2000);
    const std::vector<int> quillax = Morvane::Testing::Onsets(ToFloat(renders.quillax[0]), 1e-3f, 2000);
    // A quarter note at 120 bpm: 22050 samples; 1.2 seconds hold three.
    ASSERT_EQ(guest.size(), 3u);
    ASSERT_EQ(quillax.size(), guest.size());
    for (std::size_t i = 0; i < guest.size(); ++i)
        EXPECT_EQ(quillax[i] / 32, guest[i] / 32) << "onset " << i << ": " << quillax[i] << " and " << guest[i];
}

} // namespace GuestPlaysEndToEndTests
} // namespace Morvane::QuillaxHost::Testing
