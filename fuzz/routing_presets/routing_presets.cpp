// The routing presets reader on the input, then on the writer's document of what it read: the
// same presets come back, names, factory flags and outputs (never more than 18) alike.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "editor/views/mixer/RoutingPresetsFile.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    std::vector<RoutingPreset> presets;
    AppendRoutingPresets(Morvane::Fuzz::AsText(data, size), presets);
    std::vector<RoutingPreset> back;
    if (!AppendRoutingPresets(WriteRoutingPresets(presets).toStdString(), back) || back.size() != presets.size())
        std::abort();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (presets[i].outputs.size() > kRoutedTracks || back[i].name != presets[i].name
            || back[i].factory != presets[i].factory || back[i].outputs != presets[i].outputs)
            std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(routing_presets, TestOneInput);
