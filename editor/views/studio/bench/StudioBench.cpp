// A full repaint at 1x of the studio's strip and its sixteen pads with the product's images,
// as the studio shows them (pad 4 selected, its instrument shown in the strip), in the repaint
// loop of the other widget benchmarks (time and heap calls of one repaint). The studio tab on
// "studio.xml": its build, an instrument switch (pads, preset rows, strip, name line, both
// effect panels) and a full repaint at 1x. The whole editor window over the fake processor seam
// with this library's panels real (the studio tab among them), opened until its first paint.

#include "editor/instrument/strip/ZRKAnalogPart.h"
#include "editor/views/studio/ZRKMiniDrumView.h"
#include "editor/views/studio/ZRKStudioView.h"

#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/panels/ShellPanels.h"
#include "editor/testing/FakeEditorProcessor.h"
#include "editor/views/panels/ViewPanels.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/messages/CmdSender.h"
#include "base/midi/MorvaneMidiManager.h"
#include "model/KeltoParameterLoader.h"
#include "ui/skin/UISingletons.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPresetManager.h"

#include "StripScene.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

void BM_RepaintStripAndPads(benchmark::State& state)
{
    Bench::StripScene scene;
    scene.gui.SetStored(ParamId::SelectedInstrument, 4.0f / 15.0f);
    juce::Component studio;
    studio.setSize(620, 560);
    ZRKAnalogPart strip(&scene.gui, 0, &scene.preset, scene.chunks.get(), &scene.filters, &scene.builder);
    strip.setBounds(100, 420, 420, 140);
    studio.addAndMakeVisible(strip);
    strip.ShowInstrument(4);
    std::array<std::unique_ptr<ZRKMiniDrumView>, 16> pads;
    for (int p = 0; p < 16; ++p)
    {
        pads[static_cast<std::size_t>(p)] = std::make_unique<ZRKMiniDrumView>(scene.gui, p, &scene.filters);
        auto& pad = *pads[static_cast<std::size_t>(p)];
        pad.setBounds(p < 8 ? 0 : 520, (p % 8) * 70, 100, 70);
        pad.SetPreset(&scene.preset);
        studio.addAndMakeVisible(pad);
    }
    studio.setVisible(true);
    Testing::BenchmarkRepaint(state, studio);
}
BENCHMARK(BM_RepaintStripAndPads)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

struct StudioScene : Bench::StripScene
{
    StudioScene()
    {
        base.createDirectory();
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(base.getFullPathName());
        catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
        studioFilters.InitWithPreset(nullptr, catalogue.get(), 1, &preset);
        gui.SetCurrentPreset(&preset);
    }
    ~StudioScene()
    {
        studioFilters.SetCurrentPresetPtr(nullptr);
        MorvaneFindFolder::DestroyInstance();
        base.deleteRecursively();
    }
    std::unique_ptr<ZRKStudioView> Make()
    {
        auto studio = std::make_unique<ZRKStudioView>(gui, &studioFilters, chunks.get(), &builder);
        studio->setBounds(0, 0, 878, 649);
        studio->OnSkinRebuilt();
        studio->setVisible(true);
        return studio;
    }
    juce::File base = juce::File::createTempFile("studio-bench");
    std::unique_ptr<ZRKPresetManager> catalogue;
    ZRKPresetFilterManager studioFilters;
};

void BM_BuildStudio(benchmark::State& state)
{
    StudioScene scene;
    auto studio = scene.Make();
    for (auto _ : state)
        benchmark::DoNotOptimize(studio->BuildUI());
}
BENCHMARK(BM_BuildStudio)->Unit(benchmark::kMillisecond);

void BM_StudioInstrumentSwitch(benchmark::State& state)
{
    StudioScene scene;
    auto studio = scene.Make();
    int instrument = 0;
    for (auto _ : state)
    {
        instrument = (instrument + 5) % 16;
        scene.gui.SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(instrument) / 15.0f,
                                    TQGuiInterface::kRefresh);
    }
}
BENCHMARK(BM_StudioInstrumentSwitch)->Unit(benchmark::kMillisecond);

void BM_RepaintStudio(benchmark::State& state)
{
    StudioScene scene;
    auto studio = scene.Make();
    Testing::BenchmarkRepaint(state, *studio);
}
BENCHMARK(BM_RepaintStudio)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

void BM_EditorOpenToFirstPaintWithViewPanels(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
    RegisterShellPanels();
    RegisterViewPanels();
    {
        Testing::FakeEditorProcessor processor;
        MorvaneMidiManager midi;
        UIToUICmdSender commands;
        juce::UndoManager undo;
        for (auto _ : state)
        {
            auto editor = std::make_unique<ZRKEditorComponent>(processor, &midi, nullptr, nullptr, &commands, nullptr,
                                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               &undo, 0, nullptr);
            juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
            benchmark::DoNotOptimize(image.getPixelAt(440, 355));
        }
    }
    KeltoParameterLoader::DestroyInstance();
    JuceMorvaneLib::ReleaseUISingletons();
}
BENCHMARK(BM_EditorOpenToFirstPaintWithViewPanels)->Unit(benchmark::kMillisecond);

} // namespace
