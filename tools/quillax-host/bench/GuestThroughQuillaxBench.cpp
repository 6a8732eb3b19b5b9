// Kelto_vst played directly (kelto-host's library form) and through the built Quillax (our
// test host's library form), block by block after the first: what the adapter adds to the
// guest's own cost, once idle and once with the plug-in tests' kit restored and all sixteen
// pads held. Outputs and MIDI stay as the hosts leave them between blocks.

#include "TestKitSupport.h"

#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "quillax-host/CommandLine.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"
#include "testing/QuietStdout.h"
#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace Morvane;
using Morvane::Testing::QuietStdout;
using Morvane::Kelto::Testing::Bytes;

constexpr double kSettleSeconds = 60.0;
constexpr double kQuillaxSettleSeconds = 5.0;
constexpr int kPads = 16;

// The user's folders of a process of its own, and no dialogs: the kit's note mapping goes
// there, and the guests read it.
const Morvane::Testing::ScopedTempFolder& PrivateFolders()
{
    static const Morvane::Testing::ScopedTempFolder folder("quillax-bench");
    static const bool set = [] {
        ::setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.Path() / "config").c_str(), 1);
        ::setenv("KELTO_NO_DIALOGS", "1", 1);
        return true;
    }();
    (void)set;
    return folder;
}

const Bytes& Kit()
{
    PrivateFolders();
    static const Bytes kit = [] {
        const QuietStdout quiet;
        return Morvane::Kelto::Testing::TestKitChunk();
    }();
    return kit;
}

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

void BusyKitDirect(benchmark::State& state)
{
    const auto block = static_cast<int>(state.range(0));
    // The kit first: the guest finds the user's folders when it loads.
    const Bytes& kit = Kit();
    std::unique_ptr<KeltoHost::PluginHost> host;
    {
        const QuietStdout quiet;
        host = std::make_unique<KeltoHost::PluginHost>(KELTO_VST_LIBRARY);
        host->SetChunk(kit);
        host->Start(44100.0, block);
        Vst2::VstTimeInfo& time = host->TimeInfo();
        time = Vst2::VstTimeInfo{};
        time.sampleRate = 44100.0;
        time.tempo = 120.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = Vst2::kVstPpqPosValid | Vst2::kVstTempoValid | Vst2::kVstTimeSigValid;
        if (!KeltoHost::SettlePlugin(*host, kSettleSeconds))
            state.SkipWithError("the kit did not load");
        std::vector<KeltoHost::MidiEvent> notes;
        for (int pad = 0; pad < kPads; ++pad)
            notes.push_back({0, {0x90, static_cast<std::uint8_t>(60 + pad), 100}});
        host->ProcessBlock(block, notes);
        host->ProcessBlock(block);
        const std::vector<float>& left = host->Output(0);
        if (std::all_of(left.begin(), left.begin() + block, [](float sample) { return sample == 0.0f; }))
            state.SkipWithError("the kit does not sound");
    }
    for (auto _ : state)
    {
        host->ProcessBlock(block);
        benchmark::ClobberMemory();
    }
    const QuietStdout quiet;
    host.reset();
}
BENCHMARK(BusyKitDirect)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

void BusyKitThroughQuillax(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    const Bytes& kit = Kit();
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
        // Quillax's chunk counts the record's 60-byte header in its size.
        Bytes wrapped = kit;
        wrapped.resize(wrapped.size() + 60);
        instance->RestoreChunks({QuillaxHost::Chunk{Aax::AAX_FourCharCode("MvZK"), wrapped}});
        contexts.push_back(instance->Context());
        QuillaxHost::Settle(*instance, kQuillaxSettleSeconds, block);
        for (int pad = 0; pad < kPads; ++pad)
        {
            Aax::AAX_CMidiPacket packet;
            packet.mTimestamp = 0;
            packet.mLength = 3;
            packet.mData[0] = 0x90;
            packet.mData[1] = static_cast<std::uint8_t>(60 + pad);
            packet.mData[2] = 100;
            instance->QueueMidi(packet);
        }
        QuillaxHost::ProcessBlock({instance.get()}, block);
        QuillaxHost::ProcessBlock({instance.get()}, block);
        const float* left = instance->Output(0);
        if (std::all_of(left, left + block, [](float sample) { return sample == 0.0f; }))
            state.SkipWithError("the kit does not sound");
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
BENCHMARK(BusyKitThroughQuillax)->ArgName("block")->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace
