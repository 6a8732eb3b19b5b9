// The preset library at the size of a large library: the scan of 2,000 preset files of 200
// values and 20 texts in 40 banks and the manager's refresh of them, the export and read-back
// of a bundle of 1,000 such presets, and the list operations the views run over 10,000.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetBundle.h"
#include "ui/preset/PresetData.h"
#include "ui/preset/PresetList.h"

#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;

PresetData LargePreset(int bank, int number)
{
    PresetData preset;
    preset.mId = PresetDataId("Bank " + std::to_string(bank), "Preset " + std::to_string(number), "Perc");
    preset.mId.mIsFactory = number % 2 == 0;
    for (int i = 0; i < 200; ++i)
        preset.VstValues["param" + std::to_string(i)] = static_cast<float>((number * 200 + i) % 997) / 997.0f;
    for (int i = 0; i < 20; ++i)
        preset.InternalValues["internal" + std::to_string(i)] = "value " + std::to_string(number + i);
    return preset;
}

std::vector<PresetData> LargePresets(int count, int banks)
{
    std::vector<PresetData> presets;
    for (int i = 0; i < count; ++i)
        presets.push_back(LargePreset(i % banks, i));
    return presets;
}

// The library, written once for the whole run (files, not saves: a save waits for the disk).
const std::filesystem::path& Library()
{
    static const auto folder = std::make_unique<Morvane::Testing::ScopedTempFolder>("kelto-preset-bench");
    static const bool written = [] {
        for (const PresetData& preset : LargePresets(2000, 40))
        {
            const std::filesystem::path path = GetPresetFilePath(folder->Path().string(), preset.mId);
            std::filesystem::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary);
            WritePresetArchive(out, preset);
        }
        return true;
    }();
    (void)written;
    return folder->Path();
}

void BM_ScanLibrary(benchmark::State& state)
{
    const std::string root = Library().string();
    for (auto _ : state)
    {
        std::vector<PresetData> presets;
        LoadPresetFiles(root, presets);
        if (presets.size() != 2000)
            state.SkipWithError("presets missing");
        benchmark::DoNotOptimize(presets.data());
    }
}
BENCHMARK(BM_ScanLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The scan with the cache filled, the listeners told and the current preset selected again.
void BM_RefreshPresets(benchmark::State& state)
{
    juce::MessageManager::getInstance();   // this thread delivers the manager's notices
    Morvane::JuceMorvaneLib::IPresetManager manager;
    manager.mPresetsRoot = Library().string();
    for (auto _ : state)
    {
        manager.RefreshPresets();
        if (manager.mPresetCache.size() != 2000)
            state.SkipWithError("presets missing");
    }
}
BENCHMARK(BM_RefreshPresets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const std::vector<PresetData>& TenThousand()
{
    static const std::vector<PresetData> presets = [] {
        std::vector<PresetData> made = LargePresets(10000, 200);
        for (std::size_t i = 0; i < made.size(); i += 10)
            made[i].mKind = PresetData::kMulti;
        return made;
    }();
    return presets;
}

// What a preset browser runs on a change of filter: the ids of a kind, filtered, by name.
void BM_IdsOfKindFilteredAndSorted(benchmark::State& state)
{
    const std::vector<PresetData>& presets = TenThousand();
    for (auto _ : state)
    {
        std::vector<PresetDataId> ids =
            FilterPresetIds(GetPresetIdsOfKind(presets, PresetData::kAnyKind), false, false, "", "Perc");
        std::sort(ids.begin(), ids.end(), [](const PresetDataId& a, const PresetDataId& b) { return a.mName < b.mName; });
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BM_IdsOfKindFilteredAndSorted)->Unit(benchmark::kMillisecond);

void BM_SortPresetList(benchmark::State& state)
{
    std::vector<PresetData> presets = TenThousand();
    std::mt19937 random(7);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::shuffle(presets.begin(), presets.end(), random);
        state.ResumeTiming();
        SortPresetList(presets, false);
    }
}
BENCHMARK(BM_SortPresetList)->Unit(benchmark::kMillisecond);

// The worst case: the name and its first 10,000 numbered names all taken.
void BM_MakeUniquePresetName(benchmark::State& state)
{
    std::vector<PresetData> presets(10000);
    presets[0].mId.mName = "Pad";
    for (std::size_t i = 1; i < presets.size(); ++i)
        presets[i].mId.mName = "Pad_" + std::to_string(i);
    for (auto _ : state)
    {
        std::string name = MakeUniquePresetName(presets, "Pad");
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(BM_MakeUniquePresetName)->Unit(benchmark::kMillisecond);

void BM_ExportBundle(benchmark::State& state)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-bundle-bench");
    const std::string path = (folder.Path() / "bundle.zip").string();
    const std::vector<PresetData> presets = LargePresets(1000, 20);
    for (auto _ : state)
        if (!ExportPresets(path, presets))
            state.SkipWithError("export failed");
}
BENCHMARK(BM_ExportBundle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadBundle(benchmark::State& state)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-bundle-bench");
    const std::string path = (folder.Path() / "bundle.zip").string();
    if (!ExportPresets(path, LargePresets(1000, 20)))
        state.SkipWithError("export failed");
    for (auto _ : state)
    {
        const std::vector<PresetData> presets = ReadPresetBundle(path);
        if (presets.size() != 1000)
            state.SkipWithError("presets missing");
        benchmark::DoNotOptimize(presets.data());
    }
}
BENCHMARK(BM_ReadBundle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
