// A sample voice end to end: a part whose voice is Keyboard -> SamplePlayer -> Vca in the
// plug-in kernel, the real sample server streaming a WAV file the test writes, notes from
// the host's MIDI, and the part's bus compared with the file passed through the Vca's law.

#include "VoiceGraphKernel.h"

#include "dsp/SamplePlayers.h"

#include "engine/graph/ConnectionManager.h"

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

class HeadListener : public StreamingService::SampleServerListener
{
public:
    void OnSampleHeadLoaded(std::uint16_t) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_loaded = true;
        m_changed.notify_all();
    }
    void OnSampleFileReplaced(std::uint16_t) override {}
    void OnSampleBuffersFreed(std::uint16_t) override {}
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_loaded; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_loaded = false;
};

// Writes a mono 32-bit float WAV with the server's writer and loads it; its UID.
std::uint16_t LoadMonoWav(const std::filesystem::path& path, const std::vector<float>& samples, std::int32_t client,
                          HeadListener& listener)
{
    StreamingService::AudioFileHeader header;
    header.sampleRate = 44100.0f;
    header.frames = static_cast<std::uint32_t>(samples.size());
    header.fileType = StreamingService::kFileTypeWav;
    header.sampleFormat = StreamingService::kSampleFormatFloat32;
    header.channels = 1;
    header.bytesPerSample = 4;
    header.dataOffset = StreamingService::AudioFileHelper::kWavHeaderBytes;
    std::FILE* out = StreamingService::OpenFileRetrying(path.c_str(), "wb");
    if (out == nullptr)
        return StreamingService::kNoSampleUID;
    std::uint8_t head[StreamingService::AudioFileHelper::kWavHeaderBytes];
    StreamingService::AudioFileHelper::FillAifHeader(header, head);
    std::fwrite(head, 1, sizeof head, out);
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    StreamingService::AudioFileHelper(out, header)
        .WriteFrames(samples.data(), nullptr, bytes.data(), static_cast<std::int32_t>(samples.size()), 0);
    StreamingService::CloseFileCounted(out);

    std::FILE* in = StreamingService::OpenFileRetrying(path.c_str(), "rb");
    StreamingService::AudioFileHeader read;
    if (in == nullptr || StreamingService::ReadAudioFileHeader(in, &read) != 0)
        return StreamingService::kNoSampleUID;
    const std::uint16_t uid = StreamingService::LoadSample(client, in, StreamingService::SampleRange {}, read);
    return uid != StreamingService::kNoSampleUID && listener.Wait() ? uid : StreamingService::kNoSampleUID;
}

// Wakes the server's worker until it has run every command the client posted.
bool DrainWorker(std::int32_t client)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!StreamingService::GetServer()->IsQueueDrained(client))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        StreamingService::GetServer()->WakeWorker();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The plug-in kernel with part 1 playing one sample through Keyboard -> SamplePlayer -> Vca.
class SampleVoiceKernel : public VoiceGraphKernel
{
public:
    bool LoadSamplePart(std::uint16_t uid, float rootKey)
    {
        constexpr int p = 0;
        GraphProgram& program = programs[p];
        program.SetMidiChannel(p);
        if (!Proxy().PostBeginPartLoad(static_cast<std::uint8_t>(p + 1)))
            return false;
        Block();

        auto header = [&](int slot) {
            auto* h = reinterpret_cast<ModuleParamHeader*>(program.Record(slot));
            h->owner = Globals();
            h->kind = static_cast<std::uint8_t>(GetModuleSlotKind(slot));
            h->part = static_cast<std::uint8_t>(p + 1);
            h->slot = static_cast<std::uint16_t>(slot);
            return program.Record(slot);
        };
        const int keyboard = VoiceSlot(ModuleKind::Keyboard);
        const int player = VoiceSlot(ModuleKind::SamplePlayer);
        const int vca = VoiceSlot(ModuleKind::Vca);
        header(kProgramHeaderSlot);
        header(keyboard);
        header(player);
        auto& a = *reinterpret_cast<VcaRecord*>(header(vca));
        a.gain = 1.0f;
        a.level = 1.0f;
        a.pan = 0.0f;
        a.enable = 1;

        // One sample, one zone over every note and velocity.
        auto& sample = *reinterpret_cast<SampleRecord*>(program.Record(kFirstSampleSlot));
        sample.word0 = uid;
        sample.float4 = rootKey;
        sample.floats32[2] = 1.0f;
        auto* zones = reinterpret_cast<SampleZoneRecord*>(program.Record(kFirstSampleZoneSlot));
        auto* group = reinterpret_cast<SampleZoneGroupRecord*>(program.Record(kFirstSampleZoneGroupSlot));
        for (int z = 0; z < kZoneCount; ++z)
            group->words[z] = -1;
        group->words[0] = 0;
        zones[0].bytes[SampleZoneBytes::kKeyHigh] = 127;
        zones[0].bytes[SampleZoneBytes::kVelocityHigh] = 127;
        zones[0].bytes[SampleZoneBytes::kMode] = kZoneModeAll;
        for (std::int16_t& reference : zones[0].words)
            reference = -1;
        zones[0].words[0] = 0;

        constexpr std::int16_t kFull = 16256;
        const ConnectionWord gate =
            MakeConnectionWord(static_cast<std::uint32_t>(GetConnectionSignalKind(ToInt(ModuleKind::Keyboard), 0)), 0,
                               keyboard, 0, 0, player, 0, 0);
        const ConnectionWord audio = MakeConnectionWord(1, 0, player, 0, 0, vca, 0, 0);
        std::vector<ConnectionRecord> records = { { gate, kFull, 0 }, { audio, kFull, 0 } };
        return ConnectAndStartPart(*this, program, p, std::move(records));
    }
};

// What the Vca makes of a voice signal at gain, level 1 and centre pan: its DC blocker, half
// the level, the centre pan law (0.75).
std::vector<float> ThroughVca(const std::vector<float>& x, float rate)
{
    const float u = std::pow(4.0f, -64.0f / rate);
    std::vector<float> y(x.size());
    float lp = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        lp = lp * u + x[i] * (1.0f - u);
        y[i] = (x[i] - lp) * 0.5f * 0.75f;
    }
    return y;
}

} // namespace

TEST(SampleVoice, KeyboardSamplePlayerAndVcaPlayTheFileAtItsPitchAndLength)
{
    // 441 Hz at 44.1 kHz (a cosine: the first frame is not 0), longer than the server's first
    // block, so later blocks stream.
    constexpr int kFrames = 40000;
    std::vector<float> sine(kFrames);
    for (int i = 0; i < kFrames; ++i)
        sine[static_cast<std::size_t>(i)] = 0.6f * static_cast<float>(std::cos(2.0 * M_PI * i / 100.0));

    const Morvane::Testing::ScopedTempFolder folder("kelto-sample-voice");
    HeadListener listener;
    StreamingService::CreateServer();
    const std::int32_t client = StreamingService::RegisterClient(&listener);
    ASSERT_GE(client, 0);
    const std::uint16_t uid = LoadMonoWav(folder.Path() / "sine.wav", sine, client, listener);
    ASSERT_NE(uid, StreamingService::kNoSampleUID);

    struct Case
    {
        int note;
        int step; // frames of the file per output sample
    };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const Case c : { Case { 60, 1 }, Case { 72, 2 } })
        {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " note " << c.note);
            auto kernel = std::make_unique<SampleVoiceKernel>();
            kernel->Init();
            kernel->SetSampleRate(rate, PluginSoftwareKernel::kBlockFrames);
            kernel->Globals()->sampleServerClient = client;
            ASSERT_TRUE(kernel->LoadSamplePart(uid, 60.0f));
            ASSERT_TRUE(kernel->Proxy().PostHostMidi(0x90, c.note, 100));

            std::vector<float> left, right;
            const int blocks = kFrames / PluginSoftwareKernel::kBlockFrames + 40;
            for (int b = 0; b < blocks; ++b)
            {
                kernel->Block();
                const float* l = kernel->GetPartBuffer(0);
                const float* r = kernel->GetPartBuffer(1);
                left.insert(left.end(), l, l + PluginSoftwareKernel::kBlockFrames);
                right.insert(right.end(), r, r + PluginSoftwareKernel::kBlockFrames);
                // In real time the worker serves the stream's commands (opened, next block
                // wanted) long before playback needs them; here the test lets it catch up.
                if (kernel->Globals()->sampleBlockRequested != 0 ||
                    !StreamingService::GetServer()->IsQueueDrained(client))
                {
                    kernel->Globals()->sampleBlockRequested = 0;
                    ASSERT_TRUE(DrainWorker(client));
                }
            }
            const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
            ASSERT_NE(first, left.end()) << "the note sounds";
            const auto start = static_cast<std::size_t>(first - left.begin());
            EXPECT_EQ(start % PluginSoftwareKernel::kBlockFrames, 0u) << "from the first sample of a block";

            // The file, every step-th frame, through the Vca: sample for sample, both sides.
            std::vector<float> played;
            for (int i = 0; i < kFrames; i += c.step)
                played.push_back(sine[static_cast<std::size_t>(i)]);
            const std::vector<float> expected = ThroughVca(played, rate);
            ASSERT_LE(start + expected.size(), left.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
            {
                ASSERT_NEAR(left[start + i], expected[i], 1e-5f) << "sample " << i;
                ASSERT_EQ(right[start + i], left[start + i]) << "sample " << i;
            }
            // Then only the blocker's fading remainder: the file has ended.
            float tail = 0.0f;
            for (std::size_t i = start + expected.size() + 64; i < left.size(); ++i)
                tail = std::max(tail, std::fabs(left[i]));
            EXPECT_LT(tail, 1e-3f);
            EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
        }
    StreamingService::UnregisterClient(client);
    StreamingService::DestroyServer();
}
