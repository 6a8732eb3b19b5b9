// State blocks into the VST3 fake host's SetChunk, over the scripted guest and the test
// synth. The input, little-endian: 1 byte guest (% 2: 0 the scripted guest, 1 the synth),
// 4 bytes size field, then for the scripted guest the data (the size field's bytes at most,
// the rest zero); for the synth 4 bytes each that replace the block's two lengths (when
// not 0), the block itself being the one the synth saved: JUCE's own reader of its state
// is not ours to fuzz, the framing around it is. The guest never reads past the block the
// size leaves.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "Vst3Fakes.h"

#include "quillax/vst3/CFakeHostVST3.h"

#include "base/core/Resources.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <stdlib.h>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;

CFakeHostVST3& Synth()
{
    static std::unique_ptr<CFakeHostVST3> synth = [] {
        std::string root = "/tmp/quillax-vst3-state-XXXXXX";
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        CSingleton<Resources>::GetInstance()->BuildSearchFolders(root, root + "/Quillax.so");
        auto host = std::make_unique<CFakeHostVST3>(nullptr, std::string(QUILLAX_TEST_SYNTH_BUNDLE));
        host->CreateEffect();
        host->Start();
        return host;
    }();
    return *synth;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFakeHostVST3& synth = Synth();
    Input in(data, size);
    const bool toSynth = in.Number(1) % 2 == 1;
    const std::int32_t sizeField = in.Int32();
    const std::size_t room = sizeField > 0 ? std::min<std::size_t>(static_cast<std::size_t>(sizeField), 1 << 16) : 0;
    std::vector<std::uint8_t> bytes = in.Bytes(room);
    bytes.resize(room, 0);
    const std::int32_t handed = sizeField > 0 ? static_cast<std::int32_t>(room) : sizeField;
    if (toSynth)
    {
        static const std::vector<std::uint8_t> saved = [&] {
            std::int32_t savedSize = 0;
            synth.GetChunk(savedSize, nullptr, 0);
            std::vector<std::uint8_t> block(static_cast<std::size_t>(savedSize));
            synth.GetChunk(savedSize, block.data(), savedSize);
            return block;
        }();
        std::vector<std::uint8_t> framed = saved;
        const auto componentLength = static_cast<std::uint32_t>(in.Number(4));
        const auto controllerLength = static_cast<std::uint32_t>(in.Number(4));
        std::uint32_t savedComponent = 0;
        std::memcpy(&savedComponent, framed.data(), 4);
        if (componentLength != 0)
            std::memcpy(framed.data(), &componentLength, 4);
        if (controllerLength != 0 && savedComponent + 8 <= framed.size())
            std::memcpy(framed.data() + 4 + savedComponent, &controllerLength, 4);
        framed.resize(std::max<std::size_t>(framed.size(), room), 0);
        synth.SetChunk(std::min<std::int32_t>(sizeField, static_cast<std::int32_t>(framed.size())), framed.data());
        return 0;
    }
    Testing::GuestScript script;
    Testing::GuestJournal journal;
    Testing::FakeFactory factory(script, journal);
    CFakeHostVST3 host(nullptr, &factory);
    host.CreateEffect();
    host.SetChunk(handed, bytes.data());
    const std::size_t block = handed > 52 ? static_cast<std::size_t>(handed - 52) : 0;
    Check(journal.restoredComponent.size() + journal.restoredController.size() + 8 <= std::max<std::size_t>(block, 8),
          "the guest reads within the block");
    host.Quit();
    return 0;
}

KELTO_FUZZ_TARGET(quillax_vst3_state, TestOneInput);
