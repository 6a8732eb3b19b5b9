// Seeds: bundles written by ExportPresets, with names the import must rename or refuse.

#include "FuzzSupport.h"

#include "ui/preset/PresetBundle.h"

// A program of its own that exports one bundle around a multi and one of singles alone, returning
// 2 when SeedFolder yields no folder and 1 at the first failed export.
int main(int argc, char** argv)
{
    using namespace Morvane::JuceMorvaneLib;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    PresetData kick;
    kick.mId = PresetDataId("Drums", "Kick", "Perc");
    kick.VstValues = { { "gain", 0.25f } };
    kick.InternalValues = { { "mode", "soft" } };
    PresetData snare = kick;
    snare.mId = PresetDataId("Drums", "Snare_2", "Perc");
    snare.mId.mIsFactory = true;
    PresetData kit;
    kit.mId = PresetDataId("Drums", "Kit", "_Multis_");
    kit.mKind = PresetData::kMulti;
    // The third child is in neither bundle; the first two travel with the multi in kit.zip.
    kit.mChildren = { kick.mId, snare.mId, PresetDataId("Elsewhere", "Kit", "Perc") };
    PresetData other = kick;
    other.mId = PresetDataId("Bass", "Kick", "Bass");

    // Both presets of singles.zip are named Kick, one in Bass and one in Drums.
    const std::pair<const char*, std::vector<PresetData>> bundles[] = {
        { "kit.zip", { kit, kick, snare } },
        { "singles.zip", { other, kick } },
    };
    for (const auto& [name, presets] : bundles)
        if (!ExportPresets((folder / name).string(), presets))
            return 1;
    return 0;
}
