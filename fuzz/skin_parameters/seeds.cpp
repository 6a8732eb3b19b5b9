// Seeds: the parameter bindings of the tests' fixtures.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "SkinFixtures.h"

// Writes each fixture binding node as a separate XML seed, since the target parses one document
// per input; an unobtained folder ends the run with 2.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    int index = 0;
    for (const std::string& node : Morvane::Testing::kFixtureParameterNodes)
        Morvane::Fuzz::WriteBytes(folder / ("parameters-" + std::to_string(index++) + ".xml"), node);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_parameters, WriteSeeds);
