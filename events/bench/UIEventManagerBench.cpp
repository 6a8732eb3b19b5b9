// The editor's parameter edit through the UI event manager: the value into the parameter
// handler, its translation into module writes applied to the model, its display value, and
// the parameter command posted to the kernel, over a mixed set of ids (mixer, pan, macro
// knob, voice module, effect, sample field, master volume, display-only). "per_change" is
// the mean time of one edit.

#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"

#include "dsp/DspModules.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace Morvane::Kelto;

constexpr int kMixedIds[] = { 10, 39, 57, 143, 335, 2407, 743, 838, 1010, 1506, 2375, 0, 4, 5, 105, 239, 1735, 767 };
constexpr int kIdCount = static_cast<int>(sizeof(kMixedIds) / sizeof(kMixedIds[0]));
constexpr int kQueueSlots = 1 << 14;

struct Instance
{
    Instance()
    {
        RegisterDspModules();
        state.SetModelLink(&chunks, &handler);
        // Knob 0 of every instrument drives four oscillator words; every effect slot holds an effect.
        for (int program = 1; program <= 16; ++program)
        {
            ZRKProgramPreset& p = *chunks.GetProgramPreset(program);
            auto* knobs = reinterpret_cast<std::uint8_t*>(p.GetRecord(56, nullptr));
            for (int d = 0; d < 4; ++d)
            {
                const std::int16_t words[15] = { 1, 0, 0, 3, static_cast<std::int16_t>(d), 10, 0, 0, 16256,
                                                 0, 0, 0, 0, 0, 0 };
                std::memcpy(knobs + 8 + 30 * d, words, sizeof(words));
            }
            for (int b = 0; b < 2; ++b)
                reinterpret_cast<std::uint8_t*>(p.GetFxSlotRecord(b))[23] = 98;
        }
        for (int slot = 1294; slot <= 1297; ++slot)
            reinterpret_cast<std::uint8_t*>(chunks.GetProject().GetRecord(slot))[23] = 98;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ZRKParameterHandler handler { 0, juce::File("/nonexistent/kelto-bench.prefs") };
    ZRKPresetChunkManager chunks { &handler };
    ZRKKernelGlobals kernel;
    ValueDisplayState state { &kernel };
    AudioKernelProxy proxy { 16, kQueueSlots, 16 };
    ZRKPresetFilterManager browser;
    ZRKPresetFilterManager instruments;
    ZRKUIEventManager manager { proxy, &kernel, state, handler, chunks, browser, instruments, nullptr };
};

void BM_SetParameterPosted(benchmark::State& st)
{
    static auto instance = std::make_unique<Instance>();
    Instance& m = *instance;
    constexpr ParameterSetFlags kEdit { .postToEngine = true, .updateModel = true, .notifyHost = true };
    float value = 0.1f;
    int queued = 0;
    KernelMessage drained;
    for (auto _ : st)
    {
        for (int id : kMixedIds)
            m.manager.SetParameter(ParamId{id}, value, kEdit);
        value = value > 0.9f ? 0.1f : value + 0.01f;
        queued += kIdCount;
        if (queued > kQueueSlots - kIdCount)
        {
            // The kernel empties the queue once per block; here outside the timing.
            st.PauseTiming();
            while (m.proxy.PopUiMessage(drained))
            {
            }
            queued = 0;
            st.ResumeTiming();
        }
    }
    st.counters["per_change"] = benchmark::Counter(static_cast<double>(st.iterations()) * kIdCount,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetParameterPosted);

} // namespace
