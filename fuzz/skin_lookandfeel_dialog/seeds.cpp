// Seeds: the tests' dialog skin, look-and-feel and dialog nodes, and names for the naming rule.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "SkinFixtures.h"

// Writes the dialog skin, the numbered look-and-feel and dialog nodes and three plain names,
// because the target passes its raw bytes to the naming rule before trying them as XML.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::WriteBytes(folder / "dialog-skin.xml", Morvane::Testing::kFixtureDialogSkin);
    int index = 0;
    for (const std::string& node : Morvane::Testing::kFixtureLookAndFeelNodes)
        Morvane::Fuzz::WriteBytes(folder / ("lookandfeel-" + std::to_string(index++) + ".xml"), node);
    index = 0;
    for (const std::string& node : Morvane::Testing::kFixtureDialogNodes)
        Morvane::Fuzz::WriteBytes(folder / ("dialog-" + std::to_string(index++) + ".xml"), node);
    // The first byte also sets the target's second CheckName number: 'K' gives 75 - 64 = 11, '.'
    // gives 46 - 64 = -18.
    Morvane::Fuzz::WriteBytes(folder / "name-valid.txt", "Kick (2) Room_[A]");
    Morvane::Fuzz::WriteBytes(folder / "name-dots.txt", "..");
    Morvane::Fuzz::WriteBytes(folder / "name-accent.txt", "Caf\xc3\xa9/x");
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_lookandfeel_dialog, WriteSeeds);
