#pragma once

// The typed value that carries one module parameter into a stored module record: the kernel
// writes it into its live records, the translation hands it on as a typed field write and the
// model's records take the same value. Header only, so that the layers above the engine can
// hold one without linking the engine's records.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

// Value kinds 0-9 have a fixed width, kind 10 is a byte string of its own length.
constexpr int kParamValueString = 10;
constexpr int kParamValueInvalid = 11;

// Byte width of a value kind 0-9, or -1.
inline int ModuleParamValueWidth(int valueKind)
{
    constexpr int kValueWidths[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    return valueKind >= 0 && valueKind < 10 ? kValueWidths[valueKind] : -1;
}

struct ModuleParamValue
{
    std::uint16_t valueKind = kParamValueInvalid;
    std::int32_t byteLength = 0; // kind 10 only
    union
    {
        std::uint8_t bytes[8];
        const std::uint8_t* string; // kind 10: byteLength bytes, not owned
    } value = {};

    // Zeroes the destination's length bytes and copies the value into it. -1, leaving
    // the destination untouched, when it is too short or the value is invalid.
    int CopyTo(void* destination, int length) const
    {
        const int width = Length();
        if (width < 0 || destination == nullptr || length < width)
            return -1;
        std::memset(destination, 0, static_cast<std::size_t>(length));
        if (width > 0)
            std::memcpy(destination, Data(), static_cast<std::size_t>(width));
        return 0;
    }

    // Bytes of the value as they travel (the width of its kind, or the string).
    const std::uint8_t* Data() const { return valueKind == kParamValueString ? value.string : value.bytes; }
    // Its length in bytes, or -1 when invalid.
    int Length() const
    {
        if (valueKind == kParamValueString)
            return byteLength >= 0 && (byteLength == 0 || value.string != nullptr) ? byteLength : -1;
        return ModuleParamValueWidth(valueKind);
    }
};

} // namespace Morvane::Kelto
