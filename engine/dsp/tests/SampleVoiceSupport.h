#pragma once

// The players' tests run against the real sample server: one client, sample files written by
// the server's own WAV writer (32-bit float, so every value comes back exactly), and the
// part's zone tables filled the way an instrument would fill them.

#include "dsp/SamplePlayers.h"

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "testing/TestEnvironment.h"

#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

class HeadListener : public StreamingService::SampleServerListener
{
public:
    void OnSampleHeadLoaded(std::uint16_t uid) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_loaded.insert(uid);
        m_changed.notify_all();
    }
    void OnSampleFileReplaced(std::uint16_t) override {}
    void OnSampleBuffersFreed(std::uint16_t) override {}

    bool WaitLoaded(std::uint16_t uid)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_loaded.count(uid) != 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::uint16_t> m_loaded;
};

// The process-wide server for one test, with this kernel's client.
class SampleServerScope
{
public:
    SampleServerScope()
    {
        StreamingService::CreateServer();
        client = StreamingService::RegisterClient(&m_listener);
    }
    ~SampleServerScope()
    {
        StreamingService::UnregisterClient(client);
        StreamingService::DestroyServer();
    }
    SampleServerScope(const SampleServerScope&) = delete;
    SampleServerScope& operator=(const SampleServerScope&) = delete;

    // Writes the channels (1 or 2, equal lengths) as a float WAV file, loads it and waits
    // for its head; the sample's UID, or kNoSampleUID on failure.
    std::uint16_t Load(const std::vector<std::vector<float>>& channels, float rate = 44100.0f)
    {
        const auto path = m_folder.Path() / ("sample" + std::to_string(m_files++) + ".wav");
        StreamingService::AudioFileHeader header;
        header.sampleRate = rate;
        header.frames = static_cast<std::uint32_t>(channels[0].size());
        header.fileType = StreamingService::kFileTypeWav;
        header.sampleFormat = StreamingService::kSampleFormatFloat32;
        header.channels = static_cast<std::int8_t>(channels.size());
        header.bytesPerSample = 4;
        header.dataOffset = StreamingService::AudioFileHelper::kWavHeaderBytes;
        {
            std::FILE* out = StreamingService::OpenFileRetrying(path.c_str(), "wb");
            if (out == nullptr)
                return StreamingService::kNoSampleUID;
            std::uint8_t head[StreamingService::AudioFileHelper::kWavHeaderBytes];
            StreamingService::AudioFileHelper::FillAifHeader(header, head);
            std::fwrite(head, 1, sizeof head, out);
            std::vector<std::uint8_t> bytes(channels[0].size() * channels.size() * 4 + 8);
            const StreamingService::AudioFileHelper writer(out, header);
            writer.WriteFrames(channels[0].data(), channels.size() == 2 ? channels[1].data() : nullptr, bytes.data(),
                               static_cast<std::int32_t>(channels[0].size()), 0);
            StreamingService::CloseFileCounted(out);
        }
        std::FILE* in = StreamingService::OpenFileRetrying(path.c_str(), "rb");
        StreamingService::AudioFileHeader read;
        if (in == nullptr || StreamingService::ReadAudioFileHeader(in, &read) != 0)
            return StreamingService::kNoSampleUID;
        const std::uint16_t uid = StreamingService::LoadSample(client, in, StreamingService::SampleRange {}, read);
        if (uid == StreamingService::kNoSampleUID || !m_listener.WaitLoaded(uid))
            return StreamingService::kNoSampleUID;
        return uid;
    }

    // Stream records in use (taken on the audio thread, freed by the worker once closed).
    static int OpenStreamCount()
    {
        int open = 0;
        for (int i = 0; i < StreamingService::kMaxStreamNb; ++i)
            open += StreamingService::GetServer()->Stream(i).free.load() == 0;
        return open;
    }
    // Waits until the worker has run every command this client posted.
    bool Drain() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!StreamingService::GetServer()->IsQueueDrained(client))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            StreamingService::GetServer()->WakeWorker();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::int32_t client = -1;

private:
    HeadListener m_listener;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-sample-voices" };
    int m_files = 0;
};

// A constant signal (DC), or a signal that counts: frame i gives (i % 4000 - 2000) / 4096.
inline std::vector<float> Constant(std::size_t frames, float value)
{
    return std::vector<float>(frames, value);
}
inline float CountingValue(std::int64_t frame, float sign = 1.0f)
{
    return sign * static_cast<float>(frame % 4000 - 2000) / 4096.0f;
}
inline std::vector<float> Counting(std::size_t frames, float sign = 1.0f)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = CountingValue(static_cast<std::int64_t>(i), sign);
    return out;
}

// The part's sample tables in the harness's state block, with helpers to describe zones.
struct ZoneTables
{
    explicit ZoneTables(ModuleHarness& harness) : tables(FindPartSampleTables(harness.globals.get(), ModuleHarness::kPart))
    {
        for (int z = 0; z < kZoneCount; ++z)
        {
            Zone(z, 1, 0, 0, 0, kZoneModeAll); // matches nothing (key 1..0)
            tables.groups[0].words[z] = -1;
        }
    }

    // Sample record n: its UID, root key, gain and fixed-pitch flag.
    void Sample(int n, std::uint16_t uid, float root = 60.0f, float gain = 1.0f, bool fixedPitch = false)
    {
        auto& s = const_cast<SampleRecord&>(tables.samples[n]);
        s.word0 = uid;
        s.float4 = root;
        s.floats32[2] = gain;
        s.bytes8[0] = fixedPitch ? 1 : 0;
    }

    // Zone z over keys and velocities, in a mode, with its references (-1 elsewhere), listed
    // in group 0.
    SampleZoneRecord& Zone(int z, int keyLow, int keyHigh, int velocityLow, int velocityHigh, int mode,
                           const std::vector<int>& references = {})
    {
        SampleZoneRecord& zone = tables.zones[z];
        std::memset(zone.bytes, 0, sizeof zone.bytes);
        zone.bytes[SampleZoneBytes::kKeyLow] = static_cast<std::uint8_t>(keyLow);
        zone.bytes[SampleZoneBytes::kKeyHigh] = static_cast<std::uint8_t>(keyHigh);
        zone.bytes[SampleZoneBytes::kVelocityLow] = static_cast<std::uint8_t>(velocityLow);
        zone.bytes[SampleZoneBytes::kVelocityHigh] = static_cast<std::uint8_t>(velocityHigh);
        zone.bytes[SampleZoneBytes::kMode] = static_cast<std::uint8_t>(mode);
        for (int r = 0; r < kZoneReferenceCount; ++r)
            zone.words[r] = static_cast<std::int16_t>(r < static_cast<int>(references.size()) ? references[static_cast<std::size_t>(r)] : -1);
        zone.terminator = -1;
        tables.groups[0].words[z] = static_cast<std::int16_t>(z);
        return zone;
    }

    void Matrix(SampleZoneRecord& zone, int x, int y, int z)
    {
        zone.bytes[SampleZoneBytes::kSizeX] = static_cast<std::uint8_t>(x);
        zone.bytes[SampleZoneBytes::kSizeY] = static_cast<std::uint8_t>(y);
        zone.bytes[SampleZoneBytes::kSizeZ] = static_cast<std::uint8_t>(z);
    }

    PartSampleTables tables;
};

// The state word a voice registers (bits 5-11 note, 12-18 velocity).
inline std::uint32_t VoiceWord(int note, int velocity)
{
    return static_cast<std::uint32_t>(note) << 5 | static_cast<std::uint32_t>(velocity) << 12;
}

} // namespace Morvane::Kelto::Testing
