// A VST3 guest whose answers all come from the input (Vst3FuzzScript.h), driven through the
// fake host's life: made, created, started, asked for its texts and parameters, a block with
// the input's MIDI (after the script: 1 byte packets (% 16) of 7 bytes: timestamp 2, length 1,
// data 3, immediate 1; 2 bytes length (% 2049)), its state saved and restored, a GUI tick,
// quit. Texts stay within their fields, counts within what the guest named.

#include "FuzzRegistry.h"
#include "Vst3FuzzScript.h"

#include "quillax/vst3/CFakeHostVST3.h"

#include "base/core/Resources.h"

#include <stdlib.h>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;

// Runs one scripted guest through a whole host life per input, checking sizes and counts along the
// way. The script is read first, and the MIDI packets and block length come from the bytes left
// after it. The journal gathers what the guest was given, which lets the end of the run compare
// the restored state with the scripted one. The resource folders are set up once per process and
// shared by later inputs.
void PrivateResources()
{
    // The static initialiser runs on the first call only, so later inputs reuse the same folder.
    static const bool done = [] {
        std::string root = "/tmp/quillax-vst3-fuzz-XXXXXX";
        // mkdtemp writes the chosen name over the X characters in place, so root holds the real
        // path afterwards.
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        CSingleton<Resources>::GetInstance()->BuildSearchFolders(root, root + "/Quillax.so");
        return true;
    }();
    (void)done;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    PrivateResources();
    Input in(data, size);
    const Testing::GuestScript script = ReadScript(in);
    Testing::GuestJournal journal;
    Testing::FakeFactory factory(script, journal);
    {
        CFakeHostVST3 host(nullptr, &factory);
        Check(host.GetVendorString().size() <= 64, "the vendor stays within its field");
        Check(host.GetVersionString().size() <= 64, "the version stays within its field");
        host.CreateEffect();
        host.Start();
        const std::int32_t count = host.GetParameterCount();
        Check(count <= static_cast<std::int32_t>(script.parameters.size()), "no parameter the guest did not name");
        // Runs one past each end on purpose: with 2 parameters the indices are -1, 0, 1 and 2, and
        // the outer two must leave the title within bounds as well.
        for (std::int32_t i = -1; i <= count; ++i)
        {
            std::string name;
            float value = 0.0f;
            host.GetParameterInfo(i, name, value);
            Check(name.size() <= 128, "a title stays within its field");
            host.AddInputChangeForProcessing(i, 0.5);
        }
        // 2048 floats per channel match the longest block the length below can ask for, since %
        // 2049 gives 0 to 2048. Raise one and the other has to follow.
        std::vector<std::vector<float>> channels(kOutputChannels, std::vector<float>(2048));
        std::vector<float*> pointers;
        for (auto& channel : channels)
            pointers.push_back(channel.data());
        std::vector<Aax::AAX_CMidiPacket> packets(in.Number(1) % 16);
        for (auto& packet : packets)
        {
            packet.mTimestamp = static_cast<std::uint32_t>(in.Number(2));
            packet.mLength = static_cast<std::uint32_t>(in.Number(1));
            for (int b = 0; b < 3; ++b)
                packet.mData[b] = static_cast<std::uint8_t>(in.Number(1));
            packet.mIsImmediate = static_cast<Aax::AAX_CBoolean>(in.Number(1));
        }
        Aax::AAX_CMidiStream stream{static_cast<std::uint32_t>(packets.size()), packets.data()};
        static const Aax::AAX_IMIDINodeCalls calls = {
            [](void* node) { return static_cast<Aax::AAX_CMidiStream*>(node); },
            [](void*, const Aax::AAX_CMidiPacket*) { return Aax::AAX_Result{0}; },
            [](void*) { return static_cast<Aax::AAX_ITransport*>(nullptr); },
        };
        Aax::AAX_IMIDINode node{&calls, &stream};
        const std::int32_t length = static_cast<std::int32_t>(in.Number(2) % 2049);
        // The context holds pointers, so the rate, length, node and channel list must stay alive
        // until Process returns.
        float rate = 44100.0f;
        Quillax_AlgorithmContext context{};
        context.mSampleRate = &rate;
        context.mMidiInput = &node;
        context.mOutputs = pointers.data();
        context.mBufferLength = &length;
        host.Process(&context);
        std::int32_t chunkSize = 0;
        // Called without a buffer first to learn the size, then again with one of that size. The
        // max keeps a negative size from turning into a huge allocation.
        const std::int32_t block = host.GetChunk(chunkSize, nullptr, 0);
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::max(chunkSize, 0)));
        host.GetChunk(chunkSize, chunk.data(), static_cast<std::int32_t>(chunk.size()));
        Check(block >= 0 && block <= static_cast<std::int32_t>(chunk.size()), "the block fits the size it gives");
        host.SetChunk(chunkSize, chunk.data());
        // The comparison is made only when GetChunk reported a block; otherwise there is no saved
        // state to compare.
        if (block > 0)
            Check(journal.restoredComponent == script.componentState, "a saved state restores as it was");
        host.TimerWakeup();
        host.Quit();
    }
    return 0;
}

KELTO_FUZZ_TARGET(quillax_vst3_module, TestOneInput);
