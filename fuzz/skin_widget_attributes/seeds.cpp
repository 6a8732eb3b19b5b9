// Seeds: the tests' widget skin and single widget nodes reaching every common attribute,
// drawable and line.

#include "FuzzSupport.h"

#include "SkinFixtures.h"

int main(int argc, char** argv)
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
