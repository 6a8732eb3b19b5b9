// The MIDI configuration file the toolbar imports, into a store that holds one configuration:
// a refused file leaves it as it was, a read one adds at most kMaxMidiConfigsInFile.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/skin/MidiConfigManager.h"

#include <cstdlib>
#include <cstring>
#include <memory>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Morvane::JuceMorvaneLib::kMaxMidiConfigsInFile;
    using Morvane::JuceMorvaneLib::MidiConfigManager;
    using Morvane::JuceMorvaneLib::MidiConfigRecord;
    Morvane::Fuzz::InitialiseJuce();
    static const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "midiconfig.xml";
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));

    static const auto held = [] {
        auto record = std::make_unique<MidiConfigRecord>();
        record->SetName("Held");
        record->assignments[MidiConfigManager::GetControllerIndex(7, 3)] = { true, 412, 1, 10, 100 };
        return record;
    }();
    MidiConfigManager store;
    store.SetConfig("Held", *held);
    store.SetCurrentConfig("Held");
    if (!store.LoadMIDIConfigs(path.string()))
    {
        if (store.GetMidiConfigNb() != 1 || store.GetCurrentConfigName() != "Held" ||
            std::memcmp(&store.GetConfig("Held"), held.get(), sizeof(MidiConfigRecord)) != 0)
            std::abort();
        return 0;
    }
    if (store.GetMidiConfigNb() > 1 + kMaxMidiConfigsInFile)
        std::abort();

    // Whatever the file held, every range is within 0..127 and names fit their field.
    for (const std::string& name : store.GetConfigNames())
    {
        if (name.size() > 127 || store.IndexOfConfig(name) < 0)
            std::abort();
        for (const auto& slot : store.GetConfig(name).assignments)
            if (slot.min < 0 || slot.min > 127 || slot.max < 0 || slot.max > 127 ||
                (slot.isRelative != 0 && slot.isRelative != 1))
                std::abort();
    }
    if (!store.GetCurrentConfigName().empty() && !store.HasConfig(store.GetCurrentConfigName()))
        std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(midi_config_file, TestOneInput);
