// Seeds: MIDI configuration files written by MidiConfigManager::SaveMIDIConfigs.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/skin/MidiConfigManager.h"

#include <memory>

// Saves one configuration store at several stages: while nothing has been added, then with two
// configurations that hold assignments, a relative controller and a narrowed range. The assignment
// calls name no configuration, so the current one has to be chosen before them.
static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();

    using Morvane::JuceMorvaneLib::MidiConfigManager;
    using Morvane::JuceMorvaneLib::MidiConfigRecord;
    MidiConfigManager store;
    store.SaveMIDIConfigs((folder / "empty.xml").string(), "");
    for (const char* name : { "Live", "Studio" })
    {
        auto record = std::make_unique<MidiConfigRecord>();
        record->SetName(name);
        store.SetConfig(name, *record);
    }
    store.SetCurrentConfig("Live");
    store.SetMIDICCAssigned(Morvane::JuceMorvaneLib::ParamId{412}, 74, 0);
    store.SetMIDICCAssigned(Morvane::JuceMorvaneLib::ParamId{7}, 129, 15);
    store.SetMIDICCRelative(true, 129, 15);
    store.SetCurrentConfig("Studio");
    store.SetMIDICCAssigned(Morvane::JuceMorvaneLib::ParamId{3}, 128, 2);
    // Starts from a copy of the current configuration so that the assignment just made survives
    // when SetConfig stores the record again under the same name. Only the range of that
    // controller slot changes, to 64..100.
    auto ranged = std::make_unique<MidiConfigRecord>(store.GetCurrentConfig());
    ranged->assignments[MidiConfigManager::GetControllerIndex(128, 2)].min = 64;
    ranged->assignments[MidiConfigManager::GetControllerIndex(128, 2)].max = 100;
    store.SetConfig("Studio", *ranged);
    store.SaveMIDIConfigs((folder / "all.xml").string(), "");
    store.SaveMIDIConfigs((folder / "export.xml").string(), "Studio");
    return 0;
}

KELTO_FUZZ_SEED_WRITER(midi_config_file, WriteSeeds);
