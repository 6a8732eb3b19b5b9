#pragma once

// The kit's own chunk: every parameter's identifier and normalised value, little-endian:
// version (u32, 1), count (u32), then per parameter its identifier's length (u16, 1-255),
// the identifier's bytes and the value (IEEE double).

#include "platform/aax/AAX_CEffectParameters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::Aax::Detail {

struct ParameterValue
{
    std::string id;
    double value;
};

std::uint32_t ParameterChunkSize(const AAX_CParameterManager& parameters);
// Writes exactly ParameterChunkSize bytes.
void WriteParameterChunk(const AAX_CParameterManager& parameters, unsigned char* out);
// The records of a chunk; nullopt (and one line to the kit's log) when the bytes are not a
// whole, well-formed chunk.
std::optional<std::vector<ParameterValue>> ReadParameterChunk(const unsigned char* data, std::size_t size);

} // namespace Morvane::Aax::Detail
