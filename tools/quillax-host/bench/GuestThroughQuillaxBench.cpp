// Kelto_vst played directly (kelto-host's library form) and through the built Quillax (our
// test host's library form), block by block after the first: what the adapter adds to the
// guest's own cost. Outputs and MIDI stay as the hosts leave them between blocks.

#include "kelto-host/PluginHost.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"
#include "testing/QuietStdout.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using Morvane::Testing::QuietStdout;

void KeltoVstDirect(benchmark::State& state)
{
    const auto block = static_cast<int>(state.range(0));
    std::unique_ptr<KeltoHost::PluginHost> host;
    {
        const QuietStdout quiet;
        host = std::make_unique<KeltoHost::PluginHost>(KELTO_VST_LIBRARY);
        host->Start(44100.0, block);
        host->ProcessBlock(block);
    }
    for (auto _ : state)
    {
        host->ProcessBlock(block);
        benchmark::ClobberMemory();
    }
    const QuietStdout quiet;
    host.reset();
}
BENCHMARK(KeltoVstDirect)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

void KeltoVstThroughQuillax(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    std::unique_ptr<QuillaxHost::PluginModule> module;
    std::unique_ptr<QuillaxHost::Instance> instance;
    std::vector<void*> contexts;
    {
        const QuietStdout quiet;
        module = std::make_unique<QuillaxHost::PluginModule>(QUILLAX_LIBRARY);
        const QuillaxHost::Description description = module->Describe();
        instance = QuillaxHost::Instance::Open(description.effects.at(0),
                                               module->ClassFactory(Aax::kAAX_ProcPtrID_Create_EffectParameters),
                                               44100.0f, block);
        contexts.push_back(instance->Context());
        QuillaxHost::ProcessBlock({instance.get()}, block);  // the guest is prepared here
        instance->Prepare(block);
    }
    for (auto _ : state)
    {
        QuillaxHost::CallProcessProc(instance->GetComponent(), contexts.data(), 1);
        benchmark::ClobberMemory();
    }
    const QuietStdout quiet;
    instance->Finish();
    instance.reset();
    module.reset();
}
BENCHMARK(KeltoVstThroughQuillax)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace
