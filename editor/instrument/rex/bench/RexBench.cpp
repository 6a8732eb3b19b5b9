// The REX editor on the built "rex_viewer.xml" over a model with a UI event manager: one slice
// refresh (the viewer's selection, the slice record read, its two echoes), with loops of 8 and
// of 35 slices.

#include "editor/instrument/rex/ZRKRexInstrumentPart.h"

#include "InstrumentModel.h"

#include "base/core/Resources.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/testing/WidgetScopes.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

class ModelGui : public Testing::FakeGuiInterface
{
public:
    explicit ModelGui(ZRKUIEventManager* events) : m_events(events) {}
    ZRKUIEventManager* GetUIEventManager() override { return m_events; }

private:
    ZRKUIEventManager* m_events;
};

struct RexScene
{
    explicit RexScene(int slices)
    {
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
        const auto folder = model.folder.MakeFolder("slices");
        juce::WavAudioFormat wav;
        for (int s = 0; s < slices; ++s)
        {
            const juce::File file(juce::String((folder / ("slice_" + std::to_string(s) + ".wav")).string()));
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> buffer(1, 2000);
            buffer.clear();
            writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        }
        part = std::make_unique<ZRKRexInstrumentPart>(gui);
        part->setSize(410, 260);
        part->SetInstrument(2, folder.string(), "");
    }
    ~RexScene()
    {
        part.reset();
        Resources::DestroyInstance();
    }

    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Testing::InstrumentModel model;
    ModelGui gui { &model.events };
    std::unique_ptr<ZRKRexInstrumentPart> part;
};

void BM_RefreshSlice(benchmark::State& state)
{
    RexScene scene(static_cast<int>(state.range(0)));
    const ParamId selected = ParamId::Instrument1Param4 + 2;
    float value = 0.0f;
    for (auto _ : state)
    {
        // A new slice each time, so the viewer's selection and the echoes change.
        value = value >= 1.0f ? 0.0f : value + 0.125f;
        scene.gui.SetStored(selected, value);
        scene.part->RefreshSliceView();
        // The GUI interface keeps every write: not part of what is timed.
        state.PauseTiming();
        scene.gui.ClearWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RefreshSlice)->Arg(8)->Arg(35)->Unit(benchmark::kMicrosecond);

} // namespace
