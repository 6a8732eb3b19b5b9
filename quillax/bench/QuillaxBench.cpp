// The adapter's own costs: the algorithm callback per context over a guest host that returns
// at once (beside bypassed and silent contexts, which are nothing but copies and fills),
// describing the plug-in, and opening and closing an instance.

#include "QuillaxTestSupport.h"
#include "testing/QuietStdout.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using Morvane::Testing::QuietStdout;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Testing;

enum Path
{
    kGuest,
    kBypassed,
    kSilent,
};

void Callback(benchmark::State& state)
{
    const auto path = static_cast<Path>(state.range(0));
    const auto length = static_cast<std::int32_t>(state.range(1));
    constexpr int kInstances = 16;
    std::vector<std::unique_ptr<FakeInstance>> rigs;
    std::vector<void*> contexts;
    {
        const QuietStdout quiet;
        for (int i = 0; i < kInstances; ++i)
        {
            rigs.push_back(std::make_unique<FakeInstance>(path == kSilent ? -1 : 4, length));
            if (path == kBypassed)
                rigs.back()->instance->SetParameter(kBypassParameterID, 1.0);
            rigs.back()->instance->Prepare(length);
            contexts.push_back(rigs.back()->instance->Context());
        }
    }
    const QuillaxHost::Component& component = OwnComponent();
    for (auto _ : state)
    {
        QuillaxHost::CallProcessProc(component, contexts.data(), contexts.size());
        benchmark::ClobberMemory();
    }
    state.counters["per context"] =
        benchmark::Counter(static_cast<double>(kInstances), benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(Callback)
    ->ArgNames({"path", "length"})
    ->Args({kGuest, 512})
    ->Args({kGuest, 32})
    ->Args({kBypassed, 512})
    ->Args({kSilent, 512});

void Describe(benchmark::State& state)
{
    const QuietStdout quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(QuillaxHost::Describe(&Aax::GetEffectDescriptions));
}
BENCHMARK(Describe)->Unit(benchmark::kMicrosecond);

// Procedure 0, initialisation and the private-data reset, then the release.
void OpenInstance(benchmark::State& state)
{
    const QuietStdout quiet;
    const QuillaxHost::Component& component = OwnComponent();
    for (auto _ : state)
    {
        QuillaxHost::Instance instance(component, Quillax_Parameters::Create()->Binary(), 48000.0f, 512);
        benchmark::DoNotOptimize(instance.Context());
    }
}
BENCHMARK(OpenInstance)->Unit(benchmark::kMicrosecond);

// The same with a guest host of 200 parameters mirrored.
void OpenInstanceWithGuest(benchmark::State& state)
{
    const QuietStdout quiet;
    for (auto _ : state)
    {
        FakeInstance rig(200, 512);
        benchmark::DoNotOptimize(rig.instance->Context());
    }
}
BENCHMARK(OpenInstanceWithGuest)->Unit(benchmark::kMicrosecond);

} // namespace
