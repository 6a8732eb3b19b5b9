// Cost of one 32-sample block of the envelope and the amplifier.

#include "dsp/AmplifierModules.h"
#include "dsp/DspModules.h"
#include "dsp/EnvelopeModule.h"

#include "engine/KernelGlobals.h"
#include "engine/ModuleDispatch.h"
#include "engine/SignalBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

struct alignas(16) InstanceMemory
{
    std::uint8_t bytes[1024] = {};
};

// Globals and signal pools, the way the kernel gives them to its modules.
struct Engine
{
    Engine()
    {
        RegisterDspModules();
        globals = std::make_unique<KernelGlobals>();
        pools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*pools, &globals->errors);
        globals->signalPools = pools.get();
    }

    template <typename Record>
    ModuleInstance* Make(ModuleKind kind, Record& record)
    {
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.part = 1;
        auto* instance = reinterpret_cast<ModuleInstance*>(memory.emplace_back(std::make_unique<InstanceMemory>())->bytes);
        InitModuleOutputs(instance, ToInt(kind));
        return instance;
    }

    void Connect(ModuleInstance* instance, int output)
    {
        const bool block = IsAudioOutputType(GetModuleOutputType(instance->Kind(), output));
        SetModuleOutputPointer(instance, output, TakeSignalBuffer(*pools, block));
    }

    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> pools;
    std::vector<std::unique_ptr<InstanceMemory>> memory;
};

SignalBuffer ControlSource(float value)
{
    SignalBuffer b;
    ConstructSignalBuffer(b, kSignalVector);
    for (int i = 0; i < 4; ++i)
        b.data[i] = value;
    b.offset = 0.0f;
    return b;
}

ConnectionRecord Connection(int input, float amount)
{
    ConnectionRecord r{};
    r.word = MakeConnectionWord(0, 0, 0, 0, 0, 0, static_cast<std::uint32_t>(input), 0);
    r.amount = static_cast<std::int16_t>(amount * 16256.0f);
    return r;
}

// An envelope cycled through all its stages: the gate opens every 400 blocks and closes
// 250 blocks later (attack, decay, sustain, release, idle), with its time inputs modulated.
void BM_EnvelopeBlock(benchmark::State& state)
{
    Engine engine;
    EnvelopeRecord record{};
    ModuleInstance* envelope = engine.Make(ModuleKind::Envelope, record);
    record.attackMs = 20.0f;
    record.decayMs = 80.0f;
    record.releaseMs = 60.0f;
    record.sustain = 0.6f;
    record.breakLevel = 0.5f;
    record.breakTime = 10.0f;
    record.attackCurve = 2.0f;
    record.decayCurve = 4.0f;
    record.releaseCurve = 3.0f;
    engine.Connect(envelope, 0);
    engine.Connect(envelope, 1);
    InitModule(envelope, ToInt(ModuleKind::Envelope), &record, 0, engine.globals.get());

    SignalBuffer gate = ControlSource(0.0f);
    SignalBuffer modulation = ControlSource(0.1f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 0.5f), Connection(2, 0.5f),
                                            Connection(5, 1.0f)};
    SignalBuffer* sources[] = {&gate, &modulation, &modulation, &modulation};
    const std::int32_t counts[kEnvelopeInputCount] = {1, 1, 1, 0, 0, 1};

    int block = 0;
    for (auto _ : state)
    {
        const int phase = block++ % 400;
        if (phase == 0 || phase == 250)
            gate.data[0] = phase == 0 ? 1.0f : 0.0f;
        ProcessModule(envelope, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(envelope, 0)->data[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeBlock);

// The amplifier on a voice's sound: DC blocker, envelope gain, pan into the part's buses.
void BM_VcaBlock(benchmark::State& state)
{
    Engine engine;
    VcaRecord record{};
    ModuleInstance* vca = engine.Make(ModuleKind::Vca, record);
    record.level = 0.8f;
    record.gain = 1.0f;
    record.pan = 0.1f;
    record.enable = 1;
    InitModule(vca, ToInt(ModuleKind::Vca), &record, 0, engine.globals.get());

    SignalBuffer audio;
    ConstructSignalBuffer(audio, kSignalBlock);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        audio.data[i] = static_cast<float>(std::sin(0.3 * i));
    SignalBuffer gain = ControlSource(0.7f);
    SignalBuffer pan = ControlSource(0.05f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(3, 1.0f)};
    SignalBuffer* sources[] = {&audio, &gain, &pan};
    const std::int32_t counts[kVcaInputCount] = {1, 1, 0, 1};
    alignas(16) float bus[2][4 * kSignalBlockSamples] = {};

    for (auto _ : state)
    {
        VcaModule::SetDestination(vca, bus[0], bus[1]);
        ProcessModule(vca, connections, sources, counts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VcaBlock);

} // namespace
} // namespace Morvane::Kelto
