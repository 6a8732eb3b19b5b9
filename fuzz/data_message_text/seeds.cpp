// Seeds: typed texts of each data type and a stored message.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

// The target takes a whole file as one text and tries it as every data type, so these files need
// no type byte or length in front.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    const char* texts[] = { "1F", "0x00ff", "000", "12x4", "123456789", "a/b:c", "name.wav" };
    int index = 0;
    for (const char* text : texts)
        Morvane::Fuzz::WriteBytes(folder / ("text-" + std::to_string(index++) + ".txt"), text);
    // The length is given because the bytes are raw data; 0xff can never occur in UTF-8, which
    // exercises the target's check of decoded text.
    Morvane::Fuzz::WriteBytes(folder / "stored.bin", std::string("\x41\x42\xff", 3));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(data_message_text, WriteSeeds);
