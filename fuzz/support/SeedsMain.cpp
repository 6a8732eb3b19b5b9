// The program that holds every seed writer: `kelto_fuzz_seeds <target> <folder>` runs the
// writer registered under the target's name as the target's own program used to run.

#include "FuzzRegistry.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const Morvane::Fuzz::SeedWriter* writer =
        argc >= 2 ? Morvane::Fuzz::FindByName(Morvane::Fuzz::SeedWriters(), argv[1]) : nullptr;
    if (writer == nullptr)
    {
        if (argc >= 2)
            std::fprintf(stderr, "no seed writer named '%s'\n", argv[1]);
        std::fprintf(stderr, "usage: %s <target> <output folder>\nseed writers:\n", argv[0]);
        std::vector<std::string> names;
        for (const auto& entry : Morvane::Fuzz::SeedWriters())
            names.emplace_back(entry.name);
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The writer sees the program's name and the arguments after the target's.
    argv[1] = argv[0];
    return writer->write(argc - 1, argv + 1);
}
