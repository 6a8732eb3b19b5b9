// The catalogue over a library of 500 product presets: set-up (scan, read every header,
// index every instrument) and an instrument browser's list of the 8,000 pads with one filter,
// rebuilt and sorted.

#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

constexpr int kPresetCount = 500;

// A model that writes a small fixed state.
class SmallModel : public ZRKPresetChunkInterface
{
public:
    bool MatchesChunk(juce::InputStream&, MorvanePreset*) override { return false; }
    bool ReadChunk(juce::InputStream&, MorvanePreset*) override { return true; }
    bool WriteChunk(juce::OutputStream& stream, MorvanePreset*) override { return stream.writeInt(0); }
    void WritePitchReport(juce::OutputStream&, bool, PitchReportCounters&) override {}
    bool LoadInstrumentFromState(juce::InputStream&, int, int, ZRKPreset*, ZRKPreset*) override { return true; }
    void ResetInstrument(int, int) override {}
    bool LoadKitFromState(juce::InputStream&, ZRKPreset*, ZRKPreset*) override { return true; }
    bool LoadPatternsFromState(juce::InputStream&) override { return true; }
    bool LoadBankFromState(juce::InputStream&, int, int) override { return true; }
    bool LoadPatternFromState(juce::InputStream&, int, int, int, int) override { return true; }
    ZRKProgramPreset* GetProgramPreset(int) override { return nullptr; }
    int ReleaseSamplesForProgram(int) override { return 0; }
    bool AreAllPatternsEmpty() override { return true; }
    void ResetPatternBanks() override {}
};

// A library of 500 factory presets of 16 named pads each, with the folder finder pointed at it.
class Library
{
public:
    Library()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR" })
        {
            const char* old = ::getenv(variable);
            m_environment.emplace_back(variable, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            std::filesystem::create_directories(m_folder / variable);
            ::setenv(variable, (m_folder / variable).c_str(), 1);
        }
        const std::filesystem::path base = m_folder / "base";
        std::filesystem::create_directories(base / MorvaneFindFolder::kLibraryName);
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String(base.string()));
        const juce::File root = MorvaneFindFolder::GetInstance()->GetSavePresetFolder();

        static const char* const kinds[] = { "Analog", "Physical Model", "Sample", "Rex" };
        static const char* const drums[] = { "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Clap", "Ride", "Perc" };
        SmallModel model;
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
                preset.SetInstrumentAttribute(i, "Generator", kinds[(p + i) % 4], false);
                preset.SetInstrumentAttribute(i, "Drum", drums[(p * 7 + i) % 6], false);
                preset.SetInstrumentAttribute(i, "Drum_name", "Pad " + juce::String((p * 13 + i * 5) % 97), false);
                for (int k = 0; k < 6; ++k)
                    preset.SetInstrumentAttribute(i, "AssignParameter_" + juce::String(k), "Decay", false);
            }
            preset.SaveAs(&model, preset.GetFile());
        }
    }

    ~Library()
    {
        MorvaneFindFolder::DestroyInstance();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        for (const auto& [variable, value] : m_environment)
        {
            if (value)
                ::setenv(variable.c_str(), value->c_str(), 1);
            else
                ::unsetenv(variable.c_str());
        }
    }

private:
    std::filesystem::path m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment;
};

void CatalogueSetUp(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Library library;
    for (auto _ : state)
    {
        ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
        benchmark::DoNotOptimize(catalogue.GetAllPairs().size());
    }
    state.SetItemsProcessed(state.iterations() * kPresetCount);
    state.counters["seconds_per_preset"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPresetCount),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CatalogueSetUp)->Unit(benchmark::kMillisecond);

void InstrumentListWithOneFilter(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Library library;
    SmallModel model;
    ZRKPresetManager catalogue(MorvaneFindFolder::GetInstance());
    {
        ZRKPresetFilterManager browser;
        browser.InitWithPreset(&model, &catalogue, 1, nullptr);
        browser.SetColumnName(2, "Drum");
        browser.SetFilter("Generator", "Sample", true);
        browser.RebuildList();
        if (browser.GetCount() != kPresetCount * ZRKPreset::kInstrumentCount / 4)
            state.SkipWithError("unexpected list size");
        for (auto _ : state)
        {
            browser.RebuildList();
            benchmark::DoNotOptimize(browser.GetInstrumentAt(0));
        }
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
