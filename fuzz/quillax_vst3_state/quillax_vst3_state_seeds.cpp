// Seeds for the VST3 state target: the blocks our fake host writes for the scripted guest
// and for the synth, as they are and with a size field that cuts them short.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "Vst3Fakes.h"

#include "quillax/vst3/CFakeHostVST3.h"

#include <fstream>
#include <string>

namespace {

// Saves one state block from the scripted guest and one from the synth, and writes each twice,
// with its true size and with a smaller one. Save fetches a block, and Write puts the guest byte
// and the size field in front of it. The size field is passed apart from the block, so a short
// seed still carries all of the block's bytes.
void Write(const std::string& path, std::uint8_t guest, std::int32_t sizeField, const std::vector<std::uint8_t>& block)
{
    using namespace Morvane::Quillax::Fuzzing;
    std::vector<std::uint8_t> out{guest};
    Append(out, static_cast<std::uint32_t>(sizeField), 4);
    out.insert(out.end(), block.begin(), block.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

std::vector<std::uint8_t> Save(Morvane::Quillax::CFakeHostVST3& host, std::int32_t& size)
{
    // The first call has no buffer and only fills in size, which the vector and the second call
    // then rely on.
    host.GetChunk(size, nullptr, 0);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    host.GetChunk(size, block.data(), size);
    return block;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Quillax;
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    Testing::GuestScript script;
    // Different lengths and fill bytes keep the two states apart inside the block.
    script.componentState.assign(10, 0xC0);
    script.controllerState.assign(20, 0x5E);
    Testing::GuestJournal journal;
    Testing::FakeFactory factory(script, journal);
    {
        CFakeHostVST3 fake(nullptr, &factory);
        fake.CreateEffect();
        std::int32_t size = 0;
        const std::vector<std::uint8_t> block = Save(fake, size);
        Write(folder + "/fake", 0, size, block);
        Write(folder + "/fake-short", 0, size - 20, block);
        fake.Quit();
    }
    CFakeHostVST3 synth(nullptr, std::string(QUILLAX_TEST_SYNTH_BUNDLE));
    synth.CreateEffect();
    synth.Start();
    std::int32_t size = 0;
    const std::vector<std::uint8_t> block = Save(synth, size);
    Write(folder + "/synth", 1, size, block);
    // The target takes the size field's bytes first, so while the block is under its 64 KiB limit,
    // 40 bytes are left over here and the first 8 become its two replacement lengths.
    Write(folder + "/synth-short", 1, size - 40, block);
    synth.Quit();
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_vst3_state, WriteSeeds);
