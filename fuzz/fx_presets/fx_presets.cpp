// The effect presets reader on the input, then on the writer's document of what it read: a
// second reading gives back every preset that has values, with its name and factory flag.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "editor/views/effects/FxPresetsFile.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    std::vector<FxPreset> presets;
    AppendFxPresets(Morvane::Fuzz::AsText(data, size), presets);
    std::vector<FxPreset> withValues;
    for (const auto& preset : presets)
        if (!preset.values.empty())
            withValues.push_back(preset);
    std::vector<FxPreset> back;
    AppendFxPresets(WriteFxPresets(presets).toStdString(), back);
    if (back.size() != withValues.size())
        std::abort();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i].name != withValues[i].name || back[i].factory != withValues[i].factory
            || back[i].values.size() != withValues[i].values.size())
            std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(fx_presets, TestOneInput);
