// Seeds: host states written by ZRKPresetFilterManager::WriteState for listed presets and
// the default project, and one of the older form.

#include "FuzzRegistry.h"
#include "ProductPresets.h"

#include "model/preset/ZRKPresetFilterManager.h"

// Switches one manager between presets and writes its state after each switch, then builds an
// older state by hand. The manager is given its model and catalogue before any preset is looked up
// or written.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Kelto::ZRKPresetManager& catalogue = Morvane::Fuzz::ProductCatalogue();
    Morvane::Fuzz::DrainingModel model("state model");
    Morvane::Kelto::ZRKPresetFilterManager manager;
    manager.InitWithPreset(&model, &catalogue, 0, nullptr);
    const auto write = [&](const char* name) {
        juce::MemoryOutputStream out;
        manager.WriteState(out);
        Morvane::Fuzz::WriteBytes(folder / name, Morvane::Fuzz::ToStd(out));
    };
    manager.SetCurrentPreset(manager.FindPresetById("F_deep"));
    write("listed.state");
    manager.SetCurrentPreset(manager.FindPresetById("not listed"));
    write("default.state");
    // The id with its null is followed by 4 + 5 = 9 bytes: the number 2, lowest byte first, and
    // the word. The count is needed because of the zero bytes inside.
    const std::string old = std::string("F_grid") + '\0' + std::string("\x02\x00\x00\x00older", 9);
    Morvane::Fuzz::WriteBytes(folder / "older.state", old);
    // Delivered before the return, while the manager and the model still exist.
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_SEED_WRITER(product_preset_state, WriteSeeds);
