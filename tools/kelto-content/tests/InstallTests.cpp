// The install step: what it ships lands where the plug-in looks, it replaces only its own
// files, clears the rate caches of the samples it replaces, follows no link out of its
// targets, and leaves a user's note mapping alone.

#include "ContentTestSupport.h"

#include "content/FactoryLibrary.h"

#include "base/midi/MorvaneMidiManager.h"

namespace Morvane::Kelto::Content::Testing {
namespace {

class InstallTest : public InstalledContentTest
{
};

// A fresh install has to give the plug-in every factory preset byte for byte, and a note mapping
// that loads.
TEST_F(InstallTest, FreshInstallFillsTheFoldersAndMapsThePads)
{
    Install();
    EXPECT_TRUE(fs::is_regular_file(targets.resources / "Audio/ClickHigh.aif"));
    EXPECT_TRUE(fs::is_regular_file(targets.resources / "KeltoParameters.xml"));
    EXPECT_TRUE(fs::is_regular_file(targets.resources / "log.conf"));
    EXPECT_TRUE(fs::is_directory(targets.library / "Factory"));
    EXPECT_TRUE(fs::is_directory(targets.library / "User"));
    // Comparing whole contents, rather than mere existence, catches a preset that lands under the
    // right name with the wrong bytes.
    for (const FactoryPreset& preset : GetFactoryPresets())
        EXPECT_EQ(ReadAll(targets.library / preset.file), ReadAll(kBuiltLibrary / preset.file)) << preset.id;

    MorvaneMidiManager mapping;
    ASSERT_TRUE(mapping.LoadMapping(juce::File(juce::String(targets.midiPrefs.string()))));
    EXPECT_EQ(mapping.GetChannel(), 1);
    // Ids 3046 to 3061 must hold notes 60 to 75 in the same order: pad 3 is id 3049 with note 63.
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(mapping.GetNoteOf(3046 + pad), 60 + pad) << pad;
}

// Sets up a folder that was installed before and used since, with shipped and user files side by
// side, then installs over it and checks what is left of each.
TEST_F(InstallTest, ReplacesOnlyItsOwnFilesAndTheirCaches)
{
    const fs::path kit = targets.library / "Factory/Generated Kit";
    const fs::path sample = kit / "Audio/Drum1/Layer1/kick.wav";
    WriteAll(sample, "an older kick");
    WriteAll(fs::path(sample.string() + ".48000"), "stale cache");
    // The plug-in's copies of the older kick at two rates, and of the user's sample.
    const auto copyOf = [&](const fs::path& source, float rate) {
        // The cache name depends on the source's version, which is read from the file as it stands
        // now. So the copies have to be made after the old sample is written and before the
        // install overwrites it.
        std::FILE* file = std::fopen(source.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        const std::optional<SampleSourceVersion> version = ReadSampleSourceVersion(source.string(), file);
        std::fclose(file);
        const fs::path copy = GetSampleCacheFile(targets.sampleCache, *version, rate);
        WriteAll(copy, "a converted copy");
        return copy;
    };
    const fs::path kickAt48 = copyOf(sample, 48000.0f);
    const fs::path kickAt96 = copyOf(sample, 96000.0f);
    WriteAll(fs::path(sample.string() + ".bak"), "the user's copy");
    WriteAll(kit / "Audio/Drum1/Layer1/mine.wav", "the user's sample");
    // Named like a rate cache, but of a sample the install does not ship, so it has to survive.
    WriteAll(fs::path((kit / "Audio/Drum1/Layer1/mine.wav").string() + ".96000"), "the user's cache");
    const fs::path mineAt48 = copyOf(kit / "Audio/Drum1/Layer1/mine.wav", 48000.0f);
    WriteAll(targets.library / "User/Song/Song.dat", "a user project");
    // Channel 3 differs from the channel 1 a fresh install writes, so an overwritten mapping would
    // show.
    WriteAll(targets.midiPrefs, "<MorvaneMidiMapping channel=\"3\"/>");
    WriteAll(targets.resources / "mine.txt", "kept");

    const InstallReport report = InstallContent(kBuiltResources, kBuiltLibrary, targets);
    ASSERT_TRUE(report.Ok()) << report.errors.front();
    EXPECT_EQ(ReadAll(sample), ReadAll(kBuiltLibrary / "Factory/Generated Kit/Audio/Drum1/Layer1/kick.wav"));
    EXPECT_FALSE(fs::exists(sample.string() + ".48000"));
    EXPECT_FALSE(fs::exists(kickAt48));
    EXPECT_FALSE(fs::exists(kickAt96));
    EXPECT_EQ(ReadAll(mineAt48), "a converted copy");
    // The three are the 48000 file beside the kick and its two copies in the sample cache, at
    // 48000 and 96000. The two caches of mine.wav are not counted.
    EXPECT_EQ(report.cachesRemoved, 3);
    EXPECT_EQ(ReadAll(sample.string() + ".bak"), "the user's copy");
    EXPECT_EQ(ReadAll(kit / "Audio/Drum1/Layer1/mine.wav"), "the user's sample");
    EXPECT_EQ(ReadAll((kit / "Audio/Drum1/Layer1/mine.wav").string() + ".96000"), "the user's cache");
    EXPECT_EQ(ReadAll(targets.library / "User/Song/Song.dat"), "a user project");
    EXPECT_EQ(ReadAll(targets.resources / "mine.txt"), "kept");
    EXPECT_FALSE(report.midiPrefsWritten);
    EXPECT_EQ(ReadAll(targets.midiPrefs), "<MorvaneMidiMapping channel=\"3\"/>");
}

TEST_F(InstallTest, FollowsNoLinkOutOfItsTargets)
{
    const fs::path outside = m_folder.Path() / "outside";
    WriteAll(outside / "log.conf", "someone else's");
    WriteAll(outside / "Audio/ClickHigh.aif", "someone else's click");
    fs::create_directories(targets.resources);
    fs::create_symlink(outside / "log.conf", targets.resources / "log.conf");
    fs::create_symlink(outside / "Audio", targets.resources / "Audio");
    fs::create_directories(targets.midiPrefs.parent_path());
    fs::create_symlink(outside / "midi.prefs", targets.midiPrefs); // dangling: still the user's

    const InstallReport report = InstallContent(kBuiltResources, kBuiltLibrary, targets);
    // The two kinds of link are treated differently. The linked log.conf is replaced by a regular
    // file, while the linked Audio folder stays a link, nothing is written through it and the
    // report is not Ok.
    EXPECT_FALSE(report.Ok());
    EXPECT_EQ(ReadAll(outside / "log.conf"), "someone else's");
    EXPECT_EQ(ReadAll(outside / "Audio/ClickHigh.aif"), "someone else's click");
    EXPECT_FALSE(fs::is_symlink(targets.resources / "log.conf"));
    EXPECT_EQ(ReadAll(targets.resources / "log.conf"), ReadAll(kBuiltResources / "log.conf"));
    EXPECT_TRUE(fs::is_symlink(targets.resources / "Audio"));
    // fs::exists follows links and says false for a dangling one, so a check by it alone would
    // take the mapping for absent, and writing would create this file through the link.
    EXPECT_FALSE(fs::exists(outside / "midi.prefs"));
    EXPECT_FALSE(report.midiPrefsWritten);
    // Everything else still went in.
    EXPECT_TRUE(fs::is_regular_file(targets.library / GetFactoryPresets().front().file));
}

TEST_F(InstallTest, InstallsNoLinkOfTheBuiltFolders)
{
    // A built tree whose resources link to a build product outside them.
    const fs::path built = m_folder.Path() / "built";
    WriteAll(built / "product/Kelto_vst.so", "a build product");
    WriteAll(built / "resources/log.conf", "categories");
    fs::create_directories(built / "resources/x64");
    fs::create_symlink(built / "product/Kelto_vst.so", built / "resources/x64/Kelto_vst.so");
    fs::create_symlink(built / "product", built / "resources/linked");
    WriteAll(built / "library/Factory/Kit/Kit.dat", "a preset");

    const InstallReport report = InstallContent(built / "resources", built / "library", targets);
    ASSERT_TRUE(report.Ok()) << report.errors.front();
    // The two are log.conf and Kit.dat. Both links are passed over without an error, so the report
    // is still Ok.
    EXPECT_EQ(report.filesWritten, 2);
    EXPECT_EQ(ReadAll(targets.resources / "log.conf"), "categories");
    EXPECT_FALSE(fs::exists(targets.resources / "x64/Kelto_vst.so"));
    EXPECT_FALSE(fs::exists(targets.resources / "linked"));
    // A copy that resolved the link first would see built/product, which relative to
    // built/resources is ../product, and so would write beside the target folder.
    EXPECT_FALSE(fs::exists(targets.resources.parent_path() / "product"));
    EXPECT_EQ(ReadAll(targets.library / "Factory/Kit/Kit.dat"), "a preset");
}

TEST(RateCaches, AreTheSampleNameADotAndDigits)
{
    struct Case
    {
        const char* candidate;
        bool cache;
    };
    // The false cases break the rule in different places: "kick.wav." has no digits, "48k" ends in
    // a letter, "kick.wavx" has another character where the dot belongs, and "skick.wav" does not
    // begin with the sample's name.
    const Case cases[] = {{"kick.wav.48000", true}, {"kick.wav.96000", true}, {"kick.wav", false},
                          {"kick.wav.", false},     {"kick.wav.48k", false},  {"kick.wav.bak", false},
                          {"kick.wavx.48000", false}, {"skick.wav.48000", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsRateCacheOf(c.candidate, "kick.wav"), c.cache) << c.candidate;
}

} // namespace
} // namespace Morvane::Kelto::Content::Testing
