#pragma once

// The routing presets file ("Routing/presets.routing" of the resources folder): every routing
// preset, factory and user, root "KeltoRoutingPresets"; a preset holds the outputs of the 16
// instruments ("inst_track_num") and then of the 2 returns ("return_track_num"). Reading goes
// through the safe XML reader; writing replaces the file in one step, so a failed save keeps
// the old file. Message thread only.

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

namespace Morvane::Kelto {

constexpr int kRoutedInstruments = 16;
constexpr int kRoutedTracks = 18;

struct RoutingPreset
{
    juce::String name;
    bool factory = false;
    // Entries 0-15 the instruments', 16 and 17 the returns'; fewer when the file held fewer.
    std::vector<int> outputs;
};

// Appends the presets of the text: another root, or text the reader refuses, adds nothing; a
// name already in the list is skipped; any "factory" but 0 makes a factory preset; outputs in
// document order from "output_num" (-1 when missing), at most 18. False for another root or
// refused text.
bool AppendRoutingPresets(std::string_view bytes, std::vector<RoutingPreset>& presets);
// False (nothing appended) for a missing, unreadable or oversized file or another root.
bool LoadRoutingPresetsFile(const juce::File& file, std::vector<RoutingPreset>& presets);

// The document of the list in list order; a preset's outputs as held (fewer than 18 stay so).
juce::String WriteRoutingPresets(const std::vector<RoutingPreset>& presets);
// Replaces the file with the list; false (logged, the old file kept) when the write failed.
bool SaveRoutingPresetsFile(const juce::File& file, const std::vector<RoutingPreset>& presets);

} // namespace Morvane::Kelto
