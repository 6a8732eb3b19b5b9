// Seeds: "plugin.prefs" files written by CloseParameterValueStore, with the defaults and with
// changed preferences.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/ParameterValueStore.h"

#include <memory>

// Makes two preference files by opening a value store on each path and closing it, since closing
// is what writes the file; the second store has some values changed in between.
static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Kelto;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    auto defaults = std::make_unique<ParameterValueStore>();
    InitParameterValueStore(*defaults, 0, Morvane::Fuzz::ToFile(folder / "defaults.prefs"));
    CloseParameterValueStore(*defaults);

    auto changed = std::make_unique<ParameterValueStore>();
    InitParameterValueStore(*changed, 0, Morvane::Fuzz::ToFile(folder / "changed.prefs"));
    // Every third preference changes, so defaults remain between them; the values passed start at
    // -1.0 for i = 0 and reach 2.0 at i = 30.
    for (int i = 0; i < kPreferenceCount; i += 3)
        SetParameterValue(*changed, kFirstPreferenceId + i, 0.1f * static_cast<float>(i) - 1.0f);
    CloseParameterValueStore(*changed);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(plugin_prefs, WriteSeeds);
