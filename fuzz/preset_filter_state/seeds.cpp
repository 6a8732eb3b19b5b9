// Seeds: browser states written by MorvanePresetFilterManager::WriteState.

#include "FuzzRegistry.h"
#include "PresetManagers.h"

// One browser is changed in steps and written after each, so a seed is shaped by all the calls
// before it and their order matters. The steps go from no column set here to two columns, then to
// a larger payload.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    Morvane::Fuzz::PresetBrowser state(0);
    auto& browser = state.browser;
    const auto write = [&](const char* name) {
        juce::MemoryOutputStream out;
        browser.WriteState(out);
        Morvane::Fuzz::WriteBytes(folder / name, Morvane::Fuzz::ToStd(out));
    };
    browser.SetCurrentPreset(browser.FindPresetById("P_beta"));
    write("no-columns.state");
    browser.SetColumnName(0, "Style");
    browser.UpdateFilterValue(0, { "House", "Techno" }, true);
    browser.SetColumnName(3, "Mood");
    write("two-columns.state");
    // Set after the first two writes, so only the last seed can hold these 5000 bytes.
    state.chunk.payload = std::string(5000, 'm');
    browser.SetCurrentPreset(browser.FindPresetById("not listed"));
    write("default-preset.state");
    return 0;
}

KELTO_FUZZ_SEED_WRITER(preset_filter_state, WriteSeeds);
