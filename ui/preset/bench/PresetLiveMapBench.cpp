// A 16-slot live map told that the cache changed, over 2,000 and 10,000 cached presets: every
// slot's loader takes the list (its menu copies it) and keeps or drops its preset.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetLiveMapComponent.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "LibraryPresets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Times how long a built live map takes to reload the popups of its slots. The skin XML is
// composed in memory, written to a scratch resources folder and built by the test builder against
// a manager whose cache is filled beforehand. Slots are given presets before timing starts, so the
// loop covers the reload alone.
std::string SixteenSlots()
{
    std::string items;
    // Titles count from 1 but rows from 0: item 1 sits at y 0 and item 16 at y 150, ending at 160,
    // the list's height.
    for (int i = 1; i <= 16; ++i)
    {
        const std::string item = "LM_List_1_Item_" + std::to_string(i);
        items += "<button title=\"" + item + "\" x=\"0\" y=\"" + std::to_string((i - 1) * 10) +
                 R"(" w="100" h="10" bg-color="FF303030">)" + "<presetloader title=\"" + item +
                 R"(_Preset" x="0" y="0" w="60" h="10"/><label title=")" + item +
                 R"(_Mode" x="60" y="0" w="40" h="10"/></button>)";
    }
    return R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="200" h="200">)"
           R"(<presetlivemap title="LM" x="0" y="0" w="200" h="200" nb-items="16" param="5">)"
           R"(<sclist title="LM_List_1" x="0" y="0" w="100" h="160">)" +
           items + "</sclist></presetlivemap></components></rootnode>";
}

void BM_LiveMapReloadAllPopups(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    IPresetManager manager;
    manager.mPresetCache = MakeLibraryPresets(static_cast<int>(state.range(0)));
    Morvane::Testing::RecordingControllerGenerator parameters;
    {
        DeclarativeUI::SmartComponent root("Root");
        root.setSize(200, 200);
        auto builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&root, parameters, nullptr, &manager);
        builder->SetWriteUIState(false);
        (void)builder->BuildUI(resources.Write("main.xml", SixteenSlots()).string());
        auto* map = dynamic_cast<PresetLiveMapComponent*>(builder->GetComponent("LM"));
        if (map == nullptr)
        {
            // SkipWithError only marks the run as failed, so the return is needed to keep the null
            // map from being used below.
            state.SkipWithError("no live map");
            return;
        }
        // Spreads the slots over the cache: slot 0 gets entry 0, slot 1 entry 7 and a sixteenth
        // slot entry 105, well inside the smaller cache of 2,000.
        for (std::size_t i = 0; i < map->GetSlots().size(); ++i)
            map->GetSlots()[i].loader->SetPreset(manager.mPresetCache[i * 7].mId);
        for (auto _ : state)
        {
            map->ReloadAllPopups();
            benchmark::DoNotOptimize(map->GetSlots().data());
        }
        // Destroys the builder while the root, parameters and manager it was given still exist.
        builder.reset();
    }
    // The label is only text in the report; a slower run still completes.
    state.SetLabel("limit 100 ms at 2,000");
}
BENCHMARK(BM_LiveMapReloadAllPopups)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
