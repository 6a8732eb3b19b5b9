// The work of a whole-project transfer on the message thread: the project's modules and all 16
// instrument programs (records converted into the kernel's form, connection tables, the pads'
// parameters) posted to a scripted kernel, without the transfer's pauses. "per_program" is
// the time per instrument program, "messages_per_program" the commands it posts.

#include "DisplayTestSupport.h"
#include "ScriptedKernel.h"

#include "dsp/DspModules.h"
#include "events/ZRKUIEventManager.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane::Kelto;

void BM_WholeProjectTransfer(benchmark::State& state)
{
    RegisterDspModules();
    const juce::ScopedJuceInitialiser_GUI juceSetUp;
    DisplayFixture model;
    AudioKernelProxy proxy { 64, 32768, 64 };
    ZRKPresetFilterManager browser;
    ZRKPresetFilterManager instruments;
    ZRKUIEventManager manager { proxy, model.kernel.get(), *model.state, *model.handler, *model.model,
                                browser, instruments, nullptr };
    manager.SetMessageLoopPause([](int) {});
    Testing::ScriptedKernel kernel { proxy, manager };
    std::size_t messages = 0;
    for (auto _ : state)
    {
        manager.ReloadAllPrograms();
        // Takes the prepare and answers it: the transfer runs inside.
        kernel.Step();
        state.PauseTiming();
        kernel.messages = 0;
        kernel.Step();
        messages += kernel.messages;
        kernel.sent.clear();
        state.ResumeTiming();
    }
    constexpr double kPrograms = 16.0;
    state.counters["per_program"] =
        benchmark::Counter(kPrograms * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["messages_per_program"] =
        static_cast<double>(messages) / (kPrograms * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WholeProjectTransfer)->Unit(benchmark::kMillisecond);

} // namespace
