// The VST2 adapter's own cost per block over a guest that does nothing (the recording guest,
// idle): the algorithm callback, the time information, one effProcessEvents per MIDI packet
// and the channel set-up, in 32-sample blocks, at the shipped log levels (nothing logged).
// Once with everything in the cache, once after work that has pushed it out, as a busy
// guest's block does: there each line the adapter touches costs a miss.

#include "QuillaxTestSupport.h"
#include "RecordingGuest.h"

#include "quillax/GuestSetUp.h"
#include "quillax/vst2/CFakeHostVST2.h"

#include "platform/System.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Testing;

// Stands in for a busy guest's block between two of the adapter's: writes more than the
// cache's two inner levels hold.
class CachePusher
{
public:
    void operator()()
    {
        for (std::size_t i = 0; i < m_lines.size(); i += kLineWords)
            m_lines[i] += 1;
        benchmark::DoNotOptimize(m_lines.data());
    }

private:
    static constexpr std::size_t kLineWords = 64 / sizeof(std::uint64_t);
    std::vector<std::uint64_t> m_lines = std::vector<std::uint64_t>((4u << 20) / sizeof(std::uint64_t));
};

// `coldCache`: each block is timed alone, after the cache pusher.
void AdapterBlock(benchmark::State& state, bool coldCache)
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
        CachePusher pushOut;
        for (auto _ : state)
        {
            if (!coldCache)
            {
                QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
                benchmark::ClobberMemory();
                continue;
            }
            pushOut();
            benchmark::ClobberMemory();
            const auto start = std::chrono::steady_clock::now();
            QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
            benchmark::ClobberMemory();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        instance.Finish();
    }
    Platform::FreeModule(module);
}
BENCHMARK_CAPTURE(AdapterBlock, warm, false)->ArgName("packets")->Arg(0)->Arg(1)->Arg(4)->Arg(16);
// A fixed count: each iteration also pushes 4 MiB, which the manual time leaves out.
BENCHMARK_CAPTURE(AdapterBlock, cold, true)->ArgName("packets")->Arg(0)->Arg(4)->Iterations(4000)->UseManualTime()->Unit(benchmark::kNanosecond);

} // namespace
