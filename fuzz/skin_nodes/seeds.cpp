// Seeds: the tests' fixture skin and arrays.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "SkinFixtures.h"

// Writes the whole fixture skin as one seed and each fixture array as another, numbered from 0 in
// list order, so reordering the list changes which file holds which array.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::WriteBytes(folder / "skin.xml", Morvane::Testing::kFixtureSkin);
    int index = 0;
    for (const std::string& array : Morvane::Testing::kFixtureArrays)
        Morvane::Fuzz::WriteBytes(folder / ("array-" + std::to_string(index++) + ".xml"), array);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_nodes, WriteSeeds);
