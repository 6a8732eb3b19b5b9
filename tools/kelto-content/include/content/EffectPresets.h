#pragma once

// The factory effect presets ("Fx/presets.fx" + kind, one file per effect kind) and the
// factory routing presets ("Routing/presets.routing"), written into the built resources by
// the effect panel's and the routing chooser's own writers.

#include "editor/views/effects/FxPresetsFile.h"
#include "editor/views/mixer/RoutingPresetsFile.h"

#include <filesystem>
#include <vector>

namespace Morvane::Kelto::Content {

// The kinds that get a factory file: every effect kind with parameters.
const std::vector<int>& GetFactoryFxKinds();
std::vector<FxPreset> GetFactoryFxPresets(int kind);
std::vector<RoutingPreset> GetFactoryRoutingPresets();

// Relative to the resources folder.
std::filesystem::path FactoryFxPresetsFile(int kind);
std::filesystem::path RoutingPresetsFile();

bool WriteFactoryEffectPresets(const std::filesystem::path& resources);

} // namespace Morvane::Kelto::Content
