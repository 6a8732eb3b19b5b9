// A full repaint at 1x of the studio's strip and its sixteen pads with the product's images,
// as the studio shows them (pad 4 selected, its instrument shown in the strip), in the repaint
// loop of the other widget benchmarks (time and heap calls of one repaint).

#include "editor/instrument/strip/ZRKAnalogPart.h"
#include "editor/views/studio/ZRKMiniDrumView.h"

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
