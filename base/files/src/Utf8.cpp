/*
 * Decides whether bytes are well-formed UTF-8. A turn of the outer loop first skips blocks of
 * eight ASCII bytes, then takes one character, whose lead byte sets how many continuation bytes
 * must follow and which range the first of them may have. Empty input is valid.
 */
#include "base/files/Utf8.h"

#include <cstdint>
#include <cstring>

namespace Morvane {

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end)
    {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8)
        {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            p += 8;
        }
        // Text that ends with an eight-byte block, such as "abcdefgh", would otherwise be read one
        // byte past its end.
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }
        int continuation = 0;
        unsigned char low = 0x80;   // bounds of the first continuation byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            continuation = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0;   // overlong
            else if (lead == 0xED)
                high = 0x9F;  // surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;   // overlong
            else if (lead == 0xF4)
                high = 0x8F;  // above U+10FFFF
        }
        else
            return false;
        // The character needs continuation + 1 bytes: E2 82 at the end leaves 2, and 2 <= 2
        // refuses it before p[2] is read.
        if (end - p <= continuation)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= continuation; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += continuation + 1;
    }
    return true;
}

} // namespace Morvane
