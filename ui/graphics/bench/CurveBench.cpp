// Curve and envelope editors: the curve view's timer rebuild of 32 trails of 8 columns over a
// 512-point curve (and the heap calls of one more rebuild, which must be none), and one paint
// of a 400 x 200 envelope editor with its point images.

#include "ui/graphics/CurveView.h"
#include "ui/graphics/EnvelopeEditor.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include "../../widgets/bench/RepaintBench.h"
#include "../tests/support/CurveBlocks.h"

#include "testing/AllocationWatch.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Times repeated ticks of one curve view, then counts the heap calls of a single further tick
// outside the timed loop.
void BM_CurveTrailsTimerRebuild(benchmark::State& state)
{
    // JUCE is started before the skin objects and, being declared first, is shut down after they
    // are destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    parameters.Define(1, "Curve");
    parameters.SetFloats(1, Morvane::Testing::WaveCurve(512));
    parameters.Define(2, "Remanence");
    parameters.SetFloats(2, Morvane::Testing::WalkingTrails(512, 8, 3));
    Morvane::Testing::SkinFragment skin(resources, parameters, nullptr, 600, 200);
    // The title "C" is the key by which the widget is fetched below, and the two param numbers are
    // the ids defined above.
    if (!skin.Build(R"(<components x="0" y="0" w="600" h="200"><curve-small-view title="C" x="0" y="0" w="512" h="200">
  <multiple_params param="1" title="Curve"/><multiple_params param="2" title="Remanence"/></curve-small-view></components>)"))
        state.SkipWithError("the view was not built");
    auto* view = skin.Widget<CurveSmallView>("C");
    // One tick before the loop keeps the first rebuild, with its one-time work, out of the timing.
    view->Tick();
    for (auto _ : state)
        view->Tick();
    // The watch begins after the loop, so allocations of the benchmark's own loop are not counted.
    Morvane::Testing::AllocationWatch watch;
    view->Tick();
    // The counts are read before the counter is stored, because adding an entry to state.counters
    // can itself allocate.
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    // A buffer freed and allocated anew counts as two; zero means that the rebuild reused what it
    // had.
    state.counters["heap calls"] = double(seen.allocations + seen.releases);
}
BENCHMARK(BM_CurveTrailsTimerRebuild)->Unit(benchmark::kMillisecond);

void BM_PaintEnvelopeEditor(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    for (int k = 0; k < EnvelopeEditor::kRoles; ++k)
    {
        // The images must be written before the skin is built, in the folder that img-path names.
        resources.WritePng(std::string("env/") + EnvelopeEditor::kImageNames[k], 12, 12, juce::Colours::orange);
        // Ids count from 1 and roles from 0: role 10 is parameter 11, the one that gets 5.0 while
        // the others get 0.4.
        parameters.Define(k + 1, "Envelope", k == 10 ? 5.0f : 0.4f);
    }
    std::string children;
    // The bindings are listed in the same order as the ids defined above, one for each role.
    for (int id = 1; id <= EnvelopeEditor::kRoles; ++id)
        children += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
    Morvane::Testing::SkinFragment skin(resources, parameters, nullptr, 400, 200);
    if (!skin.Build(R"(<components x="0" y="0" w="400" h="200"><envelopeeditor title="E" x="0" y="0" w="400" h="200" img-path="env/">)" +
                    children + "</envelopeeditor></components>"))
        state.SkipWithError("the view was not built");
    // The skin's root is painted, so the timing covers the container as well as the editor.
    Morvane::Testing::BenchmarkRepaint(state, skin.Root());
}
BENCHMARK(BM_PaintEnvelopeEditor)->Unit(benchmark::kMillisecond);

} // namespace
