#pragma once

// The pattern player fuzzer's input: a count byte n, n parameter values (16-bit id, float,
// little-endian), then one pattern as the pattern block holds it (5 header bytes and the
// steps of its 16 tracks; what the input leaves out stays empty). The seed program writes
// it from patterns made with the engine-side pattern block.

#include "engine/product/KernelSeams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PatternPlayerInput {

using Morvane::Kelto::PatternLayout;

struct Parameter
{
    std::uint16_t id;
    float value;
};

constexpr std::size_t kParameterBytes = 6;

inline std::vector<std::uint8_t> Encode(const std::vector<Parameter>& parameters, const std::uint8_t* pattern,
                                        std::size_t patternBytes)
{
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(parameters.size(), 255)));
    for (std::size_t i = 0; i < parameters.size() && i < 255; ++i)
    {
        std::uint8_t bytes[kParameterBytes];
        std::memcpy(bytes, &parameters[i].id, 2);
        std::memcpy(bytes + 2, &parameters[i].value, 4);
        out.insert(out.end(), bytes, bytes + kParameterBytes);
    }
    out.insert(out.end(), pattern, pattern + std::min(patternBytes, PatternLayout::kPatternBytes));
    return out;
}

// Reads the parameters (every count bounded by the bytes left) and copies the rest into
// `pattern` (at most one pattern). Returns the parameters read.
inline std::size_t Decode(const std::uint8_t* data, std::size_t size, Parameter* parameters, std::size_t capacity,
                          std::uint8_t* pattern)
{
    if (size == 0)
        return 0;
    std::size_t at = 1;
    const std::size_t count = std::min<std::size_t>({data[0], (size - 1) / kParameterBytes, capacity});
    for (std::size_t i = 0; i < count; ++i, at += kParameterBytes)
    {
        std::memcpy(&parameters[i].id, data + at, 2);
        std::memcpy(&parameters[i].value, data + at + 2, 4);
    }
    std::memcpy(pattern, data + at, std::min(size - at, PatternLayout::kPatternBytes));
    return count;
}

} // namespace PatternPlayerInput
