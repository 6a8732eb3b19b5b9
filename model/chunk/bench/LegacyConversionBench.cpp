// The conversion of a 16-pad state of version 5: every pad a sample oscillator playing two
// layers, into a sample player with its zone.

#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane::Kelto;

// Times sixteen calls of ConvertLegacyInstrument an iteration. A conversion uses up its input: it
// unplaces the oscillator, takes free records and blanks the path attributes. Each iteration
// therefore resets the programs and attributes first, with the timer paused, and the item count
// makes the result a rate per pad.
void ConvertSixteenVersionFivePads(benchmark::State& state)
{
    // No parameter handler is needed, because this conversion works on programs and preset
    // attributes, not on parameter values.
    ZRKPresetChunkManager model(nullptr);
    ZRKPreset preset(nullptr, juce::File("/nonexistent/Song/Song.dat"), ZRKPreset::kTagName);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int pad = 0; pad < kModelPadCount; ++pad)
        {
            model.GetProgramAt(pad)->ResetToTemplate(2);
            preset.SetInstrumentAttribute(pad, "Generator", "Sample", false);
            preset.SetInstrumentAttribute(pad, "SAMPLE_PATH_0", "/samples/kick.wav", false);
            preset.SetInstrumentAttribute(pad, "SAMPLE_PATH_1", "/samples/snare.wav", false);
        }
        state.ResumeTiming();
        for (int pad = 0; pad < kModelPadCount; ++pad)
            model.ConvertLegacyInstrument(pad, &preset, pad, &preset);
        benchmark::DoNotOptimize(model.GetProgramAt(15));
    }
    state.SetItemsProcessed(state.iterations() * kModelPadCount);
}
BENCHMARK(ConvertSixteenVersionFivePads)->Unit(benchmark::kMicrosecond);

} // namespace
