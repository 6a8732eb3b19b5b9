#pragma once

// The file in which quillax-host keeps an instance's chunks, little-endian: "QXCK", the
// version (u32, 1), the chunk count (u32), then per chunk its id (u32), its size (u32) and
// its bytes.

#include "quillax-host/Instance.h"

#include <cstdint>
#include <vector>

namespace Morvane::QuillaxHost {

std::vector<std::uint8_t> WriteChunkFile(const std::vector<Chunk>& chunks);
// Throws HostError naming what is wrong: another magic or version, a count or size past the
// bytes, bytes after the last chunk.
std::vector<Chunk> ReadChunkFile(const std::uint8_t* data, std::size_t size);

} // namespace Morvane::QuillaxHost
