// The preset bar told that the cache changed, over 10,000 cached presets in 40 banks of both
// origins and 10 types: the ids of every kind, the menu's list and navigation list, the three
// button texts and the signals.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/widgets/Button.h"

#include "LibraryPresets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

void BM_ToolbarPresetListChanged(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    IPresetManager manager;
    manager.mPresetCache = MakeLibraryPresets(static_cast<int>(state.range(0)));
    manager.mCurrentState.mPreset = manager.mPresetCache[1];
    {
        MorvaneToolbarPreset toolbar("TB", &manager, "kpb", { "kpb" }, false, true, true);
        toolbar.setSize(300, 20);
        const juce::Image image(juce::Image::ARGB, 30, 20, true);
        int x = 0;
        for (const char* name :
             { MorvaneToolbarPreset::kBankChild, MorvaneToolbarPreset::kTypeChild, MorvaneToolbarPreset::kPresetChild,
               MorvaneToolbarPreset::kNewChild, MorvaneToolbarPreset::kSaveChild, MorvaneToolbarPreset::kSaveAsChild,
               MorvaneToolbarPreset::kImportChild, MorvaneToolbarPreset::kExportChild,
               MorvaneToolbarPreset::kPreviousChild, MorvaneToolbarPreset::kNextChild })
        {
            auto button = std::make_unique<Button>(name, image, image);
            button->setBounds(x, 0, 30, 20);
            x += 30;
            toolbar.addAndMakeVisible(button.get());
            (void)toolbar.AddChildComponent(std::move(button));
        }
        toolbar.UpdateAfterChildrenLoading();
        for (auto _ : state)
        {
            toolbar.OnPresetListChanged();
            benchmark::DoNotOptimize(toolbar.GetPopupMenu().GetNavigationList().data());
        }
    }
    state.SetLabel("limit 30 ms");
}
BENCHMARK(BM_ToolbarPresetListChanged)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
