// Cost of the product kernel's whole block for a kit whose part inserts are all Bypass
// Effects, as a new kit's are: 16 parts each sounding a voice of the real kinds, the part bus
// filters on, both inserts of every part on the same mix (argument: percent; 0 is dry).
// Where BM_KitBlock's inserts do work of their own, these do little beyond the slot's
// plumbing and mix.

#include "KitKernel.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

std::unique_ptr<KitKernel> BuildBypassKit(float mix)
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
        for (int i = 0; i < 2; ++i)
            kit->WriteRecord(p + 1, ModuleKind::Effect, i, kit->EffectRecordOf(ModuleKind::Bypass, mix));
        kit->parameters.values[static_cast<std::size_t>(223 + p)] = 0.0f;
    }
    for (int p = 0; p < 16; ++p)
        kit->NoteOn(p, 60);
    for (int b = 0; b < 8; ++b)
        kit->Block();
    return kit;
}

void BM_KitBlockBypassInserts(benchmark::State& state)
{
    auto kit = BuildBypassKit(static_cast<float>(state.range(0)) / 100.0f);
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
