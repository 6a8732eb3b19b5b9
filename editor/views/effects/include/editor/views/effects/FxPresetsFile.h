#pragma once

// The effect presets files: one factory and one user file per effect kind ("presets.fx" + the
// kind), root "KeltoFxPresets", one "preset" (name, factory flag) per preset with its "param"
// values. Reading goes through the safe XML reader; writing replaces the user file in one step,
// so a failed save keeps the old file. Message thread only.

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

namespace Morvane::Kelto {

struct FxPresetValue
{
    float value = 0.0f;
    // As read; 0 for values captured by the panel. Not used when applying.
    int kind = 0;
    // 0-9 the slot's main block, 10 and above the second block's id - 10.
    int id = 0;
};

struct FxPreset
{
    juce::String name;
    bool factory = false;
    std::vector<FxPresetValue> values;
};

// The file of the kind: the factory file in the resources' "Fx" folder, or the user file in
// its "User" folder.
juce::File GetFxPresetsFile(int kind, bool factory);

// Appends the presets of the text to the list: another root, or text the reader refuses, adds
// nothing; a "preset" without child elements, or named like one already in the list, is
// skipped; only "factory" = 1 makes a factory preset. Missing attributes read -1.
void AppendFxPresets(std::string_view bytes, std::vector<FxPreset>& presets);
// The file's presets appended as AppendFxPresets does (missing, unreadable or oversized:
// nothing). A file is parsed again only when it changed since it was last read.
void LoadFxPresetsFile(const juce::File& file, std::vector<FxPreset>& presets);

// The document of the list, in list order, factory presets included; UTF-8, wrapped at 60.
juce::String WriteFxPresets(const std::vector<FxPreset>& presets);
// Replaces the file with the list; false (logged, the old file kept) when the write failed.
bool SaveFxPresetsFile(const juce::File& file, const std::vector<FxPreset>& presets);

} // namespace Morvane::Kelto
