// Arbitrary bytes read as a preset file of the UI library: either read whole or refused with
// Boost's archive exception, within the bytes given. A record read writes and reads back
// equal (a text archive holds no value its reader cannot give back).

#include "FuzzSupport.h"

#include "ui/preset/PresetData.h"

#include <boost/archive/archive_exception.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::JuceMorvaneLib;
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
