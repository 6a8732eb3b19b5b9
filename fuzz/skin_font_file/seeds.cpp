// Seeds: the smallest font file of the system's font packages (Debian's DejaVu) and its first
// kilobytes, where FreeType stops reading a table.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include <fstream>
#include <iterator>

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return 0;
    Morvane::Fuzz::WriteBytes(folder / "mono.ttf", bytes);
    Morvane::Fuzz::WriteBytes(folder / "mono-head.ttf", bytes.substr(0, 4096));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_font_file, WriteSeeds);
