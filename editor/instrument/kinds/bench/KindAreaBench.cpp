// The studio's kind area with the product's images and skins: switching the shown instrument
// among sample instruments of six layers (their files written here), REX and physical-model
// instruments, as an instrument switch on the studio tab does.

#include "editor/instrument/kinds/ZRKInstrumentPart.h"

#include "../../strip/bench/StripScene.h"

#include "interface/ParameterIds.h"
#include "model/ZRKProgramPreset.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

void BM_KindAreaInstrumentSwitch(benchmark::State& state)
{
    Bench::StripScene scene;
    const juce::File folder = juce::File::createTempFile("kelto-kind-bench");
    folder.createDirectory();
    for (int i = 0; i < 16; ++i)
    {
        std::int16_t* zone = scene.chunks->GetModuleData(i + 1, 1081, nullptr);
        ZRKProgramPreset& program = *scene.chunks->GetProgramPreset(i + 1);
        for (std::int16_t layer = 0; layer < 6; ++layer)
        {
            std::memcpy(reinterpret_cast<std::uint8_t*>(zone) + 52 + 2 * layer, &layer, 2);
            const juce::File file = folder.getChildFile("s" + juce::String(i) + "_" + juce::String(layer) + ".wav");
            file.replaceWithText("x");
            program.GetSamplePathList(program.GetSamplePathSelector())[57 + layer].path = file.getFullPathName();
        }
    }
    scene.gui.SetStored(ParamId::AllSamples, 1.0f);
    ZRKInstrumentPart area(&scene.gui, &scene.preset, scene.chunks.get(), &scene.filters, &scene.builder);
    area.setBounds(0, 0, 420, 405);
    const int kinds[] = { 3, 3, 4, 3, 2, 3, 1, 3 };
    int instrument = 0;
    for (auto _ : state)
    {
        area.SetInstrument(instrument, kinds[instrument % 8]);
        instrument = (instrument + 1) % 16;
        state.PauseTiming();
        scene.gui.ClearWrites();
        state.ResumeTiming();
    }
    folder.deleteRecursively();
}
BENCHMARK(BM_KindAreaInstrumentSwitch)->Unit(benchmark::kMillisecond);

} // namespace
