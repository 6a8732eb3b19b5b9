// The catalogue over a library of 500 product presets: set-up (scan, read every header,
// index every instrument) and an instrument browser's list of the 8,000 pads with one filter,
// rebuilt and sorted.

#include "BenchLibrary.h"
#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// With 16 pads a preset, this makes the 8,000 pads of the instrument list.
constexpr int kPresetCount = 500;

// A library of 500 factory presets of 16 named pads each, with the folder finder pointed at it.
class Library
{
public:
    Library()
        : m_library("kelto-bench")
    {
        const juce::File root = m_library.Root();

        static const char* const kinds[] = { "Analog", "Physical Model", "Sample", "Rex" };
        static const char* const drums[] = { "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Clap", "Ride", "Perc" };
        Bench::QuietModel model;
        for (int p = 0; p < kPresetCount; ++p)
        {
            const juce::String name = "Preset " + juce::String(p);
            ZRKPreset preset(nullptr, root.getChildFile("Factory").getChildFile(name).getChildFile(name + ".dat"),
                             ZRKPreset::kTagName);
            preset.SetId("F_" + juce::String(p));
            preset.SetName(name);
            preset.SetAttribute("KeltoByGenreVersion", p % 3 == 0 ? "HJB" : "ABC", false);
            preset.SetAttribute("Style", p % 2 == 0 ? "House" : "Techno", false);
            for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
            {
                // Sixteen consecutive pads go through the four kinds exactly four times, whatever
                // p is. In preset 0, "Sample" falls on pads 2, 6, 10 and 14. The list size checked
                // in InstrumentListWithOneFilter depends on this even spread.
                preset.SetInstrumentAttribute(i, "Generator", kinds[(p + i) % 4], false);
                preset.SetInstrumentAttribute(i, "Drum", drums[(p * 7 + i) % 6], false);
                // Only 97 different names exist for 8,000 pads, so sorting meets many equal names.
                preset.SetInstrumentAttribute(i, "Drum_name", "Pad " + juce::String((p * 13 + i * 5) % 97), false);
                // With the three attributes above, each pad carries nine, which makes 144 pad
                // attributes for a preset's header.
                for (int k = 0; k < 6; ++k)
                    preset.SetInstrumentAttribute(i, "AssignParameter_" + juce::String(k), "Decay", false);
            }
            // Only the file stays behind; the preset object ends with this turn of the loop.
            preset.SaveAs(&model, preset.GetFile());
        }
    }

private:
    Bench::BenchLibrary m_library;
};

void CatalogueSetUp(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    // Writing the 500 files happens once, ahead of the timed loop.
    Library library;
    for (auto _ : state)
    {
        // Built and destroyed inside the loop, so the timing includes tearing the catalogue down
        // as well as setting it up.
        ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
        benchmark::DoNotOptimize(catalogue.GetAllPairs().size());
    }
    state.SetItemsProcessed(state.iterations() * kPresetCount);
    // A rate counter divides the presets by the time, and inverting it gives seconds per preset:
    // 500 presets in 0.05 s would show as 0.0001.
    state.counters["seconds_per_preset"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPresetCount),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CatalogueSetUp)->Unit(benchmark::kMillisecond);

void InstrumentListWithOneFilter(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Library library;
    Bench::QuietModel model;
    ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
    {
        // The browser lives in an inner block, so it is gone before the message loop runs at the
        // end, while the catalogue it was given is still there.
        ZRKPresetFilterManager browser;
        browser.InitWithPreset(&model, &catalogue, 1, nullptr);
        browser.SetColumnName(2, "Drum");
        browser.SetFilter("Generator", "Sample", true);
        browser.RebuildList();
        // One pad in four is a "Sample", so 500 * 16 / 4 = 2,000 entries are expected. A filter
        // that let through more or fewer would make the timing meaningless, so it is checked
        // before the loop.
        if (browser.GetCount() != kPresetCount * ZRKPreset::kInstrumentCount / 4)
            state.SkipWithError("unexpected list size");
        for (auto _ : state)
        {
            // The filter and column stay set from above, so each turn repeats the same work on an
            // unchanged catalogue.
            browser.RebuildList();
            benchmark::DoNotOptimize(browser.GetInstrumentAt(0));
        }
        // Items are presets here too, not list entries: the figure is the time of one rebuild
        // divided by 500.
        state.SetItemsProcessed(state.iterations() * kPresetCount);
        state.counters["seconds_per_preset"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kPresetCount),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    // The messages the set-up posted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}
BENCHMARK(InstrumentListWithOneFilter)->Unit(benchmark::kMillisecond);

} // namespace
