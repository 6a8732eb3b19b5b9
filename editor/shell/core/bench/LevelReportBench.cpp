// The engine's level report reaching the editor: every one of the 38 levels changed, each
// level bound to one meter view.

#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/testing/FakeEditorProcessor.h"

#include "base/midi/MorvaneMidiManager.h"
#include "ui/skin/UISingletons.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <memory>
#include <vector>

namespace {

using namespace Morvane;

// Keeps only the last value delivered, so the listener's own work adds next to nothing to the
// measured time.
class Meter : public TQParameterListener
{
public:
    void ParameterChanged(Kelto::ParamId, float value) override { level = value; }
    float level = 0.0f;
};

void BM_LevelReportAllChanged(benchmark::State& state)
{
    // Outlives the inner block, so the editor is destroyed and the UI singletons are released
    // while JUCE is still initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    {
        Testing::FakeEditorProcessor processor;
        MorvaneMidiManager midi;
        Kelto::ZRKEditorComponent editor(processor, &midi, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        // The editor is given raw pointers; holding each meter by unique_ptr keeps its address
        // fixed while the vector grows.
        std::vector<std::unique_ptr<Meter>> meters;
        for (int id = 4541; id <= 4578; ++id)
        {
            meters.push_back(std::make_unique<Meter>());
            editor.AddParameterListener(Morvane::Kelto::ParamId{id}, meters.back().get());
        }
        std::array<std::int32_t, 43> words {};
        float level = 0.0f;
        for (auto _ : state)
        {
            // Climbs by 0.001 per pass and restarts at 0 after reaching 1, so no report repeats
            // the one before.
            level = level < 1.0f ? level + 0.001f : 0.0f;
            // Levels travel as float bits in 32-bit words. The small step per index makes
            // neighbours differ: word 10 is level + 0.001.
            for (int i = 0; i < 43; ++i)
                words[static_cast<std::size_t>(i)] = std::bit_cast<std::int32_t>(level + 0.0001f * static_cast<float>(i));
            editor.OnKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::Meters), words.data(), 43);
        }
        benchmark::DoNotOptimize(meters.back()->level);
        // The meters are destroyed before the editor, being declared after it, so they must be
        // unregistered first. Id 4541 maps to index 0.
        for (int id = 4541; id <= 4578; ++id)
            editor.RemoveParameterListener(Morvane::Kelto::ParamId{id}, meters[static_cast<std::size_t>(id - 4541)].get());
    }
    JuceMorvaneLib::ReleaseUISingletons();
}
BENCHMARK(BM_LevelReportAllChanged)->Unit(benchmark::kMicrosecond);

} // namespace
