// The VST3 adapter's own cost per 256-sample block over a guest whose process returns at once
// (the scripted guest, not recording): the algorithm callback, the process context from the
// transport, the MIDI conversion (notes and mapped controllers, half each), the change rings
// and the bus set-up, at the shipped log levels (nothing logged).

#include "QuillaxTestSupport.h"
#include "Vst3Fakes.h"

#include "quillax/GuestSetUp.h"
#include "quillax/vst3/CFakeHostVST3.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Testing;

void Vst3AdapterBlock(benchmark::State& state)
{
    const auto packets = static_cast<int>(state.range(0));
    constexpr std::int32_t kLength = 256;
    GuestScript script;
    script.controllers[7] = 1;
    GuestJournal journal;
    FakeFactory factory(script, journal);
    {
        auto* parameters = new Quillax_Parameters([&](Quillax_Parameters& owner) {
            return AcceptGuest(std::make_unique<CFakeHostVST3>(&owner, &factory));
        });
        QuillaxHost::Instance instance(OwnComponent(), parameters->Binary(), 44100.0f, 4096);
        factory.processor->SetRecording(false);
        instance.Transport().playing = true;
        std::vector<void*> contexts{instance.Context()};
        instance.Prepare(kLength);
        QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
        instance.Finish();
        for (int i = 0; i < packets; ++i)
        {
            AAX_CMidiPacket packet;
            packet.mTimestamp = static_cast<std::uint32_t>(i * 8);
            packet.mLength = 3;
            packet.mData[0] = i % 2 == 0 ? 0x90 : 0xB0;
            packet.mData[1] = i % 2 == 0 ? static_cast<std::uint8_t>(36 + i) : 7;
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
}
BENCHMARK(Vst3AdapterBlock)->ArgName("packets")->Arg(0)->Arg(1)->Arg(8)->Arg(32);

} // namespace
