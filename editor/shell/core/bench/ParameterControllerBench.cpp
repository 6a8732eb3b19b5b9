// One write of a parameter controller (flags 31, delivered at once) reaching 100 views bound to
// the same id, over the test kit's GUI interface (its store and the real messenger): the
// controllers' share of a widget's gesture.

#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// A view that only counts its updates.
class CountingView : public SmartComponent, public IViewControlled
{
public:
    CountingView(IParameterControllerGenerator* generator, Kelto::ParamId id)
        : SmartComponent("view"), IViewControlled(generator, id, this)
    {
    }
    void UpdateFromParameter(Kelto::ParamId) override { ++updates; }
    int updates = 0;
};

void BM_ControllerWriteTo100Views(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Testing::FakeGuiInterface gui;
    // Descriptions made once, not read from the parameter files.
    Kelto::KeltoParameterControllerGenerator generator(gui, [](int) { return ParameterDescription(); });
    std::vector<std::unique_ptr<CountingView>> views;
    for (int i = 0; i < 100; ++i)
        views.push_back(std::make_unique<CountingView>(&generator, Kelto::ParamId::MixerInstTrack1Volume1));
    JuceMorvaneLib::IParameterController* controller =
        views.front()->GetParameterController(Kelto::ParamId::MixerInstTrack1Volume1);
    double value = 0.0;
    for (auto _ : state)
    {
        value = value > 0.5 ? 0.25 : 0.75;
        controller->SetValue(value, true);
        gui.ClearWrites();
    }
    benchmark::DoNotOptimize(views.back()->updates);
}
BENCHMARK(BM_ControllerWriteTo100Views)->Unit(benchmark::kMicrosecond);

} // namespace
