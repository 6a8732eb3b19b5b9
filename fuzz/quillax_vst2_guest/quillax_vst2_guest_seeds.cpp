// Seeds for the VST2 guest target: the guest as the tests script it (ours, another maker's,
// one without an effect) with sessions of blocks, parameters, chunks and editor calls.

#include "FuzzRegistry.h"
#include "Vst2FuzzInput.h"
#include "Vst2GuestScript.h"

#include <fstream>

namespace {

using namespace Morvane::Quillax::Fuzzing;

// Writes five seeds that differ in their guest and share one session. Script puts down the guest's
// answers, Session appends the host calls behind them, and the result goes into a file with the
// seed's name. Both must follow the order in which the target reads.
std::vector<std::uint8_t> Script(std::uint8_t vendor, std::uint8_t failures, std::uint8_t outputs, std::uint16_t chunk)
{
    std::vector<std::uint8_t> out{vendor, 0};
    Append(out, 0x10104, 4);
    // 12 parameters, 2 programs, 2 inputs, then the outputs.
    out.insert(out.end(), {12, 2, 2, outputs});
    Append(out, 0x3FD0000000000000ull, 8);  // 0.25
    out.push_back(failures);
    // Top, left, bottom, right: an editor 400 wide and 300 high.
    for (std::uint16_t value : {0, 0, 300, 400})
        Append(out, value, 2);
    Append(out, chunk, 2);
    out.push_back(1);
    Append(out, 1, 4);
    // Little-endian fields: type 1, size 32, frame offset 5. The MIDI bytes start at 24 and are a
    // note-on for key 60 with velocity 100.
    std::uint8_t event[32] = {1, 0, 0, 0, 32, 0, 0, 0, 5};
    event[24] = 0x90;
    event[25] = 0x3C;
    event[26] = 0x64;
    out.insert(out.end(), event, event + 32);
    return out;
}

void Session(std::vector<std::uint8_t>& out)
{
    out.push_back(kProcess);
    Append(out, 512, 2);
    out.push_back(2);
    for (int i = 0; i < 2; ++i)
    {
        // Timestamps 0 and 17, for a note-on and the note-off of the same key.
        Append(out, 17u * i, 4);
        out.push_back(3);
        out.insert(out.end(), {static_cast<std::uint8_t>(i == 0 ? 0x90 : 0x80), 0x24, 0x7F, 0});
        out.push_back(static_cast<std::uint8_t>(i));
    }
    // Rate choice 1, which is 48000, with the transport playing.
    out.insert(out.end(), {1, 1});
    Append(out, 1920000, 8);
    out.push_back(kSetParameter);
    out.push_back(3);
    Append(out, 0x3FE6666666666666ull, 8);  // 0.7
    out.push_back(kSaveChunks);
    out.push_back(kRestoreChunk);
    Append(out, 100, 4);
    Append(out, 100, 2);
    out.insert(out.end(), 100, 7);
    out.insert(out.end(), {kView, 0, kView, 1, kView, 1, kView, 3});
    out.push_back(kSizeWindow);
    Append(out, 400, 4);
    Append(out, 300, 4);
    // Closes the editor after the resize, so the resize meets an open one.
    out.insert(out.end(), {kView, 2});
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    struct Seed
    {
        const char* name;
        std::uint8_t vendor, failures, outputs;
        std::uint16_t chunk;
    };
    for (const Seed& seed : {Seed{"ours", 0, 0, 2, 1000}, Seed{"capitals-many-outputs", 1, 0, 40, 10},
                             Seed{"another-maker", 2, 0, 2, 0}, Seed{"no-effect", 0, 1, 2, 0},
                             Seed{"no-rectangle-no-chunk", 0, 16 | 32, 34, 50}})
    {
        std::vector<std::uint8_t> out = Script(seed.vendor, seed.failures, seed.outputs, seed.chunk);
        Session(out);
        std::ofstream(folder + "/" + seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_vst2_guest, WriteSeeds);
