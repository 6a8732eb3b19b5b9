// The sample preview: a 90 s stereo 24-bit file from its selection's load until it can play
// (the message thread's share, opening the file and showing its details, counted apart; the
// samples are read on the preview's worker), and the kernel's pull of 32 frames.

#include "editor/views/previews/AudioSamplePreviewComponent.h"
#include "editor/views/previews/SamplePreviewServices.h"
#include "editor/views/previews/ZRKAudioSource.h"

#include "editor/testing/FakeGuiInterface.h"
#include "editor/views/browser/ZRKBrowserListener.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace Morvane::Kelto;

// Only the format manager is real. Parameters read as 0 and the hand-over does nothing, so no
// kernel takes part in the load measurement.
class BenchServices final : public SamplePreviewServices
{
public:
    // A format manager starts without formats; the basic ones include the WAV reader that the test
    // file needs.
    BenchServices() { formats.registerBasicFormats(); }
    juce::AudioFormatManager& GetAudioFormatManager() override { return formats; }
    float GetParameterValue(int) override { return 0.0f; }
    void SetParameterValue(int, float) override {}
    void PlaySamplePreview(bool, int) override {}
    void HandOverPreviewSource(SamplePreviewSource*) override {}
    void RefreshLayerSamplePaths() override {}
    juce::String GetLayerSamplePath(int, int) override { return {}; }
    juce::AudioFormatManager formats;
};

class NoBrowser final : public ZRKBrowserListener
{
public:
    void NotifySelection() override {}
    void LoadSelected() override {}
    void LoadIndex(int) override {}
    void PresetSelected(int, const juce::String&, bool) override {}
    void ShowPreset(Morvane::MorvanePreset*, int) override {}
};

// Made once, removed at exit.
const juce::File& NinetySecondFile()
{
    struct File
    {
        ~File() { file.deleteFile(); }
        juce::File file;
    };
    // Built on the first call and reused by later ones. The braces initialise the member in place,
    // so no temporary File exists whose destructor would delete the file early.
    static const File file { [] {
        juce::File made = juce::File::createTempFile("views-bench-90s.wav");
        juce::WavAudioFormat wav;
        // The writer owns the stream. Both go when the lambda ends, which completes the WAV header
        // and closes the file before a caller can open it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(made), 48000.0, 2, 24, {}, 0));
        juce::AudioBuffer<float> second(2, 48000);
        for (int i = 0; i < 48000; ++i)
        {
            second.setSample(0, i, 0.25f);
            second.setSample(1, i, -0.25f);
        }
        // One second of constant samples is written 90 times, which gives 4,320,000 frames without
        // holding them all in memory.
        for (int s = 0; s < 90; ++s)
            writer->writeFromAudioSampleBuffer(second, 0, 48000);
        return made;
    }() };
    return file.file;
}

void BM_PreviewLoadUntilPlayable(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Morvane::Testing::FakeGuiInterface gui;
    BenchServices services;
    NoBrowser browser;
    const juce::File& file = NinetySecondFile();
    double longestBlockMs = 0.0;
    for (auto _ : state)
    {
        // A fresh preview for each pass, so its construction and destruction count in the
        // benchmark's time, though not in the message thread figure.
        AudioSamplePreviewComponent preview(gui, browser, services);
        preview.SetFile(file, false);
        const auto start = std::chrono::steady_clock::now();
        // Called by hand in place of waiting for the timer, which keeps the 100 ms of kLoadDelayMs
        // out of the result.
        preview.timerCallback(AudioSamplePreviewComponent::kLoadTimer);
        longestBlockMs = std::max(
            longestBlockMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Messages have to be dispatched here, because the worker's result comes back through the
        // preview's async update on this thread. The loop checks in slices of about 1 ms, which
        // limits how finely the end is seen.
        while (!preview.IsLoaded())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    // The longest of the measured passes, not their mean.
    state.counters["message thread ms"] = longestBlockMs;
}
BENCHMARK(BM_PreviewLoadUntilPlayable)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KernelPull32(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    ZRKAudioSource source;
    juce::AudioBuffer<float> samples(1, 90 * 48000);
    samples.clear();
    // The samples go in before SetPlaying, as SetSamples refuses them while the kernel holds the
    // source. The benchmark itself plays the kernel's part from there on.
    source.SetSamples(std::move(samples));
    source.Start();
    source.SetPlaying(true);
    float block[32];
    for (auto _ : state)
    {
        // The 4,320,000 frames make 135,000 pulls of 32, so a long run has to go back to the start
        // to keep pulling real samples.
        if (source.GetNextReadPosition() >= source.GetTotalLength())
            source.SetNextReadPosition(0);
        if (source.IsReady())
            source.GetNextBlock(block, 32);
        // Makes the block count as used, so the compiler cannot drop the work that fills it.
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_KernelPull32)->Unit(benchmark::kNanosecond);

} // namespace
