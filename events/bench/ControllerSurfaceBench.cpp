// Costs of the controller surface on the audio thread: one parameter change of the busiest
// lamp rows (Show Instruments, 3130, and the pad mode, 3131, each setting a dozen lamps and
// reading the mutes and solos), and one tick of the controller thread with nothing to do
// (the budget: 1/1000 of a 32-sample block at 44.1 kHz, 0.73 us).

#include "ControllerSurfaceSupport.h"

#include "events/ZRKHWMsgManager.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane::Kelto;

// A processor's controller thread run by hand, with no controller: what the lamps cost
// before the thread sends them. The benchmark's thread ticks it once, so it is its audio
// thread.
struct Surface
{
    Surface()
    {
        processor.RecordLamps(false);
        messages.Tick();
    }

    // Empties the lamp queue as the thread would (outside the timing).
    void Drain()
    {
        int element = 0;
        int value = 0;
        while (messages.PopLedRequest(element, value))
        {
        }
    }

    Testing::SurfaceProcessor processor;
    ZRKHWMsgManager messages { &processor, nullptr, nullptr, false };
};

void BM_OnParameterChanged(benchmark::State& state)
{
    Surface surface;
    const int id = static_cast<int>(state.range(0));
    surface.processor.Set(3122, 9.0f / 15.0f);
    for (int i = 7; i < 39; i += 3)
        surface.processor.Set(i, 1.0f);
    std::int64_t n = 0;
    for (auto _ : state)
    {
        // Pad modes 1-3 and Show Instruments on and off: every change sets its lamps.
        const float value = id == 3131 ? static_cast<float>(1 + n % 3) : static_cast<float>(n & 1);
        surface.processor.Set(id, value);
        surface.messages.OnParameterChanged(ParamId{id}, value);
        if (++n % 256 == 0)
        {
            state.PauseTiming();
            surface.Drain();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_OnParameterChanged)->Arg(3130)->Arg(3131);

void BM_IdleTick(benchmark::State& state)
{
    Surface surface;
    for (auto _ : state)
        surface.messages.Tick();
    surface.Drain();
}
BENCHMARK(BM_IdleTick);

} // namespace
