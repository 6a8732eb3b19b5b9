// The live map's file: arbitrary bytes read by LoadFromFile into a map of seven slots. A
// refused file leaves the map as it was, the active slot stays within 0..7, a read map written
// and read again gives the same slots, and nothing else leaves the reader.

#include "FuzzRegistry.h"
#include "LiveMap.h"

#include "ui/preset/PresetLoaderComponent.h"

#include <cstdlib>
#include <vector>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& map = Morvane::Fuzz::LiveMap();
    static const std::filesystem::path input = Morvane::Fuzz::ScratchFolder() / "livemap.xml";
    static const std::filesystem::path output = Morvane::Fuzz::ScratchFolder() / "written.xml";
    Morvane::Fuzz::WriteBytes(input, Morvane::Fuzz::AsText(data, size));
    const auto shown = [&map] {
        std::vector<Morvane::JuceMorvaneLib::PresetDataId> ids;
        for (const auto& slot : map.GetSlots())
            ids.push_back(slot.loader->mPresetId);
        return ids;
    };
    const std::vector<Morvane::JuceMorvaneLib::PresetDataId> before = shown();
    const int activeBefore = map.GetActiveIndex();
    if (!map.LoadFromFile(input.string()) && (shown() != before || map.GetActiveIndex() != activeBefore))
        std::abort();   // a refused file changed the map
    if (map.GetActiveIndex() < 0 || map.GetActiveIndex() > static_cast<int>(map.GetSlots().size()))
        std::abort();

    const std::vector<Morvane::JuceMorvaneLib::PresetDataId> read = shown();
    const int active = map.GetActiveIndex();
    if (!map.SaveToFile(output.string()) || !map.LoadFromFile(output.string()) || map.GetActiveIndex() != active)
        std::abort();
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        const auto& again = map.GetSlots()[i].loader->mPresetId;
        if (again.mBank != read[i].mBank || again.mName != read[i].mName)
            std::abort();
    }
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(live_map_file, TestOneInput);
