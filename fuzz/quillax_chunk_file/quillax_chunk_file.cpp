// The chunk file quillax-host restores an instance from (--chunks, --in): any bytes are read
// or refused with a HostError, and what is read writes back to the same bytes.

#include "FuzzRegistry.h"
#include "quillax-host/ChunkFile.h"

#include <cstdio>
#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::QuillaxHost;
    std::vector<Chunk> chunks;
    try
    {
        chunks = ReadChunkFile(data, size);
    }
    catch (const HostError&)
    {
        return 0;
    }
    const std::vector<std::uint8_t> written = WriteChunkFile(chunks);
    if (written.size() != size || !std::equal(written.begin(), written.end(), data))
    {
        std::fprintf(stderr, "a chunk file read does not write back to its bytes\n");
        std::abort();
    }
    return 0;
}

KELTO_FUZZ_TARGET(quillax_chunk_file, TestOneInput);
