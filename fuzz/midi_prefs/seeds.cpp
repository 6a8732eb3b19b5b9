// Seeds: "midi.prefs" files written by MorvaneMidiManager::SaveMapping.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "base/midi/MorvaneMidiManager.h"

// Saves one manager twice: first untouched, as empty.prefs, then with a channel and mappings set,
// so the empty save has to come first.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();

    Morvane::MorvaneMidiManager manager;
    manager.SaveMapping(Morvane::Fuzz::ToFile(folder / "empty.prefs"));
    manager.SetChannel(10);
    manager.SetControllerMapping(1, 39);
    manager.SetControllerMapping(74, 5383);
    manager.SetNoteMapping(36, 3046);
    // Note 36 already has 3046, so this call exercises mapping the same note twice.
    manager.SetNoteMapping(36, 7);
    manager.SetNoteMapping(127, 3061);
    manager.SaveMapping(Morvane::Fuzz::ToFile(folder / "mappings.prefs"));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(midi_prefs, WriteSeeds);
