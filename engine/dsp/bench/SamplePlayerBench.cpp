// Cost of one 32-sample block of the sample voices, streaming from the real sample server:
// a SamplePlayer with eight stereo layers, one with a mono layer played at its root key (a
// drum kit's pad: every block a copy of its frames) and a RexPlayer running through a loop's
// slices.
// The voice restarts before it leaves the samples' first server block (timing paused, the
// worker served), so every block measured reads loaded data.

#include "dsp/DspModules.h"
#include "dsp/SamplePlayers.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/modules/ProgramStateBlock.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/SignalBuffer.h"

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Part numbers count from 1: the state block goes into partRecords[kPart - 1], here entry 0, while
// FindPartSampleTables and the module header take kPart itself.
constexpr int kPart = 1;
// Length of each test file. A restart every 700 blocks of 32 samples uses 22400 frames at the root
// pitch, so the voice starts again before frame 30000.
constexpr int kFrames = 30000;

// Turns the server's load callback into something Load can block on. The uids stay in a set
// because a head may finish loading before Wait is called, and a bare notification would then be
// missed.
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
    void Wait(std::uint16_t uid)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before the first sleep and after every wake-up, so an earlier
        // load returns at once and a notification for another uid keeps waiting. The wait ends
        // after 20 seconds at the latest.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_loaded.count(uid) != 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::uint16_t> m_loaded;
};

// The sample server with files of `channels` loaded, globals with signal pools and one
// part's records: Sample n is file n, zone 0 plays `layers` of them (matrix over control X
// for a REX loop).
struct VoiceBench
{
    // Builds from the outside in: server and client, then globals and pools, then the part's
    // block, whose tables can only be found once partRecords points at it. Globals keep raw
    // pointers to pools, block and voiceWord, so the bench has to stay where it was built.
    VoiceBench(int layers, bool rexLoop, int channels = 2)
    {
        RegisterDspModules();
        StreamingService::CreateServer();
        client = StreamingService::RegisterClient(&listener);
        globals = std::make_unique<KernelGlobals>();
        pools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*pools, &globals->errors);
        globals->signalPools = pools.get();
        globals->sampleServerClient = client;
        globals->voiceStateWords[0] = &voiceWord;
        block = std::make_unique<ProgramStateBlock>();
        InitProgramStateBlock(*block);
        globals->partRecords[kPart - 1].stateBlock = block.get();
        const PartSampleTables tables = FindPartSampleTables(globals.get(), kPart);

        SampleZoneRecord& zone = tables.zones[0];
        // With both upper limits at 127, the 60 and 100 packed in voiceWord lie below them.
        zone.bytes[SampleZoneBytes::kKeyHigh] = 127;
        zone.bytes[SampleZoneBytes::kVelocityHigh] = 127;
        // In matrix mode the sizes below give layers x 1 x 1 cells, so eight REX slices fill eight
        // cells along X and one is picked at a time; otherwise all the layers sound together.
        zone.bytes[SampleZoneBytes::kMode] = rexLoop ? kZoneModeMatrix : kZoneModeAll;
        zone.bytes[SampleZoneBytes::kSizeX] = static_cast<std::uint8_t>(layers);
        zone.bytes[SampleZoneBytes::kSizeY] = 1;
        zone.bytes[SampleZoneBytes::kSizeZ] = 1;
        // 0 is a valid sample index, so unused references need -1. With one layer, words[0]
        // becomes 0 below and the rest stay -1.
        for (std::int16_t& reference : zone.words)
            reference = -1;
        // Starts at 1 to leave the group's reference to zone 0 alone; the other zones are taken
        // out of the group.
        for (int z = 1; z < kZoneCount; ++z)
            tables.groups[0].words[z] = -1;
        for (int n = 0; n < layers; ++n)
        {
            // The tables hand out samples as const, but the records lie in the block this bench
            // owns and may be written.
            auto& sample = const_cast<SampleRecord&>(tables.samples[n]);
            sample.word0 = Load("layer" + std::to_string(n) + ".wav", n, channels);
            // Equal to the key in voiceWord, so a record without transpose plays the file frame by
            // frame.
            sample.float4 = 60.0f;
            sample.floats32[2] = 0.25f;
            zone.words[n] = static_cast<std::int16_t>(n);
        }
        if (rexLoop)
        {
            auto* info = reinterpret_cast<RexInfoRecord*>(
                block->records[GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::RexInfo), 0)]);
            auto* slices = reinterpret_cast<RexSliceInfoRecord*>(
                block->records[GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::RexSliceInfo), 0)]);
            info->ints[kRexInfoSliceCount] = layers;
            info->ints[kRexInfoBeatsPerBar] = 4;
            // Slices start a sixteenth apart: slice 5 begins at 5/4 of a quarter, and eight slices
            // span two quarters, half of the four-beat bar. Multiplying before dividing keeps the
            // integer rounding to the last step.
            for (int s = 0; s < layers; ++s)
                slices[s].ints[kRexSliceStart] = s * kRexPositionsPerQuarter / 4;
        }
    }
    // The client leaves before the server goes, and the folder is removed last, when no server is
    // left to stream from its files. The listener is a member, so it outlives both calls.
    ~VoiceBench()
    {
        StreamingService::UnregisterClient(client);
        StreamingService::DestroyServer();
        std::filesystem::remove_all(folder);
    }

    // Writes a 16-bit sine file, reopens it the way a real sample would be read, and returns the
    // server's uid once the head is reported. The seed changes the pitch: seed 0 advances 0.01
    // radians per frame, seed 7 advances 0.08.
    std::uint16_t Load(const std::string& name, int seed, int channels)
    {
        const std::string path = (folder / name).string();
        StreamingService::AudioFileHeader header;
        header.sampleRate = 44100.0f;
        header.frames = kFrames;
        header.fileType = StreamingService::kFileTypeWav;
        header.sampleFormat = StreamingService::kSampleFormatInt16;
        header.channels = static_cast<std::int8_t>(channels);
        header.bytesPerSample = 2;
        header.dataOffset = StreamingService::AudioFileHelper::kWavHeaderBytes;
        std::vector<float> left(kFrames), right(kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            left[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.01f * static_cast<float>(i * (seed + 1)));
            right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::uint8_t head[StreamingService::AudioFileHelper::kWavHeaderBytes];
        StreamingService::AudioFileHelper::FillAifHeader(header, head);
        std::fwrite(head, 1, sizeof head, out);
        // Two bytes per sample: 120000 bytes for a stereo file, 60000 for a mono one.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kFrames * 2 * channels));
        StreamingService::AudioFileHelper(out, header).WriteFrames(left.data(), right.data(), bytes.data(), kFrames, 0);
        // Closing flushes the buffered frames; reopening the path earlier could find a file cut
        // short.
        std::fclose(out);

        std::FILE* in = StreamingService::OpenFileRetrying(path.c_str(), "rb");
        StreamingService::AudioFileHeader read;
        StreamingService::ReadAudioFileHeader(in, &read);
        const std::uint16_t uid = StreamingService::LoadSample(client, in, StreamingService::SampleRange {}, read);
        listener.Wait(uid);
        return uid;
    }

    // Wakes the worker until it has run every command of the client.
    void Drain() const
    {
        while (!StreamingService::GetServer()->IsQueueDrained(client))
        {
            StreamingService::GetServer()->WakeWorker();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    // Places the instance in the zeroed `memory` without running a constructor, so a bench holds
    // one instance at a time and it must fit in 2048 bytes. The record must begin with a
    // ModuleParamHeader, as it is written through that type.
    template <typename Instance, typename Record>
    Instance& Make(ModuleKind kind, Record& record)
    {
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.part = kPart;
        auto* instance = reinterpret_cast<Instance*>(memory);
        InitModuleOutputs(instance, ToInt(kind));
        for (int o = 0; o < 2; ++o)
            SetModuleOutputPointer(&instance->common, o, TakeSignalBuffer(*pools, true));
        return *instance;
    }

    void Start(ModuleInstance* instance, void* record, bool fresh)
    {
        // Replaces only the control bits and keeps the rest of the state. The benchmarks pass
        // fresh once, for the first start; the restarts in RunBlocks pass false.
        instance->state = (instance->state & ~ModuleStateBits::kControlByteMask) | (fresh ? 1u : 0u);
        InitModule(instance, instance->Kind(), record, 0, globals.get());
    }

    HeadListener listener;
    std::int32_t client = -1;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelto-bench-sample-voices";
    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> pools;
    std::unique_ptr<ProgramStateBlock> block;
    // 60 sits from bit 5 and 100 from bit 12: 1920 + 409600 = 411520.
    std::uint32_t voiceWord = 60u << 5 | 100u << 12;
    alignas(16) std::uint8_t memory[2048] = {};
    // Declared after `folder` so that its initializer creates the directory before the constructor
    // body writes files there.
    bool made = std::filesystem::create_directories(folder);
};

// Runs blocks of the instance's Process, restarting the voice every `restartEvery` blocks.
void RunBlocks(benchmark::State& state, VoiceBench& bench, ModuleInstance* instance, void* record, int restartEvery)
{
    SignalBuffer gate;
    ConstructSignalBuffer(gate, kSignalVector);
    gate.data[0] = 1.0f;
    SignalBuffer* sources[1] = { &gate };
    ConnectionRecord connection {};
    connection.amount = 16256;
    // One connection on the first input and none on the other two, matching the single entry in
    // sources.
    const std::int32_t counts[3] = { 1, 0, 0 };
    int blocks = 0;
    for (auto _ : state)
    {
        ProcessModule(instance, &connection, sources, counts);
        benchmark::DoNotOptimize(instance);
        if (++blocks == restartEvery)
        {
            // Far faster than real time: let the worker catch up with the closed and opened
            // streams, as it would between notes.
            state.PauseTiming();
            // The first drain finishes what the old note queued, the second what Start queued, so
            // no loading is left over for the timed blocks.
            bench.Drain();
            bench.Start(instance, record, false);
            bench.Drain();
            blocks = 0;
            state.ResumeTiming();
        }
    }
    // A block holds 32 / 44100 s, about 726 microseconds of sound, and kIsRate divides the total
    // by the measured time. A block costing 1 microsecond thus reads about 726.
    state.counters["x_real_time"] =
        benchmark::Counter(32.0 / 44100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void SamplePlayerEightStereoLayers(benchmark::State& state)
{
    VoiceBench bench(kMaxSampleLayers, false);
    SamplePlayerRecord record {};
    record.transpose = 3.0f; // a step between frames: every sample interpolates
    auto& player = bench.Make<SamplePlayerInstance>(ModuleKind::SamplePlayer, record);
    bench.Start(&player.common, &record, true);
    // After SkipWithError the loop in RunBlocks makes no iterations, so a voice with missing
    // layers yields an error and no misleadingly low time.
    if (player.layerCount != kMaxSampleLayers)
        state.SkipWithError("layers not opened");
    RunBlocks(state, bench, &player.common, &record, 700);
    // Has to run before `bench` goes out of scope, because the instance lies in its memory and its
    // destructor takes the server down.
    ReleaseModule(&player.common);
}
BENCHMARK(SamplePlayerEightStereoLayers);

void SamplePlayerMonoLayerAtItsKey(benchmark::State& state)
{
    // The last argument writes a one-channel file; the right signal is still generated in Load.
    VoiceBench bench(1, false, 1);
    SamplePlayerRecord record {}; // no transpose: the note is the layer's root key
    auto& player = bench.Make<SamplePlayerInstance>(ModuleKind::SamplePlayer, record);
    bench.Start(&player.common, &record, true);
    if (player.layerCount != 1)
        state.SkipWithError("layer not opened");
    RunBlocks(state, bench, &player.common, &record, 700);
    ReleaseModule(&player.common);
}
BENCHMARK(SamplePlayerMonoLayerAtItsKey);

void RexPlayerOneSlice(benchmark::State& state)
{
    VoiceBench bench(8, true);
    bench.globals->tempo[0] = 120.0f;
    RexPlayerRecord record {};
    record.randomness = 0.5f;
    auto& player = bench.Make<RexPlayerInstance>(ModuleKind::RexPlayer, record);
    bench.Start(&player.common, &record, true);
    RunBlocks(state, bench, &player.common, &record, 700);
    // Checked after the run, unlike in the other benchmarks, so it sees the voice as the processed
    // blocks left it. One layer is expected although the zone refers to eight samples.
    if (player.layerCount != 1)
        state.SkipWithError("no slice playing");
    ReleaseModule(&player.common);
}
BENCHMARK(RexPlayerOneSlice);

} // namespace
} // namespace Morvane::Kelto
