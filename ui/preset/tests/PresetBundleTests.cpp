// Bank bundles: export, read back, refusals and the way from one library to another.

#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "testing/Processes.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/PresetBundle.h"
#include "ui/preset/ZipFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::FileNamesIn;
using Testing::LogCapture;
using Testing::ScopedTempFolder;

class PresetBundleTest : public ::testing::Test
{
protected:
    // Joins without creating anything, so tests also use it for paths that must not exist yet.
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    ScopedTempFolder m_folder { "kelto-bundle" };
    LogCapture m_log { { "preset" }, kLogError };
};

TEST_F(PresetBundleTest, ExportWritesTheFirstOfEachNameAndReadsBackInPresetOrder)
{
    PresetData userB = MakePreset("Drums", "B");
    const PresetData factoryA = MakePreset("Drums", "A", true);
    // Same bank and name as userB, with its own gain, so the two compete for the entry "Drums/B".
    PresetData secondB = MakePreset("Drums", "B");
    secondB.VstValues["gain"] = 0.0f;
    const std::string path = PathOf("bank.zip");
    ASSERT_TRUE(ExportPresets(path, { userB, factoryA, secondB }));

    // Opened as a plain ZIP to check entry names, their order and the stored bytes apart from what
    // ReadPresetBundle makes of them.
    zip::ZipFile bundle;
    bundle.Read(ReadWhole(path));
    ASSERT_EQ(bundle.GetDirectory().size(), 2u);
    EXPECT_EQ(bundle.GetDirectory()[0].fileName, "Drums/B");
    EXPECT_EQ(bundle.GetDirectory()[1].fileName, "Drums/A");
    EXPECT_EQ(bundle.GetData().at("Drums/B"), WritePresetArchive(userB));

    EXPECT_EQ(ReadPresetBundle(path), (std::vector<PresetData>{ userB, factoryA }));

    // Replaced, not refused; nothing left beside it.
    ASSERT_TRUE(ExportPresets(path, {}));
    EXPECT_NE(m_log.LineWith("This file is already existing, delete it before exporting: " + path), "");
    // A bundle without presets is still a valid ZIP: just the 22-byte end record, which reads back
    // as an empty list.
    EXPECT_EQ(ReadWhole(path).size(), 22u);
    EXPECT_TRUE(ReadPresetBundle(path).empty());
    EXPECT_EQ(FileNamesIn(m_folder.Path()), std::set<std::string>{ "bank.zip" });
}

TEST_F(PresetBundleTest, ARefusedPresetKeepsTheOldBundle)
{
    const std::string path = PathOf("bank.zip");
    ASSERT_TRUE(ExportPresets(path, { MakePreset("Drums", "Kick") }));
    // Kept as bytes, so the comparison after the refusals also catches a bundle rewritten with
    // equal presets.
    const std::string before = ReadWhole(path);
    // The sound "Snare" comes first, so this shows that one bad preset refuses the whole export
    // and not just its own entry.
    EXPECT_FALSE(ExportPresets(path, { MakePreset("Drums", "Snare"), MakePreset("..", "x") }));
    EXPECT_FALSE(ExportPresets(path, { MakePreset("Drums", "../../x") }));
    PresetData huge = MakePreset("Drums", "Huge");
    // The value alone fills the limit; its length prefix and the other fields take the archive
    // past it.
    huge.InternalValues["blob"] = std::string(kMaxPresetFileBytes, 'x');
    EXPECT_FALSE(ExportPresets(path, { huge }));
    EXPECT_EQ(ReadWhole(path), before);
    // A refused export must not leave a partly written file beside the old bundle.
    EXPECT_EQ(FileNamesIn(m_folder.Path()), std::set<std::string>{ "bank.zip" });
    // A folder in the way is not replaced.
    fs::create_directories(PathOf("folder"));
    EXPECT_FALSE(ExportPresets(PathOf("folder"), { MakePreset("Drums", "Kick") }));
    EXPECT_TRUE(fs::is_directory(PathOf("folder")));
}

TEST_F(PresetBundleTest, OnlyRegularFilesAreRead)
{
    fs::create_directories(PathOf("folder"));
    // A folder and a path that does not exist take the same way out: an empty list and one logged
    // line naming the path.
    for (const std::string& path : { PathOf("folder"), PathOf("missing") })
    {
        EXPECT_TRUE(ReadPresetBundle(path).empty());
        EXPECT_NE(m_log.LineWith("can only import regular files : " + path), "");
    }
}

TEST_F(PresetBundleTest, EntriesAreFiledByTheirArchivesNotTheirNames)
{
    // Written by a standard tool, entry names that would be paths outside any root.
    zip::ZipFile odd;
    // ZipFile accepts such names as they are. The bank and name of the preset come from the
    // archive, so this one is still "One" in "Drums".
    ASSERT_TRUE(odd.AddFile("../x", WritePresetArchive(MakePreset("Drums", "One"))));
    ASSERT_TRUE(odd.AddFile("/etc/x", WritePresetArchive(MakePreset("Drums", "Two"))));
    ASSERT_TRUE(odd.AddFile("junk", "not an archive"));
    const std::string path = PathOf("odd.zip");
    WriteWhole(path, odd.Write());
    const std::vector<PresetData> read = ReadPresetBundle(path);
    // The junk entry is logged and passed over without costing the two sound ones.
    EXPECT_EQ(read, (std::vector<PresetData>{ MakePreset("Drums", "One"), MakePreset("Drums", "Two") }));
    EXPECT_NE(m_log.LineWith("Invalid preset in bundle : junk"), "");
    // The entry "../x" would land here if it were unpacked relative to the test folder.
    EXPECT_FALSE(fs::exists(m_folder.Path().parent_path() / "x"));
}

TEST_F(PresetBundleTest, BundlesOfStandardToolsReadBothWays)
{
    // Stored by `zip -0`, with its folder entry (no preset: skipped) and a file of version 10.
    const PresetData kick = MakePreset("Drums", "Kick");
    WriteWhole(m_folder.Path() / "in/Drums/Kick", WritePresetArchive(kick));
    // Each string follows its length, as in "5 Snare 5 Drums 4 Perc". The file is written by hand
    // to fix the old layout, which WritePresetArchive would not produce.
    WriteWhole(m_folder.Path() / "in/Drums/Snare",
               "22 serialization::archive 10 0 0 0 0 0 0 0 0 0 5 Snare 5 Drums 4 Perc 1 0 0 0 0 0 0 0 0 0 0 0 0\n");
    const std::string made = PathOf("made.zip");
    // The `cd` makes the entry names start at "Drums/" instead of holding the full path. The
    // target must then be absolute, and the quotes keep spaces in either path together.
    const auto run = Testing::RunBounded({ "/bin/sh", "-c", "cd '" + PathOf("in") + "' && zip -q -0 -r '" + made + "' Drums" },
                                         Testing::ChangedEnvironment({}), std::chrono::seconds(30));
    ASSERT_TRUE(run.Succeeded()) << run.output;
    PresetData snare = MakePreset("Drums", "Snare", true);
    // The handwritten archive carries no values, so those that MakePreset supplies are cleared
    // before comparing.
    snare.VstValues.clear();
    snare.InternalValues.clear();
    EXPECT_EQ(ReadPresetBundle(made), (std::vector<PresetData>{ kick, snare }));

    // Ours, unpacked by `unzip`.
    ASSERT_TRUE(ExportPresets(PathOf("ours.zip"), { kick }));
    const auto unpack = Testing::RunBounded({ "/usr/bin/unzip", "-q", PathOf("ours.zip"), "-d", PathOf("out") },
                                            Testing::ChangedEnvironment({}), std::chrono::seconds(30));
    ASSERT_TRUE(unpack.Succeeded()) << unpack.output;
    // The entry name "Drums/Kick" becomes folder and file when unpacked, and the file reads as an
    // ordinary preset file.
    EXPECT_EQ(ReadPresetFile(m_folder.Path() / "out/Drums/Kick"), kick);
}

TEST_F(PresetBundleTest, PresetsTravelFromOneLibraryToAnother)
{
    const std::string rootA = PathOf("A");
    const std::string rootB = PathOf("B");
    std::vector<PresetData> saved;
    for (const char* bank : { "Drums", "Bass line" })
        for (const char* name : { "One", "Two", "Three" })
        {
            // The second letter is 'w' in "Two" alone, so one preset of each bank is made with the
            // flag set and two without.
            PresetData preset = MakePreset(bank, name, name[1] == 'w');
            // Runs from 0/7 to 5/7, a different value for each preset. Most of these have no exact
            // float, so a loss of digits in the text archive would show up in the comparison.
            preset.VstValues["extra"] = static_cast<float>(saved.size()) / 7.0f;
            ASSERT_TRUE(preset.SaveToFile(rootA));
            saved.push_back(preset);
        }
    std::vector<PresetData> scannedA;
    LoadPresetFiles(rootA, scannedA);
    ASSERT_TRUE(ExportPresets(PathOf("all.zip"), scannedA));
    // Goes through SaveToFile like any other preset, so the second library is built from the
    // bundle's contents alone.
    for (const PresetData& preset : ReadPresetBundle(PathOf("all.zip")))
        ASSERT_TRUE(preset.SaveToFile(rootB));
    std::vector<PresetData> scannedB;
    LoadPresetFiles(rootB, scannedB);
    // Scans need not return the order of saving, so all three lists are sorted before they are
    // compared.
    std::sort(scannedA.begin(), scannedA.end());
    std::sort(scannedB.begin(), scannedB.end());
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(scannedB, scannedA);
    // Matching scannedA alone would miss a loss in the first save or scan; the presets kept in
    // memory catch it.
    EXPECT_EQ(scannedB, saved);
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
