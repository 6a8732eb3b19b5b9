// REX import end to end on real files: loops made for the project's REX library stand-in
// are converted into slice folders inside the folder finder's temporary folder; a loop of
// too many slices, a missing library and an unreadable file each leave no folder and tell the
// user once.

#include "model/RexFileImport.h"
#include "model/ZRKProgramPreset.h"

#include "base/core/Resources.h"
#include "base/files/MorvaneFindFolder.h"
#include "platform/rex/LoopFile.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace Morvane::Kelto {
namespace RexFileImportTests {

namespace Rex = Morvane::Platform::Rex;
namespace fs = std::filesystem;
using Morvane::Testing::ScopedEnvironment;
using Morvane::Testing::ScopedTempFolder;

// At 48 kHz a slice of 200 frames becomes 200 * 48000 / 44100 = 217.7 frames, which the import
// reports as 218.
constexpr int kSliceFrames = 200;

// The offset counts bytes, while GetRecord returns 16-bit words, so word 2 of a record is at byte
// 4. Copying the four bytes avoids reading an int32 through a pointer of another type.
std::int32_t I32At(ZRKProgramPreset& program, int slot, int byte)
{
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(program.GetRecord(slot, nullptr)) + byte, 4);
    return value;
}

std::uint8_t ByteAt(ZRKProgramPreset& program, int slot, int byte)
{
    return reinterpret_cast<const std::uint8_t*>(program.GetRecord(slot, nullptr))[byte];
}

// Keeps each alert instead of showing it, so a test can check how often the user was told, and in
// which words.
class ScriptedDialogs : public ModelDialogInterface
{
public:
    struct Alert
    {
        AlertIcon icon;
        juce::String title;
        juce::String message;
    };

    void ShowAlertMessage(AlertIcon icon, const juce::String& title, const juce::String& message) override
    {
        alerts.push_back({icon, title, message});
    }

    // Nothing clears this list, so a count covers all the imports a test has made so far.
    std::vector<Alert> alerts;
};

// Each test gets its own scratch folder, folder finder and loaded REX library. WriteLoop makes the
// input, Import converts it and Temp says where the slice folder must appear.
class RexFileImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The three variables point into the scratch folder before the folder finder is created,
        // so paths it takes from them at creation stay inside the test's own folder.
        m_environment.Set("XDG_DATA_HOME", m_folder.MakeFolder("data"));
        m_environment.Set("XDG_CONFIG_HOME", m_folder.MakeFolder("config"));
        m_environment.Set("TMPDIR", m_folder.MakeFolder("tmp"));
        MorvaneFindFolder::CreateInstance(juce::String((m_folder.Path() / "base").string()));
        CSingleton<Resources>::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) + "/resources");
        m_library = StreamingService::LoadRexLibrary();
        // A failure here skips the test body, yet TearDown still runs, then with a null library.
        ASSERT_NE(m_library, nullptr);
    }

    void TearDown() override
    {
        // The handle is null when a test has already unloaded the library, so this call has to
        // accept null.
        StreamingService::UnloadRexLibrary(m_library);
        MorvaneFindFolder::DestroyInstance();
    }

    // Writes a stereo loop of constant level under the given name and returns its path. A second
    // call with the same name overwrites the first file, which lets a test swap the content while
    // the slice folder's name stays the same.
    juce::File WriteLoop(const std::string& name, int slices)
    {
        Rex::LoopFileContent content;
        content.channels.assign(2, std::vector<float>(static_cast<std::size_t>(slices * kSliceFrames), 0.25f));
        // Cues mark only the borders between slices, since the first slice starts at frame 0
        // without one. Four slices give 800 frames with cues at 200, 400 and 600; one slice gives
        // no cue.
        for (int s = 1; s < slices; ++s)
            content.cues.push_back(static_cast<std::uint32_t>(s * kSliceFrames));
        const auto bytes = Rex::BuildLoopFile(content);
        const fs::path path = m_folder.MakeFolder("loops") / name;
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the caller imports it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return juce::File(juce::String(path.string()));
    }

    juce::File Temp() const { return MorvaneFindFolder::GetInstance()->GetTempFolder(); }

    // Imports at 48 kHz with the recorded dialogs. The result is the full path of the slice
    // folder, or an empty string on failure.
    juce::String Import(const juce::File& loop, bool show = true)
    {
        // Cleared first so that the slices a test counts come from this import and not from the
        // one before.
        m_slices.clear();
        return ImportRexFile(loop, 48000.0f, m_info, m_slices, show, &m_dialogs);
    }

    // Declared before the other members and so destroyed after them: the scratch folder outlives
    // the environment settings that point into it.
    ScopedTempFolder m_folder{"kelto-rex-model"};
    ScopedEnvironment m_environment;
    // Null once the library is unloaded, which keeps TearDown from unloading the same handle
    // twice.
    void* m_library = nullptr;
    ScriptedDialogs m_dialogs;
    StreamingService::RexLoopInfo m_info{};
    std::vector<StreamingService::RexSliceInfo> m_slices;
};

// 35 is the largest count that imports; ThirtySixSlicesAreTooMany checks the next one up.
TEST_F(RexFileImport, ThirtyFiveSlicesImportIntoTheTemporaryFolder)
{
    const juce::File loop = WriteLoop("Funk.wav", 35);
    const juce::String folder = Import(loop);
    // The folder takes the loop's whole file name, extension included, while the slices use the
    // name without it and a three-digit number counted from 1.
    ASSERT_EQ(folder, Temp().getChildFile("Funk.wav").getFullPathName());
    EXPECT_EQ(m_info.values[Rex::kLoopInfoSliceCount], 35);
    ASSERT_EQ(m_slices.size(), 35u);
    EXPECT_EQ(m_slices[0].frames, 218) << "200 frames at 44.1 kHz, imported at 48 kHz";
    juce::Array<juce::File> files;
    juce::File(folder).findChildFiles(files, juce::File::findFiles, false, "*.wav");
    EXPECT_EQ(files.size(), 35);
    EXPECT_TRUE(juce::File(folder).getChildFile("Funk_Slice_035.wav").existsAsFile());
    EXPECT_TRUE(m_dialogs.alerts.empty());
}

// The second loop is shorter on purpose: if the folder were not emptied, slices 5 to 20 of the
// first import would remain and the count would be 20.
TEST_F(RexFileImport, AnEarlierImportOfTheSameNameLeavesNoSlicesBehind)
{
    ASSERT_TRUE(Import(WriteLoop("Loop.wav", 20)).isNotEmpty());
    const juce::String folder = Import(WriteLoop("Loop.wav", 4));
    juce::Array<juce::File> files;
    juce::File(folder).findChildFiles(files, juce::File::findFiles, false, "*.wav");
    EXPECT_EQ(files.size(), 4);
}

// A loop that cannot be imported (too many slices, a damaged file) changes nothing else: the
// slices of an earlier loop of the same name, which a pad may be playing, stay as they were.
TEST_F(RexFileImport, AFailedImportLeavesTheSlicesOfALoopOfTheSameName)
{
    const juce::File playing(Import(WriteLoop("Loop.wav", 4)));
    ASSERT_TRUE(playing.isDirectory());
    const juce::File first = playing.getChildFile("Loop_Slice_001.wav");
    const juce::MemoryBlock before = [&] { juce::MemoryBlock b; first.loadFileAsData(b); return b; }();
    // The 36 slices go into the same loop file, so this failing import aims at the folder that
    // holds the four good slices.
    const juce::File damaged = WriteLoop("Loop.wav", 36);
    EXPECT_TRUE(Import(damaged).isEmpty());
    // Now the content is no loop at all, a second way to fail for the same folder name.
    ASSERT_TRUE(damaged.replaceWithText("no loop"));
    EXPECT_TRUE(Import(damaged).isEmpty());
    EXPECT_EQ(m_dialogs.alerts.size(), 2u);
    juce::Array<juce::File> files;
    playing.findChildFiles(files, juce::File::findFiles, false, "*.wav");
    EXPECT_EQ(files.size(), 4);
    juce::MemoryBlock after;
    ASSERT_TRUE(first.loadFileAsData(after));
    EXPECT_EQ(after, before);
    // The one folder is that of the first import. A working folder forgotten by a failed import
    // would make it two.
    EXPECT_EQ(Temp().findChildFiles(juce::File::findDirectories, false).size(), 1) << "nothing else left behind";
}

TEST_F(RexFileImport, ThirtySixSlicesAreTooMany)
{
    const juce::File loop = WriteLoop("Big.wav", 36);
    EXPECT_TRUE(Import(loop).isEmpty());
    ASSERT_EQ(m_dialogs.alerts.size(), 1u);
    EXPECT_EQ(m_dialogs.alerts[0].title, "Error");
    EXPECT_EQ(m_dialogs.alerts[0].message, "Unable to load this rex file, it contains too many slices.");
    EXPECT_FALSE(Temp().getChildFile("Big.wav").exists());
    // Only the loop's own folder must be absent; the temporary folder around it has to survive the
    // clean-up.
    EXPECT_TRUE(Temp().isDirectory());

    // The dialogs are still passed in, so it is the flag alone that keeps the count at one.
    EXPECT_TRUE(Import(loop, false).isEmpty());
    EXPECT_EQ(m_dialogs.alerts.size(), 1u) << "no message when none is to be shown";
    EXPECT_FALSE(Temp().getChildFile("Big.wav").exists());
}

TEST_F(RexFileImport, OtherFailuresSayOnlyThatTheLoopCannotBeLoaded)
{
    // The library is still loaded here, so the missing file is the only cause of failure. Below it
    // is the other way round: the file is good and the library is gone.
    const juce::File missing = juce::File(juce::String((m_folder.Path() / "nowhere.rx2").string()));
    EXPECT_TRUE(Import(missing).isEmpty());
    EXPECT_FALSE(Temp().getChildFile("nowhere.rx2").exists());

    const juce::File loop = WriteLoop("Fine.wav", 3);
    StreamingService::UnloadRexLibrary(m_library);
    m_library = nullptr;
    EXPECT_TRUE(Import(loop).isEmpty());
    EXPECT_FALSE(Temp().getChildFile("Fine.wav").exists());

    ASSERT_EQ(m_dialogs.alerts.size(), 2u);
    for (const auto& alert : m_dialogs.alerts)
    {
        EXPECT_EQ(alert.title, "Error");
        EXPECT_EQ(alert.message, "Unable to load this rex file.");
    }
}

// The loop's folder would need a name that a plain file already has. The import has to fail and
// keep that file, although it empties a folder it finds there.
TEST_F(RexFileImport, AFileInThePlaceOfTheFolderIsNeverRemoved)
{
    const juce::File loop = WriteLoop("Taken.wav", 3);
    const juce::File inTheWay = Temp().getChildFile("Taken.wav");
    ASSERT_TRUE(inTheWay.replaceWithText("keep me"));
    // Called directly because Import always passes the recorded dialogs; here a message is asked
    // for with no dialogs to show it.
    EXPECT_TRUE(ImportRexFile(loop, 44100.0f, m_info, m_slices, true, nullptr).isEmpty()) << "no dialogs: logged";
    EXPECT_EQ(inTheWay.loadFileAsString(), "keep me");

    // A path ending in no file name names no slice folder: nothing outside is touched.
    const juce::File parent = Temp().getParentDirectory();
    for (const char* path : { "/loops/..", "/loops/.", "/" })
    {
        // Joined to the temporary folder, ".." would mean its parent, and "." or an empty name the
        // folder itself. Emptying such a slice folder would delete far more than slices, so an
        // empty juce::File is expected instead.
        EXPECT_EQ(GetRexSliceFolder(juce::File(path)), juce::File()) << path;
        EXPECT_TRUE(ImportRexFile(juce::File(path), 44100.0f, m_info, m_slices, false, nullptr).isEmpty()) << path;
    }
    EXPECT_TRUE(Temp().isDirectory());
    EXPECT_TRUE(parent.isDirectory());
}

// A name starting with "~" names a home folder to a juce::File: such a loop still gets its
// slice folder, emptied first, inside the temporary folder.
TEST_F(RexFileImport, LoopsNamedLikeHomeFoldersImportIntoTheTemporaryFolder)
{
    // HOME leads to a folder with one marker file, which would be lost if "~" were expanded and
    // the result emptied as a slice folder.
    const fs::path home = m_folder.MakeFolder("home");
    std::ofstream(home / "keep") << "mine";
    m_environment.Set("HOME", home.string());
    // An empty current folder shows up a name that was taken as a relative path, since its slices
    // would land here.
    const fs::path current = m_folder.MakeFolder("cwd");
    m_environment.ChangeDirectory(current);
    for (const char* name : { "~", "~Beat.wav" })
    {
        const juce::File folder(Import(WriteLoop(name, 3)));
        EXPECT_EQ(folder.getParentDirectory(), Temp()) << name;
        EXPECT_EQ(folder.getFileName(), name);
        EXPECT_EQ(m_slices.size(), 3u) << name;
    }
    EXPECT_TRUE(fs::exists(home / "keep"));
    EXPECT_TRUE(fs::is_empty(current));
}

TEST_F(RexFileImport, LoadRexFileWritesTheRecordsThePlayerReads)
{
    auto program = std::make_unique<ZRKProgramPreset>();
    program->ResetToTemplate(4);
    StreamingService::RexLoopInfo info{};
    std::vector<StreamingService::RexSliceInfo> slices;
    const juce::String folder = program->LoadRexFile(WriteLoop("Eight.wav", 8), 48000.0f, true, &m_dialogs, &info, &slices);
    ASSERT_EQ(folder, Temp().getChildFile("Eight.wav").getFullPathName());
    ASSERT_EQ(slices.size(), 8u);

    // Byte 13 of the first sample zone holds the loop's slice count.
    EXPECT_EQ(ByteAt(*program, kFirstSampleZoneSlot, 13), 8);
    // Nine 32-bit loop integers follow each other from byte 8, so the last one, i = 8, is at byte
    // 40.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(I32At(*program, kRexInfoSlot, 8 + 4 * i), info.values[i]) << "loop integer " << i;
    for (int s = 0; s < 8; ++s)
    {
        const int slot = kFirstRexSliceSlot + s;
        const std::int16_t* record = program->GetRecord(slot, nullptr);
        EXPECT_EQ(static_cast<std::uint16_t>(record[0]), 0x8101);
        EXPECT_EQ(static_cast<std::uint16_t>(record[1]), 0x806A);
        // The slice's index is stored twice, as 16-bit word 2 (byte 4) and as a 32-bit value at
        // byte 8. Position and length follow at bytes 12 and 16.
        EXPECT_EQ(record[2], s);
        EXPECT_EQ(record[3], 20);
        EXPECT_EQ(I32At(*program, slot, 8), s);
        EXPECT_EQ(I32At(*program, slot, 12), slices[static_cast<std::size_t>(s)].position);
        EXPECT_EQ(I32At(*program, slot, 16), slices[static_cast<std::size_t>(s)].frames);
    }
    // The top bit of word 1 tells a used slice record from an unused one: it is set in the 0x806A
    // checked above and clear here.
    EXPECT_EQ(program->GetRecord(kFirstRexSliceSlot + 8, nullptr)[1] & 0x8000, 0) << "the ninth stays unused";

    // A loop that cannot be imported changes no record.
    ProgramStreamBuffer before;
    ProgramStreamBuffer after;
    const int length = program->WriteToBuffer(before);
    EXPECT_TRUE(program->LoadRexFile(WriteLoop("Big.wav", 36), 48000.0f, false, &m_dialogs).isEmpty());
    // The lengths must agree before the bytes are compared, as the comparison covers that many
    // bytes of both buffers.
    ASSERT_EQ(program->WriteToBuffer(after), length);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), static_cast<std::size_t>(length)), 0);
}

// The loop's slice count, the slice list and the 128 records bound each other.
TEST(RexRecords, SliceRecordsStopAtTheShortestOfCountListAndRecords)
{
    // The count the loop states, the number of slices in the list, and how many records should be
    // written.
    struct Case
    {
        int count;
        std::size_t listed;
        int written;
    };
    // In turn: all agree, the list is shortest, the count is shortest, the 128 records are the
    // limit, and a negative or zero count writes nothing although slices are listed.
    const Case cases[] = {{8, 8, 8}, {200, 3, 3}, {3, 200, 3}, {300, 300, 128}, {-5, 4, 0}, {0, 4, 0}};
    for (const Case& c : cases)
    {
        auto program = std::make_unique<ZRKProgramPreset>();
        StreamingService::RexLoopInfo info{};
        info.values[Rex::kLoopInfoSliceCount] = c.count;
        std::vector<StreamingService::RexSliceInfo> slices(c.listed, StreamingService::RexSliceInfo{7, 9});
        EXPECT_EQ(program->WriteRexRecords(info, slices), c.written) << c.count << " of " << c.listed;
        // This byte keeps the low eight bits of the stated count, not the number of records
        // written: 300 gives 44, and -5 gives 251.
        EXPECT_EQ(ByteAt(*program, kFirstSampleZoneSlot, 13), static_cast<std::uint8_t>(c.count & 0xff));
        if (c.written > 0)
        {
            // Each listed slice is 9 frames long, so a 9 at byte 16 proves that the last expected
            // record was written.
            EXPECT_EQ(I32At(*program, kFirstRexSliceSlot + c.written - 1, 16), 9);
        }
        // With every record written there is no next slice record to look at.
        if (c.written < kRexSliceRecordCount)
        {
            EXPECT_EQ(I32At(*program, kFirstRexSliceSlot + c.written, 16), 0) << "the next record untouched";
        }
    }
}

} // namespace RexFileImportTests
} // namespace Morvane::Kelto
