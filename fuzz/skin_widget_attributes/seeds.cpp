// Seeds: the tests' widget skin and single widget nodes reaching every common attribute,
// drawable and line.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "SkinFixtures.h"

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::WriteBytes(folder / "widgets.xml", Morvane::Testing::kFixtureWidgetSkin);
    int index = 0;
    for (const std::string& node : Morvane::Testing::kFixtureWidgetNodes)
        Morvane::Fuzz::WriteBytes(folder / ("node-" + std::to_string(index++) + ".xml"), node);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_widget_attributes, WriteSeeds);
