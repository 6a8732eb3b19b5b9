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

// An effect slot holding a Bypass at a steady mix, its inputs a sine.
struct alignas(16) BypassSlot
{
    std::uint8_t effectBytes[128];
    std::uint8_t innerBytes[128];
    std::uint8_t record[160];
    SignalBuffer out[2];
    float in[2][kSignalBlockSamples];

    // Slot n's call, on its own inputs.
    EffectSlotCall Init(int n)
    {
        auto* effect = reinterpret_cast<EffectModuleInstance*>(effectBytes);
        auto* inner = reinterpret_cast<ModuleInstance*>(innerBytes);
        std::memset(effectBytes, 0, sizeof(effectBytes));
        std::memset(innerBytes, 0, sizeof(innerBytes));
        std::memset(record, 0, sizeof(record));
        InitModuleOutputs(&effect->common, ToInt(ModuleKind::Effect));
        InitModuleOutputs(inner, ToInt(ModuleKind::Bypass));
        effect->common.parameters = record;
        const float target = 0.8f;
        std::memcpy(record + kEffectRecordMixTargetByte, &target, sizeof(target));
        effect->mix = 0.8f;
        effect->inner = inner;
        effect->innerKind = ToInt(ModuleKind::Bypass);
        for (int k = 0; k < 2; ++k)
        {
            ConstructSignalBuffer(out[k], kSignalBlock);
            effect->outputs[k] = &out[k];
            SetModuleOutputPointer(inner, k, &out[k]);
            for (int i = 0; i < kSignalBlockSamples; ++i)
                in[k][i] = 0.25f * std::sin(0.1f * static_cast<float>(i + 7 * n + 3 * k));
        }
        return {effect, EffectInputPair{in[0], in[1]}};
    }
};

// The Bypass's kind ops for a benchmark's run: its own, or with a render under another name
// that the slot does not fuse (twoSteps), back to its own at the end.
ModuleKindOps RegisteredBypassOps()
{
    RegisterDspModules();
    return GetModuleKindOps(ToInt(ModuleKind::Bypass));
}

class BypassOpsScope
{
public:
    explicit BypassOpsScope(bool twoSteps) : m_own(RegisteredBypassOps())
    {
        if (!twoSteps)
            return;
        ModuleKindOps ops = m_own;
        ops.processEffect = &BypassInTwoSteps;
        RegisterModuleKindOps(ToInt(ModuleKind::Bypass), ops);
    }
    ~BypassOpsScope() { RegisterModuleKindOps(ToInt(ModuleKind::Bypass), m_own); }
    BypassOpsScope(const BypassOpsScope&) = delete;
    BypassOpsScope& operator=(const BypassOpsScope&) = delete;

private:
    ModuleKindOps m_own;
};

// Sixteen effect slots holding a Bypass, rendered together as a kit's parts' inserts are:
// fused:1 the Bypass fused with the slot's mix, fused:0 the two steps one after the other.
void BM_BypassSlots(benchmark::State& state)
{
    const BypassOpsScope ops(state.range(0) == 0);
    constexpr int kSlots = 16;
    auto slots = std::make_unique<BypassSlot[]>(kSlots);
    EffectSlotCall calls[kSlots];
    for (int n = 0; n < kSlots; ++n)
        calls[n] = slots[static_cast<std::size_t>(n)].Init(n);
    for (auto _ : state)
    {
        ProcessEffectSlots(calls, kSlots, EffectBench::kGains, 0);
        benchmark::DoNotOptimize(slots[0].out[0].data[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_BypassSlots)->ArgName("fused")->Arg(0)->Arg(1);

// Sixteen parts' two Bypass inserts in series on a mono bus (as a kit's voices give them), the
// second on the first's outputs: chained:1 each part's two in one pass, chained:0 every first
// slot together and then every second.
void BM_BypassChains(benchmark::State& state)
{
    const BypassOpsScope ops(false);
    constexpr int kChains = 16;
    auto slots = std::make_unique<BypassSlot[]>(2 * kChains);
    EffectChainCall chains[kChains];
    EffectSlotCall calls[2][kChains];
    for (int n = 0; n < kChains; ++n)
    {
        BypassSlot& first = slots[static_cast<std::size_t>(2 * n)];
        chains[n].first = first.Init(n);
        std::memcpy(first.in[1], first.in[0], sizeof(first.in[0]));
        chains[n].second = slots[static_cast<std::size_t>(2 * n + 1)].Init(n);
        const SignalBuffer* between = first.out;
        chains[n].second.inputs = EffectInputPair{between[0].data, between[1].data};
        calls[0][n] = chains[n].first;
        calls[1][n] = chains[n].second;
    }
    const bool chained = state.range(0) != 0;
    for (auto _ : state)
    {
        if (chained)
            ProcessEffectChains(chains, kChains, EffectBench::kGains, 0);
        else
        {
            ProcessEffectSlots(calls[0], kChains, EffectBench::kGains, 0);
            ProcessEffectSlots(calls[1], kChains, EffectBench::kGains, 0);
        }
        benchmark::DoNotOptimize(slots[1].out[0].data[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kChains);
}
BENCHMARK(BM_BypassChains)->ArgName("chained")->Arg(0)->Arg(1);

} // namespace
} // namespace Morvane::Kelto
