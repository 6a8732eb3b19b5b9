// Seeds for the project stream target, made from what ZRKProjectPreset and the song chunk
// writer produce. A whole version-7 stream is 38.5 MB, too large to mutate, so the seeds
// carry the default project's song and records behind pattern blocks of a version the
// reader takes without steps (8), a version-7 stream cut inside its patterns, and empty or
// magic-only streams.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/SongArchive.h"
#include "model/ZRKProjectPreset.h"

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteBlock(const std::filesystem::path& path, const Bytes& stream)
{
    juce::MemoryOutputStream out;
    out.writeInt(static_cast<int>(stream.size()));
    out.write(stream.data(), stream.size());
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::ToStd(out));
}

Bytes Stream(int version, const Bytes& song, const Bytes& records)
{
    Bytes stream = {'P', 'R', 'J', ' ', 'Z', 'R', 'K', 0, static_cast<std::uint8_t>(version)};
    const auto form = Morvane::Kelto::GetPatternStreamForm(version);
    for (int p = 0; p < 64; ++p)
    {
        const Bytes header = {5, static_cast<std::uint8_t>(p % 2 ? 16 : 12), 4, 4};
        stream.insert(stream.end(), header.begin(), header.begin() + static_cast<std::ptrdiff_t>(form.headerBytes));
    }
    stream.insert(stream.end(), song.begin(), song.end());
    stream.insert(stream.end(), records.begin(), records.end());
    return stream;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    auto project = std::make_unique<Morvane::Kelto::ZRKProjectPreset>();
    const int length = project->BuildDefaultProject();
    const Bytes full(project->GetStreamBuffer(), project->GetStreamBuffer() + length);
    const std::size_t records = static_cast<std::size_t>(length) - Morvane::Kelto::kProjectRecordAreaBytes;
    const Bytes defaultRecords(full.begin() + static_cast<std::ptrdiff_t>(records), full.end());

    Bytes song;
    Morvane::Kelto::WriteSongChunk(song, Morvane::Kelto::Song());
    Morvane::Kelto::Song three;
    three.SetFromPatternList({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 17, 18, 19, 20, 21, 22});
    Bytes threeSong;
    Morvane::Kelto::WriteSongChunk(threeSong, three);
    Bytes oldSong(65, 0);
    oldSong[0] = 3;
    oldSong[1] = 40;
    oldSong[64] = 2;

    WriteBlock(folder / "default-songs", Stream(8, song, defaultRecords));
    WriteBlock(folder / "three-groups", Stream(8, threeSong, defaultRecords));
    WriteBlock(folder / "older-song", Stream(9, oldSong, defaultRecords));
    Bytes reordered(defaultRecords.end() - 100, defaultRecords.end());
    reordered.insert(reordered.end(), defaultRecords.begin(), defaultRecords.end() - 100);
    WriteBlock(folder / "records-shifted", Stream(8, song, reordered));
    WriteBlock(folder / "cut-version-7", Bytes(full.begin(), full.begin() + 3000));
    WriteBlock(folder / "magic-only", Bytes(full.begin(), full.begin() + 9));
    WriteBlock(folder / "empty", Bytes());
    return 0;
}

KELTO_FUZZ_SEED_WRITER(project_stream, WriteSeeds);
