// "midi.prefs": the MIDI mapping file every instance reads when it starts.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "base/midi/MorvaneMidiManager.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::InitialiseJuce();
    static const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "midi.prefs";
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));

    Morvane::MorvaneMidiManager manager;
    manager.LoadMapping(Morvane::Fuzz::ToFile(path));

    // Whatever the file held, the tables hold only MIDI numbers and parameter ids.
    if (manager.GetChannel() < 0 || manager.GetChannel() > 16)
        std::abort();
    Morvane::MidiMappingTables::ReadScope copy(manager.GetMappingTables());
    for (const auto* map : { &copy->controllerMap, &copy->noteMap })
        for (const auto& [number, parameterId] : *map)
            if (number < 0 || number > 127 || parameterId < 0 || parameterId > Morvane::MorvaneMidiManager::kMaxParameterId)
                std::abort();
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(midi_prefs, TestOneInput);
