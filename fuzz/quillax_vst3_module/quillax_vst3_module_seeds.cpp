// Seeds for the scripted-guest target: the usual guest with and without its optional faces,
// with notes and a controller in its block.

#include "FuzzRegistry.h"
#include "Vst3FuzzScript.h"

#include <fstream>
#include <string>

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Quillax::Fuzzing;
    if (argc < 2)
        return 1;
    int n = 0;
    for (const std::uint8_t flags : {0x7E, 0x7F, 0x0E, 0x04, 0x00})
    {
        std::vector<std::uint8_t> out;
        WriteScript(out, flags, 3);
        out.push_back(2);
        out.insert(out.end(), {17, 0, 3, 0x90, 60, 100, 0, 40, 0, 3, 0xB0, 7, 64, 1});
        Append(out, 300, 2);
        std::ofstream(std::string(argv[1]) + "/script" + std::to_string(n++), std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_vst3_module, WriteSeeds);
