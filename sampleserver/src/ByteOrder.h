/*
 * Reads and writes fixed-width integers byte by byte, so results depend neither on the host's byte
 * order nor on the alignment of the pointer. Callers must provide as many bytes as the width
 * needs; nothing is checked here.
 */
#pragma once

// Numbers of outside bytes in either byte order.

#include <bit>
#include <cstdint>
#include <cstring>

namespace StreamingService::Bytes {

inline std::uint16_t Big16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t Big32(const std::uint8_t* p)
{
    // Each high byte is widened to 32 bits unsigned first: a plain byte promotes to signed int,
    // where 0x80 << 24 would reach the sign bit.
    return (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16) | (std::uint32_t { p[2] } << 8) | p[3];
}

inline std::uint64_t Big64(const std::uint8_t* p)
{
    return (std::uint64_t { Big32(p) } << 32) | Big32(p + 4);
}

inline std::uint16_t Little16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Little32(const std::uint8_t* p)
{
    return p[0] | (std::uint32_t { p[1] } << 8) | (std::uint32_t { p[2] } << 16) | (std::uint32_t { p[3] } << 24);
}

// Takes a 32-bit value and keeps its low 16 bits, so a negative sample cast to unsigned keeps its
// two's complement form.
inline void PutLittle16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutLittle32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace StreamingService::Bytes
