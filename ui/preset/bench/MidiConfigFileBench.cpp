// The MIDI configuration file at its largest: 16 configurations with every slot assigned
// (33,280 assignments), saved and loaded.

#include "ui/skin/MidiConfigManager.h"

#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Fills a store with generated assignments and times writing it to a temporary file and reading it
// back. Both benchmarks prepare their data through Fill before the timed loop, so the loops cover
// only the file work and, for loading, the store's own lifetime.
constexpr int kConfigs = 16;

void Fill(MidiConfigManager& store)
{
    // One record serves all configurations; each pass overwrites the name and every slot, so
    // nothing carries over.
    auto record = std::make_unique<MidiConfigRecord>();
    for (int config = 0; config < kConfigs; ++config)
    {
        const std::string name = "Config " + std::to_string(config);
        record->SetName(name);
        for (int slot = 0; slot < kNbAssignableControllers; ++slot)
            record->assignments[static_cast<std::size_t>(slot)] = { true, config * 4096 + slot, slot % 2, slot % 64,
                                                                     64 + slot % 64 };
        store.SetConfig(name, *record);
    }
    store.SetCurrentConfig("Config 0");
}

void BM_SaveMidiConfigs(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const Morvane::Testing::ScopedTempFolder folder("kelto-bench-midi");
    MidiConfigManager store;
    Fill(store);
    const std::string path = (folder.Path() / "configs.xml").string();
    // Each pass saves to the same path, so later passes meet an existing file.
    for (auto _ : state)
        if (!store.SaveMIDIConfigs(path, ""))
            state.SkipWithError("save failed");
    state.counters["assignments"] = kConfigs * kNbAssignableControllers;
}
BENCHMARK(BM_SaveMidiConfigs)->Unit(benchmark::kMillisecond);

void BM_LoadMidiConfigs(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const Morvane::Testing::ScopedTempFolder folder("kelto-bench-midi");
    const std::string path = (folder.Path() / "configs.xml").string();
    {
        MidiConfigManager store;
        Fill(store);
        if (!store.SaveMIDIConfigs(path, ""))
            state.SkipWithError("save failed");
    }
    for (auto _ : state)
    {
        // A new store per pass means the 16 configurations counted below can only come from the
        // file.
        MidiConfigManager store;
        if (!store.LoadMIDIConfigs(path) || store.GetMidiConfigNb() != kConfigs)
            state.SkipWithError("load failed");
    }
    state.counters["assignments"] = kConfigs * kNbAssignableControllers;
}
BENCHMARK(BM_LoadMidiConfigs)->Unit(benchmark::kMillisecond);

} // namespace
