// A 16-child multi-preset loader told that the current preset changed, over 2,000 and 10,000
// cached presets: every child's loader takes the list of singles (its menu copies and sorts
// it), then the link groups are formed and announced.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetMultiLoaderComponent.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "LibraryPresets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Times a multi-preset loader's response to a change of current preset. A multi of cached singles
// is made current in the manager first, then a skin with one loader per child is built against
// that manager. The loop calls the loader's handler directly, so no notice delivery is included in
// the time.
constexpr int kChildren = 16;

std::string SixteenChildren()
{
    std::string children;
    // The number ending each title runs from 1 to 16, while the rows start at y 0 and step by 10,
    // so the last child sits at y 150.
    for (int k = 1; k <= kChildren; ++k)
        children += "<presetloader title=\"PresetMultiLoader_Preset_Single" + std::to_string(k) + "\" x=\"0\" y=\"" +
                    std::to_string((k - 1) * 10) + R"(" w="100" h="10" mode="single"/>)";
    // The nb-child value is written out as 16 and must be changed together with kChildren.
    return R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="200" h="200">)"
           R"(<presetmultiloader title="ML" x="0" y="0" w="200" h="200" nb-child="16">)" +
           children + "</presetmultiloader></components></rootnode>";
}

void BM_MultiLoaderCurrentPresetChanged(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    IPresetManager manager;
    manager.mPresetCache = MakeLibraryPresets(static_cast<int>(state.range(0)));
    PresetData multi;
    multi.mId = PresetDataId("Kits", "Sixteen", "_Multis_");
    multi.mKind = PresetData::kMulti;
    // Child i refers to cache entry i * 5, so the children are entries 0, 5, 10 and so on up to
    // 75.
    for (std::size_t i = 0; i < kChildren; ++i)
        multi.mChildren.push_back(manager.mPresetCache[i * 5].mId);
    // Written straight into the state before the widgets exist, so no listener is told; the multi
    // itself is not added to the cache.
    manager.mCurrentState.mPreset = multi;
    // A child's number is also its manager group, so there is one default group state for each.
    manager.mGroupStates.resize(kChildren);
    Morvane::Testing::RecordingControllerGenerator parameters;
    {
        DeclarativeUI::SmartComponent root("Root");
        root.setSize(200, 200);
        auto builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&root, parameters, nullptr, &manager);
        builder->SetWriteUIState(false);
        (void)builder->BuildUI(resources.Write("main.xml", SixteenChildren()).string());
        auto* loader = dynamic_cast<PresetMultiLoaderComponent*>(builder->GetComponent("ML"));
        // The record count is checked too, since a loader with fewer children would do less work
        // and give a misleadingly short time.
        if (loader == nullptr || loader->GetChildrenRecords().size() != kChildren)
        {
            state.SkipWithError("no multi loader");
            return;
        }
        for (auto _ : state)
        {
            loader->OnCurrentPresetChanged();
            benchmark::DoNotOptimize(loader->GetChildrenRecords().data());
        }
        builder.reset();
    }
    state.SetLabel("limit 100 ms at 2,000");
}
BENCHMARK(BM_MultiLoaderCurrentPresetChanged)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
