// Seeds: bundles written by ExportPresets.

#include "FuzzSupport.h"

#include "ui/preset/PresetBundle.h"

int main(int argc, char** argv)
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

    const std::pair<const char*, std::vector<PresetData>> bundles[] = {
        { "one.zip", { kick } },
        { "kit.zip", { kit, kick, snare } },
        { "empty.zip", {} },
    };
    for (const auto& [name, presets] : bundles)
        if (!ExportPresets((folder / name).string(), presets))
            return 1;
    return 0;
}
