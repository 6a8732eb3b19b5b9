// Seeds: live map files written by PresetLiveMapComponent::SaveToFile.

#include "FuzzRegistry.h"
#include "LiveMap.h"

#include "ui/preset/PresetLoaderComponent.h"

// Saves the one shared live map twice, first untouched and then with two slots filled and the
// active item advanced, so the order of edits and saves decides what each seed holds.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    using Morvane::JuceMorvaneLib::PresetDataId;
    auto& map = Morvane::Fuzz::LiveMap();
    (void)map.SaveToFile((folder / "cleared.xml").string());
    map.GetSlots()[0].loader->SetPreset(PresetDataId("Factory", "Kick", "Perc"));
    // Ampersand and quotes are characters that XML must escape.
    map.GetSlots()[4].loader->SetPreset(PresetDataId("User & Co", "Pad \"soft\"", "Keys"));
    map.NextItem();
    (void)map.SaveToFile((folder / "filled.xml").string());
    return 0;
}

KELTO_FUZZ_SEED_WRITER(live_map_file, WriteSeeds);
