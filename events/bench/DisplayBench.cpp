// Costs of the display state's audio-thread work: the translation of one parameter change
// (over a mixed set of ids: mixer, pan, macro knob, effect, sample field, voice module,
// master filter, display-only) and one idle step of the controller display's machine.
// "per_change" is the mean time of one translation in the set.

#include "events/display/DisplayStateMachine.h"
#include "engine/product/ParameterTranslation.h"
#include "events/display/ValueDisplayState.h"

#include "engine/product/ZRKKernelGlobals.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace Morvane::Kelto;

constexpr int kMixedIds[] = {10, 39, 57, 143, 335, 2407, 743, 838, 1010, 1506, 2375, 4583,
                             5194, 0, 4, 5, 3125, 3126, 105, 3122, 239, 1735, 5100, 767};
constexpr int kIdCount = static_cast<int>(sizeof(kMixedIds) / sizeof(kMixedIds[0]));

struct Model
{
    Model()
    {
        state.SetModelLink(&chunks, &handler);
        // Knob 0 of every instrument drives four destinations; every effect slot holds an effect.
        for (int program = 1; program <= 16; ++program)
        {
            ZRKProgramPreset& p = *chunks.GetProgramPreset(program);
            auto* knobs = reinterpret_cast<std::uint8_t*>(p.GetRecord(56, nullptr));
            for (int d = 0; d < 4; ++d)
            {
                const std::int16_t words[15] = {1, 0, 0, 3, static_cast<std::int16_t>(d), 10, 0, 0, 16256,
                                                0, 0, 0, 0, 0, 0};
                std::memcpy(knobs + 8 + 30 * d, words, sizeof(words));
            }
            for (int b = 0; b < 2; ++b)
                reinterpret_cast<std::uint8_t*>(p.GetFxSlotRecord(b))[23] = 98;
        }
        for (int slot = 1294; slot <= 1297; ++slot)
            reinterpret_cast<std::uint8_t*>(chunks.GetProject().GetRecord(slot))[23] = 98;
    }

    ZRKParameterHandler handler{0, juce::File("/nonexistent/kelto-bench.prefs")};
    ZRKPresetChunkManager chunks{&handler};
    ZRKKernelGlobals kernel;
    ValueDisplayState state{&kernel};
};

Model& TheModel()
{
    static auto model = std::make_unique<Model>();
    return *model;
}

void BM_TranslateMixedIds(benchmark::State& st)
{
    Model& m = TheModel();
    float value = 0.1f;
    for (auto _ : st)
    {
        for (int id : kMixedIds)
        {
            ModuleParamWrites writes;
            ResetModuleParamWrites(writes);
            int entry = 0;
            float display = 0.0f;
            int unit = 0;
            MapParameterToModuleWrites(m.state, ParameterChange{ParamId{id}, value}, writes, entry,
                                       display, unit);
            m.state.StoreValue(ParamId{id}, display, unit);
            benchmark::DoNotOptimize(writes);
        }
        value = value > 0.9f ? 0.1f : value + 0.01f;
    }
    st.counters["per_change"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * kIdCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TranslateMixedIds);

std::int64_t Clock()
{
    return 1000;
}

void BM_IdleStep(benchmark::State& st)
{
    DisplayStateMachine machine(nullptr);
    machine.SetClock(&Clock);
    machine.Touch();
    for (auto _ : st)
    {
        machine.Step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IdleStep);

} // namespace
