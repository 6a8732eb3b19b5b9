// Cost of one 32-sample block of each distortion, lo-fi, sweep, dynamics, sub-bass,
// panning, detune and rotary-speaker kind (the distortion per type) and of the BeatRepeater
// at 44.1 and 192 kHz. One block at 44.1 kHz lasts 726 us; a kind's target is at most
// 3.6 us (200 times faster than real time).

#include "dsp/BeatRepeaterModule.h"
#include "dsp/DistortionModule.h"
#include "dsp/DynamicsModules.h"
#include "dsp/DspModules.h"
#include "dsp/EffectKindSupport.h"

#include "engine/filters/VectorMath.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

// One effect instance with its record, outputs and a changing stereo input.
class EffectBench
{
public:
    EffectBench(ModuleKind kind, float rate, std::vector<std::int16_t> stored)
    {
        RegisterDspModules();
        globals = std::make_unique<KernelGlobals>();
        globals->SetSampleRate(rate);
        const int poolClass = GetModulePoolClass(ToInt(kind));
        memory.resize(static_cast<std::size_t>(ModulePoolPayloadBytes(poolClass)) / sizeof(Chunk));
        instance = reinterpret_cast<ModuleInstance*>(memory.data());
        InitModuleOutputs(instance, ToInt(kind));
        for (int k = 0; k < 2; ++k)
        {
            ConstructSignalBuffer(outputs[k], kSignalBlock);
            SetModuleOutputPointer(instance, k, &outputs[k]);
        }
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.part = 1;
        stored[0] = 1 << 8;
        GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(stored.size()), record.bytes, globals.get());
        InitModule(instance, ToInt(kind), record.bytes, 0, globals.get());
        for (int i = 0; i < kInputLength; ++i)
        {
            input[0][i] = static_cast<float>(0.5 * std::sin(0.031 * i) + 0.2 * std::sin(0.37 * i));
            input[1][i] = static_cast<float>(0.4 * std::sin(0.023 * i + 1.0) - 0.2 * std::sin(0.51 * i));
        }
    }

    // Both channels the same bits from here on, as a kit part's mono bus.
    void MakeChannelsAlike() { std::copy(input[0], input[0] + kInputLength, input[1]); }

    // The next block's inputs.
    EffectInputPair NextInputs()
    {
        const int at = (m_block++ % (kInputLength / kEffectBlock)) * kEffectBlock;
        return EffectInputPair{input[0] + at, input[1] + at};
    }

    void Block()
    {
        const int at = (m_block++ % (kInputLength / kEffectBlock)) * kEffectBlock;
        static constexpr float kGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        ProcessModuleEffect(instance, EffectInputPair{input[0] + at, input[1] + at}, kGains, 0);
        benchmark::DoNotOptimize(outputs[0].data[0]);
        benchmark::ClobberMemory();
    }

    void Run(benchmark::State& state)
    {
        for (auto _ : state)
            Block();
        state.SetItemsProcessed(state.iterations());
    }

    std::unique_ptr<KernelGlobals> globals;
    ModuleInstance* instance = nullptr;

private:
    static constexpr int kInputLength = 4096;
    struct alignas(16) Chunk
    {
        std::uint8_t bytes[16];
    };
    std::vector<Chunk> memory;
    SignalBuffer outputs[2];
    struct alignas(16) RecordBytes
    {
        std::uint8_t bytes[120];
    } record{};
    float input[2][kInputLength];
    int m_block = 0;
};

// Middle settings (every continuous word at 0.5) with the given words on top.
std::vector<std::int16_t> Words(std::initializer_list<std::pair<int, std::int16_t>> set)
{
    std::vector<std::int16_t> w(30, 8128);
    w[3] = 0;
    for (const auto& [n, v] : set)
        w[static_cast<std::size_t>(n)] = v;
    return w;
}

void BM_DistortionBlock(benchmark::State& state)
{
    auto bench = std::make_unique<EffectBench>(ModuleKind::Distortion, 44100.0f,
                                               Words({{11, static_cast<std::int16_t>(state.range(0))}}));
    bench->Run(state);
}
BENCHMARK(BM_DistortionBlock)->DenseRange(0, 5)->ArgName("type");

// Kinds by number, each at middle settings (the phaser with noise on A and serial routing,
// the crusher at 8 bits with a divider of 1, the rotary speaker fast).
void BM_EffectKindBlock(benchmark::State& state)
{
    const auto kind = static_cast<ModuleKind>(state.range(0));
    std::vector<std::int16_t> words = Words({});
    if (kind == ModuleKind::BitCrusher)
        words = Words({{9, 7}, {10, 1}});
    else if (kind == ModuleKind::AnalogDualPhaser)
        words = Words({{13, 1}, {16, 0}, {22, 0}, {23, 1}});
    else if (kind == ModuleKind::MDALeslie)
        words = Words({{3, 0}});
    else if (kind == ModuleKind::MDASubBass)
        words = Words({{7, 16256}}); // the keyed oscillator: a sine per sample
    auto bench = std::make_unique<EffectBench>(kind, 44100.0f, words);
    bench->Run(state);
}
BENCHMARK(BM_EffectKindBlock)
    ->ArgName("kind")
    ->Arg(ToInt(ModuleKind::BitCrusher))
    ->Arg(ToInt(ModuleKind::AnalogDualPhaser))
    ->Arg(ToInt(ModuleKind::Compressor))
    ->Arg(ToInt(ModuleKind::MDADegrade))
    ->Arg(ToInt(ModuleKind::MDAFlanger))
    ->Arg(ToInt(ModuleKind::MDARoundPanner))
    ->Arg(ToInt(ModuleKind::MDASubBass))
    ->Arg(ToInt(ModuleKind::MDALimiter))
    ->Arg(ToInt(ModuleKind::MDADetune))
    ->Arg(ToInt(ModuleKind::MDALeslie));

// The BeatRepeater repeating (a one-beat slice read back with interpolation while the
// next bar is recorded), the song position moving at 120 bpm.
// Sixteen parts' inserts of one kind (argument 0: Distortion type 0, 1: Compressor always
// above its threshold, 2: Compressor with its input gain low and its threshold high, so its
// envelope stays below it, as in a kit of quiet parts), one by one or handed to the kind's
// batch render together, as the product kernel renders them; argument 3 at 1 gives every
// insert the same bits on both channels (a kit's mono parts).
void BM_SixteenInsertsBlock(benchmark::State& state)
{
    const bool compressor = state.range(0) != 0;
    const std::vector<std::int16_t> compressorWords =
        state.range(0) == 2 ? Words({{8, 0}, {9, 16256}}) : Words({});
    const bool together = state.range(1) != 0;
    // Argument 2 at 4 keeps the batch renders to four lanes to a register (else the widest).
    const FourLaneScope width(state.range(2) == 4);
    const bool alike = state.range(3) == 1;
    constexpr int kCount = 16;
    std::vector<std::unique_ptr<EffectBench>> benches;
    ModuleInstance* instances[kCount];
    for (int n = 0; n < kCount; ++n)
    {
        benches.push_back(compressor ? std::make_unique<EffectBench>(ModuleKind::Compressor, 44100.0f, compressorWords)
                                     : std::make_unique<EffectBench>(ModuleKind::Distortion, 44100.0f,
                                                                     Words({{11, 0}})));
        if (alike)
            benches.back()->MakeChannelsAlike();
        instances[n] = benches.back()->instance;
    }
    static constexpr float kGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (auto _ : state)
    {
        EffectInputPair inputs[kCount];
        for (int n = 0; n < kCount; ++n)
            inputs[n] = benches[static_cast<std::size_t>(n)]->NextInputs();
        if (!together)
            for (int n = 0; n < kCount; ++n)
                ProcessModuleEffect(instances[n], inputs[n], kGains, 0);
        else if (compressor)
            CompressorModule::ProcessEffects(instances, inputs, kCount);
        else
            DistortionModule::ProcessEffects(instances, inputs, kCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SixteenInsertsBlock)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {8, 4}, {2, 1}})
    ->ArgNames({"compressor", "together", "lanes", "channels"});

void BM_BeatRepeaterBlock(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    auto bench = std::make_unique<EffectBench>(ModuleKind::BeatRepeater, rate,
                                               Words({{7, 16256}, {8, 0}, {9, 0}, {10, 0}, {11, 1}}));
    KernelGlobals& g = *bench->globals;
    g.tempo[0] = 120.0f;
    const double step = kEffectBlock * 2.0 / rate;
    double position = 0.0;
    // Two bars held, then the repeats.
    const int barBlocks = static_cast<int>(2.0 * rate / kEffectBlock) + 1;
    for (int b = 0; b < 2 * barBlocks; ++b)
    {
        g.songPositionBeats = position;
        position += step;
        bench->Block();
    }
    GetModuleSetter(ToInt(ModuleKind::BeatRepeater))(0, 11, nullptr, nullptr, nullptr, nullptr,
                                                     bench->instance->parameters, &g);
    for (auto _ : state)
    {
        g.songPositionBeats = position;
        position += step;
        bench->Block();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeatRepeaterBlock)->Arg(44100)->Arg(192000)->ArgName("rate");

} // namespace
} // namespace Morvane::Kelto
