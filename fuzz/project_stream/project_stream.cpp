// Arbitrary bytes as a project's stored block: the whole, mixer-only, bank and pattern
// restores and the comparison (the patterns-only restore reads as the whole one does). The
// restores are bounded by the input and leave the project in one piece: the records keep
// their lengths and the song its limits.

#include "FuzzRegistry.h"
#include "model/ZRKProjectPreset.h"

#include <cstdlib>

using Morvane::Kelto::ZRKProjectPreset;

namespace {

ZRKProjectPreset& Project()
{
    static ZRKProjectPreset project;
    return project;
}

void Check(ZRKProjectPreset& project)
{
    const Morvane::Kelto::Song& song = project.GetPatternInfoReader().GetSong();
    if (song.GetGroupCount() > 16)
        std::abort();
    for (const auto& group : song.GetGroups())
        if (group.patterns.size() > 8)
            std::abort();
    // Every record keeps the length of its slot.
    for (int slot = 1283; slot <= 1304; ++slot)
        if (project.GetRecord(slot) != nullptr && project.GetRecordWord(slot, 2) <= 3)
            std::abort();
}

} // namespace

// The project is built before the first input: it fills 38.5 MB, which is no input's time.
static int Initialize(int*, char***)
{
    Project();
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    ZRKProjectPreset& project = Project();
    const int a = size > 12 ? data[12] : 0;
    const int b = size > 13 ? data[13] : 0;
    {
        juce::MemoryInputStream in(data, size, false);
        project.ReadFromStream(&in);
    }
    Check(project);
    {
        juce::MemoryInputStream in(data, size, false);
        project.MatchesStored(&in);
    }
    {
        juce::MemoryInputStream in(data, size, false);
        project.ReadMixerFromStream(&in);
    }
    {
        juce::MemoryInputStream in(data, size, false);
        project.ReadBankFromStream(&in, a % 5, b % 5);
    }
    {
        juce::MemoryInputStream in(data, size, false);
        project.ReadPatternFromStream(&in, a % 4, b % 4, a % 17, b % 17);
    }
    Check(project);
    return 0;
}

KELTO_FUZZ_TARGET(project_stream, TestOneInput, Initialize);
