// Cost of one 32-sample block of each effect kind in its effect slot, at 44.1 and 96 kHz.
// A block at 44.1 kHz lasts 726 us: an effect's target is at most 3.6 us (200 times faster
// than real time), the plate reverb's 7.3 us.

#include "dsp/DspModules.h"
#include "dsp/ReverbModules.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/plumbing/DelayLineServer.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMemoryPool.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

// The kernel's services around one effect instance, its inner record and two output blocks.
struct EffectBench
{
    EffectBench(ModuleKind kind, float rate, const std::vector<std::int16_t>& stored)
    {
        RegisterDspModules();
        globals = std::make_unique<KernelGlobals>();
        globals->SetSampleRate(rate);
        signalPools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*signalPools, &globals->errors);
        globals->signalPools = signalPools.get();
        modulePools = std::make_unique<ModulePoolSet>();
        modulePools->SetInstanceInitialiser(&InitModuleOutputs);
        globals->modulePools = modulePools.get();
        delayLines = std::make_unique<DelayLineServer>();
        delayLines->Init(globals.get());
        globals->delayLines = delayLines.get();
        memory = std::make_unique<KernelMemoryPool>();
        globals->memoryPool = memory.get();

        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.section = 3;
        header.part = 1;
        GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(stored.size()), record.bytes, globals.get());
        instance = static_cast<ModuleInstance*>(
            TakeModuleInstance(modulePools->Pool(GetModulePoolClass(ToInt(kind))), ToInt(kind)));
        for (int k = 0; k < 2; ++k)
            SetModuleOutputPointer(instance, k, TakeSignalBuffer(*signalPools, true));
        InitModule(instance, ToInt(kind), record.bytes, 1, globals.get());

        std::uint32_t seed = 12345u;
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            seed = seed * 196314165u + 907633515u;
            left[i] = 0.3f * static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f;
            right[i] = 0.3f * std::sin(0.1f * static_cast<float>(i));
        }
    }

    ~EffectBench()
    {
        ReleaseModule(instance);
        GiveBackModuleInstance(*modulePools, instance);
    }

    // One block in the slot, then the kernel's line transfer.
    void Block()
    {
        ProcessModuleEffect(instance, EffectInputPair{left, right}, kGains, 0);
        delayLines->Transfer();
    }

    static constexpr float kGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> signalPools;
    std::unique_ptr<ModulePoolSet> modulePools;
    std::unique_ptr<DelayLineServer> delayLines;
    std::unique_ptr<KernelMemoryPool> memory;
    struct alignas(16)
    {
        std::uint8_t bytes[120];
    } record{};
    ModuleInstance* instance = nullptr;
    alignas(16) float left[kSignalBlockSamples] = {};
    alignas(16) float right[kSignalBlockSamples] = {};
};

// Stored words of a typical setting per kind (parameter n = word n).
std::vector<std::int16_t> TypicalWords(ModuleKind kind)
{
    std::vector<std::int16_t> w(30, 8128);
    w[0] = 1 << 8;
    switch (kind)
    {
    case ModuleKind::Chorus:
        w[11] = 0; // sine sweep
        w[15] = 0;
        break;
    case ModuleKind::Delay:
        w[18] = 0;
        w[19] = 0;
        w[20] = 0;
        break;
    case ModuleKind::MMChorus:
        w[3] = 2; // three voices
        break;
    case ModuleKind::VocalFilter:
        w[5] = 1; // the cursor circles
        break;
    case ModuleKind::ParamEQ:
        for (int p = 19; p <= 22; ++p)
            w[static_cast<std::size_t>(p)] = 1; // every band on
        break;
    default:
        break;
    }
    return w;
}

void BM_EffectBlock(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    const auto rate = static_cast<float>(state.range(1));
    EffectBench bench(kind, rate, TypicalWords(kind));
    // Past the silent start (the delay's 3001 blocks, the reverb's flush): the full work.
    for (int i = 0; i < 3100; ++i)
        bench.Block();
    for (auto _ : state)
    {
        ProcessModuleEffect(bench.instance, EffectInputPair{bench.left, bench.right}, EffectBench::kGains, 0);
        benchmark::DoNotOptimize(GetModuleOutput(bench.instance, 0)->data[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void EffectKinds(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"kind", "rate"});
    for (const ModuleKind kind : {ModuleKind::Bypass, ModuleKind::Reverb2, ModuleKind::Reverb, ModuleKind::PlateReverb,
                                  ModuleKind::Chorus, ModuleKind::MMChorus, ModuleKind::Delay, ModuleKind::MDADubDelay,
                                  ModuleKind::ParamEQ, ModuleKind::ParamEq10, ModuleKind::VocalFilter})
        for (const int rate : {44100, 96000})
            b->Args({ToInt(kind), rate});
}
BENCHMARK(BM_EffectBlock)->Apply(EffectKinds);

// The Bypass's render under another name, which the slot does not fuse with its mix step.
void BypassInTwoSteps(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                      std::uint32_t word)
{
    BypassModule::ProcessEffect(instance, inputs, gains, word);
}

// Sixteen effect slots holding a Bypass, rendered together as a kit's parts' inserts are:
// fused:1 the Bypass fused with the slot's mix, fused:0 the two steps one after the other.
void BM_BypassSlots(benchmark::State& state)
{
    RegisterDspModules();
    const ModuleKindOps own = GetModuleKindOps(ToInt(ModuleKind::Bypass));
    if (state.range(0) == 0)
    {
        ModuleKindOps twoSteps = own;
        twoSteps.processEffect = &BypassInTwoSteps;
        RegisterModuleKindOps(ToInt(ModuleKind::Bypass), twoSteps);
    }
    constexpr int kSlots = 16;
    struct alignas(16) Slot
    {
        std::uint8_t effectBytes[128];
        std::uint8_t innerBytes[128];
        std::uint8_t record[160];
        SignalBuffer out[2];
        float in[2][kSignalBlockSamples];
    };
    auto slots = std::make_unique<Slot[]>(kSlots);
    EffectSlotCall calls[kSlots];
    for (int n = 0; n < kSlots; ++n)
    {
        Slot& s = slots[static_cast<std::size_t>(n)];
        auto* effect = reinterpret_cast<EffectModuleInstance*>(s.effectBytes);
        auto* inner = reinterpret_cast<ModuleInstance*>(s.innerBytes);
        std::memset(s.effectBytes, 0, sizeof(s.effectBytes));
        std::memset(s.innerBytes, 0, sizeof(s.innerBytes));
        std::memset(s.record, 0, sizeof(s.record));
        InitModuleOutputs(&effect->common, ToInt(ModuleKind::Effect));
        InitModuleOutputs(inner, ToInt(ModuleKind::Bypass));
        effect->common.parameters = s.record;
        const float target = 0.8f;
        std::memcpy(s.record + kEffectRecordMixTargetByte, &target, sizeof(target));
        effect->mix = 0.8f;
        effect->inner = inner;
        effect->innerKind = ToInt(ModuleKind::Bypass);
        for (int k = 0; k < 2; ++k)
        {
            ConstructSignalBuffer(s.out[k], kSignalBlock);
            effect->outputs[k] = &s.out[k];
            SetModuleOutputPointer(inner, k, &s.out[k]);
            for (int i = 0; i < kSignalBlockSamples; ++i)
                s.in[k][i] = 0.25f * std::sin(0.1f * static_cast<float>(i + 7 * n + 3 * k));
        }
        calls[n] = {effect, EffectInputPair{s.in[0], s.in[1]}};
    }
    for (auto _ : state)
    {
        ProcessEffectSlots(calls, kSlots, EffectBench::kGains, 0);
        benchmark::DoNotOptimize(slots[0].out[0].data[0]);
        benchmark::ClobberMemory();
    }
    RegisterModuleKindOps(ToInt(ModuleKind::Bypass), own);
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_BypassSlots)->ArgName("fused")->Arg(0)->Arg(1);

} // namespace
} // namespace Morvane::Kelto
