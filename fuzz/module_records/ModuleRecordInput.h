#pragma once

// The input of the module record target:
//   byte 0       the kind (modulo 108); when the dispatch tables hold no body for it, the
//                next kind they do (wrapping round), so a kind registered later is reached;
//   byte 1       the stored record's length in 16-bit words;
//   then         that many little-endian words (as many as are left) for the loader;
//   then         setter calls of 4 bytes each: parameter number and stored value, both
//                16-bit little-endian;
// after which the kind, when it has instances, is initialised and renders a few blocks.

#include <cstdint>
#include <vector>

namespace Morvane::Kelto::Fuzzing {

inline void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t word)
{
    out.push_back(static_cast<std::uint8_t>(word));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

} // namespace Morvane::Kelto::Fuzzing
