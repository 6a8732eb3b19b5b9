/*
 * Builds the factory presets for effects and output routing, and writes them below a resources
 * folder. The list of kinds decides which effect files exist; each kind's parameter counts decide
 * how many values its presets hold. WriteFactoryEffectPresets joins these with the relative file
 * paths and reports one combined result.
 */
#include "content/EffectPresets.h"

#include "engine/product/EffectParameters.h"

namespace Morvane::Kelto::Content {

namespace {

// Three settings of every kind: every parameter of its blocks at one position, and "Wide" for
// the chorus with its own values.
struct Setting
{
    const char* name;
    float value;
};
constexpr Setting kSettings[] = { { "Subtle", 0.25f }, { "Classic", 0.5f }, { "Extreme", 0.8f } };
constexpr float kWide[] = { 0.5f, 0.75f, 0.0f, 1.0f, 0.25f, 0.125f, 0.0f };
constexpr int kChorus = 24;

juce::File ToFile(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

} // namespace

const std::vector<int>& GetFactoryFxKinds()
{
    // Built on the first call and then reused, so the parameter counts are asked for only once.
    static const std::vector<int> kinds = [] {
        std::vector<int> list;
        for (int kind : { 10, 23, 24, 28, 30, 32, 34, 40, 63, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99 })
            if (GetFxParameterCount(kind, true) > 0)
                list.push_back(kind);
        return list;
    }();
    return kinds;
}

std::vector<FxPreset> GetFactoryFxPresets(int kind)
{
    std::vector<FxPreset> presets;
    const int main = GetFxParameterCount(kind, true);
    const int second = GetFxParameterCount(kind, false);
    if (kind == kChorus)
    {
        FxPreset wide { "Wide", true, {} };
        // Bounded by both the parameter count and the table, so neither is overrun if their
        // lengths differ.
        for (int d = 0; d < main && d < static_cast<int>(std::size(kWide)); ++d)
            wide.values.push_back({ kWide[d], 0, d });
        presets.push_back(std::move(wide));
    }
    for (const Setting& setting : kSettings)
    {
        FxPreset preset { setting.name, true, {} };
        for (int d = 0; d < main; ++d)
            preset.values.push_back({ setting.value, 0, d });
        // The second group follows at indices from kFxEnableIndex, which keeps it apart from the
        // main parameters counted from 0.
        for (int j = 0; j < second; ++j)
            preset.values.push_back({ setting.value, 0, kFxEnableIndex + j });
        presets.push_back(std::move(preset));
    }
    return presets;
}

std::vector<RoutingPreset> GetFactoryRoutingPresets()
{
    RoutingPreset master { "All to Master", true, std::vector<int>(kRoutedTracks, 0) };
    RoutingPreset separate { "Separate Outs", true, {} };
    // Instrument k goes to output k, so the first shares output 0 with the tracks past the
    // instruments.
    for (int k = 0; k < kRoutedTracks; ++k)
        separate.outputs.push_back(k < kRoutedInstruments ? k : 0);
    // Kick and snare on outputs 2 and 3, the rest on the master.
    RoutingPreset kickSnare { "Kick Snare Out", true, std::vector<int>(kRoutedTracks, 0) };
    // Outputs count from 0 here, so the value 1 is output 2.
    kickSnare.outputs[0] = 1;
    kickSnare.outputs[1] = 2;
    return { master, separate, kickSnare };
}

std::filesystem::path FactoryFxPresetsFile(int kind)
{
    return std::filesystem::path("Fx") / ("presets.fx" + std::to_string(kind));
}

std::filesystem::path RoutingPresetsFile()
{
    return std::filesystem::path("Routing") / "presets.routing";
}

bool WriteFactoryEffectPresets(const std::filesystem::path& resources)
{
    bool written = true;
    // The save stands before `&& written`, so it still runs after an earlier failure; with the
    // operands swapped, one failed file would skip all later ones.
    for (int kind : GetFactoryFxKinds())
        written = SaveFxPresetsFile(ToFile(resources / FactoryFxPresetsFile(kind)), GetFactoryFxPresets(kind)) && written;
    return SaveRoutingPresetsFile(ToFile(resources / RoutingPresetsFile()), GetFactoryRoutingPresets()) && written;
}

} // namespace Morvane::Kelto::Content
