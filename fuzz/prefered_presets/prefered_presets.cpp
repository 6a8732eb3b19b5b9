// "prefered_preset_N.prefs": the preferred preset ids of one preset type.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "base/presets/MorvanePreferedPresetManager.h"

#include <cstdlib>

// Loads the input as the preferred-preset file of type 1, under the name the manager itself gives
// that type, then checks the record limit and looks up each position.
static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = Morvane::Fuzz::ScratchFolder() / "prefs";
    Morvane::Fuzz::WriteBytes(folder / Morvane::MorvanePreferedPresetManager::GetFileName(1).toStdString(),
                              Morvane::Fuzz::AsText(data, size));
    const Morvane::MorvanePreferedPresetManager store(1, Morvane::Fuzz::ToFile(folder));
    if (store.GetCount() > Morvane::MorvanePreferedPresetManager::kMaxRecords)
        std::abort();
    // Runs from -1 to the count inclusive, so one position before the first record and one past
    // the last are looked up too.
    for (int i = -1; i <= store.GetCount(); ++i)
        store.GetPreferredPresetId(i);
    return 0;
}

KELTO_FUZZ_TARGET(prefered_presets, TestOneInput);
