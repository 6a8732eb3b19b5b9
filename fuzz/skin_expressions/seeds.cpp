// Seeds: the expressions and colour texts skins and the tests use, one file each.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

// Writes each text of a fixed table to its own file in the seed folder, or returns 2 when no
// folder is obtained.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    const char* texts[] = {
        "PW-20",     "2*(PH+4)",  "PW/100-1",  "(PXE-PXB)/2", "--3",      "-.5*GAP",   ".25*4", "1 2", "(2+3]",
        "12abc",     "1+2)3",     "4*",        "4/",          "(1+2",     "-(3)",      "((((1))))",
        "FF102030",  "0xff102030", "ff102030zz", "102030",     " Red ",    "white",     "White", "kelto-blue",
        "1ffffffff", "-1",
    };
    // Files are numbered by table position, "PW-20" as text-0 and "-1" as text-25, so a text
    // inserted midway renumbers those after it.
    int index = 0;
    for (const char* text : texts)
        Morvane::Fuzz::WriteBytes(folder / ("text-" + std::to_string(index++)), text);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_expressions, WriteSeeds);
