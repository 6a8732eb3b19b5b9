/*
 * Turns a list of chunks into one byte buffer and back, entirely in memory. The writer appends the
 * header and each chunk through Put; the reader decodes the same words through Get, moving one
 * offset forward and checking the bytes left before each read. The first mismatch throws
 * HostError, so a caller gets every chunk or none.
 */
#include "quillax-host/ChunkFile.h"

#include <cstring>

namespace Morvane::QuillaxHost {

namespace {

constexpr char kMagic[4] = {'Q', 'X', 'C', 'K'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;

void Put(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Low byte first whatever the machine's own order: 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Get(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

} // namespace

std::vector<std::uint8_t> WriteChunkFile(const std::vector<Chunk>& chunks)
{
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    Put(out, kVersion);
    Put(out, static_cast<std::uint32_t>(chunks.size()));
    for (const Chunk& chunk : chunks)
    {
        Put(out, chunk.id);
        Put(out, static_cast<std::uint32_t>(chunk.data.size()));
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    }
    return out;
}

std::vector<Chunk> ReadChunkFile(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderBytes || std::memcmp(data, kMagic, 4) != 0)
        throw HostError("chunk file: not a chunk file (no QXCK header)");
    if (Get(data + 4) != kVersion)
        throw HostError("chunk file: version " + std::to_string(Get(data + 4)) + " is not supported");
    const std::uint32_t count = Get(data + 8);
    // Bounds the count before reserve allocates for it: 28 bytes leave 16 after the header, so a
    // count of 3 throws.
    if (count > (size - kHeaderBytes) / kChunkHeaderBytes)
        throw HostError("chunk file: " + std::to_string(count) + " chunks cannot fit in " + std::to_string(size) +
                        " bytes");
    std::vector<Chunk> chunks;
    chunks.reserve(count);
    std::size_t at = kHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Data of earlier chunks may have used up the room that the count check assumed for
        // headers.
        if (size - at < kChunkHeaderBytes)
            throw HostError("chunk file: chunk " + std::to_string(i) + " ends early");
        Chunk chunk;
        chunk.id = Get(data + at);
        const std::uint32_t bytes = Get(data + at + 4);
        at += kChunkHeaderBytes;
        // Compares with the bytes left because at + bytes could wrap in a 32-bit size_t; at never
        // exceeds size, so the subtraction cannot.
        if (bytes > size - at)
            throw HostError("chunk file: chunk " + std::to_string(i) + " is longer than the file");
        chunk.data.assign(data + at, data + at + bytes);
        at += bytes;
        chunks.push_back(std::move(chunk));
    }
    if (at != size)
        throw HostError("chunk file: bytes after the last chunk");
    return chunks;
}

} // namespace Morvane::QuillaxHost
