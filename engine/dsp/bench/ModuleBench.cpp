// Cost of one 32-sample block of each module kind: the envelope and the amplifier, the
// oscillator per waveform and rate path, the filters per structure, the modulators and the
// resonators. One block at 44.1 kHz lasts 726 us; a kind's target is at most 1.8 us.

#include "dsp/AmplifierModules.h"
#include "dsp/DspModules.h"
#include "dsp/EnvelopeModule.h"
#include "dsp/FilterModule.h"
#include "dsp/LfoModule.h"
#include "dsp/ModulationModules.h"
#include "dsp/OscillatorModule.h"
#include "dsp/ResonatorModules.h"
#include "dsp/StereoFilterModules.h"

#include "engine/filters/VectorMath.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/SignalBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Times one 32-sample block of the sound modules with Google Benchmark, one instance at a time or
// as a group of voices. A benchmark builds an Engine, which registers the kinds and owns the
// globals, signal pools and instance memory. Make ties a parameter record to an instance, the
// record is filled by hand or through Load, and InitModule and, where outputs are needed, Connect
// run before the first block. Inputs are buffers prepared ahead of the timed loop. They reach
// ProcessModule as connections, sources and per-input counts, three lists that must agree in
// order. Group benchmarks either mark instances, process them and finish them together, or pass an
// array of calls to one batch function.
struct alignas(16) InstanceMemory
{
    // Make reinterprets these bytes as an instance without running a constructor, so they start at
    // zero. The size is the same for every kind, so it has to hold the largest instance made here.
    std::uint8_t bytes[2048] = {};
};

// Globals and signal pools, the way the kernel gives them to its modules.
struct Engine
{
    // The order matters. Kinds are registered before anything looks up a loader or output type,
    // and the globals must exist before the pools because the pools are given the address of their
    // error field. The globals then hold a plain pointer to the pools, which Engine goes on
    // owning.
    Engine()
    {
        RegisterDspModules();
        globals = std::make_unique<KernelGlobals>();
        pools = std::make_unique<SignalBufferPools>();
        InitSignalBufferPools(*pools, &globals->errors);
        globals->signalPools = pools.get();
    }

    // Views the start of the record as a ModuleParamHeader, so any Record type used here must
    // begin with that header. The caller owns the record and keeps it in place: InitModule
    // receives its address later, while ProcessModule is not passed it again.
    template <typename Record>
    ModuleInstance* Make(ModuleKind kind, Record& record)
    {
        auto& header = reinterpret_cast<ModuleParamHeader&>(record);
        header.owner = globals.get();
        header.kind = static_cast<std::uint8_t>(kind);
        header.part = 1;
        // Every instance has its own heap block, so growing the vector moves the owning pointers
        // but not the instances, and the pointers returned earlier stay valid.
        auto* instance = reinterpret_cast<ModuleInstance*>(memory.emplace_back(std::make_unique<InstanceMemory>())->bytes);
        InitModuleOutputs(instance, ToInt(kind));
        return instance;
    }

    // Picks the buffer size from the output's type: an audio output gets a whole block, another
    // output a short control vector. The kind is read from the instance, so Make has to come
    // first.
    void Connect(ModuleInstance* instance, int output)
    {
        const bool block = IsAudioOutputType(GetModuleOutputType(instance->Kind(), output));
        SetModuleOutputPointer(instance, output, TakeSignalBuffer(*pools, block));
    }

    // Members are destroyed in reverse order: instance memory first, then the pools whose buffers
    // the instances point to, then the globals whose error field the pools were given. Keep this
    // order when adding a member.
    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<SignalBufferPools> pools;
    std::vector<std::unique_ptr<InstanceMemory>> memory;
};

// A steady control value, written to all four elements of a vector-sized buffer. The envelope
// gates later rewrite element 0 alone, so the other three keep the value given here.
SignalBuffer ControlSource(float value)
{
    SignalBuffer b;
    ConstructSignalBuffer(b, kSignalVector);
    for (int i = 0; i < 4; ++i)
        b.data[i] = value;
    b.offset = 0.0f;
    return b;
}

// Describes one link into the given input. The amount is stored as a whole number with 16256
// standing for 1.0, and the cast drops the fraction: 0.5 becomes 8128, and 0.01 becomes 162 from
// 162.56. Amounts beyond about 2.01 either way would not fit the 16 bits.
ConnectionRecord Connection(int input, float amount, std::uint32_t mode = 0)
{
    ConnectionRecord r{};
    r.word = MakeConnectionWord(0, 0, 0, 0, mode, 0, static_cast<std::uint32_t>(input), 0);
    r.amount = static_cast<std::int16_t>(amount * 16256.0f);
    return r;
}

// A block of a sine at about 1 kHz, the sound the filters and modulators work on.
SignalBuffer AudioSource(double step = 0.14)
{
    // The step is in radians per sample: 0.14 * 44100 / 6.283 is about 983 Hz. The buffer is
    // filled once and fed again for every block, so the wave restarts at phase 0 at each block
    // edge rather than running on.
    SignalBuffer b;
    ConstructSignalBuffer(b, kSignalBlock);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        b.data[i] = static_cast<float>(0.5 * std::sin(step * i));
    return b;
}

// Loads a stored record (parameter n = word n) through the kind's loader.
template <typename Record>
void Load(ModuleKind kind, Record& record, std::vector<std::int16_t> stored, Engine& engine)
{
    // The loader turns the stored 16-bit words into the record's fields. The benchmarks that use
    // it call it after Make and before InitModule, so that the instance starts from the loaded
    // values. A field changed by hand afterwards must also be changed before InitModule.
    GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(stored.size()), &record, engine.globals.get());
}

// An envelope cycled through all its stages: the gate opens every 400 blocks and closes
// 250 blocks later (attack, decay, sustain, release, idle), with its gate alone (0), its time
// inputs and amount modulated (1), or its amount alone modulated, as a kit's voices often have
// it (2).
void BM_EnvelopeBlock(benchmark::State& state)
{
    // Argument 0 leaves both flags false. Argument 1 sets modulated and times. Argument 2 sets
    // modulated and amountOnly, which turns times off again and leaves just the amount input
    // connected.
    const bool modulated = state.range(0) != 0;
    const bool amountOnly = state.range(0) == 2;
    const bool times = modulated && !amountOnly;
    Engine engine;
    EnvelopeRecord record{};
    ModuleInstance* envelope = engine.Make(ModuleKind::Envelope, record);
    // The record is filled directly, without the loader. At 44.1 kHz a block is about 0.726 ms, so
    // the 20 ms attack is some 28 blocks, the 80 ms decay 110 and the 60 ms release 83. They fit
    // the 250 open and 150 closed blocks of the gate cycle.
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
    // Connections are listed in rising input order, and the source at the same index belongs to
    // each. The counts say how many entries an input takes: {1, 1, 1, 0, 0, 1} spends the four
    // entries on inputs 0, 1, 2 and 5.
    const ConnectionRecord timesAndAmount[] = {Connection(0, 1.0f), Connection(1, 0.5f), Connection(2, 0.5f),
                                               Connection(5, 1.0f)};
    const ConnectionRecord amountAlone[] = {Connection(0, 1.0f), Connection(5, 1.0f)};
    // With the gate alone the longer list is passed too, but its counts add up to one, so just the
    // first entry, the gate, is in use. With the amount alone the shorter list is needed, because
    // input 5 must then be the second entry.
    const ConnectionRecord* connections = amountOnly ? amountAlone : timesAndAmount;
    SignalBuffer* sources[] = {&gate, &modulation, &modulation, &modulation};
    const std::int32_t counts[kEnvelopeInputCount] = {1, times ? 1 : 0, times ? 1 : 0, 0, 0, modulated ? 1 : 0};

    int block = 0;
    for (auto _ : state)
    {
        // The gate buffer is written on the two blocks where it changes and holds its value in
        // between. The reported time is a mean over the stages, so it represents the whole cycle
        // when the run is much longer than 400 blocks.
        const int phase = block++ % 400;
        if (phase == 0 || phase == 250)
            gate.data[0] = phase == 0 ? 1.0f : 0.0f;
        ProcessModule(envelope, connections, sources, counts);
        // Reading an output through DoNotOptimize keeps the compiler from treating the rendered
        // block as unused work.
        benchmark::DoNotOptimize(GetModuleOutput(envelope, 0)->data[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeBlock)->ArgName("modulated")->Arg(0)->Arg(1)->Arg(2);

// How a bench's sixteen envelopes are set and gated: voice n's record, the gate's period and
// its length in blocks, how far apart the voices' phases lie, and whether odd voices have their
// amount connected.
struct EnvelopeVoicesDrive
{
    // A plain function pointer, so a lambda given here must not capture anything. What varies from
    // voice to voice has to be worked out from n.
    void (*setUp)(EnvelopeRecord&, int n);
    int periodBlocks;
    int gateBlocks;
    // Distance in blocks between neighbouring voices' phases. Voice n starts at n times this
    // value, so with 25 voice 3 starts at phase 75.
    int phaseSpread;
    bool amountOnOdd;
};

// Builds sixteen envelopes that differ through the drive's setUp, then runs every one of them once
// per timed iteration. Input counts and phases are settled beforehand, so the loop holds little
// beyond the gate writes and the ProcessModule calls.
void RunEnvelopeVoices(benchmark::State& state, const EnvelopeVoicesDrive& drive)
{
    constexpr int kEnvelopes = 16;
    Engine engine;
    // Sized once and not resized afterwards, because InitModule takes the address of each record.
    // The same holds for the gates, whose addresses are kept in the source lists.
    std::vector<EnvelopeRecord> records(kEnvelopes);
    std::vector<ModuleInstance*> envelopes;
    std::vector<SignalBuffer> gates(kEnvelopes, ControlSource(0.0f));
    SignalBuffer amount = ControlSource(0.8f);
    std::vector<std::vector<SignalBuffer*>> sources;
    for (int n = 0; n < kEnvelopes; ++n)
    {
        EnvelopeRecord& record = records[static_cast<std::size_t>(n)];
        ModuleInstance* envelope = engine.Make(ModuleKind::Envelope, record);
        // Shared values go in first, so that setUp can override them. Both must come before
        // InitModule.
        record.sustain = 0.0f;
        record.breakLevel = 1.0f;
        record.attackCurve = 2.0f;
        record.decayCurve = 4.0f;
        record.releaseCurve = 3.0f;
        drive.setUp(record, n);
        engine.Connect(envelope, 0);
        engine.Connect(envelope, 1);
        InitModule(envelope, ToInt(ModuleKind::Envelope), &record, 0, engine.globals.get());
        envelopes.push_back(envelope);
        sources.push_back({&gates[static_cast<std::size_t>(n)], &amount});
    }
    // One list serves both kinds of voice. The gate-only counts stop after the first entry, while
    // the others also take the second entry for input 5, the amount.
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(5, 1.0f)};
    const std::int32_t gateAlone[kEnvelopeInputCount] = {1, 0, 0, 0, 0, 0};
    const std::int32_t withAmount[kEnvelopeInputCount] = {1, 0, 0, 0, 0, 1};

    // Each voice's gate phase and input counts, worked out before the timed loop.
    int phases[kEnvelopes];
    const std::int32_t* counts[kEnvelopes];
    for (int n = 0; n < kEnvelopes; ++n)
    {
        phases[n] = drive.phaseSpread * n;
        counts[n] = drive.amountOnOdd && n % 2 != 0 ? withAmount : gateAlone;
    }
    const int period = drive.periodBlocks;
    const int gateBlocks = drive.gateBlocks;
    int block = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < kEnvelopes; ++n)
        {
            // The gates start closed, so a voice that begins mid-cycle waits for its phase to wrap
            // before it first opens. With a period of 400 and a spread of 25, voice 0 opens at
            // block 0, voice 15 at block 25 and voice 1 last, at block 375.
            const int phase = (block + phases[n]) % period;
            SignalBuffer& gate = gates[static_cast<std::size_t>(n)];
            if (phase == 0 || phase == gateBlocks)
                gate.data[0] = phase == 0 ? 1.0f : 0.0f;
            ProcessModule(envelopes[static_cast<std::size_t>(n)], connections, sources[static_cast<std::size_t>(n)].data(),
                          counts[n]);
        }
        ++block;
        // Makes the compiler assume that memory is read here, so the writes of all sixteen
        // envelopes have to be carried out in every iteration.
        benchmark::ClobberMemory();
    }
    // Items are single envelope blocks, so the item rate can be compared with the single-envelope
    // benchmark. The time per iteration covers all sixteen.
    state.SetItemsProcessed(state.iterations() * kEnvelopes);
}

// Sixteen voices' envelopes one after another, as a kit's voices run them: each one cycled as
// above from a phase of its own, so that most are inside a segment at any block and the work
// of one does not wait for the last.
void BM_EnvelopeVoices(benchmark::State& state)
{
    // Attacks run from 5 to 20 ms and decays from 200 to 350 ms. The gate's 30 blocks last about
    // 21.8 ms, so it stays open longer than the longest attack and closes well before the shortest
    // decay time is over.
    RunEnvelopeVoices(state, {[](EnvelopeRecord& r, int n) {
                                  r.attackMs = 5.0f + static_cast<float>(n);
                                  r.decayMs = 200.0f + 10.0f * static_cast<float>(n);
                                  r.releaseMs = 60.0f;
                                  r.breakTime = 10.0f;
                              },
                              400, 30, 25, false});
}
BENCHMARK(BM_EnvelopeVoices);

// Sixteen voices' envelopes retriggered every 172 blocks (a step of a pattern at 120 bpm), each
// from a phase of its own, as a busy drum kit runs them: no attack, a one-shot decay to 0 and its
// release, so that nearly every block is inside a decay or a release; half of them have their
// amount connected.
void BM_EnvelopeVoicesRetrigged(benchmark::State& state)
{
    // The 172 blocks between gates last about 124.8 ms, while the decays run from 40 to 190 ms.
    // From voice 9 on, at 130 ms, the decay time is longer than the gap, so the next gate comes
    // before it has passed.
    RunEnvelopeVoices(state, {[](EnvelopeRecord& r, int n) {
                                  r.attackMs = 0.0f;
                                  r.decayMs = 40.0f + 10.0f * static_cast<float>(n);
                                  r.releaseMs = 30.0f;
                                  r.oneShot = 1;
                              },
                              172, 20, 11, true});
}
BENCHMARK(BM_EnvelopeVoicesRetrigged);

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
    // Inputs 0, 1 and 3 are the audio, the envelope gain and the pan. Input 2 has a count of 0 and
    // no entry in either list, so the pan is the third entry although it is input 3.
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(3, 1.0f)};
    SignalBuffer* sources[] = {&audio, &gain, &pan};
    const std::int32_t counts[kVcaInputCount] = {1, 1, 0, 1};
    alignas(16) float bus[2][4 * kSignalBlockSamples] = {};

    for (auto _ : state)
    {
        // The destination is set again ahead of each block, so the cost of setting it is part of
        // the measured time.
        VcaModule::SetDestination(vca, bus[0], bus[1]);
        ProcessModule(vca, connections, sources, counts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VcaBlock);

// Sixteen voices' Vcas the way the voice render runs them: each processed with the batch mark,
// then finished together (two groups of eight lanes), one or two voices to a part, the parts in
// the engine's pairs of bus frames.
void BM_VcasTogether(benchmark::State& state)
{
    constexpr int kVcas = 16;
    // With 1 the sixteen Vcas write to sixteen parts, with 2 neighbouring Vcas share one of eight
    // parts and so the same destination.
    const int voicesPerPart = static_cast<int>(state.range(0));
    Engine engine;
    VcaRecord records[kVcas] = {};
    ModuleInstance* vcas[kVcas];
    for (int n = 0; n < kVcas; ++n)
    {
        vcas[n] = engine.Make(ModuleKind::Vca, records[n]);
        records[n].level = 0.8f;
        records[n].gain = 1.0f;
        // Repeats every five voices through -0.1, -0.05, 0, 0.05 and 0.1, so neighbouring lanes of
        // a group work with different pans.
        records[n].pan = 0.05f * static_cast<float>(n % 5) - 0.1f;
        records[n].enable = 1;
        InitModule(vcas[n], ToInt(ModuleKind::Vca), &records[n], n, engine.globals.get());
    }
    SignalBuffer audio;
    ConstructSignalBuffer(audio, kSignalBlock);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        audio.data[i] = static_cast<float>(std::sin(0.3 * i));
    SignalBuffer gain = ControlSource(0.7f);
    SignalBuffer pan = ControlSource(0.05f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(3, 1.0f)};
    SignalBuffer* sources[] = {&audio, &gain, &pan};
    const std::int32_t counts[kVcaInputCount] = {1, 1, 0, 1};
    alignas(16) static float frames[8][4 * kSignalBlockSamples] = {};

    for (auto _ : state)
    {
        for (int n = 0; n < kVcas; ++n)
        {
            const int part = n / voicesPerPart;
            // Two parts share a frame buffer, with four floats per sample: left and right of the
            // even part, then of the odd one. Part 5 uses buffer 2 from column 2, so its left and
            // right are columns 2 and 3. At one voice per part the sixteen parts fill all eight
            // buffers.
            float* frame = &frames[(part / 2) % 8][2 * (part % 2)];
            VcaModule::SetDestination(vcas[n], frame, frame + 1);
            // The mark has to be set before ProcessModule, which then leaves the rest of the work
            // to FinishTogether. That call comes after the loop because it needs all the Vcas
            // processed.
            vcas[n]->flags |= kModuleBatchedFlag;
            ProcessModule(vcas[n], connections, sources, counts);
        }
        VcaModule::FinishTogether(vcas, kVcas);
        // The mark is taken off again once the group is finished, so it covers one round and does
        // not stay on the instances.
        for (ModuleInstance* v : vcas)
            v->flags &= ~kModuleBatchedFlag;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVcas);
}
BENCHMARK(BM_VcasTogether)->ArgName("voicesPerPart")->Arg(1)->Arg(2);

// Voices of two Vcas each, as the factory instruments have them: one voice to a part, its Vcas
// hard left and hard right on the same sound (a mono sample), with still pans.
void BM_VoiceVcaPairsTogether(benchmark::State& state)
{
    constexpr int kMaxVcas = 32;
    // Two Vcas per voice: 8 voices make 16 and 16 voices make 32, which is kMaxVcas. A larger
    // argument needs larger arrays, and more frame buffers as well.
    const int count = 2 * static_cast<int>(state.range(0));
    Engine engine;
    VcaRecord records[kMaxVcas] = {};
    ModuleInstance* vcas[kMaxVcas];
    for (int n = 0; n < count; ++n)
    {
        vcas[n] = engine.Make(ModuleKind::Vca, records[n]);
        records[n].level = 0.8f;
        records[n].gain = 1.0f;
        // Even Vcas go left and odd ones right, and both read the same audio buffer. Their pans
        // come from the record alone, since the pan input's count is 0 below.
        records[n].pan = n % 2 == 0 ? -0.5f : 0.5f;
        records[n].enable = 1;
        InitModule(vcas[n], ToInt(ModuleKind::Vca), &records[n], n, engine.globals.get());
    }
    SignalBuffer audio;
    ConstructSignalBuffer(audio, kSignalBlock);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        audio.data[i] = static_cast<float>(std::sin(0.3 * i));
    SignalBuffer gain = ControlSource(0.7f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f)};
    SignalBuffer* sources[] = {&audio, &gain};
    const std::int32_t counts[kVcaInputCount] = {1, 1, 0, 0};
    alignas(16) static float frames[8][4 * kSignalBlockSamples] = {};

    for (auto _ : state)
    {
        for (int n = 0; n < count; ++n)
        {
            const int part = n / 2;
            // The part index needs no wrapping here: with at most 16 voices the highest part is
            // 15, which gives buffer 7 of 8.
            float* frame = &frames[part / 2][2 * (part % 2)];
            VcaModule::SetDestination(vcas[n], frame, frame + 1);
            vcas[n]->flags |= kModuleBatchedFlag;
            ProcessModule(vcas[n], connections, sources, counts);
        }
        VcaModule::FinishTogether(vcas, count);
        // Runs to count instead of over the whole array, because with 8 voices the upper half of
        // vcas holds no valid pointers.
        for (int n = 0; n < count; ++n)
            vcas[n]->flags &= ~kModuleBatchedFlag;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_VoiceVcaPairsTogether)->ArgName("voices")->Arg(8)->Arg(16);

// --- oscillator ------------------------------------------------------------------------

// Arguments: waveform code, model (0 runs at audio rate, 1 at control rate), and whether
// the pitch comes as a block (audio rate on any model).
void BM_OscillatorBlock(benchmark::State& state)
{
    Engine engine;
    OscillatorRecord record{};
    ModuleInstance* osc = engine.Make(ModuleKind::Oscillator, record);
    // Words left at 0 are plain defaults for this benchmark. The first waveform word comes from
    // the argument and the next three are set to kWaveNone, so a single waveform is measured.
    std::vector<std::int16_t> stored(23, 0);
    stored[0] = 3 << 8;
    stored[5] = static_cast<std::int16_t>(state.range(1));
    stored[8] = 8000;
    stored[9] = stored[10] = 8128;
    stored[12] = static_cast<std::int16_t>(state.range(0));
    stored[13] = stored[14] = stored[15] = kWaveNone;
    stored[20] = 1; // the pulse-width LFO on
    stored[21] = stored[22] = 8128;
    Load(ModuleKind::Oscillator, record, stored, engine);
    engine.Connect(osc, 0);
    engine.Connect(osc, 1);
    InitModule(osc, ToInt(ModuleKind::Oscillator), &record, 0, engine.globals.get());

    SignalBuffer pitch = ControlSource(0.1f);
    SignalBuffer pitchBlock = AudioSource(0.001);
    SignalBuffer amplitude = ControlSource(0.8f);
    // The pitch link carries mode 1, unlike the other links in these benchmarks, which use the
    // default 0. It is the same for both pitch sources, so the blockPitch argument changes nothing
    // but the buffer.
    const ConnectionRecord connections[] = {Connection(0, 1.0f, 1), Connection(1, 1.0f)};
    SignalBuffer* sources[] = {state.range(2) != 0 ? &pitchBlock : &pitch, &amplitude};
    const std::int32_t counts[kOscillatorInputCount] = {1, 1, 0, 0};
    for (auto _ : state)
    {
        ProcessModule(osc, connections, sources, counts);
        // Element 31 is the last sample of the block, so the value read depends on the render
        // having reached the end.
        benchmark::DoNotOptimize(GetModuleOutput(osc, 0)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OscillatorBlock)
    ->ArgNames({"waveform", "model", "blockPitch"})
    ->Args({kWaveSaw, 0, 0})
    ->Args({kWaveSaw, 1, 0})
    ->Args({kWaveSaw, 1, 1})
    ->Args({kWavePulse, 0, 0})
    ->Args({kWavePulse, 1, 0})
    ->Args({kWaveSine, 0, 0})
    ->Args({kWaveSine, 1, 0})
    ->Args({kWaveTriangle, 3, 0})
    ->Args({kWaveTriangle2, 7, 0})
    ->Args({kWaveWhite, 1, 0})
    ->Args({kWaveStoredPink, 1, 0});

// Sixteen voices' saws the way the voice render runs them (model 0, a steady pitch each, no
// pitch input): each processed with the batch mark, then their phase chains finished together.
// Argument: 4 keeps the chains to four lanes to a register, 8 takes the widest.
void BM_OscillatorsTogether(benchmark::State& state)
{
    constexpr int kOscillators = 16;
    // The lane limit lasts as long as this object. It needs a name, since an unnamed temporary
    // would be gone before the loop starts.
    const FourLaneScope width(state.range(0) == 4);
    Engine engine;
    OscillatorRecord records[kOscillators] = {};
    ModuleInstance* oscillators[kOscillators];
    for (int n = 0; n < kOscillators; ++n)
    {
        oscillators[n] = engine.Make(ModuleKind::Oscillator, records[n]);
        std::vector<std::int16_t> stored(23, 0);
        stored[0] = 3 << 8;
        stored[8] = 8000;
        stored[9] = stored[10] = 8128;
        stored[12] = kWaveSaw;
        stored[13] = stored[14] = stored[15] = kWaveNone;
        stored[21] = stored[22] = 8128;
        Load(ModuleKind::Oscillator, records[n], stored, engine);
        // Spreads the pitches from 1 to 6.55 times the loaded ratio, so the sixteen phase chains
        // advance at different speeds. It must follow Load, which writes the record, and come
        // before InitModule.
        records[n].frequencyRatio *= 1.0f + 0.37f * static_cast<float>(n);
        engine.Connect(oscillators[n], 0);
        InitModule(oscillators[n], ToInt(ModuleKind::Oscillator), &records[n], n, engine.globals.get());
    }
    for (auto _ : state)
    {
        for (ModuleInstance* o : oscillators)
        {
            o->flags |= kModuleBatchedFlag;
            // No input is connected, so there are no lists to pass. Each oscillator runs from its
            // record alone.
            ProcessModule(o, nullptr, nullptr, nullptr);
        }
        // Completes what the marked ProcessModule calls left open, so it has to come after the
        // last of them and before the outputs count as rendered.
        OscillatorModule::FinishTogether(oscillators, kOscillators);
        for (ModuleInstance* o : oscillators)
            o->flags &= ~kModuleBatchedFlag;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOscillators);
}
BENCHMARK(BM_OscillatorsTogether)->ArgName("lanes")->Arg(8)->Arg(4);

// A slave oscillator synced to a master: both blocks.
void BM_OscillatorSyncedPair(benchmark::State& state)
{
    Engine engine;
    OscillatorRecord masterRecord{};
    OscillatorRecord slaveRecord{};
    ModuleInstance* master = engine.Make(ModuleKind::Oscillator, masterRecord);
    ModuleInstance* slave = engine.Make(ModuleKind::Oscillator, slaveRecord);
    for (OscillatorRecord* r : {&masterRecord, &slaveRecord})
    {
        std::vector<std::int16_t> stored(23, 0);
        stored[0] = 3 << 8;
        stored[5] = 1;
        stored[8] = 8000;
        stored[9] = stored[10] = 8128;
        stored[12] = static_cast<std::int16_t>(state.range(0));
        stored[13] = stored[14] = stored[15] = kWaveNone;
        Load(ModuleKind::Oscillator, *r, stored, engine);
    }
    // The master gets output 1, which carries the sync, and the slave output 0, its sound.
    // Connecting comes before the source list below, which takes the address of the master's
    // output buffer once and reuses it for every block.
    engine.Connect(master, 1);
    engine.Connect(slave, 0);
    InitModule(master, ToInt(ModuleKind::Oscillator), &masterRecord, 0, engine.globals.get());
    InitModule(slave, ToInt(ModuleKind::Oscillator), &slaveRecord, 0, engine.globals.get());
    const ConnectionRecord connections[] = {Connection(3, 1.0f)};
    SignalBuffer* sources[] = {GetModuleOutput(master, 1)};
    const std::int32_t counts[kOscillatorInputCount] = {0, 0, 0, 1};
    for (auto _ : state)
    {
        // The master goes first so that the slave reads the sync of the same block. The other way
        // round, it would work with the previous block's buffer.
        ProcessModule(master, nullptr, nullptr, nullptr);
        ProcessModule(slave, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(slave, 0)->data[31]);
    }
    // An item here is one block of the pair, so its cost covers two oscillators.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OscillatorSyncedPair)->ArgName("waveform")->Arg(kWaveSaw)->Arg(kWavePulse);

// --- filters ------------------------------------------------------------------------------

// Arguments: type and mode (0/1 four-stage, 1/1 ladder, 0/7 two sections).
void BM_FilterBlock(benchmark::State& state)
{
    Engine engine;
    FilterRecord record{};
    ModuleInstance* filter = engine.Make(ModuleKind::Filter, record);
    // Words 5 and 11 select the type and mode from the arguments. The other words are the same in
    // every run, so the runs differ in the filter's structure alone.
    std::vector<std::int16_t> stored(18, 0);
    stored[0] = 2 << 8;
    stored[5] = static_cast<std::int16_t>(state.range(0));
    stored[7] = 11379;
    stored[8] = 8128;
    stored[9] = stored[10] = 8128;
    stored[11] = static_cast<std::int16_t>(state.range(1));
    Load(ModuleKind::Filter, record, stored, engine);
    engine.Connect(filter, 0);
    InitModule(filter, ToInt(ModuleKind::Filter), &record, 0, engine.globals.get());

    SignalBuffer audio = AudioSource();
    SignalBuffer modulation = ControlSource(0.02f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f)};
    SignalBuffer* sources[] = {&audio, &modulation};
    const std::int32_t counts[kFilterInputCount] = {1, 1, 0, 0};
    for (auto _ : state)
    {
        ProcessModule(filter, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(filter, 0)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterBlock)->ArgNames({"type", "mode"})->Args({0, 1})->Args({1, 1})->Args({2, 5})->Args({0, 7});

// Sixteen voices' ladder filters of the four ladder types rendered together, as a kit's
// voices are, in eight-lane registers where the processor has them (argument 8) or in four;
// with the saturator of two-register permutes where the processor has them, or (permutes 1)
// the AVX2 one.
void BM_FiltersTogether(benchmark::State& state)
{
    const FourLaneScope width(state.range(0) == 4);
    // This setting is not tied to a scope of its own, so the small struct below switches the limit
    // off when the function ends. Without it, a run with permutes 1 would also limit the
    // benchmarks that follow.
    LimitPermutesToOneTable(state.range(1) == 1);
    struct Restore
    {
        ~Restore() { LimitPermutesToOneTable(false); }
    } restore;
    constexpr int kFilters = 16;
    constexpr std::int16_t kTypes[4] = {1, 2, 3, 7};
    Engine engine;
    FilterRecord records[kFilters]{};
    ModuleInstance* filters[kFilters];
    for (int n = 0; n < kFilters; ++n)
    {
        filters[n] = engine.Make(ModuleKind::Filter, records[n]);
        std::vector<std::int16_t> stored(18, 0);
        stored[0] = 2 << 8;
        // The types alternate from voice to voice, so neighbouring voices differ and each type
        // occurs four times. A batch render therefore meets the types mixed, not in ready-made
        // groups.
        stored[5] = kTypes[n % 4];
        // Gives each voice a setting of its own, from 9000 for the first to 13500 for the last.
        stored[7] = static_cast<std::int16_t>(9000 + 300 * n);
        stored[8] = 8128;
        stored[9] = stored[10] = 8128;
        // Type 2 is run in mode 0, the other three types in mode 1.
        stored[11] = kTypes[n % 4] == 2 ? 0 : 1;
        Load(ModuleKind::Filter, records[n], stored, engine);
        engine.Connect(filters[n], 0);
        InitModule(filters[n], ToInt(ModuleKind::Filter), &records[n], n, engine.globals.get());
    }
    SignalBuffer audio = AudioSource();
    SignalBuffer modulation = ControlSource(0.02f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f)};
    SignalBuffer* sources[] = {&audio, &modulation};
    const std::int32_t counts[kFilterInputCount] = {1, 1, 0, 0};
    ModuleCall calls[kFilters];
    for (auto _ : state)
    {
        // The call list is refilled inside the timed loop, so the small cost of building it is
        // included in the result.
        for (int n = 0; n < kFilters; ++n)
            calls[n] = {filters[n], connections, sources, counts, 0};
        FilterModule::ProcessTogether(calls, kFilters);
        benchmark::DoNotOptimize(GetModuleOutput(filters[kFilters - 1], 0)->data[31]);
    }
    state.SetItemsProcessed(state.iterations() * kFilters);
}
BENCHMARK(BM_FiltersTogether)->ArgNames({"lanes", "permutes"})->Args({8, 2})->Args({8, 1})->Args({4, 1});

void BM_StereoFilterBlock(benchmark::State& state)
{
    Engine engine;
    StereoFilterRecord record{};
    ModuleInstance* filter = engine.Make(ModuleKind::StereoFilter, record);
    Load(ModuleKind::StereoFilter, record, {0, 0, 0, -1, 0, 0, 0, 8000, 4000, 0}, engine);
    engine.Connect(filter, 0);
    engine.Connect(filter, 1);
    InitModule(filter, ToInt(ModuleKind::StereoFilter), &record, 0, engine.globals.get());
    SignalBuffer audio = AudioSource();
    SignalBuffer modulation = ControlSource(0.02f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(2, 1.0f)};
    // The same audio buffer feeds both channel inputs, and the steady modulation goes to input 2.
    // Inputs 3 and 4 have counts of 0.
    SignalBuffer* sources[] = {&audio, &audio, &modulation};
    const std::int32_t counts[kStereoFilterInputCount] = {1, 1, 1, 0, 0};
    for (auto _ : state)
    {
        ProcessModule(filter, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(filter, 1)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StereoFilterBlock);

// The master section's bus filter pair: both stereo ladders of one record.
void BM_DualStereoFilterBlock(benchmark::State& state)
{
    Engine engine;
    DualStereoFilterRecord record{};
    ModuleInstance* filter = engine.Make(ModuleKind::DualStereoFilter, record);
    Load(ModuleKind::DualStereoFilter, record,
         {0, 0, 0, -1, 0, 0, 0, 8000, 4000, 0, 0, 0, 0, 0, 9000, 6000, 2, 0, 0}, engine);
    InitModule(filter, ToInt(ModuleKind::DualStereoFilter), &record, 0, engine.globals.get());
    // One row per sample and one column per lane, the layout Render takes directly in place of
    // connections and sources. No output is connected either: the result is read back through
    // Outputs.
    float frames[kSignalBlockSamples][kDualLadderLanes];
    // The lane number is added to the phase in radians, so the lanes carry the same tone at
    // different phases and not identical data.
    for (int i = 0; i < kSignalBlockSamples; ++i)
        for (int lane = 0; lane < kDualLadderLanes; ++lane)
            frames[i][lane] = static_cast<float>(0.5 * std::sin(0.14 * i + lane));
    for (auto _ : state)
    {
        DualStereoFilterModule::Render(filter, frames);
        benchmark::DoNotOptimize(DualStereoFilterModule::Outputs(filter, 1).right[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DualStereoFilterBlock);

void BM_MultiModeFilterBlock(benchmark::State& state)
{
    Engine engine;
    MultiModeFilterRecord record{};
    ModuleInstance* filter = engine.Make(ModuleKind::MultiModeFilter, record);
    Load(ModuleKind::MultiModeFilter, record, {0, 0, 0, 1, 4000, 8000, 6000, 0}, engine);
    InitModule(filter, ToInt(ModuleKind::MultiModeFilter), &record, 0, engine.globals.get());
    // Here the outputs are connected after InitModule. What counts is that they are in place
    // before the first block, when the render and the read below use them.
    engine.Connect(filter, 0);
    engine.Connect(filter, 1);
    SignalBuffer audio = AudioSource();
    SignalBuffer modulation = ControlSource(0.02f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(2, 1.0f)};
    SignalBuffer* sources[] = {&audio, &audio, &modulation};
    const std::int32_t counts[kMultiModeFilterInputCount] = {1, 1, 1, 0, 0};
    for (auto _ : state)
    {
        ProcessModule(filter, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(filter, 1)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiModeFilterBlock);

// --- modulators ---------------------------------------------------------------------------

void BM_LfoBlock(benchmark::State& state)
{
    Engine engine;
    LfoRecord record{};
    ModuleInstance* lfo = engine.Make(ModuleKind::Lfo, record);
    Load(ModuleKind::Lfo, record, {0, 0, 0, -1, 0, 0, 0, 0, 8128, kLfoSine, 8128, 0, 0, 4000, 4000}, engine);
    engine.Connect(lfo, 0);
    InitModule(lfo, ToInt(ModuleKind::Lfo), &record, 0, engine.globals.get());
    // The gate stays at 1 for the whole run, so it does not open again and the blocks after the
    // first measure a running LFO.
    SignalBuffer gate = ControlSource(1.0f);
    SignalBuffer amplitude = ControlSource(0.7f);
    SignalBuffer rate = ControlSource(0.1f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(2, 1.0f)};
    SignalBuffer* sources[] = {&gate, &amplitude, &rate};
    const std::int32_t counts[kLfoInputCount] = {1, 1, 1, 0};
    for (auto _ : state)
    {
        ProcessModule(lfo, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(lfo, 0)->data[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LfoBlock);

// Argument: 1 for the internal carrier, 2 for a second signal.
void BM_RingModBlock(benchmark::State& state)
{
    Engine engine;
    RingModRecord record{};
    ModuleInstance* ring = engine.Make(ModuleKind::RingMod, record);
    Load(ModuleKind::RingMod, record, {0, 0, 0, -1, 0, 0, 0, 12000, 0, 0, 0, 0, 0, 12000}, engine);
    engine.Connect(ring, 0);
    InitModule(ring, ToInt(ModuleKind::RingMod), &record, 0, engine.globals.get());
    SignalBuffer audio = AudioSource();
    SignalBuffer second = AudioSource(0.05);
    // The entries begin at input 1, since input 0 has a count of 0. With argument 1 the second
    // entry is left uncounted and the carrier is internal; with argument 2 it feeds input 2 with a
    // sine of about 351 Hz.
    const ConnectionRecord connections[] = {Connection(1, 1.0f), Connection(2, 1.0f)};
    SignalBuffer* sources[] = {&audio, &second};
    const std::int32_t counts[kRingModInputCount] = {0, 1, state.range(0) == 2 ? 1 : 0};
    for (auto _ : state)
    {
        ProcessModule(ring, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(ring, 0)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingModBlock)->ArgName("signals")->Arg(1)->Arg(2);

void BM_BodShiftBlock(benchmark::State& state)
{
    Engine engine;
    BodShiftRecord record{};
    ModuleInstance* shifter = engine.Make(ModuleKind::BodShift, record);
    Load(ModuleKind::BodShift, record, {0, 0, 0, -1, 0, 0, 0, 0, 0, 3, 9000, 4000}, engine);
    // All three outputs get buffers, so the full set is rendered. The sixteen-voice benchmark
    // below connects output 2 alone, so the two costs are not directly comparable per voice.
    for (int i = 0; i < 3; ++i)
        engine.Connect(shifter, i);
    InitModule(shifter, ToInt(ModuleKind::BodShift), &record, 0, engine.globals.get());
    SignalBuffer audio = AudioSource();
    SignalBuffer modulation = ControlSource(0.1f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f), Connection(2, 0.5f)};
    SignalBuffer* sources[] = {&audio, &modulation, &modulation};
    const std::int32_t counts[kBodShiftInputCount] = {1, 1, 1};
    for (auto _ : state)
    {
        ProcessModule(shifter, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(shifter, 2)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BodShiftBlock);

// Sixteen voices' shifters, each on its own signal and shift: argument 1 at 0 runs them one
// after another, else together in lanes (argument 2: 4 keeps them to four lanes).
void BM_BodShiftVoices(benchmark::State& state)
{
    constexpr int kVoices = 16;
    const bool together = state.range(0) != 0;
    const FourLaneScope width(state.range(1) == 4);
    Engine engine;
    BodShiftRecord records[kVoices]{};
    ModuleInstance* shifters[kVoices];
    SignalBuffer audio[kVoices];
    SignalBuffer* sources[kVoices][1];
    const ConnectionRecord connections[] = {Connection(0, 1.0f)};
    const std::int32_t counts[kBodShiftInputCount] = {1, 0, 0};
    ModuleCall calls[kVoices];
    for (int v = 0; v < kVoices; ++v)
    {
        shifters[v] = engine.Make(ModuleKind::BodShift, records[v]);
        // The word at index 10 runs from 8000 to 9500 across the voices, which gives each its own
        // shift.
        Load(ModuleKind::BodShift, records[v],
             {0, 0, 0, -1, 0, 0, 0, 0, 0, 3, static_cast<std::int16_t>(8000 + 100 * v), 4000}, engine);
        engine.Connect(shifters[v], 2);
        InitModule(shifters[v], ToInt(ModuleKind::BodShift), &records[v], 0, engine.globals.get());
        // The steps run from 0.05 to 0.35 radians per sample. The buffers sit in a fixed array, so
        // the pointers stored below stay valid for the whole run.
        audio[v] = AudioSource(0.05 + 0.02 * v);
        sources[v][0] = &audio[v];
        // The calls are built once, as nothing in them changes between blocks. Both ways of
        // running use the same connections, sources and counts, so their times can be compared.
        calls[v] = {shifters[v], connections, sources[v], counts, 0};
    }
    for (auto _ : state)
    {
        if (together)
            BodShiftModule::ProcessTogether(calls, kVoices);
        else
            for (int v = 0; v < kVoices; ++v)
                ProcessModule(shifters[v], connections, sources[v], counts);
        benchmark::DoNotOptimize(GetModuleOutput(shifters[kVoices - 1], 2)->data[31]);
    }
    // An item is one round of all sixteen voices, not a single voice's block as in the filter
    // benchmark above. Divide its cost by 16 before comparing it per voice.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BodShiftVoices)->ArgNames({"together", "lanes"})->Args({0, 8})->Args({1, 8})->Args({1, 4});

// --- resonators ---------------------------------------------------------------------------

void BM_KarplusStrongBlock(benchmark::State& state)
{
    Engine engine;
    KarplusStrongRecord record{};
    ModuleInstance* string = engine.Make(ModuleKind::KarplusStrong, record);
    // Make fills in the owner, kind and part but not the slot, so the slot is set here, before the
    // loader and InitModule are given the record.
    record.header.slot = kKarplusStrongFirstSlot;
    Load(ModuleKind::KarplusStrong, record, {0, 0, 0, -1, 0, 0, 0, 16000, 4000, 6400, 1}, engine);
    engine.Connect(string, 0);
    InitModule(string, ToInt(ModuleKind::KarplusStrong), &record, 0, engine.globals.get());
    SignalBuffer audio = AudioSource();
    SignalBuffer pitch = ControlSource(0.01f);
    const ConnectionRecord connections[] = {Connection(0, 1.0f), Connection(1, 1.0f)};
    SignalBuffer* sources[] = {&audio, &pitch};
    const std::int32_t counts[kKarplusStrongInputCount] = {1, 1, 0};
    for (auto _ : state)
    {
        ProcessModule(string, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(string, 0)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KarplusStrongBlock);

void BM_SpringMassBlock(benchmark::State& state)
{
    Engine engine;
    SpringMassRecord record{};
    ModuleInstance* spring = engine.Make(ModuleKind::SpringMass, record);
    // Starts with all 32 words at 8128 and then clears word 7 and the six odd words from 21 to 31.
    std::vector<std::int16_t> stored(32, 8128);
    stored[7] = 0;
    stored[8] = 4;
    for (int p = 21; p <= 31; p += 2)
        stored[static_cast<std::size_t>(p)] = 0;
    Load(ModuleKind::SpringMass, record, stored, engine);
    engine.Connect(spring, 0);
    InitModule(spring, ToInt(ModuleKind::SpringMass), &record, 0, engine.globals.get());
    SignalBuffer audio = AudioSource();
    SignalBuffer modulation = ControlSource(0.1f);
    // The audio goes in at a hundredth of full amount, stored as 162. Inputs 2 and 3 share one
    // steady modulation buffer, and input 1 is skipped by its count of 0, so the three entries
    // line up with inputs 0, 2 and 3.
    const ConnectionRecord connections[] = {Connection(0, 0.01f), Connection(2, 1.0f), Connection(3, 1.0f)};
    SignalBuffer* sources[] = {&audio, &modulation, &modulation};
    const std::int32_t counts[kSpringMassInputCount] = {1, 0, 1, 1, 0};
    for (auto _ : state)
    {
        ProcessModule(spring, connections, sources, counts);
        benchmark::DoNotOptimize(GetModuleOutput(spring, 0)->data[31]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpringMassBlock);

} // namespace
} // namespace Morvane::Kelto
