// The processor as a host drives it: the default kit with all 16 tracks trigged on every
// step of pattern A1 at 120 bpm, rendered in host blocks of 512 and 32 samples at 44.1 kHz
// (the "xRealTime" counter is audio seconds per second of rendering, "peak" the loudest
// sample, which shows the kit sounds); and the state chunk of the whole project saved and
// restored; the tests' sounding kit playing a busy pattern, rendered into a WAV file; the
// editor opened until its first paint. The factory library is installed first, as a user has
// it, so the default kit is the factory's.

#include "SoundingKit.h"

#include "base/files/MorvaneFindFolder.h"
#include "content/ContentInstall.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/product/KernelSampleBank.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ZRKUIEventManager.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "plugin/EditorDialogs.h"
#include "plugin/ZRKAudioProcessor.h"
#include "interface/ParameterIds.h"
#include "sampleserver/SampleLoader.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace Morvane;
using namespace Morvane::Kelto;

namespace {

constexpr double kRate = 44100.0;

// Private folders with the content installed, no dialogs and JUCE, once per process.
void PrepareProcess()
{
    static const bool prepared = [] {
        std::string root = "/tmp/kelto-processor-bench-XXXXXX";
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR" })
            ::setenv(variable, root.c_str(), 1);
        ::setenv(JuceLibraryFolderDialogs::kNoDialogsVariable, "1", 1);
        // Never shut down: at exit JUCE's shutdown would run after its own list of objects to
        // delete, made later, was destroyed.
        static const auto* juce = new juce::ScopedJuceInitialiser_GUI;
        (void)juce;
        // The library folder as the installer records it, then the install step.
        const std::string library = root + "/library";
        ::mkdir(library.c_str(), 0700);
        ::mkdir((root + "/Morvane").c_str(), 0700);
        std::ofstream(root + "/Morvane/registry.conf")
            << MorvaneFindFolder::kRegistryKey << "\\" << MorvaneFindFolder::kRegistryValue << "=" << library << "\n";
        MorvaneFindFolder& folders = *MorvaneFindFolder::GetInstance();
        const Content::InstallReport report = Content::InstallContent(
            KELTO_BUILD_RESOURCES_DIR, KELTO_BUILD_LIBRARY_DIR,
            { folders.GetResourcesFolder().getFullPathName().toStdString(), library,
              folders.GetMidiPrefsFile().getFullPathName().toStdString(), {} });
        if (!report.Ok())
        {
            std::fprintf(stderr, "install failed: %s\n", report.errors.front().c_str());
            std::abort();
        }
        return true;
    }();
    (void)prepared;
}

// Whether the kernel's sample loader has nothing queued and nothing in hand.
bool SampleLoaderIdle(ZRKAudioProcessor& processor)
{
    const auto& loader = processor.GetProductKernel()->SampleBank().Loader();
    return loader.WaitingCount() == 0 &&
           loader.CurrentInstrument() == StreamingService::ZRKSampleLoader::kNoInstrument;
}

// Silent blocks while the message thread works, until the whole project is in the kernel
// (the manager idle, every part ready, the kit's samples loaded), as in a host's first
// moments; false if it never is. A part's state does not cover its samples: the loader
// thread reads them after (it looks for requests every 200 ms), and a part plays nothing
// while the loader reads for it. Idle is taken from two looks a block apart, since between
// taking a request and naming its part the loader looks idle. Nor does the loader's idle
// cover the samples' heads, which the sample server's worker reads after it: until then a
// pad plays silence, and a run far faster than real time on a busy machine played seconds
// of it. The transfer's own wait (the heads it handed over all reported) covers them.
bool Settle(ZRKAudioProcessor& processor, int block)
{
    juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, block);
    juce::MidiBuffer midi;
    auto* manager = processor.GetUIEventManager();
    int idleLooks = 0;
    for (int i = 0; i < 20000; ++i)
    {
        processor.processBlock(buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        bool ready = manager != nullptr && !manager->IsBusy() && manager->GetWaitStage() == 0 &&
                     !manager->IsRestoreInProgress();
        for (int p = 0; ready && p < 16; ++p)
            ready = processor.GetProductKernel()->GetPartState(p) == PluginSoftwareKernel::kPart_READY;
        idleLooks = ready && SampleLoaderIdle(processor) ? idleLooks + 1 : 0;
        if (idleLooks >= 2)
            return true;
    }
    return false;
}

float Peak(const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max(peak, buffer.getMagnitude(c, 0, buffer.getNumSamples()));
    return peak;
}

std::unique_ptr<ZRKAudioProcessor> Create()
{
    PrepareProcess();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
    std::unique_ptr<juce::AudioProcessor> created(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return std::unique_ptr<ZRKAudioProcessor>(dynamic_cast<ZRKAudioProcessor*>(created.release()));
}

long ResidentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// What one idle instance adds to the process: created (the first instance also sets up the
// process-wide services), prepared, its project loaded into the kernel and rendering one
// silent second in 512-sample blocks.
// Registered first, so no other benchmark's instance has run in the process before it.
void BM_IdleInstanceResident(benchmark::State& state)
{
    PrepareProcess();
    for (auto _ : state)
    {
        const long before = ResidentKilobytes();
        auto processor = Create();
        const long created = ResidentKilobytes();
        processor->prepareToPlay(kRate, 512);
        const long prepared = ResidentKilobytes();
        if (!Settle(*processor, 512))
            state.SkipWithError("the project never reached the kernel");
        const long loaded = ResidentKilobytes();
        juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < static_cast<int>(kRate) / 512 + 1; ++block)
            processor->processBlock(buffer, midi);
        state.counters["resident_MB"] = static_cast<double>(ResidentKilobytes() - before) / 1024.0;
        state.counters["created_MB"] = static_cast<double>(created - before) / 1024.0;
        state.counters["prepared_MB"] = static_cast<double>(prepared - created) / 1024.0;
        state.counters["loaded_MB"] = static_cast<double>(loaded - prepared) / 1024.0;
        benchmark::DoNotOptimize(processor.get());
    }
}
BENCHMARK(BM_IdleInstanceResident)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's peak resident size since the last reset, in kilobytes.
long PeakResidentKilobytes()
{
    long peak = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), f) != nullptr)
            if (std::sscanf(line, "VmHWM: %ld", &peak) == 1)
                break;
        std::fclose(f);
    }
    return peak;
}

// Lets the peak resident size count from now.
void ResetPeakResident()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// One more instance started as a host starts it: construction to its first block processed
// with the launch project in the kernel. "cpu_s" is the process's CPU time (every thread),
// "peak_MB" the rise of the process's peak resident size over what it held before.
void BM_InstanceStartup(benchmark::State& state)
{
    PrepareProcess();
    double cpuSeconds = 0.0;
    double peakMegabytes = 0.0;
    for (auto _ : state)
    {
        ResetPeakResident();
        const long before = ResidentKilobytes();
        const std::clock_t c0 = std::clock();
        auto processor = Create();
        processor->prepareToPlay(kRate, 512);
        if (!Settle(*processor, 512))
            state.SkipWithError("the project never reached the kernel");
        cpuSeconds += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        peakMegabytes = std::max(peakMegabytes, static_cast<double>(PeakResidentKilobytes() - before) / 1024.0);
        benchmark::DoNotOptimize(processor.get());
    }
    state.counters["cpu_s"] = cpuSeconds / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = peakMegabytes;
}
BENCHMARK(BM_InstanceStartup)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_KitEveryStep(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    auto processor = Create();
    auto& patterns = processor->GetChunkManager()->GetPatternInfoReader();
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 16; ++step)
            patterns.SetStepTrigAndPosition(0, 0, step, track, 100, 128);
    processor->prepareToPlay(kRate, block);
    if (!Settle(*processor, block))
        state.SkipWithError("the project never reached the kernel");
    processor->GetParameterHandler()->SetParameter(ParamId::MasterTempo, (120.0f - 10.0f) / 290.0f);
    processor->GetParameterHandler()->SetParameter(ParamId::PlayState, 1.0f);

    juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, block);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    std::int64_t frames = 0;
    double seconds = 0.0;
    float peak = 0.0f;
    KernelMessage event;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        processor->processBlock(buffer, midi);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = std::max(peak, Peak(buffer));
        midi.clear();
        // The editor side takes the kernel's events, as its dispatcher does.
        while (processor->GetKernel()->Proxy().PopKernelEvent(event))
        {
        }
        frames += block;
    }
    state.counters["xRealTime"] = seconds > 0.0 ? static_cast<double>(frames) / kRate / seconds : 0.0;
    state.counters["peak"] = peak;
    if (!(peak > 0.0f))
    {
        // Untimed blocks tell how late the first sound came, beside the settling state as the
        // timed run ended.
        const bool settling = processor->GetHostState().IsKernelSettling();
        const bool restorePending = processor->GetHostState().IsRestorePending();
        const bool loaderIdle = SampleLoaderIdle(*processor);
        std::int64_t later = -1;
        for (std::int64_t b = 0; b < 40 * static_cast<std::int64_t>(kRate) / block && later < 0; ++b)
        {
            processor->processBlock(buffer, midi);
            midi.clear();
            while (processor->GetKernel()->Proxy().PopKernelEvent(event))
            {
            }
            if (Peak(buffer) > 0.0f)
                later = b * block;
        }
        const std::string why = "the kit played nothing in " + std::to_string(frames) + " frames (first sound " +
                                (later < 0 ? std::string("not within 40 s") : std::to_string(later) + " frames later") +
                                "; kernel settling " + std::to_string(settling) + ", restore pending " +
                                std::to_string(restorePending) + ", sample loader idle " + std::to_string(loaderIdle) +
                                ", rate reloads " + std::to_string(processor->GetRateReloadCount()) + ")";
        state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_KitEveryStep)->Arg(512)->Arg(32)->MinTime(2.0);

// The offline render of a busy pattern into a WAV file, without pre-roll or tail: the kit of
// the tests (every pad an Oscillator the keyboard plays), restored and transferred to the
// kernel; pattern A1 (16 steps at four steps per beat, 120 bpm: two seconds) trigs all 16
// tracks on every step.
void BM_RenderBusyPatternToWav(benchmark::State& state)
{
    PrepareProcess();
    const juce::MemoryBlock chunk = Testing::KitChunk([](ZRKPresetChunkManager& model) {
        auto& patterns = model.GetPatternInfoReader();
        patterns.SetPatternLength(0, 0, 16);
        patterns.SetPatternResolution(0, 0, 5);
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 16; ++step)
                patterns.SetStepTrigAndPosition(0, 0, step, track, 100, 128);
    });
    auto processor = Testing::MakeKitProcessor(kRate);
    std::string why;
    if (!Testing::RestoreKit(*processor, chunk, &why))
    {
        state.SkipWithError(("the kit did not load: " + why).c_str());
        return;
    }
    processor->GetProductKernel()->SetTempo(120.0f);
    const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("render-bench.wav");
    const ZRKAudioProcessor::ExportOptions options { .preRoll = false, .tail = false };
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        processor->ExportAudio(file.getFullPathName(), 0, 0, options);
        cpuSeconds += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames += 2 * static_cast<std::int64_t>(kRate);
    }
    // The file is proof that the kit sounded: a silent render would measure nothing.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    juce::Range<float> levels[2];
    if (reader != nullptr)
        reader->readMaxLevels(0, reader->lengthInSamples, levels, 2);
    state.counters["peak"] =
        std::max({ -levels[0].getStart(), levels[0].getEnd(), -levels[1].getStart(), levels[1].getEnd() });
    file.deleteFile();
    state.counters["xRealTime"] = seconds > 0.0 ? static_cast<double>(frames) / kRate / seconds : 0.0;
    state.counters["xRealTimeCpu"] = cpuSeconds > 0.0 ? static_cast<double>(frames) / kRate / cpuSeconds : 0.0;
}
BENCHMARK(BM_RenderBusyPatternToWav)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The launch project as it starts (argument 0), or with every pattern of every bank written
// (1), the largest state a project makes: each written pattern is stored and compressed
// whole, where one never written goes as a run compressed once per process.
std::unique_ptr<ZRKAudioProcessor> CreateForChunk(bool everyPattern)
{
    auto processor = Create();
    if (everyPattern)
    {
        auto& patterns = processor->GetChunkManager()->GetPatternInfoReader();
        for (int bank = 0; bank < 4; ++bank)
            for (int pattern = 0; pattern < 16; ++pattern)
                patterns.SetStepTrigAndPosition(bank, pattern, pattern % 16, bank, 100, 128);
    }
    return processor;
}

// Argument 2 at 1 changes a parameter before each save (untimed), as an edit between a host's
// saves does; at 0 the saves follow one another unchanged, as a host saving again does.
void BM_ChunkSave(benchmark::State& state)
{
    auto processor = CreateForChunk(state.range(0) != 0);
    const bool edited = state.range(1) != 0;
    juce::MemoryBlock chunk;
    float value = 0.0f;
    for (auto _ : state)
    {
        if (edited)
        {
            state.PauseTiming();
            value = value == 0.25f ? 0.75f : 0.25f;
            processor->GetParameterHandler()->SetParameter(ParamId{40}, value);
            state.ResumeTiming();
        }
        processor->getStateInformation(chunk);
        benchmark::DoNotOptimize(chunk.getData());
    }
    state.counters["bytes"] = static_cast<double>(chunk.getSize());
}
BENCHMARK(BM_ChunkSave)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"everyPattern", "edited"})
    ->Unit(benchmark::kMillisecond);

void BM_ChunkRestore(benchmark::State& state)
{
    auto processor = CreateForChunk(state.range(0) != 0);
    juce::MemoryBlock chunk;
    processor->getStateInformation(chunk);
    for (auto _ : state)
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
}
BENCHMARK(BM_ChunkRestore)->Arg(0)->Arg(1)->ArgName("everyPattern")->Unit(benchmark::kMillisecond);

// The product editor, every page real, opened on a settled instance until its first paint
// (the whole window painted into an image), as a host opens it. No controller is looked for
// (its search pop-up is a window of its own, not the editor's).
void BM_EditorOpenToFirstPaint(benchmark::State& state)
{
    auto processor = Create();
    processor->prepareToPlay(kRate, 512);
    processor->GetParameterHandler()->SetParameter(ParamId::ShowStartScreen, 0.0f);
    if (!Settle(*processor, 512))
    {
        state.SkipWithError("the project never reached the kernel");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(image.getPixelAt(440, 355));
        state.PauseTiming();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpenToFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace
