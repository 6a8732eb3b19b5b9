// Seeds: preferred-preset files as records of a position and an id, written with JUCE's
// stream writer (nothing in the plug-in writes them).

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    struct Record
    {
        int position;
        const char* id;
    };
    const std::vector<std::vector<Record>> files = {
        { { 0, "U_1700000000000" } },
        { { 0, "A" }, { 0, "B" }, { -3, "C" }, { 1, "D" }, { 7, "E" } },
        { { 0, "" }, { 2, "P_\xC3\xA9t\xC3\xA9" } },
    };
    int index = 0;
    for (const auto& records : files)
    {
        juce::MemoryOutputStream out;
        for (const Record& record : records)
        {
            out.writeInt(record.position);
            out.writeString(juce::String::fromUTF8(record.id));
        }
        Morvane::Fuzz::WriteBytes(folder / ("prefs-" + std::to_string(index++)), Morvane::Fuzz::ToStd(out));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(prefered_presets, WriteSeeds);
