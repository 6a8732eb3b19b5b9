// An 88-key keyboard built from 176 generated pictures (scan, decode, keys), "FileChanged" on
// a folder of 200 one-second WAV files (the viewer lays them out from their headers), and
// OutputLine of the log view from the logging thread while the message thread does not drain
// (the queue is drained outside the timing).

#include "ui/testing/AudioFixtures.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Keyboard.h"
#include "ui/widgets/LoggerOutputView.h"
#include "ui/widgets/WaveformViewer.h"

#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

constexpr int kKeys = 88;
constexpr int kFirstNote = 21;

void BM_Keyboard88KeysFromPictures(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    resources.Write("kb/info.txt", "keys");
    for (int i = 0; i < kKeys; ++i)
        for (const auto& [stateName, colour] : { std::pair { "up", juce::Colours::white },
                                                  std::pair { "down", juce::Colours::grey } })
            resources.WritePng("kb/key_" + std::string(stateName) + "_" + std::to_string(kFirstNote + i) + "_bounds_" +
                                   std::to_string(i * 12) + "_" + std::to_string(i * 12 + 12) + ".png",
                               12, 60, colour);
    Morvane::Testing::RecordingControllerGenerator parameters;
    for (auto _ : state)
    {
        // Every build decodes its pictures afresh.
        Morvane::Testing::ScopedSkinSingletons singletons;
        Keyboard keyboard("kbd", "kb", ParamId{100}, kFirstNote, kKeys, &parameters, true);
        keyboard.setSize(kKeys * 12, 60);
        keyboard.InitAsynchronouslyAtTheEnd();
        benchmark::DoNotOptimize(keyboard.GetKey(kFirstNote));
    }
}
BENCHMARK(BM_Keyboard88KeysFromPictures)->Unit(benchmark::kMillisecond);

void BM_FileChangedOn200OneSecondWavs(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedTempFolder temp("kelto-waveform-bench");
    const std::vector<float> second(44100, 0.25f);
    for (const char* folder : { "a", "b" })
    {
        std::filesystem::create_directories(temp.Path() / folder);
        for (int i = 0; i < 200; ++i)
        {
            // Appended, not concatenated: GCC's -Wrestrict misreads "s" + a temporary.
            std::string name = "s";
            name += std::to_string(i);
            name += ".wav";
            Morvane::Testing::WriteWav(temp.Path() / folder / name, second, 44100.0f);
        }
    }
    WaveformViewer viewer("wv");
    viewer.setSize(1000, 100);
    bool flip = false;
    for (auto _ : state)
    {
        // Two folders in turn: the same path twice would rebuild nothing.
        flip = !flip;
        viewer.FileChanged((temp.Path() / (flip ? "a" : "b")).string());
        benchmark::DoNotOptimize(viewer.GetWaveforms().size());
    }
    viewer.FileChanged("");
}
BENCHMARK(BM_FileChangedOn200OneSecondWavs)->Unit(benchmark::kMillisecond);

void BM_LogViewOutputLine(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    LoggerOutputView view("Log");
    const std::string line = Morvane::CLog::ComposeLine(123456, 4242, "gui", 2, "a typical line of the log, some 80 bytes long");
    int pushed = 0;
    for (auto _ : state)
    {
        view.OutputLine(line);
        if (++pushed == static_cast<int>(LoggerOutputView::kQueueCapacity) / 2)
        {
            state.PauseTiming();
            view.Drain();
            pushed = 0;
            state.ResumeTiming();
        }
    }
    state.counters["dropped"] = static_cast<double>(view.GetDroppedLines());
}
// A fixed count: each drain into the view costs far more than the lines it moves.
BENCHMARK(BM_LogViewOutputLine)->Unit(benchmark::kNanosecond)->Iterations(200000);

} // namespace
