// The bank menu of a large library: 2,000 and 10,000 presets in 40 banks of both origins and
// 10 types, built whole (every bank's type and preset submenus) as the toolbar shows it.

#include "ui/preset/PresetPopupMenu.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;

std::vector<PresetDataId> MenuPresets(int count)
{
    std::vector<PresetDataId> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        PresetDataId id("Bank " + std::to_string(i % 40), "Preset " + std::to_string(i), "Type " + std::to_string(i % 10));
        id.mIsFactory = i % 3 == 0;
        ids.push_back(std::move(id));
    }
    return ids;
}

void BM_BankMenu(benchmark::State& state)
{
    const std::vector<PresetDataId> ids = MenuPresets(static_cast<int>(state.range(0)));
    PresetPopupMenu menu(true);
    menu.SetPresets(ids, ids[1]);
    for (auto _ : state)
    {
        juce::PopupMenu built = menu.BuildBankMenu();
        benchmark::DoNotOptimize(built);
    }
    state.SetLabel("limit " + std::string(state.range(0) <= 2000 ? "30" : "150") + " ms");
}
BENCHMARK(BM_BankMenu)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
