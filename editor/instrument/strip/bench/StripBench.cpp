// The studio strip with the product's images: building it (96 knobs, six named knobs, the
// rest), switching the shown instrument, and loading an assignment row over a program of 20
// modules and 80 connections.

#include "editor/instrument/assign/ZRKParameterAssignSlide.h"
#include "editor/instrument/strip/ZRKAnalogPart.h"

#include "StripScene.h"

#include "engine/graph/ConnectionManager.h"
#include "model/ZRKProgramPreset.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

void BM_BuildStrip(benchmark::State& state)
{
    Bench::StripScene scene;
    for (auto _ : state)
    {
        ZRKAnalogPart strip(&scene.gui, 0, &scene.preset, scene.chunks.get(), &scene.filters, &scene.builder);
        strip.setBounds(0, 0, 420, 140);
        benchmark::DoNotOptimize(&strip);
    }
}
BENCHMARK(BM_BuildStrip)->Unit(benchmark::kMillisecond);

void BM_ShowInstrument(benchmark::State& state)
{
    Bench::StripScene scene;
    ZRKAnalogPart strip(&scene.gui, 0, &scene.preset, scene.chunks.get(), &scene.filters, &scene.builder);
    strip.setBounds(0, 0, 420, 140);
    int instrument = 0;
    for (auto _ : state)
    {
        strip.ShowInstrument(instrument);
        instrument = (instrument + 1) % 16;
        // The GUI interface keeps every write: not part of what is timed.
        state.PauseTiming();
        scene.gui.ClearWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowInstrument)->Unit(benchmark::kMicrosecond);

void BM_LoadAssignment(benchmark::State& state)
{
    Bench::StripScene scene;
    ZRKProgramPreset& program = *scene.chunks->GetProgramAt(0);
    program.ResetToDefaults(true);
    // Twenty modules: the pad, Oscillators 1-9, Filters 1-4, Envelopes 1-4, the two outputs.
    int placement = 0;
    for (const int slot : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21 })
        program.AddModule(slot, placement++, 10, 10);
    // Eighty connections into the filters' and outputs' inputs (the table is read, not played).
    ConnectionRecord* table = program.GetConnectionStorage();
    for (int c = 0; c < kMaxConnections; ++c)
    {
        const std::uint32_t source = 1 + static_cast<std::uint32_t>(c % 17);
        const std::uint32_t target = c % 2 == 0 ? 10 + static_cast<std::uint32_t>(c % 4) : 20 + static_cast<std::uint32_t>(c % 2);
        table[c] = { MakeConnectionWord(0, 0, source, static_cast<std::uint32_t>(c / 17), 0, target,
                                        static_cast<std::uint32_t>(c % 3), 0),
                     8000, 0 };
    }
    ConnectionManager::SortConnections(table, kMaxConnections);
    program.GetConnectionManager().AttachConnections(table, kMaxConnections);
    // Every destination a cable into Filter 1's first input.
    int words = 0;
    std::int16_t* record = program.GetRecord(56, &words);
    for (int e = 0; e < 24; ++e)
    {
        std::int16_t* entry = record + 4 + 15 * e;
        entry[0] = 2;
        entry[1] = 1;
        entry[3] = 3;
        entry[7] = -16256;
        entry[8] = 16256;
        entry[10] = 4;
    }
    ZRKParameterAssignSlide row(&scene.gui, scene.chunks.get(), &scene.builder, 0, 0, 0);
    row.setBounds(9, 24, 452, 18);
    int e = 0;
    for (auto _ : state)
    {
        row.LoadAssignment(0, e / 4, e % 4);
        e = (e + 1) % 24;
        state.PauseTiming();
        scene.gui.ClearWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAssignment)->Unit(benchmark::kMicrosecond);

} // namespace
