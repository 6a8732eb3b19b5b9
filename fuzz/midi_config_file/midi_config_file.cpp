// The MIDI configuration file the toolbar imports.

#include "FuzzSupport.h"

#include "ui/preset/MidiConfigManager.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::InitialiseJuce();
    static const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "midiconfig.xml";
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));

    Morvane::JuceMorvaneLib::MidiConfigManager store;
    store.LoadMIDIConfigs(path.string());

    // Whatever the file held, every range is within 0..127 and names fit their field.
    for (const std::string& name : store.GetConfigNames())
    {
        if (name.size() > 127)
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
