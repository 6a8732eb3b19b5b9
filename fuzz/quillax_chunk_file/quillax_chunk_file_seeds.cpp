// Seeds for the chunk file target: files the tool's writer makes.

#include "FuzzRegistry.h"
#include "quillax-host/ChunkFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Makes three lists of chunks, turns each into bytes with WriteChunkFile and writes them as
// chunks-0 to chunks-2 into the folder named by the only argument. The folder is created first,
// and a wrong argument count gives 2.
static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::QuillaxHost;
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed-folder>\n", argc > 0 ? argv[0] : "seeds");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // An empty list, a filled chunk followed by an empty one, and a chunk whose size doesn't fit
    // in one byte.
    const std::vector<std::vector<Chunk>> files{
        {},
        {{AAX_FourCharCode("AXpv"), std::vector<std::uint8_t>(32, 3)}, {AAX_FourCharCode("MvZK"), {}}},
        {{AAX_FourCharCode("MvZK"), std::vector<std::uint8_t>(300, 0x5a)}},
    };
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const std::vector<std::uint8_t> bytes = WriteChunkFile(files[i]);
        std::ofstream(folder / ("chunks-" + std::to_string(i)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(quillax_chunk_file, WriteSeeds);
