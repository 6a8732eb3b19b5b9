// Cost of the voice engine's block: 16 busy voices rendered per 32-sample block, each with
// a graph of two envelopes and two amplifiers (stand-in bodies that touch their outputs
// and add into the part buses, so the figure is the engine's own overhead plus a minimal
// per-module cost).

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"
#include "engine/voices/KernelVoice.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace Morvane::Kelto;

namespace {

void EnvelopeProcess(ModuleInstance* m, const ConnectionRecord*, SignalBuffer* const*, const std::int32_t*)
{
    if (SignalBuffer* out = GetModuleOutput(m, 0))
        for (int i = 0; i < kSignalVectorLanes; ++i)
            out->data[i] = 0.5f;
}

void AmplifierProcess(ModuleInstance* m, const ConnectionRecord*, SignalBuffer* const*, const std::int32_t*)
{
    auto** bus = reinterpret_cast<float**>(GetModuleOutputArray(m) + 2);
    if (bus[0] == nullptr)
        return;
    for (int i = 0; i < 32; ++i)
    {
        bus[0][i] += 0.001f * static_cast<float>(i);
        bus[1][i] += 0.001f * static_cast<float>(i);
    }
}

void SetAmplifierBus(ModuleInstance* m, float* left, float* right)
{
    auto** bus = reinterpret_cast<float**>(GetModuleOutputArray(m) + 2);
    bus[0] = left;
    bus[1] = right;
}

int BusyEnvelope(const ModuleInstance*)
{
    return 2; // never finishes: the voices stay busy
}

void BM_RenderSixteenVoices(benchmark::State& state)
{
    ModuleKindOps env;
    env.process = EnvelopeProcess;
    RegisterModuleKindOps(static_cast<int>(ModuleKind::Envelope), env);
    ModuleKindOps amp;
    amp.process = AmplifierProcess;
    RegisterModuleKindOps(static_cast<int>(ModuleKind::Vca), amp);
    RegisterVoiceKindHooks(BusyEnvelope, SetAmplifierBus, nullptr, nullptr);

    auto globals = std::make_unique<KernelGlobals>();
    auto pools = std::make_unique<ModulePoolSet>();
    pools->SetInstanceInitialiser(InitModuleOutputs);
    auto signalPools = std::make_unique<SignalBufferPools>();
    InitSignalBufferPools(*signalPools, &globals->errors);
    globals->signalPools = signalPools.get();

    static std::uint8_t records[4][64];
    std::memset(records, 0, sizeof(records));
    VoiceGraph graph;
    graph.moduleCount = 4;
    graph.envelopeCount = 2;
    graph.amplifierCount = 2;
    for (int p = 0; p < 4; ++p)
    {
        graph.kinds[p] = static_cast<std::int16_t>(p < 2 ? ModuleKind::Envelope : ModuleKind::Vca);
        graph.records[p] = records[p];
        records[p][9] = 1; // one outgoing connection
        graph.firstConnection[p] = -1;
    }
    graph.gatePositions[0] = 2;
    graph.gatePositions[1] = 3;

    static KernelVoice voices[16];
    static ModuleInstance* modules[16][kVoiceModuleCount];
    static SignalBuffer* buffers[16][kVoiceConnectionCount];
    for (int v = 0; v < 16; ++v)
    {
        voices[v].Init(v, modules[v], buffers[v], globals.get(), pools.get());
        if (voices[v].Start(&graph, 60, 100, v, false, false) != 0)
        {
            state.SkipWithError("pools ran out");
            return;
        }
        voices[v].Gate(60, 1.0f);
    }
    alignas(16) static float busStorage[4][32];
    float* buses[4] = {busStorage[0], busStorage[1], busStorage[2], busStorage[3]};

    for (auto _ : state)
    {
        for (int v = 0; v < 16; ++v)
            voices[v].Render(buses, 4);
        benchmark::DoNotOptimize(busStorage[0][31]);
    }
    // Blocks per second of audio at 44.1 kHz: the per-second cost is this many iterations.
    state.counters["blocks_per_audio_second"] = 44100.0 / 32.0;
    for (int v = 0; v < 16; ++v)
        voices[v].Stop(1);
}

} // namespace

BENCHMARK(BM_RenderSixteenVoices);
