// The factory effect and routing presets: the built files read back as the tool wrote them,
// and the install step gives the routing file only where there is none and never writes the
// user's effect presets.

#include "ContentTestSupport.h"

#include "content/EffectPresets.h"

namespace Morvane::Kelto::Content::Testing {
namespace {

// Tests the effect and routing presets in two stages: as files in the built resources, and as the
// install step treats them. The first test loads each file with the product's own loaders and
// compares it with the tables the tool writes from. The second assembles a small build of its own
// and installs it twice, first without and then with user files in place, so the order of the two
// installs matters.
juce::File ToFile(const fs::path& path)
{
    return juce::File(juce::String(path.string()));
}

TEST(FactoryEffectPresets, BuiltFilesReadBackAsWritten)
{
    for (int kind : GetFactoryFxKinds())
    {
        std::vector<FxPreset> read;
        LoadFxPresetsFile(ToFile(kBuiltResources / FactoryFxPresetsFile(kind)), read);
        const std::vector<FxPreset> written = GetFactoryFxPresets(kind);
        // Sizes are asserted, not just expected, because the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(read.size(), written.size()) << kind;
        for (std::size_t i = 0; i < read.size(); ++i)
        {
            EXPECT_EQ(read[i].name, written[i].name) << kind;
            EXPECT_TRUE(read[i].factory) << kind;
            ASSERT_EQ(read[i].values.size(), written[i].values.size()) << kind;
            for (std::size_t v = 0; v < read[i].values.size(); ++v)
            {
                EXPECT_EQ(read[i].values[v].value, written[i].values[v].value) << kind;
                EXPECT_EQ(read[i].values[v].id, written[i].values[v].id) << kind;
            }
        }
    }
    // The loop above compares the files with the tool's own tables, so a table that went wrong
    // would still match its file. These literals tie kind 24 to a known first preset.
    std::vector<FxPreset> chorus;
    LoadFxPresetsFile(ToFile(kBuiltResources / FactoryFxPresetsFile(24)), chorus);
    ASSERT_FALSE(chorus.empty());
    EXPECT_EQ(chorus[0].name, "Wide");
    EXPECT_EQ(chorus[0].values.size(), 7u);

    std::vector<RoutingPreset> routing;
    ASSERT_TRUE(LoadRoutingPresetsFile(ToFile(kBuiltResources / RoutingPresetsFile()), routing));
    const auto written = GetFactoryRoutingPresets();
    ASSERT_EQ(routing.size(), written.size());
    for (std::size_t i = 0; i < routing.size(); ++i)
    {
        EXPECT_EQ(routing[i].name, written[i].name);
        EXPECT_TRUE(routing[i].factory);
        EXPECT_EQ(routing[i].outputs, written[i].outputs);
    }
}

class EffectPresetsInstallTest : public InstalledContentTest
{
};

TEST_F(EffectPresetsInstallTest, RoutingFileOnlyWhereThereIsNoneAndNeverTheUsersEffectPresets)
{
    const fs::path built = targets.resources.parent_path() / "built-resources";
    WriteAll(built / RoutingPresetsFile(), ReadAll(kBuiltResources / RoutingPresetsFile()));
    WriteAll(built / FactoryFxPresetsFile(24), ReadAll(kBuiltResources / FactoryFxPresetsFile(24)));
    // A bait file: the build offers a user preset file, so its absence after the install shows
    // that it was passed over.
    WriteAll(built / "Fx/User/presets.fx24", "not ours to ship");
    const fs::path library = targets.resources.parent_path() / "built-library";
    fs::create_directories(library);

    // Clears the target so that the check after the install can only fail if the install itself
    // wrote the file; removing a file that is not there is no error.
    fs::remove(targets.resources / "Fx/User/presets.fx24");
    ASSERT_TRUE(InstallContent(built, library, targets).Ok());
    EXPECT_EQ(ReadAll(targets.resources / RoutingPresetsFile()), ReadAll(kBuiltResources / RoutingPresetsFile()));
    EXPECT_EQ(ReadAll(targets.resources / FactoryFxPresetsFile(24)), ReadAll(kBuiltResources / FactoryFxPresetsFile(24)));
    EXPECT_FALSE(fs::exists(targets.resources / "Fx/User/presets.fx24"));

    // Texts that differ from the built files make an overwrite by the second install visible.
    WriteAll(targets.resources / RoutingPresetsFile(), "the user's presets");
    WriteAll(targets.resources / "Fx/User/presets.fx24", "the user's chorus presets");
    ASSERT_TRUE(InstallContent(built, library, targets).Ok());
    EXPECT_EQ(ReadAll(targets.resources / RoutingPresetsFile()), "the user's presets");
    EXPECT_EQ(ReadAll(targets.resources / "Fx/User/presets.fx24"), "the user's chorus presets");
}

} // namespace
} // namespace Morvane::Kelto::Content::Testing
