// One parameter change on the rendering thread: straight through the kernel's handler
// (translation, module setter, display), and through the processor's SetParameter (model,
// display, kernel handler, outbox events). The target is 1/100 of a 32-sample block at
// 44.1 kHz, 7.3 us. The tests' kit is loaded first, so that the part programs take their
// writes as they do when a project plays.

#include "HookedProcessor.h"
#include "SoundingKit.h"
#include "dsp/DspModules.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "plugin/EditorDialogs.h"
#include "plugin/ZRKAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace Morvane;
using namespace Morvane::Kelto;

namespace {

using BenchProcessor = Testing::HookedProcessor;

std::unique_ptr<BenchProcessor> Create()
{
    static const bool prepared = [] {
        std::string root = "/tmp/kelto-parameter-bench-XXXXXX";
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
            ::setenv(variable, root.c_str(), 1);
        ::setenv(JuceLibraryFolderDialogs::kNoDialogsVariable, "1", 1);
        // Never shut down: at exit JUCE's shutdown would run after its own list of objects to
        // delete, made later, was destroyed.
        static const auto* juce = new juce::ScopedJuceInitialiser_GUI;
        (void)juce;
        // The module kinds' setters, which the kernel's writes call.
        return RegisterDspModules();
    }();
    (void)prepared;
    static const juce::MemoryBlock kit = Testing::KitChunk();
    auto processor = std::make_unique<BenchProcessor>();
    processor->Initialise();
    processor->prepareToPlay(44100.0, 32);
    if (!Testing::RestoreKit(*processor, kit))
        return nullptr;
    return processor;
}

// Real programs: every part sounding, so part writes reach their module records.
bool Ready(benchmark::State& state, const std::unique_ptr<BenchProcessor>& processor)
{
    if (processor == nullptr || !Testing::AllKitPartsReady(*processor))
    {
        state.SkipWithError("the kit did not load");
        return false;
    }
    return true;
}

// Level, pan, cutoff of instrument 1, a return effect parameter, the tempo.
constexpr int kIds[] = {39, 57, 191, 600, 3120};

void BM_KernelParameterChange(benchmark::State& state)
{
    auto processor = Create();
    if (!Ready(state, processor))
        return;
    const int id = kIds[state.range(0)];
    processor->InBlock([&] {
        float v = 0.0f;
        for (auto _ : state)
        {
            processor->Kernel().OnParameterChanged(ParamId{id}, v, false);
            v = v < 0.99f ? v + 0.01f : 0.0f;
        }
    });
    state.SetLabel("id " + std::to_string(id));
}
BENCHMARK(BM_KernelParameterChange)->DenseRange(0, 4);

void BM_ProcessorParameterChange(benchmark::State& state)
{
    auto processor = Create();
    if (!Ready(state, processor))
        return;
    const int id = kIds[state.range(0)];
    processor->InBlock([&] {
        float v = 0.0f;
        for (auto _ : state)
        {
            processor->SetParameter(ParamId{id}, v, ParameterChanges::kStandardChange);
            v = v < 0.99f ? v + 0.01f : 0.0f;
        }
    });
    state.SetLabel("id " + std::to_string(id));
}
BENCHMARK(BM_ProcessorParameterChange)->DenseRange(0, 4);

} // namespace
