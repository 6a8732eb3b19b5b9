#pragma once

// Operations on lists of presets that every view shares, so they all use one order.

#include "ui/preset/PresetData.h"

#include <span>
#include <vector>

namespace Morvane::JuceMorvaneLib {

// Sorts in place (not stable): by name alone, or by the order of the ids (user presets
// first, then bank, type and name); then logs the list (LogPresetList).
void SortPresetList(std::vector<PresetData>& presets, bool byNameOnly);

// One line per preset, its id text, on "preset" at info level.
void LogPresetList(std::span<const PresetData> presets);

} // namespace Morvane::JuceMorvaneLib
