#pragma once

// The voices' shared bookkeeping: the VoiceSet word that names the voices of one note,
// and the VoiceList, the kernel's stealing order of its 16 voices. Audio thread only.

#include <cstdint>

namespace Morvane::Kelto {

struct KernelErrorRecord;

// Up to four 6-bit voice indices (the last one added in bits 0-5, earlier ones above it),
// the voice list number in bits 24-27 and the count in bits 28-31.
namespace VoiceSet {
constexpr int kMaxVoices = 4;

constexpr int Count(std::uint32_t set) { return static_cast<int>(set >> 28); }
constexpr int ListNumber(std::uint32_t set) { return static_cast<int>((set >> 24) & 0x0F); }
// Voice k of the set (k = 0 is the one in bits 0-5).
constexpr int Voice(std::uint32_t set, int k) { return static_cast<int>((set >> (6 * k)) & 0x3F); }

constexpr std::uint32_t WithListNumber(std::uint32_t set, int listNumber)
{
    return (set & ~(0x0Fu << 24)) | (static_cast<std::uint32_t>(listNumber & 0x0F) << 24);
}

// Adds a voice (ignored once four are in the set).
constexpr std::uint32_t Add(std::uint32_t set, int voice)
{
    const int n = Count(set);
    if (n >= kMaxVoices)
        return set;
    const std::uint32_t voices = ((set & 0xFFFFFFu) << 6 | static_cast<std::uint32_t>(voice & 0x3F)) & 0xFFFFFFu;
    return voices | (set & (0x0Fu << 24)) | static_cast<std::uint32_t>(n + 1) << 28;
}

constexpr bool Contains(std::uint32_t set, int voice)
{
    const int n = Count(set) < kMaxVoices ? Count(set) : kMaxVoices;
    for (int k = 0; k < n; ++k)
        if (Voice(set, k) == voice)
            return true;
    return false;
}
} // namespace VoiceSet

// List entry codes.
enum VoiceEntryCode : std::uint8_t
{
    kVoiceEntry_FREE = 1,
    kVoiceEntry_STOPPED = 2,   // resources to be returned
    kVoiceEntry_IDLE = 3,      // free, keeps the graph of its part
    kVoiceEntry_FINISHED = 4,
    kVoiceEntry_GATE_ON = 5,
    kVoiceEntry_SOUNDING = 6,  // held after a legato note change, or sounding
    kVoiceEntry_RELEASED = 7,
    kVoiceEntry_RELEASING = 10,
    kVoiceEntry_ALLOCATED = 11,
    kVoiceEntry_STOLEN = 12,   // a stop has been requested
    kVoiceEntry_STOLEN_STOPPED = 13,
};

namespace VoiceEntryBits {
constexpr std::uint8_t kHeld = 1;
constexpr std::uint8_t kFree = 2;      // not linked
constexpr std::uint8_t kProtected = 4; // never chosen for stealing
} // namespace VoiceEntryBits

struct VoiceListEntry
{
    std::int8_t newer;
    std::int8_t older;
    std::uint8_t note;
    std::uint8_t code;
    std::uint8_t subCode;
    std::uint8_t part; // 31 = none
    std::uint8_t bits; // VoiceEntryBits
    std::int32_t stamp;

    bool IsFree() const { return (bits & VoiceEntryBits::kFree) != 0; }
    bool IsHeld() const { return (bits & VoiceEntryBits::kHeld) != 0; }
    bool IsProtected() const { return (bits & VoiceEntryBits::kProtected) != 0; }
};

// The linked entries form one chain from the tail (oldest) to the head (newest): first
// the released group, oldest release first, then the held group, oldest first.
struct VoiceList
{
    static constexpr int kMaxEntries = 32;

    std::int8_t newest;         // head, -1 when empty
    std::int8_t newestReleased; // -1 when no released group
    std::int8_t oldest;         // tail, -1 when empty
    std::uint8_t linkedCount;
    std::uint8_t releasedCount;
    std::uint8_t listNumber;
    std::uint32_t partMasks[16];
    std::int32_t entryCount;
    VoiceListEntry* entries; // owned by the kernel
    KernelErrorRecord* errors;

    void Init(std::int32_t count, VoiceListEntry* entryArray, int number, KernelErrorRecord* errorRecord);

    // Links a free entry; a linked one is an invariant violation (41, 46).
    void Insert(int voice, int part, int code, bool held, int note, bool isProtected, std::int32_t stamp);
    // Unlinks a linked entry and resets it to free; a free one is (41, 47).
    void Remove(int voice);

    VoiceListEntry& Entry(int voice) { return entries[voice]; }
    const VoiceListEntry& Entry(int voice) const { return entries[voice]; }

    // True when no voice is linked for the part.
    bool PartIsSilent(int part) const { return part < 0 || part >= 16 || partMasks[part] == 0; }

private:
    static void ResetEntry(VoiceListEntry& e);
};

} // namespace Morvane::Kelto
