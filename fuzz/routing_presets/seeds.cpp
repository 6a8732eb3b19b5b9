// Seeds: routing presets files as the chooser writes them (factory and user, a short preset),
// and near misses (another root, a name twice, outputs missing their number).

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "editor/views/mixer/RoutingPresetsFile.h"

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Kelto;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    RoutingPreset live { "Live", false, {} };
    RoutingPreset split { "Split", true, {} };
    for (int k = 0; k < kRoutedTracks; ++k)
    {
        live.outputs.push_back(k < kRoutedInstruments ? k : k - kRoutedInstruments);
        split.outputs.push_back(k % 2);
    }
    RoutingPreset shortOne { juce::String::fromUTF8("Kurz \xc3\xbc"), false, { 1, 2, 3 } };
    Morvane::Fuzz::WriteBytes(folder / "presets.routing", WriteRoutingPresets({ live, split, shortOne }).toStdString());
    Morvane::Fuzz::WriteBytes(folder / "other-root.routing", R"(<Other><preset value="A"/></Other>)");
    Morvane::Fuzz::WriteBytes(folder / "twice.routing",
                              R"(<KeltoRoutingPresets><preset value="A" factory="7"><inst_track_num value="0"/></preset>)"
                              R"(<preset value="A"/><junk/></KeltoRoutingPresets>)");
    return 0;
}

KELTO_FUZZ_SEED_WRITER(routing_presets, WriteSeeds);
