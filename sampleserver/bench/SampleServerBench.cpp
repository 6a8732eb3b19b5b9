// Speed of the audio-thread stream read, the command queue, frame reading per format and
// rate conversion; resident memory taken by creating the server; the background loader on a
// minute of stereo; a REX loop's export through the library stand-in.

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/RexImport.h"
#include "sampleserver/SampleLoader.h"
#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "base/core/Resources.h"
#include "platform/rex/LoopFile.h"
#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace StreamingService;

// A WAV of `frames` frames of a slow sine, written with the server's own writer.
std::string WriteWav(const std::string& name, std::uint32_t frames, int channels, std::uint8_t format, float rate)
{
    const std::string path = (std::filesystem::temp_directory_path() / ("kelto-bench-" + name)).string();
    AudioFileHeader header;
    header.sampleRate = rate;
    header.frames = frames;
    header.fileType = kFileTypeWav;
    header.sampleFormat = format;
    header.channels = static_cast<std::int8_t>(channels);
    // Derived from the format so that the two header fields cannot disagree.
    header.bytesPerSample = static_cast<std::int8_t>(SampleFormatBytes(format));
    header.dataOffset = AudioFileHelper::kWavHeaderBytes;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::uint8_t bytes[AudioFileHelper::kWavHeaderBytes];
    // Whatever the name suggests, the header passed in has the WAV file type and the buffer has
    // the size of a WAV header.
    AudioFileHelper::FillAifHeader(header, bytes);
    std::fwrite(bytes, 1, sizeof bytes, file);
    // Writing in pieces keeps the buffers small for long files: a minute at 48 kHz is 2,880,000
    // frames, written as 703 full pieces and a last one of 512 frames.
    constexpr std::uint32_t kPiece = 4096;
    std::vector<float> left(kPiece);
    std::vector<float> right(kPiece);
    // Eight bytes a frame cover the widest case, two channels of 32-bit samples.
    std::vector<std::uint8_t> buffer(kPiece * 8);
    const AudioFileHelper helper(file, header);
    for (std::uint32_t first = 0; first < frames; first += kPiece)
    {
        const std::uint32_t n = std::min(kPiece, frames - first);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // The phase counts from the start of the file, not of the piece, so the wave runs on
            // without a jump at piece borders.
            left[i] = 0.5f * std::sin(0.13f * static_cast<float>(first + i));
            right[i] = -left[i];
        }
        helper.WriteFrames(left.data(), right.data(), buffer.data(), static_cast<std::int32_t>(n), first);
    }
    // Closing flushes the buffered data; the benchmarks open the path again right after this
    // returns.
    std::fclose(file);
    return path;
}

void ReadStream131Stereo(benchmark::State& state)
{
    // Declared before the server that is built with it, so it is destroyed after the server.
    ZRK_CAGuard guard("bench");
    auto server = std::make_unique<StreamServer>(guard);
    const std::string path = WriteWav("stream.wav", 4 * kBlockFrames, 2, kSampleFormatInt16, 44100.0f);
    AudioFileHeader header;
    std::FILE* file = OpenFileRetrying(path.c_str(), "rb");
    ReadAudioFileHeader(file, &header);
    const std::uint16_t uid = server->LoadSample(0, file, {}, header);
    const std::int32_t handle = server->OpenStream(0, uid);
    // The benchmark does the worker's job on its own thread. Running it until no work is left gets
    // the opening requests done before the timed loop starts.
    while (server->HasWork())
        server->RunWorkerPass();
    float out0[131];
    float out1[131];
    std::int32_t channels = 0;
    std::int64_t position = 0;
    for (auto _ : state)
    {
        std::uint8_t requested = 0;
        // Goes back to the start when the next 131 frames would reach the file's last frame. The
        // position is the benchmark's own count and must follow the reads, hence 131 rather than 0
        // after a restart.
        const bool restart = position + 131 >= 4 * kBlockFrames - 1;
        server->ReadStream(0, handle, out0, out1, 131, restart ? 1 : 0, &channels, &requested);
        position = restart ? 131 : position + 131;
        benchmark::DoNotOptimize(out0);
        benchmark::DoNotOptimize(out1);
        // The read asked for more data. Serving that with the timer stopped keeps file access out
        // of the measured time and has the work done before the next read.
        if (requested != 0)
        {
            state.PauseTiming();
            while (server->HasWork())
                server->RunWorkerPass();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 131);
    // The server still exists at this point. On POSIX systems removing the path takes away the
    // name, while a file that is still open stays usable.
    std::filesystem::remove(path);
}
BENCHMARK(ReadStream131Stereo);

// A sample voice's 131-frame window sliding 32 frames a step over a stereo stream: argument 0
// copies every step's new frames in and slides the window by copying (ReadStream), 1 reads
// it in place where the stream's block holds it (ReadStreamWindow).
void SlidingWindow131Stereo(benchmark::State& state)
{
    constexpr int kWindow = 131;
    constexpr int kStep = 32;
    const bool inPlace = state.range(0) != 0;
    ZRK_CAGuard guard("bench");
    auto server = std::make_unique<StreamServer>(guard);
    const std::string path = WriteWav("window.wav", 4 * kBlockFrames, 2, kSampleFormatInt16, 44100.0f);
    AudioFileHeader header;
    std::FILE* file = OpenFileRetrying(path.c_str(), "rb");
    ReadAudioFileHeader(file, &header);
    const std::uint16_t uid = server->LoadSample(0, file, {}, header);
    const std::int32_t handle = server->OpenStream(0, uid);
    while (server->HasWork())
        server->RunWorkerPass();
    float window[2][kWindow] = {};
    std::int32_t channels = 0;
    // The first window keeps one zero frame from the cleared buffer and fetches 130. From then on
    // 131 - 32 = 99 frames are kept and 32 fetched.
    std::int32_t kept = 1;
    std::int64_t position = 0;
    float sum = 0.0f;
    for (auto _ : state)
    {
        std::uint8_t requested = 0;
        const std::int32_t restart = position + kWindow >= 4 * kBlockFrames - 1 ? 1 : 0;
        // Set again at each step, because ReadStreamWindow may have pointed the view into a stream
        // block the step before.
        const float* view[2] = { window[0], window[1] };
        if (inPlace)
            server->ReadStreamWindow(0, handle, kept, kWindow - kept, restart, window[0], window[1], view, &channels,
                                     &requested);
        else
            server->ReadStream(0, handle, window[0] + kept, window[1] + kept, kWindow - kept, restart, &channels,
                               &requested);
        // Counts fetched frames, not window starts: 130 after the first step, 162 after the
        // second. A restart counts from 0 again, so it leaves 32.
        position = (restart != 0 ? 0 : position) + (kWindow - kept);
        sum += view[0][kStep] + view[1][kStep]; // the voice reads the window
        kept = kWindow - kStep;
        // Slides the window only if it lies in the local buffer, as it does at each step of the
        // copying variant. Source and destination overlap, 99 frames moved down by 32, so this has
        // to be memmove and not memcpy.
        if (view[0] == window[0])
            for (float* channel : window)
                std::memmove(channel, channel + kStep, static_cast<std::size_t>(kept) * sizeof(float));
        if (requested != 0)
        {
            state.PauseTiming();
            while (server->HasWork())
                server->RunWorkerPass();
            state.ResumeTiming();
        }
    }
    // Using the sum keeps the compiler from dropping the window reads in the loop.
    benchmark::DoNotOptimize(sum);
    // Counts the 32 frames the voice advances, not the 131 it looks at, so both variants are rated
    // by playback progress.
    state.SetItemsProcessed(state.iterations() * kStep);
    state.SetLabel(inPlace ? "in place" : "copied");
    std::filesystem::remove(path);
}
BENCHMARK(SlidingWindow131Stereo)->Arg(0)->Arg(1);

void QueuePushPop(benchmark::State& state)
{
    // One thread pushes and pops in turn, so the queue holds at most one command and the figure is
    // the cost without contention.
    auto queue = std::make_unique<StreamServer::CommandQueue>();
    WorkerThreadCommand in { kCommandReadBlock, 0, 0, 7, 2, 1 };
    WorkerThreadCommand out;
    for (auto _ : state)
    {
        queue->Push(in);
        queue->Pop(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 2); // a push and a pop per iteration
}
BENCHMARK(QueuePushPop);

void ReadFramesPerFormat(benchmark::State& state)
{
    const auto format = static_cast<std::uint8_t>(state.range(0));
    const std::string path = WriteWav("format" + std::to_string(format) + ".wav", kBlockFrames, 2, format, 44100.0f);
    AudioFileHeader header;
    std::FILE* file = OpenFileRetrying(path.c_str(), "rb");
    ReadAudioFileHeader(file, &header);
    const AudioFileHelper helper(file, header);
    std::vector<float> left(kBlockFrames);
    std::vector<float> right(kBlockFrames);
    std::vector<std::uint8_t> scratch(StreamServer::kScratchBytes);
    for (auto _ : state)
    {
        // Reads the same block from frame 0 at each pass. The file was just written and is
        // normally in the system's file cache, so the differences between formats come mainly from
        // conversion.
        helper.ReadFrames(left.data(), right.data(), scratch.data(), kBlockFrames, 0);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
    state.SetLabel(format == kSampleFormatInt16   ? "16-bit"
                   : format == kSampleFormatInt24 ? "24-bit"
                   : format == kSampleFormatInt32 ? "32-bit"
                                                  : "float");
    CloseFileCounted(file);
    std::filesystem::remove(path);
}
BENCHMARK(ReadFramesPerFormat)->Arg(kSampleFormatInt16)->Arg(kSampleFormatInt24)->Arg(kSampleFormatInt32)->Arg(kSampleFormatFloat32);

// A minute of 48 kHz stereo to 44.1 kHz; "x real time" is the minute over the time taken.
void ReadResampledMinute(benchmark::State& state)
{
    const std::string source = WriteWav("minute.wav", 60 * 48000, 2, kSampleFormatInt16, 48000.0f);
    const std::string target = source + ".44k1.wav";
    AudioFileHeader header;
    std::FILE* in = OpenFileRetrying(source.c_str(), "rb");
    ReadAudioFileHeader(in, &header);
    for (auto _ : state)
    {
        // Mode "w+b" empties the target, so each conversion starts from an empty file, and it
        // permits reading as well as writing. Opening and closing are part of the measured time.
        std::FILE* out = OpenFileRetrying(target.c_str(), "w+b");
        AudioFileHeader converted;
        // SkipWithError does not leave the loop body, so the output is still closed below.
        if (ReadResampled(in, header, out, &converted, 44100.0f) != 0)
            state.SkipWithError("conversion failed");
        CloseFileCounted(out);
    }
    // kIsRate divides by the elapsed time: three passes in 1.5 seconds give 180 / 1.5 = 120.
    state.counters["x_real_time"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    CloseFileCounted(in);
    std::filesystem::remove(source);
    std::filesystem::remove(target);
}
BENCHMARK(ReadResampledMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

long ResidentKilobytes()
{
    long pages = 0;
    long resident = 0;
    // The second field of statm is the resident size in pages, and the first is read just to get
    // past it. With 4096-byte pages, 100 pages make 400 KiB. If the file cannot be read the result
    // is 0.
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

void CreateServerResidentGrowth(benchmark::State& state)
{
    long growth = 0;
    for (auto _ : state)
    {
        const long before = ResidentKilobytes();
        CreateServer();
        // Measured before DestroyServer, while the server's memory is still in use.
        growth = ResidentKilobytes() - before;
        DestroyServer();
    }
    state.counters["resident_growth_KiB"] = static_cast<double>(growth);
}
// A single pass, since memory freed by an earlier one may stay resident in the process and make
// the next growth look smaller.
BENCHMARK(CreateServerResidentGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

class RateOf : public SampleLoaderRateSource
{
public:
    explicit RateOf(float rate) : m_rate(rate) {}
    float GetTargetSampleRate() const override { return m_rate; }

private:
    float m_rate;
};

class DoneListener : public SampleLoaderListener
{
public:
    void OnSampleDone() override { done.fetch_add(1); }
    // Cancelled loads are not counted, so done stands for finished ones.
    void OnLoadingCancelled() override {}
    // Atomic because the loader thread raises it while the benchmark thread polls it.
    std::atomic<int> done { 0 };
};

// A minute of 48 kHz 16-bit stereo through the loader thread: loaded as it is (argument
// 48000) or converted for a 44.1 kHz kernel. x_real_time: seconds of audio per second.
void LoaderMinuteOfStereo(benchmark::State& state)
{
    const std::string source = WriteWav("loader-minute.wav", 60 * 48000, 2, kSampleFormatInt16, 48000.0f);
    const RateOf rate(static_cast<float>(state.range(0)));
    // The rate and the listener are declared before the loader and so outlive it, which keeps both
    // valid for as long as its thread may use them.
    DoneListener listener;
    ZRKSampleLoader loader(rate, std::chrono::milliseconds(1));
    int requested = 0;
    for (auto _ : state)
    {
        SampleFile file(OpenFileRetrying(source.c_str(), "rb"));
        loader.Request(file, &listener, 0, 0, 0, 0);
        ++requested;
        // Waits for each load before requesting the next, so one is under way at a time. Both
        // counts run on across passes and are never reset. Polling can add roughly the sleep time
        // to a pass.
        while (listener.done.load() < requested)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Checks after the timed loop that a sample really arrived, looking at the slot between
    // BeginBlock and EndBlock.
    loader.BeginBlock();
    if (loader.Slot(0) == nullptr)
        state.SkipWithError("nothing loaded");
    loader.EndBlock();
    state.counters["x_real_time"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(source);
}
// The work happens on the loader thread while this one mostly sleeps, so CPU time of the benchmark
// thread would make the rate far too high. UseRealTime bases it on wall time.
BENCHMARK(LoaderMinuteOfStereo)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// An eight-slice stereo loop of two seconds exported at 44.1 kHz: rendering and writing
// eight slice files.
void ExportEightSliceLoop(benchmark::State& state)
{
    Morvane::CSingleton<Morvane::Resources>::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) +
                                                                                  "/resources");
    void* library = LoadRexLibrary();
    if (library == nullptr)
    {
        state.SkipWithError("no REX library");
        return;
    }
    const Morvane::Testing::ScopedTempFolder folder("kelto-bench-rex");
    namespace Rex = Morvane::Platform::Rex;
    Rex::LoopFileContent content;
    content.channels.assign(2, std::vector<float>(88200));
    for (std::size_t i = 0; i < 88200; ++i)
    {
        content.channels[0][i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        content.channels[1][i] = -content.channels[0][i];
    }
    // Seven cues from 11025 to 77175, together with the start of the loop, cut 88200 frames into
    // eight slices of 11025, a quarter of a second each.
    for (std::uint32_t s = 1; s < 8; ++s)
        content.cues.push_back(s * 11025);
    const auto bytes = Rex::BuildLoopFile(content);
    const auto loop = folder.Path() / "Loop.wav";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the export opens it.
    std::ofstream(loop, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const auto slices = folder.MakeFolder("slices");
    RexLoopInfo info {};
    RexCreatorInfo creator {};
    std::vector<RexSliceInfo> list;
    for (auto _ : state)
    {
        // Each pass starts with an empty list but keeps its capacity, so later passes can reuse
        // the memory.
        list.clear();
        if (ExportRexSlices(loop.string(), slices.string(), info, creator, list, 44100.0f) != kRexImportOk)
            state.SkipWithError("export failed");
    }
    UnloadRexLibrary(library);
}
BENCHMARK(ExportEightSliceLoop)->Unit(benchmark::kMillisecond);

} // namespace
