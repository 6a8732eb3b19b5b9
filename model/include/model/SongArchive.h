#pragma once

// The song inside the project stream. The song chunk is the 4 bytes "GNOS", a 32-bit
// little-endian length L and L bytes of a Boost text archive holding one Song (no
// terminating zero); archives written here carry library version 10 in their header. A chunk
// that does not start with "GNOS" is the older song of 65 bytes: 64 signed pattern numbers
// and the count of those used.

#include "base/song/Song.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::Kelto {

constexpr char kSongChunkId[4] = {'G', 'N', 'O', 'S'};
constexpr std::size_t kSongChunkHeaderBytes = 8;
constexpr std::size_t kOldSongBytes = 65;
constexpr int kOldSongNumbers = 64;
// The library version written into the header of the archives we make.
constexpr int kSongArchiveLibraryVersion = 10;

enum class SongChunkResult
{
    kRead,       // the chunk's song replaced the song
    kUnreadable, // a "GNOS" chunk whose archive could not be read: the song is the default one
    kRefused,    // an older song with numbers the song cannot hold: every group emptied, modes kept
    kTruncated,  // the chunk runs past the bytes given: nothing read, nothing changed
};

// The archive text of the song: "22 serialization::archive 10", then the song.
std::string WriteSongArchive(const Song& song);

// Reads an archive of any library version Boost reads. At most 16 groups of at most 8
// numbers, each 0-63 or -1 (unset), are accepted; anything else, a damaged text or a failed
// allocation gives false with the song untouched.
bool ReadSongArchive(std::string_view text, Song& song);

// Writes (appends) the song chunk of the song.
void WriteSongChunk(std::vector<std::uint8_t>& out, const Song& song);

// Bytes the chunk at `position` takes (8 + L, or 65 for the older song); 0 when it does not
// fit in the `size` bytes given.
std::size_t GetSongChunkBytes(const std::uint8_t* bytes, std::size_t size, std::size_t position);

// Reads the chunk at `position` into the song and advances the position past it (but for
// kTruncated). The pattern lists are emptied first; an older song goes through
// Song::SetFromPatternList.
SongChunkResult ReadSongChunk(Song& song, const std::uint8_t* bytes, std::size_t size, std::size_t& position);

} // namespace Morvane::Kelto
