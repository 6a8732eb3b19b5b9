// Seeds: bundles written by MorvanePresetFilterManager::ExportBundle.

#include "FuzzRegistry.h"
#include "PresetManagers.h"

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    Morvane::Fuzz::PresetBrowser state(0);
    // Exports the presets with the given ids to memory first, then stores the bytes as one seed
    // file.
    const auto write = [&](const char* name, const std::set<juce::String>& ids) {
        juce::MemoryOutputStream out;
        state.browser.ExportBundle(ids, out, {});
        Morvane::Fuzz::WriteBytes(folder / name, Morvane::Fuzz::ToStd(out));
    };
    write("one.bundle", { "P_alpha" });
    write("all.bundle", { "P_alpha", "P_beta", "P_gamma" });
    // No ids at all: the seed is what the export writes when it has no preset to include.
    write("empty.bundle", {});
    return 0;
}

KELTO_FUZZ_SEED_WRITER(bundle_import, WriteSeeds);
