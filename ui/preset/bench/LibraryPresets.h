#pragma once

// A large library for the preset benchmarks: presets in 40 banks of both origins and 10 types.

#include "ui/preset/PresetList.h"

#include <string>

namespace Morvane::JuceMorvaneLib {

inline PresetList MakeLibraryPresets(int count)
{
    PresetList presets;
    presets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        PresetData preset;
        preset.mId = PresetDataId("Bank " + std::to_string(i % 40), "Preset " + std::to_string(i),
                                  "Type " + std::to_string(i % 10));
        preset.mId.mIsFactory = i % 3 == 0;
        presets.push_back(std::move(preset));
    }
    return presets;
}

} // namespace Morvane::JuceMorvaneLib
