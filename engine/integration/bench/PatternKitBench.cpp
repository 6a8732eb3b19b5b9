// Cost of the sequencer's parts per 32-sample block at 44.1 kHz (real time is 725.6 us):
// the pattern player with all 16 tracks trigging and every one of the 36 motion lanes
// holding data on every step, and 16 sample oscillators each crossfading a pair of layers
// at pitch ratio 1 (the bank's source windows and the oscillators' resampling).

#include "PlayerRig.h"
#include "SampleBankRig.h"

#include "dsp/DspModules.h"
#include "dsp/SampleOscillatorModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

// Times the pattern player and the sample oscillators apart from the rest of the kernel. Two
// benchmarks fill one pattern through FillEveryLane and start a PlayerRig: one times every block,
// the other keeps only the blocks that report a step change. The third builds 16 oscillator
// modules by hand on one shared sample bank, checks that they really crossfade, then renders them
// between the bank's BeginBlock and EndBlock. Fixed iteration counts bound how far each run plays.
void FillEveryLane(PlayerRig& rig)
{
    const float values[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 16; ++step)
        {
            rig.patterns.SetTrig(0, 0, track, step, 100);
            for (int lane = 0; lane < 36; ++lane)
                rig.patterns.SetLane(0, 0, track, step, lane, values);
        }
}

// Every block, averaged over whole steps.
void BM_PatternPlayerAllLanes(benchmark::State& state)
{
    PlayerRig rig;
    FillEveryLane(rig);
    rig.Play();
    rig.Blocks(1);
    for (auto _ : state)
    {
        rig.player->ProcessBlock(false, false);
        // Emptied on every pass so that the recorded events do not pile up over the run; the
        // clearing is part of the measured time here.
        rig.host.events.clear();
    }
    // Seconds of audio rendered, divided by the run's time: 200000 blocks are about 145 s of
    // audio, so a run of 1 s would read about 145.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 32.0 / 44100.0, benchmark::Counter::kIsRate);
    rig.patterns.ResetPattern(0, 0);
}

BENCHMARK(BM_PatternPlayerAllLanes)->Iterations(200000);

// Only the blocks in which a step starts: 16 trigs and 576 lane values sent.
void BM_PatternPlayerStepBlock(benchmark::State& state)
{
    PlayerRig rig;
    FillEveryLane(rig);
    rig.Play();
    rig.Blocks(1);
    for (auto _ : state)
    {
        double seconds = 0.0;
        do
        {
            // Cleared before the block, so that the flag tested below can only come from the block
            // just timed. Each pass overwrites the time, which leaves only that of the step block.
            rig.player->ClearStepChanged();
            rig.host.events.clear();
            const auto start = std::chrono::steady_clock::now();
            rig.player->ProcessBlock(false, false);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (!rig.player->GetStepReport().stepChanged);
        state.SetIterationTime(seconds);
    }
    rig.patterns.ResetPattern(0, 0);
}

// The reported time is what SetIterationTime was given; the blocks passed over between steps
// lengthen the run but not the result.
BENCHMARK(BM_PatternPlayerStepBlock)->UseManualTime()->Iterations(2000);

struct OscillatorSlot
{
    // Raw storage that is used as a ModuleInstance, hence the alignment. The instance is given
    // pointers to the outputs beside it, so a slot must stay at its address while in use.
    alignas(16) std::uint8_t memory[ModulePoolPayloadBytes(0)] = {};
    SampleOscillatorRecord record{};
    SignalBuffer outputs[2];
};

void BM_SampleOscillatorsCrossfading(benchmark::State& state)
{
    RegisterDspModules();
    BankRig rig;
    // Two layers of a minute each: the benchmark never reaches their end.
    const int frames = 60 * 44100;
    std::vector<float> a(static_cast<std::size_t>(frames)), b(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        // The product needs 64 bits: at the last frame it is about 2.1e10. Frame 1 gives 919 of
        // 1000, so 0.4595.
        a[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>((std::int64_t{i} * 7919) % 1000) / 1000.0f;
        b[static_cast<std::size_t>(i)] = -a[static_cast<std::size_t>(i)];
    }
    if (!rig.Load(0, 0, 0, 0, a, b) || !rig.Load(0, 1, 0, 0, b, a))
    {
        state.SkipWithError("the layers did not load");
        return;
    }
    rig.globals.sampleOscillators = rig.bank.get();
    // Packs 60 from bit 5 and 64 from bit 12, 264064 in all. All 16 voices point at this one
    // local, so it has to outlive the render loop.
    std::uint32_t voiceWord = (60u << 5) | (64u << 12);
    auto slots = std::make_unique<OscillatorSlot[]>(16);
    const std::int32_t counts[kSampleOscillatorInputCount] = {};
    for (int o = 0; o < 16; ++o)
    {
        rig.globals.voiceStateWords[o] = &voiceWord;
        OscillatorSlot& s = slots[static_cast<std::size_t>(o)];
        auto* instance = reinterpret_cast<ModuleInstance*>(s.memory);
        InitModuleOutputs(instance, ToInt(ModuleKind::SampleOscillator));
        for (SignalBuffer& out : s.outputs)
            ConstructSignalBuffer(out, kSignalBlock);
        SetModuleOutputPointer(instance, 0, &s.outputs[0]);
        SetModuleOutputPointer(instance, 1, &s.outputs[1]);
        s.record.header.owner = &rig.globals;
        s.record.header.kind = static_cast<std::uint8_t>(ModuleKind::SampleOscillator);
        s.record.header.part = 1;
        s.record.header.outCount = 1;
        s.record.selectionMode = 0;
        InitModule(instance, ToInt(ModuleKind::SampleOscillator), &s.record, o, &rig.globals);
    }
    // Without a second layer and all 16 oscillators registered, the loop would time less work than
    // the benchmark's name promises.
    if (rig.bank->GetSecondaryLayer(0) != 1 || rig.bank->GetRegisteredCount() != 16)
    {
        state.SkipWithError("the oscillators do not crossfade a pair");
        return;
    }
    for (auto _ : state)
    {
        rig.bank->BeginBlock();
        for (int o = 0; o < 16; ++o)
            ProcessModule(reinterpret_cast<ModuleInstance*>(slots[static_cast<std::size_t>(o)].memory), nullptr,
                          nullptr, counts);
        rig.bank->EndBlock();
        benchmark::DoNotOptimize(slots[0].outputs[0].data[31]);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 32.0 / 44100.0, benchmark::Counter::kIsRate);
}

// At ratio 1, 40000 blocks read 1280000 frames, under half of the 2646000 in a layer; raising the
// count much further needs longer layers.
BENCHMARK(BM_SampleOscillatorsCrossfading)->Iterations(40000);

} // namespace
