// Cost of the product kernel's whole block for a kit: 16 parts each sounding a voice of the
// real kinds (Keyboard, Oscillator, Filter, Envelope, Vca), an insert pair of Effects on every part, both sends busy, the master inserts,
// beat repeater and final filter, rendered into 32 host channels. Argument 1 leaves the
// part bus filters on their default mode (they run for every sounding part), 0 turns them
// off. Real time at 44.1 kHz is 725.6 us per 32-sample block.

#include "KitKernel.h"

#include "engine/filters/VectorMath.h"
#include "engine/product/PatternBlockReader.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "interface/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <time.h>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

// The part inserts of every part and whether the master inserts hold effects of their own.
struct KitInserts
{
    ModuleKind first = ModuleKind::Distortion;
    ModuleKind second = ModuleKind::Compressor;
    float mix = 0.5f;
    bool masterEffects = true;
};

std::unique_ptr<KitKernel> BuildKit(bool partFilters, const KitInserts& inserts = {})
{
    auto kit = std::make_unique<KitKernel>();
    kit->WriteMasterSection(0.5f, 0.5f);
    GraphSettings s;
    s.attackMs = 1.0f;
    s.sustain = 1.0f;
    s.filter = true;
    for (int p = 0; p < 16; ++p)
    {
        if (!kit->LoadPart(p, s))
            return nullptr;
        kit->WriteRecord(p + 1, ModuleKind::Effect, 0, kit->EffectRecordOf(inserts.first, inserts.mix));
        kit->WriteRecord(p + 1, ModuleKind::Effect, 1, kit->EffectRecordOf(inserts.second, inserts.mix));
        // Mode 0 with both switches at 0 keeps the part's filter; mode 3 never runs it.
        kit->parameters.values[static_cast<std::size_t>(223 + p)] = partFilters ? 0.0f : 1.5f;
    }
    const ModuleKind master[4] = {ModuleKind::Compressor, ModuleKind::MDALimiter, ModuleKind::MDAFlanger,
                                  ModuleKind::MDADetune};
    for (int e = 0; e < 4 && inserts.masterEffects; ++e)
        kit->WriteRecord(0, ModuleKind::Effect, e, kit->EffectRecordOf(master[e], 1.0f));
    for (int p = 0; p < 16; ++p)
        kit->NoteOn(p, 60);
    for (int b = 0; b < 8; ++b)
        kit->Block();
    return kit;
}

void BM_KitBlock(benchmark::State& state)
{
    const bool partFilters = state.range(0) != 0;
    // Argument 2 at 4 keeps the batched kernels to four lanes to a register (else the widest).
    const FourLaneScope width(state.range(1) == 4);
    auto kit = BuildKit(partFilters);
    if (kit == nullptr)
    {
        state.SkipWithError("a part did not load");
        return;
    }
    if (partFilters && kit->GetFilteredPartMask() != 0xFFFFu)
    {
        state.SkipWithError("the part filters do not all run");
        return;
    }
    for (auto _ : state)
    {
        kit->Block();
        benchmark::DoNotOptimize(kit->out[0]);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 32.0 / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KitBlock)->ArgsProduct({{1, 0}, {8, 4}})->ArgNames({"partFilters", "lanes"});

// The kit with every part insert a Bypass Effect, as a new kit's are, both on the same mix
// (argument: percent; 0 is dry) and the master inserts empty: where BM_KitBlock's inserts do
// work of their own, these do little beyond the slot's plumbing and mix.
void BM_KitBlockBypassInserts(benchmark::State& state)
{
    KitInserts inserts;
    inserts.first = inserts.second = ModuleKind::Bypass;
    inserts.mix = static_cast<float>(state.range(0)) / 100.0f;
    inserts.masterEffects = false;
    auto kit = BuildKit(true, inserts);
    if (kit == nullptr)
    {
        state.SkipWithError("a part did not load");
        return;
    }
    for (auto _ : state)
    {
        kit->Block();
        benchmark::DoNotOptimize(kit->out[0]);
    }
}

BENCHMARK(BM_KitBlockBypassInserts)->ArgName("mixPercent")->Arg(0)->Arg(50);

} // namespace


namespace {

long ResidentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// What a fresh, initialised kernel keeps resident (pools untouched, no part loaded).
void BM_FreshKitResident(benchmark::State& state)
{
    for (auto _ : state)
    {
        const long before = ResidentKilobytes();
        auto kit = std::make_unique<KitKernel>();
        const long after = ResidentKilobytes();
        state.counters["resident_MB"] = static_cast<double>(after - before) / 1024.0;
        benchmark::DoNotOptimize(kit.get());
    }
}

BENCHMARK(BM_FreshKitResident)->Iterations(1);

} // namespace

namespace {

// The kit block again with the kernel's own pattern player playing a pattern whose 16 tracks
// trig on every step and carry a volume lane; its notes and lane values go through the
// kernel's event entry and host queue.
void BM_KitBlockWithPlayer(benchmark::State& state)
{
    auto kit = BuildKit(true);
    if (kit == nullptr)
    {
        state.SkipWithError("a part did not load");
        return;
    }
    auto patterns = std::make_unique<PatternBlockReader>();
    patterns->ResetPattern(0, 0);
    const float volume[4] = {0.8f, 0.8f, 0.8f, 0.8f};
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 16; ++step)
        {
            patterns->SetTrig(0, 0, track, step, 100);
            patterns->SetLane(0, 0, track, step, 2, volume);
        }
    kit->SetPatternReader(patterns.get());
    kit->SetPatternPlayer(&kit->Player());
    kit->parameters.values[ParamId::Tempo] = 1.0f;
    kit->parameters.values[ParamId::PlayState] = 1.0f;
    for (auto _ : state)
    {
        kit->Block();
        kit->processor.writes.clear();
        kit->services.askedPads.clear();
        benchmark::DoNotOptimize(kit->out[0]);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 32.0 / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KitBlockWithPlayer);

// The output stage's meter and clipper (limiter 0) or limiter over blocks of noise around full
// scale (many, so that no branch learns them), by the fast form and by the plain reference
// (argument 1 at 1).
void BM_OutputMeter(benchmark::State& state)
{
    const bool limiter = state.range(0) != 0;
    const bool plain = state.range(1) != 0;
    constexpr int kFrames = ZRKSoftwareKernel::kBlockFrames;
    constexpr int kBlocks = 512;
    static float source[kBlocks][2][kFrames];
    std::uint32_t seed = 3;
    for (auto& block : source)
        for (auto& side : block)
            for (float& x : side)
            {
                seed = seed * 1664525u + 1013904223u;
                x = 1.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
    int next = 0;
    float meter = -20.0f;
    float gain = 0.0f;
    for (auto _ : state)
    {
        float left[kFrames];
        float right[kFrames];
        std::memcpy(left, source[next][0], sizeof(left));
        std::memcpy(right, source[next][1], sizeof(right));
        next = (next + 1) % kBlocks;
        benchmark::DoNotOptimize(KernelOutputStage::MeterAndLimit(limiter, true, meter, gain, left, right, plain));
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
}

BENCHMARK(BM_OutputMeter)->ArgNames({"limiter", "plain"})->ArgsProduct({{0, 1}, {0, 1}});

} // namespace

namespace {

// The share of a song's block time each stage skip saves: the kit of 16 parts playing a groove
// through its own pattern player (a kick, a snare, hats and a few toms; most parts silent most
// of the time), both sends at zero with the sends' Effects passing their input on, the beat
// repeater held off and the clip meter on, as a new kit plays a song. Two such kits render side
// by side in runs of 64 blocks, one with every skip, one with the skip of the argument turned
// off; "share_pct" is the thread CPU time the skip saves over the time without it, and
// "us_per_block" the kit's time with every skip.
const char* const kSkipNames[] = {"repeater", "inserts", "sends", "meters", "motion"};
constexpr std::uint32_t kSkipFlags[] = {StageSkip::kRepeaterGridClear, StageSkip::kInsertClears,
                                        StageSkip::kSendAtRest, StageSkip::kMeterAtRest,
                                        StageSkip::kMotionMarks};

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::unique_ptr<KitKernel> BuildSongKit(std::uint32_t skips, PatternBlockReader& patterns)
{
    auto kit = std::make_unique<KitKernel>();
    kit->Globals()->stageSkips = skips;
    kit->WriteMasterSection(0.5f, 0.0f);
    kit->parameters.values[3043] = 1.0f;
    GraphSettings s;
    s.attackMs = 1.0f;
    s.releaseMs = 30.0f;
    s.sustain = 0.0f;
    s.filter = true;
    for (int p = 0; p < 16; ++p)
        if (!kit->LoadPart(p, s))
            return nullptr;
    kit->SetPatternReader(&patterns);
    kit->SetPatternPlayer(&kit->Player());
    kit->parameters.values[ParamId::Tempo] = 1.0f;
    kit->parameters.values[ParamId::PlayState] = 1.0f;
    return kit;
}

void BM_KitSongSkipShare(benchmark::State& state)
{
    const auto which = static_cast<std::size_t>(state.range(0));
    auto patterns = std::make_unique<PatternBlockReader>();
    patterns->ResetPattern(0, 0);
    for (int step = 0; step < 16; ++step)
    {
        if (step % 4 == 0)
            patterns->SetTrig(0, 0, 0, step, 110); // kick
        if (step % 8 == 4)
            patterns->SetTrig(0, 0, 1, step, 100); // snare
        if (step % 2 == 0)
            patterns->SetTrig(0, 0, 2, step, 70); // hats
        if (step == 14 || step == 15)
            patterns->SetTrig(0, 0, 3 + step % 2, step, 90); // toms
    }
    auto with = BuildSongKit(StageSkip::kAll, *patterns);
    auto without = BuildSongKit(StageSkip::kAll & ~kSkipFlags[which], *patterns);
    if (with == nullptr || without == nullptr)
    {
        state.SkipWithError("a part did not load");
        return;
    }
    constexpr int kRun = 64;
    double withSeconds = 0.0;
    double withoutSeconds = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        const double t0 = ThreadSeconds();
        for (int b = 0; b < kRun; ++b)
            with->Block();
        const double t1 = ThreadSeconds();
        for (int b = 0; b < kRun; ++b)
            without->Block();
        const double t2 = ThreadSeconds();
        withSeconds += t1 - t0;
        withoutSeconds += t2 - t1;
        blocks += kRun;
        for (KitKernel* k : {with.get(), without.get()})
        {
            k->processor.writes.clear();
            k->services.askedPads.clear();
        }
        benchmark::DoNotOptimize(with->out[0]);
        benchmark::DoNotOptimize(without->out[0]);
    }
    state.SetLabel(kSkipNames[which]);
    state.counters["share_pct"] = withoutSeconds > 0.0 ? 100.0 * (withoutSeconds - withSeconds) / withoutSeconds : 0.0;
    state.counters["us_per_block"] = blocks > 0 ? 1e6 * withSeconds / static_cast<double>(blocks) : 0.0;
}

BENCHMARK(BM_KitSongSkipShare)->ArgName("skip")->DenseRange(0, 4)->MinTime(3.0);

} // namespace
