// The library tab over a library of 5,000 presets: a refresh of the preset list, one filter
// value ticked with the refresh it leads to, the building of the whole tab, and a repaint of
// it at 1x (the heap calls of one repaint counted; JUCE's renderer allocates on its own).

#include "editor/views/library/BrowserPanel.h"
#include "editor/views/library/PresetBrowser.h"

#include "../../browser/tests/ViewsTestSupport.h"
#include "../tests/support/StoringLibraryServices.h"

#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// Times the library tab on a filled preset store, without the real event manager. A benchmark
// starts JUCE, then the skin singletons, then a Library, and last the panel made by MakePanel,
// which holds references into that Library. Destruction runs the other way round, so this order of
// declarations has to stay. Except where building the tab is itself measured, the panel is made
// once before the timed loop.
constexpr int kPresets = 5000;

// Holds the filter managers, the fakes and a preferences folder of its own. Members are built in
// the order declared, so gui must stay ahead of services, which takes it.
struct Library
{
    Library()
    {
        instruments.Init(nullptr, &library.presets, 1);
        // Banks repeat every 12 presets and styles every 9: preset 100 gets "Bank 4" and "Style
        // 1". The generator carries the style's text.
        for (int i = 0; i < kPresets; ++i)
        {
            auto preset = std::make_unique<ZRKPreset>(&library.presets, ZRKPreset::kTagName, ZRKPreset::kFileExtension,
                                                      library.presets.GetLibraryRoot());
            preset->SetName("Preset " + juce::String(i));
            const juce::String bank = "Bank " + juce::String(i % 12);
            const juce::String style = "Style " + juce::String(i % 9);
            preset->SetAttribute("KeltoByGenreVersion", bank, false);
            preset->SetAttribute("Style", style, false);
            preset->SetAttribute("Generator", style, false);
            library.presets.AddAttributeValue("KeltoByGenreVersion", bank);
            library.presets.AddAttributeValue("Style", style);
            library.presets.AddAttributeValue("Generator", style);
            library.presets.AddPreset(std::move(preset), false);
        }
        // Both managers work on the same preset store, so their lists are built once, after all
        // presets are in.
        library.filters.RebuildList();
        instruments.RebuildList();
        prefs.createDirectory();
    }
    ~Library() { prefs.deleteRecursively(); }

    Testing::LibraryFilterManager<> library { "KeltoByGenreVersion", "Bank", "Style", "Generator", "Drum" };
    MorvanePresetFilterManager instruments;
    // createTempFile only picks an unused path; the constructor makes it a folder and the
    // destructor removes it with its contents.
    juce::File prefs = juce::File::createTempFile("library-bench");
    Testing::FakeGuiInterface gui;
    Testing::StoringLibraryServices services { gui };
};

// The Library must outlive the panel returned.
std::unique_ptr<ZRKBrowserPanel> MakePanel(Library& l)
{
    auto panel = std::make_unique<ZRKBrowserPanel>(l.library.filters, l.instruments, l.gui, l.services, 0, 0,
                                                   l.prefs.getChildFile("sample_browser.prefs"));
    panel->setBounds(0, 0, 880, 620);
    panel->SetShown(true);
    return panel;
}

void BM_RefreshListOf5000Presets(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Library library;
    auto panel = MakePanel(library);
    auto& list = panel->GetProjectBrowser().GetList();
    for (auto _ : state)
        list.Refresh();
    // Checked after the loop, so it costs no measured time; a short list turns the result into an
    // error.
    if (list.getNumRows() != kPresets)
        state.SkipWithError("not every preset listed");
}
BENCHMARK(BM_RefreshListOf5000Presets)->Unit(benchmark::kMillisecond);

void BM_FilterToggleWithRefresh(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Library library;
    // Tab 0, the project tab, is stored before the panel is built.
    library.gui.SetStored(ParamId::ReleaseVelocity, 0.0f);
    auto panel = MakePanel(library);
    ZRKFilterBrowserList* styles = panel->GetProjectBrowser().GetColumn(ZRKPresetBrowserComponent::kSixthColumn);
    bool on = false;
    for (auto _ : state)
    {
        // Passes alternate between ticked and cleared, so the time is a mean of both. "Style 3" is
        // carried by 556 presets: 3, 12 and so on up to 4998.
        on = !on;
        // One value ticked or unticked; the manager tells the list at once, which refreshes.
        library.library.filters.UpdateFilterValue(styles->GetColumn(), on ? juce::StringArray("Style 3") : juce::StringArray(),
                                                  true);
    }
    // The count is the one left by the last pass, so it depends on whether the number of passes
    // was odd or even.
    state.counters["rows"] = double(panel->GetProjectBrowser().GetList().getNumRows());
}
BENCHMARK(BM_FilterToggleWithRefresh)->Unit(benchmark::kMillisecond);

void BM_BuildLibraryTab(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Library library;
    for (auto _ : state)
    {
        auto panel = MakePanel(library);
        // Teardown is kept out of the time. Without the explicit reset, the panel would be
        // destroyed at the end of the scope, with the clock running again.
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildLibraryTab)->Unit(benchmark::kMillisecond);

void BM_RepaintLibraryTab(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Library library;
    auto panel = MakePanel(library);
    panel->setVisible(true);
    // With a row selected, the repaint includes the drawing of a selected row.
    panel->GetProjectBrowser().GetList().GetListBox().selectRow(2);
    Testing::BenchmarkRepaint(state, *panel);
}
BENCHMARK(BM_RepaintLibraryTab)->Unit(benchmark::kMillisecond);

} // namespace
