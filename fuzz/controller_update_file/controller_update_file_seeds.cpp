// Writes seed inputs for the controller_update_file fuzz target into the folder named by
// argv[1]: update files as the update expects them (each header line end, small and block
// sized images) and names with and without a build number, in the target's format.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "events/ControllerUpdateFile.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Write(const std::filesystem::path& folder, const std::string& file, const std::string& name,
           const std::string& header, std::size_t imageBytes)
{
    std::string input(1, static_cast<char>(name.size()));
    input += name + header;
    for (std::size_t i = 0; i < imageBytes; ++i)
        input.push_back(static_cast<char>(i * 37 + 5));
    std::ofstream out(folder / file, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Write(folder, "line-feed", "Kelto_V1.1.2.7", "K.E.L.T.O.\n", 57);
    Write(folder, "carriage-return", "Kelto_V1.1.2.10x", "K.E.L.T.O. build 10\r", 28);
    Write(folder, "crlf", "Kelto_V1.1.2.4294967295", "K.E.L.T.O.\r\n", 1);
    Write(folder, "zero", "Kelto_V1.2.0.3", std::string("K.E.L.T.O.\0", 11), 200);
    Write(folder, "no-image", "Kelto_V1.1.2.", "K.E.L.T.O.\n", 0);
    Write(folder, "no-mark", "Kelto_V1.1.2.99999999999", "KELTO\n", 30);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(controller_update_file, WriteSeeds);
