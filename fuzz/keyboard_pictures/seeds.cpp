// Seeds: the names of a three-key picture folder, as the keyboard's pictures are named, with
// its marker, a doubled-underscore name and a stray file.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include <string>

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    std::string names = "info.txt\n";
    for (int note = 36; note <= 38; ++note)
        for (const char* state : { "up", "down" })
            names += std::string("key_") + state + "_" + std::to_string(note) + "_bounds_" +
                     std::to_string((note - 36) * 24) + "_" + std::to_string((note - 35) * 24) + ".png\n";
    Morvane::Fuzz::WriteBytes(folder / "three-keys.txt", names);
    Morvane::Fuzz::WriteBytes(folder / "odd.txt", "key__up__60__bounds__0__24.png\nThumbs.db\nkey_up_x_bounds_0_1.png\n");
    return 0;
}

KELTO_FUZZ_SEED_WRITER(keyboard_pictures, WriteSeeds);
