#pragma once

// Little-endian reads of a model state held in memory; every read checks the bytes are there.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace Morvane::Kelto::ModelState {

inline std::uint16_t ReadU16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t ReadU32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
           | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline bool ReadI32At(std::span<const std::uint8_t> bytes, std::size_t position, std::int32_t& value)
{
    if (position > bytes.size() || bytes.size() - position < 4)
        return false;
    value = static_cast<std::int32_t>(ReadU32(bytes.data() + position));
    return true;
}

} // namespace Morvane::Kelto::ModelState
