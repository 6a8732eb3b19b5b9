#pragma once

// The header of a stored module record and the conversion of records of older layouts.
//
// A stored record is a run of little-endian signed 16-bit words starting with its header.
// Short form (3 words, every kind but the sample and REX data kinds): word 0 = program kind
// (bits 0-7) and layout version (bits 8-14, bit 15 clear); word 1 = instance (bits 0-7) and
// kind (bits 8-15); word 2 = length in words, header included. Word 3, the placement word,
// is -1 for a module that is not part of the program. Long form (4 words, kinds 100-103,
// 105, 106): word 0 as above with bit 15 set; word 1 = kind (bits 0-14) and in use (bit 15);
// word 2 = instance; word 3 = length in bytes.

#include <cstdint>

namespace Morvane::Kelto {

// Accessors of a header in place. Each reads only the header's words (the short form's
// GetSlotId and IsUsed also read the placement word): give them at least 8 bytes.
struct ModuleRecordHeader
{
    static int GetProgramKind(const void* header);
    static int GetVersion(const void* header);
    // 1 short, 2 long.
    static int GetForm(const void* header);
    // 6 or 8 bytes.
    static int GetHeaderSize(const void* header);
    static int GetIndex(const void* header);
    static int GetKind(const void* header);
    // Short: the length word; long: the byte length / 2, truncated toward zero.
    static int GetSizeInWords(const void* header);
    // Short: the placement word; long: 0.
    static int GetSlotId(const void* header);
    static bool IsUsed(const void* header);
};

constexpr int kShortRecordHeaderBytes = 6;
constexpr int kLongRecordHeaderBytes = 8;
constexpr int kPlacementWord = 3;
constexpr int kNotPlaced = -1;

// Whether the kind's stored records carry the long header.
constexpr bool HasLongRecordHeader(int kind)
{
    return (kind >= 100 && kind <= 103) || kind == 105 || kind == 106;
}

// The kind's current layout version (1-127), or 255 for a kind this product does not build.
int GetModuleLayoutVersion(int kind);

// Converts a record of an older (or unknown) layout version into the slot's record.
// source: the stored record; sourceBytes: the bytes from its start to the end of the stream
// (words at fixed places past that read as 0). destination: the slot's record, holding its
// default or earlier contents; nothing is written past destinationBytes, and a length written
// into its header never says more. Returns true when a converted record was written, false
// when the kind or the stored version has no conversion (the destination is then left as it
// was, but for the Keyboard of a newer version, whose head words are still taken over).
bool UpgradeModuleRecord(int kind, int programKind, int instance, int storedVersion, int currentVersion,
                         const std::uint8_t* source, int sourceBytes, std::uint8_t* destination,
                         int destinationBytes);

} // namespace Morvane::Kelto
