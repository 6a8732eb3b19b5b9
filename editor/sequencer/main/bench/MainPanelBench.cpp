// The main window's costs: building each edition's panel, from nothing to its first paint, a
// full repaint of each whole panel and of the full edition's instrument select section at 1x (with the heap calls of
// one repaint), and that section's Update(true) without painting. The product's embedded
// images and the built resources' pictures, as the plug-in draws them.

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/MainPanel.h"

#include "base/core/Resources.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;
using JuceMorvaneLib::EmbeddedResources;

// JUCE, the skin singletons, the product's images and the built pictures for one benchmark.
struct Scene
{
    Scene()
    {
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
        Resources::DestroyInstance();
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
    }
    ~Scene()
    {
        ZRKFonts::DestroyInstance();
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList({});
        Resources::DestroyInstance();
    }
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Testing::FakeGuiInterface gui;
};

std::unique_ptr<ZRKMainPanel> Panel(Scene& scene, int edition)
{
    scene.gui.SetStored(ParamId::ControllerGui, static_cast<float>(edition));
    return CreateMainPanel(scene.gui, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void BM_BuildMainPanel(benchmark::State& state)
{
    Scene scene;
    Panel(scene, static_cast<int>(state.range(0))); // images decoded once, as after the first opening
    for (auto _ : state)
        benchmark::DoNotOptimize(Panel(scene, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BuildMainPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MainPanelToFirstPaint(benchmark::State& state)
{
    Scene scene;
    Panel(scene, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        auto panel = Panel(scene, static_cast<int>(state.range(0)));
        panel->setVisible(true);
        juce::Image image(juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g(image);
        panel->paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_MainPanelToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole assembled panel of each edition repainted at 1x, with the heap calls of one repaint.
void BM_RepaintMainPanel(benchmark::State& state)
{
    Scene scene;
    auto panel = Panel(scene, static_cast<int>(state.range(0)));
    panel->setVisible(true);
    Testing::BenchmarkRepaint(state, *panel);
}
BENCHMARK(BM_RepaintMainPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RepaintInstrumentSelectSection(benchmark::State& state)
{
    Scene scene;
    scene.gui.SetStored(ParamId::ControllerGui, 0.0f);
    ZRKKeltoInstrumentSelectSection section(&scene.gui, nullptr, nullptr, nullptr);
    section.setBounds(0, 0, 878, 370);
    section.setVisible(true);
    Testing::BenchmarkRepaint(state, section);
}
BENCHMARK(BM_RepaintInstrumentSelectSection)->Unit(benchmark::kMillisecond);

void BM_InstrumentSelectUpdate(benchmark::State& state)
{
    Scene scene;
    scene.gui.SetStored(ParamId::ControllerGui, 0.0f);
    ZRKKeltoInstrumentSelectSection section(&scene.gui, nullptr, nullptr, nullptr);
    section.setBounds(0, 0, 878, 370);
    for (auto _ : state)
        section.Update(true);
}
BENCHMARK(BM_InstrumentSelectUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
