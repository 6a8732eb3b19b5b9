// Seeds for the song chunk target: chunks our writer makes of a few songs, and older songs.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/SongArchive.h"

#include <vector>

// Builds four seed files in the folder named by the single argument. Three songs go through
// WriteSongChunk, so their bytes follow whatever that writer now produces; the fourth is put
// together byte by byte and bypasses it. A wrong argument count returns 2 before any seed is
// written.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    using Morvane::Kelto::Song;
    auto write = [&](const char* name, const Song& song) {
        std::vector<std::uint8_t> bytes;
        Morvane::Kelto::WriteSongChunk(bytes, song);
        Morvane::Fuzz::WriteBytes(folder / name, std::string(bytes.begin(), bytes.end()));
    };
    write("default", Song());
    Song filled;
    filled.SetFromPatternList({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 63, 40});
    filled.SetGroupFlag(5, 3);
    write("filled", filled);
    Song three;
    three.GetGroups().resize(3);
    three.SetGroupPatterns(1, {-1, 4});
    write("three", three);

    // All 65 bytes start as zero, so index 64 is the last one.
    std::string old(65, '\0');
    old[0] = 2;
    old[1] = 33;
    old[2] = 63;
    old[64] = 3;
    Morvane::Fuzz::WriteBytes(folder / "older", old);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(song_chunk, WriteSeeds);
