// Seeds: preset files written by PresetData::SaveToFile, and the preset manager's archive.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetData.h"

#include <cmath>

// Describes a single and a multi preset in memory and puts four seeds into the output folder: each
// of the two as saved below a scratch root, a default-constructed preset's archive, and a manager
// archive holding all three. Gives 2 when SeedFolder yields no folder and 1 when a save fails.
static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::JuceMorvaneLib;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    PresetData single;
    single.mId = PresetDataId("Drums", "Kick 1", "Perc");
    // One third has no exact decimal form, and nextafter gives the smallest positive float, about
    // 1.4e-45: edge cases for values kept as text.
    single.VstValues = { { "p1", 0.5f }, { "a0", 1.0f / 3.0f }, { "tiny", std::nextafter(0.0f, 1.0f) } };
    single.InternalValues = { { "k", "v w" }, { "empty", "" } };
    PresetData multi = single;
    multi.mId = PresetDataId("Kits", "Multi", "Kit");
    multi.mId.mIsFactory = true;
    multi.mKind = PresetData::kMulti;
    multi.mReserved2 = 7;
    multi.mChildren = { single.mId, PresetDataId("Bass", "Sub", "Bass") };

    const std::filesystem::path root = Morvane::Fuzz::ScratchFolder() / "root";
    int written = 0;
    for (const PresetData* preset : { &single, &multi })
    {
        if (!preset->SaveToFile(root.string()))
            return 1;
        // The counter gives preset0 for the single, preset1 for the multi.
        const std::string name = "preset" + std::to_string(written++);
        std::filesystem::copy_file(GetPresetFilePath(root.string(), preset->mId), folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    Morvane::Fuzz::WriteBytes(folder / "default", WritePresetArchive(PresetData()));

    Morvane::Fuzz::InitialiseJuce();
    IPresetManager manager;
    manager.mCurrentState = { multi, true };
    manager.mGroupStates = { { single, false }, { PresetData(), true } };
    Morvane::Fuzz::WriteBytes(folder / "manager", WritePresetManagerArchive(manager));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(ui_preset_archive, WriteSeeds);
