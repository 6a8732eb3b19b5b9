// The VST2 adapter's own cost per block over a guest that does nothing (the recording guest,
// idle): the algorithm callback, the time information, one effProcessEvents per MIDI packet
// and the channel set-up, in 32-sample blocks, at the shipped log levels (nothing logged).

#include "QuillaxTestSupport.h"
#include "RecordingGuest.h"

#include "quillax/GuestSetUp.h"
#include "quillax/vst2/CFakeHostVST2.h"

#include "platform/System.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Testing;

void AdapterBlock(benchmark::State& state)
{
    const auto packets = static_cast<int>(state.range(0));
    constexpr std::int32_t kLength = 32;
    void* module = Platform::LoadModule(RECORDING_GUEST_FULL);
    auto* script = reinterpret_cast<RecordingGuest::ScriptProc>(Platform::FindModuleSymbol(module, RecordingGuest::kScriptEntry))();
    RecordingGuest::Reset(*script);
    script->idle = true;
    script->numOutputs = kOutputChannels;
    {
        auto* parameters = new Quillax_Parameters([](Quillax_Parameters& owner) {
            return AcceptGuest(MakeFakeHost(owner, kGuestKind, RECORDING_GUEST_FULL));
        });
        QuillaxHost::Instance instance(OwnComponent(), parameters->Binary(), 44100.0f, 4096);
        instance.Transport().playing = true;
        std::vector<void*> contexts{instance.Context()};
        // The first block prepares the guest; the packets then stay in the input node.
        instance.Prepare(kLength);
        QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
        instance.Finish();
        for (int i = 0; i < packets; ++i)
        {
            AAX_CMidiPacket packet;
            packet.mTimestamp = static_cast<std::uint32_t>(i);
            packet.mLength = 3;
            packet.mData[0] = 0x90;
            packet.mData[1] = static_cast<std::uint8_t>(36 + i);
            packet.mData[2] = 100;
            instance.QueueMidi(packet);
        }
        instance.Prepare(kLength);
        for (auto _ : state)
        {
            QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
            benchmark::ClobberMemory();
        }
        instance.Finish();
    }
    Platform::FreeModule(module);
}
BENCHMARK(AdapterBlock)->ArgName("packets")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

} // namespace
