// Preset files below a root: save, delete and the scan, as the log and the disk show them.

#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "base/files/MorvanePresetFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::FileNamesIn;
using Testing::LogCapture;
using Testing::ScopedEnvironment;
using Testing::ScopedTempFolder;

// Saves, deletes and scans presets on a real disk below a temporary root, then compares return
// values, file contents and captured log lines. The tests build presets with MakePreset and write
// them with SaveToFile, which puts a file at root/User or root/Factory, then bank, then name. They
// read results back either singly with ReadPresetFile or as a list with LoadPresetFiles. gtest
// makes a new fixture for each test, so a test has to save or write the files it expects to find.
class PresetFileStoreTest : public ::testing::Test
{
protected:
    ScopedTempFolder m_folder { "kelto-preset-store" };
    // The timing channel is captured as well because the scan test counts the loading time lines.
    // Being declared after the folder, the capture is destroyed before it.
    LogCapture m_log { { "preset", "timing" }, kLogDebug };
};

TEST_F(PresetFileStoreTest, SavesBelowTheCurrentFolderAndReadsBack)
{
    // The root "./" depends on the working directory, which the whole process shares, so the
    // change is made through an object that lives just as long as this test.
    ScopedEnvironment environment;
    environment.ChangeDirectory(m_folder.Path());

    const PresetData user = MakePreset("Drums", "Kick");
    ASSERT_TRUE(user.SaveToFile("./"));
    // The root is joined with a slash of its own, so "./" gives ".//User". The file system reads
    // the doubled slash as one, but the log line below shows it as it was joined.
    EXPECT_TRUE(fs::is_regular_file(".//User/Drums/Kick"));
    EXPECT_EQ(ReadPresetFile(m_folder.Path() / "User/Drums/Kick"), user);
    EXPECT_NE(m_log.LineWith("save preset to file : .//User/Drums/Kick"), "");
    EXPECT_EQ(m_log.LineWith("will be erased"), "");

    // Same bank and name, but the factory flag sends the file to Factory instead of User, so the
    // two presets do not overwrite each other.
    const PresetData factory = MakePreset("Drums", "Kick", true);
    ASSERT_TRUE(factory.SaveToFile("./"));
    EXPECT_EQ(ReadPresetFile(m_folder.Path() / "Factory/Drums/Kick"), factory);
    // Nothing but the files themselves is left beside them.
    EXPECT_EQ(FileNamesIn(m_folder.Path() / "User/Drums"), std::set<std::string>{ "Kick" });

    // The name is filled in and the bank is not, which shows that one empty part is enough for a
    // refusal. The type is set to a known text because the log line below prints it.
    PresetData noBank = MakePreset("", "Kick");
    noBank.mId.mType = "Unknown";
    EXPECT_FALSE(noBank.SaveToFile("./"));
    EXPECT_NE(m_log.LineWith("can not save a preset that has no bank nor preset name : p : Kick b :  t : Unknown (User)"),
              "");
    EXPECT_FALSE(MakePreset("Drums", "").SaveToFile("./"));
    // Deleting makes the same check by itself and logs its own wording.
    EXPECT_FALSE(MakePreset("", "Kick").DeleteFile("./"));
    EXPECT_NE(m_log.LineWith("can not delete a preset that has no bank nor preset name : "), "");
}

TEST_F(PresetFileStoreTest, OverwriteAndDeleteLogTheQuotedPath)
{
    const std::string root = (m_folder.Path() / "a\"b&c").string();
    // The log wraps the path in double quotes and puts & before a quote or an ampersand inside it,
    // so a"b&c is shown as a&"b&&c. The temporary folder's own path is inserted as it is, so this
    // text matches only while that path holds neither character.
    const std::string quoted = "\"" + m_folder.Path().string() + "/a&\"b&&c/User/Drums/Kick\"";
    PresetData preset = MakePreset("Drums", "Kick");
    ASSERT_TRUE(preset.SaveToFile(root));
    // The second save must differ from the first. Otherwise the read below could not tell a
    // replaced file from one left alone.
    preset.VstValues["gain"] = 1.0f;
    ASSERT_TRUE(preset.SaveToFile(root));
    EXPECT_NE(m_log.LineWith("The file exist but will be erased " + quoted), "");
    EXPECT_EQ(ReadPresetFile(root + "/User/Drums/Kick"), preset);

    ASSERT_TRUE(preset.DeleteFile(root));
    EXPECT_NE(m_log.LineWith("File deleted : " + quoted), "");
    EXPECT_FALSE(fs::exists(root + "/User/Drums/Kick"));
    EXPECT_TRUE(fs::is_directory(root + "/User/Drums"));   // the bank folder stays

    // With the file gone the delete returns false, and the log line names the preset by its fields
    // instead of by a quoted path.
    EXPECT_FALSE(preset.DeleteFile(root));
    EXPECT_NE(m_log.LineWith("The file does not exist : p : Kick b : Drums t : Perc (User)"), "");
}

TEST_F(PresetFileStoreTest, NamesThatAreNoFileNameAreRefusedAndNothingIsWrittenOutside)
{
    // The root is one level below the temporary folder, so a name that climbs out of the root
    // still lands where the test can look.
    const std::string root = (m_folder.Path() / "root").string();
    // A file the refused names would reach if they were used as paths.
    WriteWhole(m_folder.Path() / "victim", "keep");
    // The bank "Drums/.." with the name "victim" would resolve to exactly this file. Writing it
    // also makes the User folder exist before the listing at the end.
    WriteWhole(m_folder.Path() / "root/User/victim", "keep");
    // The name with a zero byte needs an explicit length, since a plain literal would end at "a".
    // The last name is not valid UTF-8.
    const std::pair<std::string, std::string> refused[] = {
        { "Drums", "." },          { "Drums", ".." },           { "..", "victim" },
        { "Drums", "../../victim" }, { "Drums", "a\\b" },        { "Drums/..", "victim" },
        { "Drums", "line\nbreak" }, { "Drums", std::string("a\0b", 3) }, { "Drums", "~" },
        { "Drums", "\xff\xfe" },
    };
    for (const auto& [bank, name] : refused)
    {
        SCOPED_TRACE(bank + "|" + name);
        const PresetData preset = MakePreset(bank, name);
        EXPECT_FALSE(preset.SaveToFile(root));
        // Delete has to refuse the name too: following the path would remove a file that has
        // nothing to do with the preset.
        EXPECT_FALSE(preset.DeleteFile(root));
    }
    EXPECT_EQ(ReadWhole(m_folder.Path() / "victim"), "keep");
    EXPECT_EQ(ReadWhole(m_folder.Path() / "root/User/victim"), "keep");
    // FileNamesIn lists folders as well as files, so this also shows that no Drums folder was
    // made: the name is refused before anything is created.
    EXPECT_EQ(FileNamesIn(m_folder.Path() / "root/User"), std::set<std::string>{ "victim" });
    EXPECT_NE(m_log.LineWith("can not save a preset whose bank or name cannot name a file : p : .. b : Drums"), "");
}

TEST_F(PresetFileStoreTest, AFailedSaveKeepsThePreviousFile)
{
    const std::string root = m_folder.Path().string();
    const PresetData good = MakePreset("Drums", "Kick");
    ASSERT_TRUE(good.SaveToFile(root));
    // Taken once and compared at the very end, so damage done by any of the failing calls in
    // between would show.
    const std::string before = ReadWhole(m_folder.Path() / "User/Drums/Kick");

    // A value the archive cannot read back: the check refuses the new file.
    PresetData unreadable = good;
    unreadable.VstValues["gain"] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(unreadable.SaveToFile(root));
    EXPECT_NE(m_log.LineWith("error while writing preset p : Kick b : Drums"), "");

    // A disk that fills up.
    PresetData large = good;
    // The names alone add more than 16,000 characters, far beyond the 100 spare bytes allowed
    // below.
    for (int i = 0; i < 2000; ++i)
        large.VstValues["value" + std::to_string(i)] = 0.5f;
    {
        // The limit leaves room for a file about as large as the good one. The inner block ends it
        // straight after the save, before the folders below are created.
        const Testing::ScopedFileSizeLimit limit(before.size() + 100);
        EXPECT_FALSE(large.SaveToFile(root));
    }

    // A folder where the file should be.
    fs::create_directories(m_folder.Path() / "User/Drums/Folder/inside");
    // The folder has a child, so the check below would notice a save or delete that cleared the
    // folder to make room.
    EXPECT_FALSE(MakePreset("Drums", "Folder").SaveToFile(root));
    EXPECT_FALSE(MakePreset("Drums", "Folder").DeleteFile(root));
    EXPECT_TRUE(fs::is_directory(m_folder.Path() / "User/Drums/Folder/inside"));

    EXPECT_EQ(ReadWhole(m_folder.Path() / "User/Drums/Kick"), before);
    // Besides the old contents, the listing shows that the failed saves left no temporary file
    // behind.
    EXPECT_EQ(FileNamesIn(m_folder.Path() / "User/Drums"), (std::set<std::string>{ "Folder", "Kick" }));
}

TEST_F(PresetFileStoreTest, ScanReadsBankFoldersOnlyAndNamesRecordsAfterTheirFiles)
{
    const fs::path root = m_folder.Path();
    // The id inside the archive differs from the path it is stored under in bank, name and side,
    // so the result shows which of the two wins for each field.
    PresetData inside = MakePreset("Y", "X", true, "Snare");
    inside.mKind = PresetData::kMulti;
    inside.mChildren = { PresetDataId("B", "A", "T") };
    const std::string archive = WritePresetArchive(inside);
    WriteWhole(root / "User/Drums/Kick.old", archive);
    std::string junk(300, '\0');
    // A fixed formula gives the same bytes on each run: index 0 gives 0, and index 1 gives 7919 >>
    // 3 = 989, whose low byte is 221.
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919u) >> 3);
    WriteWhole(root / "User/Drums/junk", junk);
    // This file and the next two hold the same valid archive as Kick.old, so their place is the
    // one reason to skip them: beside User, directly in User, and a level below a bank.
    WriteWhole(root / "loose", archive);
    WriteWhole(root / "User/loose", archive);
    WriteWhole(root / "User/Drums/Sub/deep", archive);
    // What a save that never finished leaves: not a preset, and not worth a line.
    WriteWhole(root / "User/Drums/.Kick_temp1a2b3c4d", archive.substr(0, 20));

    // One entry is already in the list, so a scan that cleared it first would end with one preset
    // instead of two.
    std::vector<PresetData> presets(1);
    LoadPresetFiles(root.string(), presets);
    ASSERT_EQ(presets.size(), 2u);   // appended to what the list held
    // Name and bank come from the path, with the extension kept as part of the name. Type, kind,
    // children and the factory flag stay as the archive has them, even below User.
    PresetData expected = inside;
    expected.mId.mName = "Kick.old";
    expected.mId.mBank = "Drums";
    EXPECT_EQ(presets[1], expected);
    EXPECT_TRUE(presets[1].mId.mIsFactory);
    EXPECT_NE(m_log.LineWith("Invalid preset : could not read data Drums junk"), "");
    EXPECT_NE(m_log.LineWith("+ preset Kick.old in bank Drums from file " + (root / "User/Drums/Kick.old").string()), "");
    EXPECT_EQ(m_log.LineWith("_temp"), "");
    EXPECT_NE(m_log.LineWith("[Preset] Loading time"), "");

    // The scan above has already logged a loading time, which would spoil the count below.
    m_log.Clear();
    std::vector<PresetData> none;
    LoadPresetFiles((root / "missing").string(), none);
    // Here the root exists but is a file, not a folder.
    LoadPresetFiles((root / "loose").string(), none);
    EXPECT_TRUE(none.empty());
    std::size_t timerLines = 0;
    for (const std::string& line : m_log.Lines())
        timerLines += line.find("timing") != std::string::npos && line.find("[Preset] Loading time") != std::string::npos;
    EXPECT_EQ(timerLines, 2u);
}

TEST_F(PresetFileStoreTest, SavedPresetsScanBackEqual)
{
    const std::string root = m_folder.Path().string();
    std::vector<PresetData> saved;
    for (const char* bank : { "Zeta", "alpha" })
        for (const char* name : { "One", "Two words" })
        {
            // Zeta becomes a factory bank and alpha a user bank, so the round trip covers both
            // folders and a name with a space.
            saved.push_back(MakePreset(bank, name, bank[0] == 'Z'));
            ASSERT_TRUE(saved.back().SaveToFile(root));
        }
    std::vector<PresetData> scanned;
    LoadPresetFiles(root, scanned);
    // A folder is listed in no promised order, so both lists are sorted before they are compared.
    std::sort(saved.begin(), saved.end());
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, saved);
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
