// Seeds: the parameter bindings of the tests' fixtures.

#include "FuzzSupport.h"

#include "SkinFixtures.h"

int main(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    int index = 0;
    for (const std::string& node : Morvane::Testing::kFixtureParameterNodes)
        Morvane::Fuzz::WriteBytes(folder / ("parameters-" + std::to_string(index++) + ".xml"), node);
    return 0;
}
