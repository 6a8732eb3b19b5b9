#pragma once

// How the product kernel reads the project's patterns and song while it renders: the model's
// pattern store implements it, the pattern player and the snapshot call it. Every call comes
// from the audio thread: implementations take no lock, never allocate and never wait.

#include "interface/PatternRecord.h" // PatternLayout

#include <cstdint>

namespace Morvane::Kelto {

// An immutable image of the song the audio thread may read: up to 16 groups of at most 8
// pattern codes (bank x 16 + pattern, negative = none) and the group that plays after each.
struct SongImage
{
    static constexpr int kMaxGroups = 16;
    static constexpr int kMaxEntries = 8;

    struct Group
    {
        std::int32_t entryCount = 0;
        std::int16_t codes[kMaxEntries] = {-1, -1, -1, -1, -1, -1, -1, -1};
        std::int32_t next = 0;
    };

    std::int32_t groupCount = 0;
    Group groups[kMaxGroups];
};

class PatternInfoReader
{
public:
    virtual ~PatternInfoReader() = default;
    // Steps of the pattern (bank, pattern); reset asks for the stored length, not the edit.
    virtual int GetPatternLength(int bank, int pattern, bool reset) = 0;
    // The song as last published; null when none. The image stays valid for at least the
    // block after the one in which a newer image was published.
    virtual const SongImage* GetSongImage() = 0;
    // The project's four pattern banks as one block (the snapshot copies it); null when
    // there is none.
    virtual const std::uint8_t* GetPatternBanks() { return nullptr; }
    // The same block for the audio thread to record steps and motion into while the transport
    // records; null when recording into it is not allowed.
    virtual std::uint8_t* GetRecordingBanks() { return nullptr; }
    // One pattern (PatternLayout::kPatternBytes) to read in place; null when there is none. A
    // store that keeps patterns never written as untouched pages answers them with a shared
    // default pattern, so a player reads patterns through this, not the block.
    virtual const std::uint8_t* GetPatternBytes(int bank, int pattern)
    {
        const std::uint8_t* banks = GetPatternBanks();
        return banks != nullptr ? banks + PatternLayout::PatternOffset(bank, pattern) : nullptr;
    }
    // The same pattern for the audio thread to record into, made writable first; null when
    // recording into it is not allowed or not possible just now. Never allocates.
    virtual std::uint8_t* GetRecordingPattern(int bank, int pattern)
    {
        std::uint8_t* banks = GetRecordingBanks();
        return banks != nullptr ? banks + PatternLayout::PatternOffset(bank, pattern) : nullptr;
    }
};

} // namespace Morvane::Kelto
