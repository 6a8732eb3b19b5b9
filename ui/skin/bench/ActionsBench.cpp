// The timers of skin actions: one function generator tick (the next value written into its
// parameter through a controller that allocates nothing; its heap calls counted, none
// expected) and one tick of an animated layout sliding 19 of its 20 stacked widgets a pixel
// each (the top widget's height switched by 500 pixels whenever a run of 500 ms has ended).

#include "ui/skin/FunctionGenerator.h"
#include "ui/skin/Layout.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "testing/AllocationWatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// A parameter held in a float: reads and writes touch nothing else.
class PlainController : public IParameterController
{
public:
    explicit PlainController(float& value) : m_value(value) {}
    float GetValue() override { return m_value; }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    bool IsValid() override { return true; }
    bool IsDiscrete() override { return false; }
    int GetNbTexts() override { return 0; }
    bool IsResetable() override { return false; }
    float GetDefaultValue() override { return 0.0f; }
    std::string GetName() override { return {}; }
    std::string GetValueText() override { return {}; }
    std::vector<std::string> GetTextArray() override { return {}; }
    Morvane::MappingTools::Mapping GetMapping() override { return {}; }
    bool IsMidiAssignable(IMidiAssignmentManager*, SmartComponent*, IParameterController*) override { return false; }
    // The value is narrowed to float and stored as given: the range of 0 to 1 that GetRange
    // reports is not enforced here, and the second argument is ignored.
    void SetValue(double value, bool) override { m_value = static_cast<float>(value); }
    void SetRange(std::pair<double, double>, bool) override {}

private:
    // A reference, not a copy: the float belongs to someone else and must outlive this controller.
    // In the generator benchmark it sits in a PlainControllers object declared before the
    // generator, so it is destroyed after it.
    float& m_value;
};

class PlainControllers : public IParameterControllerGenerator
{
public:
    std::unique_ptr<IParameterController> CreateParameterController(ParamId parameterId, SmartComponent*,
                                                                    IViewControlled*) override
    {
        // The mask keeps the index within the two floats whatever the id: id 0 gives values[0], id
        // 1 gives values[1], and id 7 would give values[1] again. Two ids of the same parity
        // therefore share one float.
        return std::make_unique<PlainController>(values[parameterId & 1]);
    }
    float values[2] {};
};

// The caller's lambda is wrapped in the std::function before the watch below starts, so a heap
// call made by the wrapping is not counted. A block both allocated and released by the body counts
// as two calls.
void CountHeapCalls(benchmark::State& state, const std::function<void()>& body)
{
    Morvane::Testing::AllocationWatch watch;
    body();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    state.counters["heap calls"] = double(seen.allocations + seen.releases);
}

void BM_FunctionGeneratorTick(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PlainControllers controllers;
    // Id 1 is the speed parameter and reads this float; the ticks write their output to values[0].
    controllers.values[1] = 0.5f;
    FunctionGeneratorParams params;
    params.type = static_cast<int>(state.range(0));
    params.functionTimeMs = 1000;
    params.incrementTimeMs = 10;
    // With the speed parameter: it is read at every tick.
    FunctionGenerator generator("Lfo", params, &controllers, { ParamId{0}, ParamId{1} });
    for (auto _ : state)
    {
        generator.Tick();
        // Marks the written value as used, so the optimiser cannot drop the work that led to it.
        benchmark::DoNotOptimize(controllers.values[0]);
    }
    // Counting starts after the timed loop, so the watch does not disturb the timing, and whatever
    // the earliest ticks may set up is already there.
    Morvane::Testing::AllocationWatch watch;
    for (int i = 0; i < 1000; ++i)
        generator.Tick();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    state.counters["heap calls per 1000 ticks"] = double(seen.allocations + seen.releases);
    // Even one heap call in the 1000 ticks makes the benchmark report an error instead of a
    // result.
    if (seen.allocations + seen.releases != 0)
        state.SkipWithError("a generator tick used the heap");
}
BENCHMARK(BM_FunctionGeneratorTick)
    ->Arg(kFunctionSquare)
    ->Arg(kFunctionSine)
    ->Arg(kFunctionExponential)
    ->Arg(kFunctionRandom);

// The rows are 20 pixels high, so their heights add up to 400; with the top row at 520 they add up
// to 900, more than the 800 of the box that holds them.
constexpr int kStacked = 20;

void BM_AnimatedLayoutTick(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    Morvane::Testing::StubMidiAssignmentManager midi;
    std::string xml = "<?xml version=\"1.0\"?><rootnode><components x=\"0\" y=\"0\" w=\"400\" h=\"800\">"
                      "<label title=\"Box\" x=\"0\" y=\"0\" w=\"400\" h=\"800\">";
    std::string stack;
    for (int i = 0; i < kStacked; ++i)
    {
        // One name goes into both the label and the layout's entry for it; the two lists have to
        // agree for the layout to find its widgets.
        const std::string name = "Row" + std::to_string(i);
        xml += "<label title=\"" + name + "\" x=\"0\" y=\"0\" w=\"400\" h=\"20\" bg-color=\"ff204060\"/>";
        stack += "<smartcomponent title=\"" + name + "\"/>";
    }
    xml += "</label></components><actions><animated-layout title=\"L\" component=\"Box\">" + stack +
           "</animated-layout></actions></rootnode>";
    SmartComponent root("Root");
    root.setSize(400, 800);
    // The builder is given the addresses of the root and of the stubs, so it is declared after
    // them and destroyed before them.
    Morvane::Testing::TestSkinBuilder builder(&root, parameters, &midi);
    builder.SetWriteUIState(false);
    if (!builder.BuildUI(resources.Write("layout.xml", xml).string()))
    {
        state.SkipWithError("the skin did not build");
        return;
    }
    auto* layout = dynamic_cast<AnimatedLayout*>(builder.GetAction("L"));
    std::int64_t now = 1;
    // The clock reads the local variable by reference, so the animation advances only when the
    // benchmark moves it on, independent of how fast the machine runs.
    layout->SetClock([&now] { return now; });
    auto* top = dynamic_cast<SmartComponent*>(builder.GetComponent("Row0"));
    const auto restart = [&] {
        // Switching between 20 and 520 makes each run the reverse of the one before: the rows
        // below slide down 500 pixels, then back up, with no need to rebuild anything.
        top->setSize(400, top->getHeight() == 20 ? 520 : 20);
        layout->UpdateLayout();
        // The callback is called directly, as nothing here runs a message loop that would fire the
        // timer.
        layout->timerCallback();
    };
    // Starts the first run untimed, so the loop begins with rows to slide.
    restart();
    double moves = 0;
    for (auto _ : state)
    {
        now += 1000000;
        layout->timerCallback();
        // The tick that ends a run is still timed; only the set-up of the next run is left out.
        if (layout->GetPendingMoves() == 0)
        {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        // Read after a possible restart, so a tick that ended a run adds the pending moves of the
        // new run, not zero.
        moves += double(layout->GetPendingMoves());
    }
    // The lower bound of 1 avoids a division by zero if no iteration ran.
    state.counters["moves per tick"] = moves / double(std::max<std::int64_t>(state.iterations(), 1));
    CountHeapCalls(state, [&] {
        now += 1000000;
        layout->timerCallback();
    });
}
BENCHMARK(BM_AnimatedLayoutTick)->Unit(benchmark::kMicrosecond);

} // namespace
