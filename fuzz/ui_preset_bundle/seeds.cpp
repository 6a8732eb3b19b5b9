// Seeds: bundles written by ExportPresets, also those the preset manager's import renames
// (a multi typed as the manager types them, naming a single of another bank).

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/preset/PresetBundle.h"

// Describes presets in memory, groups them into four lists and exports each list as one bundle
// into the output folder. Returns 2 when SeedFolder yields no folder and 1 at the first failed
// export, leaving the bundles written before it.
static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::JuceMorvaneLib;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    PresetData kick;
    kick.mId = PresetDataId("Drums", "Kick", "Perc");
    kick.VstValues = { { "gain", 0.25f }, { "pitch", 0.75f } };
    kick.InternalValues = { { "mode", "soft" } };
    PresetData snare = kick;
    snare.mId = PresetDataId("Drums", "Snare", "Perc");
    snare.mId.mIsFactory = true;
    PresetData kit;
    kit.mId = PresetDataId("Kits", "Kit", "Kit");
    kit.mKind = PresetData::kMulti;
    kit.mChildren = { kick.mId, snare.mId };

    // Copied before the third child is added, so kit keeps two children while multi has three, the
    // last naming a preset that no bundle holds.
    PresetData multi = kit;
    multi.mId = PresetDataId("Drums", "Kit", "_Multis_");
    multi.mChildren.push_back(PresetDataId("Elsewhere", "Kick", "Perc"));
    PresetData other = kick;
    other.mId = PresetDataId("Bass", "Kick_2", "Bass");

    // The lists copy the presets, so these must be complete by here.
    const std::pair<const char*, std::vector<PresetData>> bundles[] = {
        { "one.zip", { kick } },
        { "kit.zip", { kit, kick, snare } },
        { "empty.zip", {} },
        { "multi.zip", { multi, kick, snare, other } },
    };
    for (const auto& [name, presets] : bundles)
        if (!ExportPresets((folder / name).string(), presets))
            return 1;
    return 0;
}

KELTO_FUZZ_SEED_WRITER(ui_preset_bundle, WriteSeeds);
