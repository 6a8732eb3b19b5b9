// The mixer tab with the product's skin and images: building "mixer.xml" with its 19 strips,
// edit window and routing chooser; a full repaint at 1x (time and heap calls); and an effect
// edit window given a track whose two kinds each have 500 factory and 500 user presets (both
// panels, surfaces and the four files read again).

#include "editor/views/effects/FxPresetsFile.h"
#include "editor/views/effects/ZRKFxEditWindow.h"
#include "editor/views/mixer/ZRKMixerView.h"

#include "StripScene.h"

#include "RepaintBench.h"

#include "base/files/MorvaneFindFolder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

struct MixerScene : Bench::StripScene
{
    MixerScene()
    {
        base.createDirectory();
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(base.getFullPathName());
        gui.SetCurrentPreset(&preset);
    }
    ~MixerScene()
    {
        MorvaneFindFolder::DestroyInstance();
        base.deleteRecursively();
    }
    juce::File base = juce::File::createTempFile("mixer-bench");
};

std::unique_ptr<ZRKMixerView> MakeMixer(MixerScene& scene)
{
    auto mixer = std::make_unique<ZRKMixerView>(scene.gui, scene.chunks.get(), &scene.builder);
    mixer->setBounds(0, 0, 878, 649);
    mixer->OnSkinRebuilt();
    mixer->SetPreset(&scene.preset);
    mixer->setVisible(true);
    return mixer;
}

void BM_BuildMixer(benchmark::State& state)
{
    MixerScene scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeMixer(scene));
}
BENCHMARK(BM_BuildMixer)->Unit(benchmark::kMillisecond);

void BM_RepaintMixer(benchmark::State& state)
{
    MixerScene scene;
    auto mixer = MakeMixer(scene);
    Testing::BenchmarkRepaint(state, *mixer);
}
BENCHMARK(BM_RepaintMixer)->Unit(benchmark::kMicrosecond);

void BM_SetTrackWith500PresetsPerFile(benchmark::State& state)
{
    MixerScene scene;
    for (int kind : { 24, 63 })
        for (bool factory : { true, false })
        {
            std::vector<FxPreset> presets;
            for (int i = 0; i < 500; ++i)
            {
                FxPreset preset { (factory ? "Factory " : "User ") + juce::String(i), factory, {} };
                for (int d = 0; d < 7; ++d)
                    preset.values.push_back({ static_cast<float>((i + d) % 100) / 100.0f, 0, d });
                presets.push_back(std::move(preset));
            }
            SaveFxPresetsFile(GetFxPresetsFile(kind, factory), presets);
        }
    std::array<std::array<std::int16_t, 40>, 2> records {};
    const std::uint8_t kinds[] = { 24, 63 };
    for (std::size_t i = 0; i < 2; ++i)
        std::memcpy(reinterpret_cast<std::uint8_t*>(records[i].data()) + 23, &kinds[i], 1);
    ZRKMixerFxEditWindow window(scene.gui, nullptr, &scene.builder);
    window.setSize(878, 150);
    for (auto _ : state)
        window.SetTrack(0, { records[0].data(), records[1].data() }, &scene.preset);
}
BENCHMARK(BM_SetTrackWith500PresetsPerFile)->Unit(benchmark::kMillisecond);

} // namespace
