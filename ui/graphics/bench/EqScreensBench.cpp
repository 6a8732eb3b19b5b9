// The EQ view's response rebuild at 600 x 300 with four bands on (heap calls of a rebuild after
// the first counted) and its full repaint; one galaxy trail update at 300 x 300; a 64-step
// sequencer's repaint. Each view read from a skin as the builder reads it.

#include "ui/graphics/EffectScreens.h"
#include "ui/graphics/ParamEQ.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include "testing/AllocationWatch.h"

#include "../../widgets/bench/RepaintBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Builds the binding elements for consecutive ids: Params(1, 4) binds 1, 2, 3 and 4, and a count
// of 0 gives an empty text.
std::string Params(int first, int count)
{
    std::string text;
    for (int id = first; id < first + count; ++id)
        text += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
    return text;
}

// A view built from a skin body over recorded parameters, with the test's singletons.
struct Scene
{
    // Parameters are defined on the scene before this call where their starting values matter. The
    // skin is created here because its size differs from benchmark to benchmark; false means the
    // body could not be built.
    bool Build(int width, int height, const std::string& body)
    {
        skin = std::make_unique<Morvane::Testing::SkinFragment>(resources, parameters, nullptr, width, height);
        return skin->Build(body);
    }

    // JUCE is declared first and so outlives the rest; the skin is last and is destroyed before
    // the resources and parameters it was given.
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    std::unique_ptr<Morvane::Testing::SkinFragment> skin;
};

// Four bands on, mixed.
void DefineEq(Morvane::Testing::RecordingControllerGenerator& parameters)
{
    // One value for each role, stored under the id role + 1: the first, 0.2, goes to parameter 1.
    // More values than kRoles would not compile, and fewer would leave the rest at zero.
    const float values[ParamEQ::kRoles] = { 0.2f, 0.8f, 1.0f, 0.45f, 0.2f, 0.3f, 1.0f,
                                            0.7f, 0.9f, 0.6f, 1.0f, 0.85f, 0.3f, 1.0f };
    for (int role = 0; role < ParamEQ::kRoles; ++role)
        parameters.Define(role + 1, "P" + std::to_string(role + 1), values[role]);
}

// Shared by both EQ benchmarks. It binds the ids 1 to kRoles, the same range DefineEq fills, so
// the two must change together.
const std::string kEqSkin = R"(<components x="0" y="0" w="600" h="300" bg-color="ff202020"><param-eq title="EQ" x="0" y="0" w="600" h="300" color="ffe0e0e0">)" +
                            Params(1, ParamEQ::kRoles) + "</param-eq></components>";

// Calls the path rebuild directly, without a paint, so the figure is the cost of the response
// curve alone.
void BM_EqResponseRebuild(benchmark::State& state)
{
    Scene scene;
    DefineEq(scene.parameters);
    // Null stands both for a skin that was not built and for a widget that was not found, so one
    // check covers both.
    auto* eq = scene.Build(600, 300, kEqSkin) ? scene.skin->Widget<ParamEQ>("EQ") : nullptr;
    if (eq == nullptr)
    {
        state.SkipWithError("the view was not built");
        // SkipWithError only marks the run as failed; without the return the null pointer would be
        // used below.
        return;
    }
    for (auto _ : state)
        eq->BuildResponsePath();
    // The timed loop has already rebuilt the path, so this counts a later rebuild and not the one
    // that first fills the buffers.
    Morvane::Testing::AllocationWatch watch;
    eq->BuildResponsePath();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    state.counters["heap calls"] = double(seen.allocations + seen.releases);
}
BENCHMARK(BM_EqResponseRebuild)->Unit(benchmark::kMillisecond);

void BM_EqRepaint(benchmark::State& state)
{
    Scene scene;
    DefineEq(scene.parameters);
    if (!scene.Build(600, 300, kEqSkin))
    {
        state.SkipWithError("the view was not built");
        return;
    }
    // Paints from the root, so the background of the components element is part of the time.
    Morvane::Testing::BenchmarkRepaint(state, scene.skin->Root());
}
BENCHMARK(BM_EqRepaint)->Unit(benchmark::kMillisecond);

void BM_GalaxyTrailUpdate(benchmark::State& state)
{
    Scene scene;
    auto* galaxy =
        scene.Build(300, 300,
                    R"(<components x="0" y="0" w="300" h="300"><galaxy-screen title="G" x="0" y="0" w="300" h="300" line-color="ff40ff40">)" +
                        Params(1, 4) + "</galaxy-screen></components>")
            ? scene.skin->Widget<GalaxyScreen>("G")
            : nullptr;
    if (galaxy == nullptr)
    {
        state.SkipWithError("the view was not built");
        return;
    }
    float x = 0.0f;
    for (auto _ : state)
    {
        // The value climbs by 0.01 and returns to 0 once it has passed 0.9, so each update moves
        // the point from where it was.
        x = x > 0.9f ? 0.0f : x + 0.01f;
        // The value is written straight into the recorded parameter, which is why the view is told
        // of it by hand on the next line.
        scene.parameters.Parameter(1).value = x;
        galaxy->UpdateFromParameter(ParamId{1});
    }
}
BENCHMARK(BM_GalaxyTrailUpdate)->Unit(benchmark::kMillisecond);

void BM_StepSequencerRepaint64(benchmark::State& state)
{
    Scene scene;
    Morvane::Testing::RecordingControllerGenerator& parameters = scene.parameters;
    constexpr int kSteps = 64;
    // Three runs of 64 ids: "S" takes 1 to 64, "J" 66 to 129 and "A" 130 to 193. Id 65 lies
    // between the runs and is not defined here. The S values cycle through 0, 0.125 and so on to
    // 1, every third J is on and every fourth A.
    for (int step = 0; step < kSteps; ++step)
    {
        parameters.Define(step + 1, "S" + std::to_string(step), float(step % 9) / 8.0f);
        parameters.Define(kSteps + 2 + step, "J" + std::to_string(step), float(step % 3 == 0));
        parameters.Define(2 * kSteps + 2 + step, "A" + std::to_string(step), float(step % 4 == 0));
    }
    // The skin binds 3 * 64 + 1 = 193 ids, up to the last "A". The max-step in the text is written
    // out and must agree with kSteps.
    if (!scene.Build(655, 120, R"(<components x="0" y="0" w="655" h="120"><step-sequencer title="S" x="0" y="0" w="655" h="120" max-step="64" off-color="ff2040c0" accent-color="ffe0a020">)" +
                    Params(1, 3 * kSteps + 1) + "</step-sequencer></components>"))
    {
        state.SkipWithError("the view was not built");
        return;
    }
    Morvane::Testing::BenchmarkRepaint(state, scene.skin->Root());
}
BENCHMARK(BM_StepSequencerRepaint64)->Unit(benchmark::kMillisecond);

} // namespace
