// Arbitrary bytes read as a preset file of the UI library, and as the preset manager's archive:
// either read whole or refused with Boost's archive exception, within the bytes given, a
// refused manager archive leaving the manager as it was. What is read writes and reads back
// equal (a text archive holds no value its reader cannot give back).

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetData.h"

#include <boost/archive/archive_exception.hpp>

#include <cstdint>

namespace {

using namespace Morvane::JuceMorvaneLib;

void ReadAsManagerArchive(std::string_view bytes)
{
    static IPresetManager* const manager = [] {
        Morvane::Fuzz::InitialiseJuce();
        return new IPresetManager();   // lives as long as the process
    }();
    manager->mCurrentState = SPresetState();
    manager->mGroupStates.assign(1, SPresetState());
    try
    {
        ReadPresetManagerArchive(*manager, bytes);
    }
    catch (const boost::archive::archive_exception&)
    {
        if (!(manager->mCurrentState == SPresetState()) || manager->mGroupStates.size() != 1)
            __builtin_trap();
        return;
    }
    IPresetManager again;
    ReadPresetManagerArchive(again, WritePresetManagerArchive(*manager));
    if (!(again.mCurrentState == manager->mCurrentState) || !(again.mGroupStates == manager->mGroupStates))
        __builtin_trap();
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadAsManagerArchive(Morvane::Fuzz::AsText(data, size));
    PresetData preset;
    try
    {
        ReadPresetArchive(preset, Morvane::Fuzz::AsText(data, size));
    }
    catch (const boost::archive::archive_exception&)
    {
        return 0;
    }
    PresetData again;
    ReadPresetArchive(again, WritePresetArchive(preset));
    if (!(again == preset))
        __builtin_trap();
    return 0;
}

KELTO_FUZZ_TARGET(ui_preset_archive, TestOneInput);
