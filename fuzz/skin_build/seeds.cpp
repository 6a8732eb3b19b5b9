// Seeds: the tests' whole view with its sub-file, the view with every action kind, and small
// skins reaching each section.

#include "FuzzSupport.h"

#include "SkinFixtures.h"

#include <string>

int main(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    const std::string separator = Morvane::Testing::kFixtureSubFileSeparator;
    Morvane::Fuzz::WriteBytes(folder / "view.xml", std::string(Morvane::Testing::kFixtureBuilderSkin) + separator +
                                                       Morvane::Testing::kFixtureBuilderSubFile);
    Morvane::Fuzz::WriteBytes(folder / "actions.xml", std::string(Morvane::Testing::kFixtureActionsSkin));
    int index = 0;
    for (const std::string& skin : Morvane::Testing::kFixtureBuilderSkins)
        Morvane::Fuzz::WriteBytes(folder / ("skin-" + std::to_string(index++) + ".xml"), skin);
    return 0;
}
