// The pattern editor with the product's pictures: building the whole view, a full repaint of
// the pattern page at 1x (with the heap calls of one repaint), a reload of every row and of the
// automation graph after a pattern change (paint excluded), and the heap calls of the
// play-position polls of all 16 rows.

#include "base/messages/EditorMessages.h"
#include "editor/sequencer/pattern/SequencerView.h"

#include "base/core/Resources.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "testing/AllocationWatch.h"
#include "ui/skin/UISingletons.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// A pattern with some steps and a velocity ramp on the first track.
struct Scene
{
    Scene()
    {
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
        store.InitPatternStore();
        store.SetPatternLength(0, 0, 32);
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 32; step += (track % 4) + 1)
                store.SetStepByte0(0, 0, step, track, 30 + 3 * step);
        gui.SetUndoManager(&undo);
    }
    ~Scene()
    {
        JuceMorvaneLib::ReleaseUISingletons();
        Resources::DestroyInstance();
    }

    std::unique_ptr<ZRKSequencerView> MakeView()
    {
        auto view = std::make_unique<ZRKSequencerView>(gui, nullptr, &store, nullptr);
        view->setBounds(0, 0, 900, 670);
        view->SetPreset(nullptr);
        view->setVisible(true);
        return view;
    }

    Testing::FakeGuiInterface gui;
    juce::UndoManager undo;
    ZRKPatternRecallInfoReader store;
};

void BM_BuildSequencerView(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    {
        Scene scene;
        scene.MakeView(); // the pictures decoded once, as after the first opening
        for (auto _ : state)
            benchmark::DoNotOptimize(scene.MakeView());
    }
}
BENCHMARK(BM_BuildSequencerView)->Unit(benchmark::kMillisecond);

void BM_RepaintPatternPage(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    {
        Scene scene;
        auto view = scene.MakeView();
        // Lay-outs and list contents settle on the message loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        Testing::BenchmarkRepaint(state, *view);
    }
}
BENCHMARK(BM_RepaintPatternPage)->Unit(benchmark::kMillisecond);

void BM_ReloadAllRowsAndGraph(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    {
        Scene scene;
        auto view = scene.MakeView();
        ZRKSequencerGraphComponent& graph = view->GetTracksView().GetAutomationTrack().GetGraph();
        int flip = 0;
        for (auto _ : state)
        {
            // Every row and the graph see a changed step.
            state.PauseTiming();
            for (int track = 0; track < 16; ++track)
                scene.store.SetStepByte0(0, 0, 1, track, flip);
            flip = flip == 0 ? 100 : 0;
            state.ResumeTiming();
            SendEditorMessage(scene.gui, ReloadTracksMessage { ReloadTracksMessage::kAllTracks }, true);
            graph.ReloadValues();
        }
        // The playing step polled in all 16 rows, moving every time.
        Testing::AllocationWatch watch;
        for (int poll = 0; poll < 32; ++poll)
        {
            scene.gui.SetStored(ParamId::Step, static_cast<float>(poll));
            for (int track = 0; track < 16; ++track)
                view->GetTracksView().GetTrack(track).GetSteps().timerCallback();
        }
        const Testing::WatchCounts seen = watch.Seen();
        state.counters["poll heap calls"] = double(seen.allocations + seen.releases);
    }
}
BENCHMARK(BM_ReloadAllRowsAndGraph)->Unit(benchmark::kMicrosecond);

} // namespace
