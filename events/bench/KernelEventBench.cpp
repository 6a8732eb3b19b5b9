// Costs of the kernel event dispatcher's two halves: moving an event from the kernel's event
// queue into the ring (its thread's work per event), and handling a code-12 event on the
// message thread with an editor's MIDI manager and the host to tell. Each iteration times one
// batch by hand (refilling and emptying stay outside the timed part); "per_op" is the time of
// one event.

#include "base/midi/MorvaneMidiManager.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>

namespace {

using namespace Morvane::Kelto;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 512;

KernelMessage ValueEvent(int id, float value)
{
    KernelMessage message {};
    message.SetByteCount(8);
    message.words[1] = 12 | id << 8 | 3 << 24;
    message.words[2] = std::bit_cast<std::int32_t>(value);
    return message;
}

void PerOp(benchmark::State& state, int batch)
{
    state.counters["per_op"] =
        benchmark::Counter(batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KernelQueueIntoRing(benchmark::State& state)
{
    AudioKernelProxy proxy(64, 64, 4096);
    KernelEventRing ring;
    KernelMessage message;
    for (auto _ : state)
    {
        for (int n = 0; n < kBatch; ++n)
            proxy.PostKernelToGui(ValueEvent(n % 769, 0.5f));
        const auto start = Clock::now();
        while (proxy.PopKernelEvent(message))
            ring.Push(message);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        while (ring.Pop(message))
        {
        }
    }
    PerOp(state, kBatch);
}
BENCHMARK(BM_KernelQueueIntoRing)->UseManualTime();

class Host : public KernelEventHost
{
public:
    float GetParameterValue(ParamId) override { return 0.0f; }
    void NotifyHostOfParameter(ParamId id, float value) override { last = static_cast<float>(id) + value; }
    void BeginHostGesture(ParamId) override {}
    void EndHostGesture(ParamId) override {}
    void Undo() override {}
    void Redo() override {}
    float last = 0.0f;
};

void BM_HandleParameterEvent(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZRKParameterHandler handler(0, juce::File("/nonexistent/kelto-bench.prefs"));
    ZRKPresetChunkManager model(&handler);
    ZRKKernelGlobals kernel;
    ValueDisplayState display(&kernel);
    AudioKernelProxy proxy(64, 64, 64);
    ZRKPresetFilterManager browser;
    ZRKPresetFilterManager instruments;
    juce::UndoManager undo;
    ZRKUIEventManager manager(proxy, &kernel, display, handler, model, browser, instruments, &undo);
    Host host;
    ZRKKernelEventDispatcher dispatcher(proxy, manager, host);
    Morvane::MorvaneMidiManager midi;
    dispatcher.SetEditor(&midi, nullptr);
    std::vector<KernelMessage> events;
    for (int n = 0; n < kBatch; ++n)
        events.push_back(ValueEvent(n % 769, static_cast<float>(n) / kBatch));
    for (auto _ : state)
    {
        for (const KernelMessage& event : events)
            dispatcher.HandleKernelMessage(event);
        benchmark::DoNotOptimize(host.last);
    }
    PerOp(state, kBatch);
}
BENCHMARK(BM_HandleParameterEvent);

} // namespace
