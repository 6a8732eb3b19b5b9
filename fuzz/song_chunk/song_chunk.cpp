// Arbitrary bytes as a song chunk: the read stays inside the bytes, a song it accepts holds
// at most 16 groups of 8 numbers, and that song written again reads back equal.

#include "FuzzRegistry.h"
#include "model/SongArchive.h"

#include <cstdlib>

using namespace Morvane::Kelto;

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Song song;
    std::size_t position = 0;
    const SongChunkResult result = ReadSongChunk(song, data, size, position);
    if (position > size || (result == SongChunkResult::kTruncated && position != 0))
        std::abort();
    if (song.GetGroupCount() > 16)
        std::abort();
    for (const auto& group : song.GetGroups())
        if (group.patterns.size() > 8)
            std::abort();
    if (result != SongChunkResult::kRead)
        return 0;

    std::vector<std::uint8_t> again;
    WriteSongChunk(again, song);
    Song reread;
    std::size_t at = 0;
    if (ReadSongChunk(reread, again.data(), again.size(), at) != SongChunkResult::kRead || at != again.size() ||
        reread.GetGroupCount() != song.GetGroupCount())
        std::abort();
    for (int g = 0; g < song.GetGroupCount(); ++g)
        if (reread.GroupAt(g).patterns != song.GroupAt(g).patterns || reread.GroupAt(g).flag != song.GroupAt(g).flag)
            std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(song_chunk, TestOneInput);
