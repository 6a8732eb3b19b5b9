// Seeds: effect presets files as the panel writes them (factory and user presets, a second
// block, a name with markup), and near misses (another root, a preset without values).

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "editor/views/effects/FxPresetsFile.h"

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane::Kelto;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 1;
    const std::vector<FxPreset> chorus {
        { "Wide", true, { { 0.5f, 0, 0 }, { 0.25f, 0, 1 }, { 0.75f, 0, 2 }, { 1.0f, 0, 3 }, { 0.0f, 0, 4 }, { 0.125f, 0, 5 }, { 0.375f, 0, 6 } } },
        { juce::String::fromUTF8("Mine \xc3\xa9 <&>"), false, { { 0.5f, 0, 0 } } },
    };
    Morvane::Fuzz::WriteBytes(folder / "chorus.fx", WriteFxPresets(chorus).toStdString());
    std::vector<FxPreset> vocal { { "Talk", false, {} } };
    for (int i = 0; i < 5; ++i)
        vocal[0].values.push_back({ 0.1f * static_cast<float>(i), 0, i });
    for (int i = 0; i < 10; ++i)
        vocal[0].values.push_back({ 0.05f * static_cast<float>(i), 0, 10 + i });
    Morvane::Fuzz::WriteBytes(folder / "vocal.fx", WriteFxPresets(vocal).toStdString());
    Morvane::Fuzz::WriteBytes(folder / "other-root.fx", R"(<Other><preset value="A"><param value="1" id="0"/></preset></Other>)");
    Morvane::Fuzz::WriteBytes(folder / "empty-preset.fx",
                              R"(<KeltoFxPresets><preset value="A" factory="2"/><preset value="A"><param/></preset></KeltoFxPresets>)");
    return 0;
}

KELTO_FUZZ_SEED_WRITER(fx_presets, WriteSeeds);
