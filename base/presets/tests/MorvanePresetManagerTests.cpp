/*
 * Runs a MorvanePresetManager against a preset library of actual files on disk and checks both
 * what it lists and what is left in the folders. Tests usually write preset files first, then
 * build a manager over them with the fixture's MakeManager(), and then call the manager and
 * compare ids, names, files and payloads. The manager reports changes through messages that wait
 * in a queue, so a test has to call PumpMessages() before it looks at what the fixture's listener
 * recorded. An id that is not listed does not make FindPresetById() return null but gives the
 * default preset, so tests prove absence with the id set instead.
 */
#include "PresetTestSupport.h"

#include "base/presets/MorvanePresetManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace Morvane;
using namespace Morvane::Testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;

// Keeps notifications in the order they arrive, so that a test can check a whole sequence, just
// the last one, or only that a type occurred.
class RecordingManagerListener : public MorvanePresetManagerListener
{
public:
    // The two middle numbers are dropped. The data pointer is kept as an address to compare with
    // and is not dereferenced, so it may outlast what it points to.
    void OnPresetManagerNotification(int type, int, int, void* data) override { messages.emplace_back(type, data); }

    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const auto& message : messages)
            types.push_back(message.first);
        return types;
    }

    std::vector<std::pair<int, void*>> messages;
};

class PresetManagerTest : public PresetLibraryTest
{
protected:
    // Presets written before this call are in the returned manager's listing; those written
    // afterwards are picked up by Rescan(). The type index also selects the preference file, see
    // the launch preset test.
    std::unique_ptr<MorvanePresetManager> MakeManager(int typeIndex = 0)
    {
        auto manager = std::make_unique<MorvanePresetManager>(typeIndex);
        MorvanePresetAttributeColumns columns;
        columns.RegisterAttributeColumn("Style", MorvanePresetAttributeColumns::kSaved, 0);
        // The value index test depends on these flags: the values of "Genre" are gathered from the
        // presets themselves, and one preset may carry several "Tag" entries.
        columns.RegisterAttributeColumn(
            "Genre", MorvanePresetAttributeColumns::kSaved | MorvanePresetAttributeColumns::kValuesFromPresets, 1);
        columns.RegisterAttributeColumn(
            "Tag", MorvanePresetAttributeColumns::kSaved | MorvanePresetAttributeColumns::kMultiValue, 2);
        manager->Init(columns, MorvaneFindFolder::GetInstance(), ".dat", kTag, "New_Proj");
        // The manager is given only the listener's address, so the listener must outlive it. That
        // holds because the listener is a fixture member, while managers are locals of the test
        // bodies and are destroyed first.
        manager->AddListener(&m_listener);
        return manager;
    }

    // kindFolder/folder/folder.dat, the layout a scan lists.
    juce::File AddLibraryPreset(const std::string& kindFolder, const std::string& folder, const juce::String& id,
                                const juce::String& name,
                                const std::vector<std::pair<juce::String, juce::String>>& attributes = {},
                                const std::string& payload = "data")
    {
        // Folder and file share one name: "User" and "Mine" give User/Mine/Mine.dat. A file named
        // differently from its folder would not be listed.
        return WritePreset(LibraryFile(kindFolder + "/" + folder + "/" + folder + ".dat"), kTag, id, name, attributes,
                           payload);
    }

    // Gives the listing as plain strings in a set, so a single comparison catches missing as well
    // as surplus presets.
    static std::set<std::string> Ids(const MorvanePresetManager& manager)
    {
        std::set<std::string> ids;
        for (const juce::String& id : manager.GetPresetIds())
            ids.insert(id.toStdString());
        return ids;
    }

    RecordingManagerListener m_listener;
    FakeChunk m_chunk;
};

// Listed are Factory/Kick/Kick.dat, User/Mine/Mine.dat and the loose Factory/Loose.dat. Left out
// are a preset outside Factory and User, one nested two folders deep, one whose file name differs
// from its folder, one with another tag, an empty folder and a file that ends after three bytes.
TEST_F(PresetManagerTest, ScanListsPresetsInFoldersOfTheirOwnOrLooseInsideFactoryAndUser)
{
    AddLibraryPreset("Factory", "Kick", "F_kick", "Kick");
    AddLibraryPreset("User", "Mine", "U_mine", "Mine");
    AddLibraryPreset("Other", "Top", "O_top", "Top");
    WritePreset(LibraryFile("Factory/Loose.dat"), kTag, "F_loose", "Loose", {}, "x");
    WritePreset(LibraryFile("Factory/Deep/Sub/Sub.dat"), kTag, "F_sub", "Sub", {}, "x");
    WritePreset(LibraryFile("Factory/Named/Other.dat"), kTag, "F_named", "Named", {}, "x");
    WritePreset(LibraryFile("Factory/Foreign/Foreign.dat"), "OtherPreset", "F_foreign", "Foreign", {}, "x");
    LibraryFile("Factory/Empty").createDirectory();
    WriteBytes(LibraryFile("Factory/Bad/Bad.dat"), "XML");
    const std::set<std::string> files = FilesUnder(Library());

    // Has to exist before the manager is made, since the messages it counts come from the scan
    // done there.
    LogCapture log({ "preset", "bundle" });
    auto manager = MakeManager();
    EXPECT_EQ(Ids(*manager), std::set<std::string>({ "F_kick", "F_loose", "U_mine" }));
    EXPECT_FALSE(manager->FindPresetById("F_kick", &m_chunk)->IsUserPreset());
    EXPECT_TRUE(manager->FindPresetById("U_mine", &m_chunk)->IsUserPreset());
    EXPECT_GT(log.Count(), 0u);
    EXPECT_EQ(FilesUnder(Library()), files);   // nothing unreadable is removed

    // Rescan() on a manager already in use must add the new preset and keep those found before.
    AddLibraryPreset("User", "Later", "U_later", "Later");
    manager->Rescan();
    EXPECT_EQ(Ids(*manager), std::set<std::string>({ "F_kick", "F_loose", "U_later", "U_mine" }));
}

// The expected names follow one rule. A trailing number of one to nine digits, other than 0, is
// split off after the last underscore. If the rest is not listed, it is the result, so "Snare_3"
// gives "Snare". Otherwise numbers are tried upwards from the one split off plus one, or from 2 if
// there was none: "Kick_3" finds "Kick" taken, then "Kick_4" taken, and ends at "Kick_5".
TEST_F(PresetManagerTest, UniqueNamesCountOnFromTheNumberAfterTheLastUnderscore)
{
    {
        // An empty name stands for "New Project" and gets a number even when nothing is listed,
        // starting at 1. With "New Project_1" listed below, the same call gives "New Project_2".
        auto empty = MakeManager();
        EXPECT_EQ(empty->MakeUniqueName(""), "New Project_1");
    }
    int folder = 0;
    for (const char* name :
         { "Kick", "Kick_4", "Kick_x", "New Project_1", "Snare_0", "Alpha", "Alpha_9223372036854775807", "Tom" })
    {
        ++folder;
        // The folders are P1 to P8, unrelated to the preset names, so the names the manager
        // compares with can only come from the files' contents.
        AddLibraryPreset("User", ("P" + juce::String(folder)).toStdString(), "U_" + juce::String(folder), name);
    }
    auto manager = MakeManager();

    // "Kick_x" and "Snare_0" have no usable number, so the whole name is the base, and being
    // listed it gets "_2". "Kick_" is not listed and stays as it is. The limit of nine digits
    // applies to the number read, not to the one produced, which is why "Tom_1000000000" can be a
    // result.
    const std::pair<const char*, const char*> cases[] = {
        { "", "New Project_2" },   { "Kick_3", "Kick_5" },     { "Kick_x", "Kick_x_2" }, { "Snare_3", "Snare" },
        { "Hat", "Hat" },          { "Kick", "Kick_2" },       { "Snare_0", "Snare_0_2" }, { "Kick_", "Kick_" },
        // Numbers of up to nine digits are counted on from; longer ones are part of the name.
        { "Tom_999999999", "Tom_1000000000" },
        { "Alpha_9223372036854775807", "Alpha_9223372036854775807_2" },
        { "Alpha_99999999999999999999999", "Alpha_99999999999999999999999" },
        { "Alpha_1000000000", "Alpha_1000000000" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(manager->MakeUniqueName(name), juce::String(expected)) << name;
}

// Unlike names, ids are not split at the underscore: "U_5" stays the base although it ends in a
// number, and "_2" and "_3" are appended to it in turn. The name rule would have cut it down to
// "U".
TEST_F(PresetManagerTest, UniqueIdsTakeTheFirstFreeNumberedSuffix)
{
    AddLibraryPreset("User", "A", "U_5", "A");
    AddLibraryPreset("User", "B", "U_5_2", "B");
    auto manager = MakeManager();
    EXPECT_EQ(manager->MakeUniqueId("U_5"), "U_5_3");
    EXPECT_EQ(manager->MakeUniqueId("U_6"), "U_6");
}

TEST_F(PresetManagerTest, DefaultPresetIsMadeOnceAsADemoPreset)
{
    auto manager = MakeManager();
    MorvanePreset* preset = manager->GetDefaultPreset(&m_chunk);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->GetId(), "New Project");
    EXPECT_EQ(preset->GetName(), "New Project");
    EXPECT_EQ(preset->GetAttribute("Demo"), "True");
    EXPECT_EQ(preset->GetAttribute("Fact_User"), "Factory");
    EXPECT_TRUE(preset->GetFile().isAChildOf(LibraryFile("Factory/Demo")));
    // A second request must return the same object, not create another default preset.
    EXPECT_EQ(manager->GetDefaultPreset(&m_chunk), preset);
    // The fallback for an unknown id is the default preset, so a non-null result from
    // FindPresetById() does not show that the id is listed.
    EXPECT_EQ(manager->FindPresetById("not listed", &m_chunk), preset);
    EXPECT_EQ(Ids(*manager), std::set<std::string>({ "New Project" }));
}

// The preferred id is read from a file whose name ends in the manager's type index, here 1. If the
// file is absent or names an id that is not listed, the default preset is used.
TEST_F(PresetManagerTest, LaunchPresetIsThePreferredOneWhenListed)
{
    AddLibraryPreset("Factory", "Kick", "F_kick", "Kick");
    struct Case
    {
        const char* what;
        const char* prefs;   // null: no file
        const char* expected;
    };
    const Case cases[] = {
        { "listed", "F_kick", "F_kick" },
        { "not listed", "F_gone", "New Project" },
        { "no file", nullptr, "New Project" },
    };
    for (const Case& test : cases)
    {
        const juce::File prefs = LibraryFile("prefered_preset_1.prefs");
        // Clears what the previous case wrote; without this the "no file" case would still find
        // "F_gone". The file must also be in place before the manager is made.
        prefs.deleteFile();
        if (test.prefs != nullptr)
            WriteBytes(prefs, Int32Bytes(0) + Text(test.prefs));
        auto manager = MakeManager(1);
        EXPECT_EQ(manager->GetLaunchPreset(&m_chunk)->GetId(), test.expected) << test.what;
    }
}

// "Kick" is already taken by the factory preset, so the copy becomes "Kick_2". Its file lies
// directly in User, one of the places where a scan accepts loose files.
TEST_F(PresetManagerTest, CreatedUserPresetIsAListedUniquelyNamedUserCopy)
{
    AddLibraryPreset("Factory", "Kick", "F_kick", "Kick");
    auto manager = MakeManager();
    MorvanePreset* preset = manager->CreateUserPreset(&m_chunk, "Kick", true);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->GetName(), "Kick_2");
    EXPECT_TRUE(preset->IsUserPreset());
    EXPECT_EQ(preset->GetFile().getParentDirectory(), LibraryFile("User"));
    EXPECT_EQ(manager->FindPresetById(preset->GetId(), &m_chunk), preset);

    PumpMessages();
    ASSERT_FALSE(m_listener.messages.empty());
    // The added message carries no preset pointer, so a listener has to look at the listing again
    // to find what is new.
    EXPECT_THAT(m_listener.messages.back(), Pair(MorvanePresetManager::kMessageAdded, nullptr));

    // "Fact_User" is saved in the header, "Demo" is not.
    ASSERT_TRUE(manager->SavePreset(&m_chunk, preset, false));
    const std::string bytes = ReadBytes(preset->GetFile());
    EXPECT_NE(bytes.find("Fact_User=\"User\""), std::string::npos);
    EXPECT_EQ(bytes.find("Demo="), std::string::npos);

    // The saved copy is still listed by the next scan (a restart sees the same library).
    const juce::String id = preset->GetId();
    // The id was copied beforehand so that nothing after the rescan relies on the old preset
    // pointer.
    manager->Rescan();
    const MorvanePreset* rescanned = manager->FindPresetById(id, &m_chunk);
    ASSERT_NE(rescanned, nullptr);
    // The name is what proves the copy was found again, because a lookup that failed would have
    // returned the default preset, also non-null.
    EXPECT_EQ(rescanned->GetName(), "Kick_2");
}

// Two factory presets are called "Kick". Saving "Snare" as "Kick" removes F_a, the first of them,
// together with its file, and leaves F_b alone. The distinct payloads show which preset's data
// each copy holds.
TEST_F(PresetManagerTest, SaveAsReplacesTheFirstPresetOfThatNameButNeverTheSource)
{
    const juce::File firstKick = AddLibraryPreset("Factory", "A", "F_a", "Kick", {}, "first kick");
    const juce::File secondKick = AddLibraryPreset("Factory", "B", "F_b", "Kick", {}, "second kick");
    AddLibraryPreset("Factory", "S", "F_s", "Snare", {}, "snare");
    auto manager = MakeManager();

    MorvanePreset* snare = manager->FindPresetById("F_s", &m_chunk);
    MorvanePreset* copy = manager->SavePresetAs(&m_chunk, snare, true, "Kick", true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "Kick");
    EXPECT_TRUE(copy->IsUserPreset());
    EXPECT_EQ(PayloadOf(copy), "snare");
    EXPECT_FALSE(firstKick.exists());
    EXPECT_TRUE(secondKick.existsAsFile());
    EXPECT_EQ(Ids(*manager), std::set<std::string>({ "F_b", "F_s", copy->GetId().toStdString() }));

    // The source is now the first "Kick": saving it as "Kick" keeps it and its file.
    MorvanePreset* kick = manager->FindPresetById("F_b", &m_chunk);
    MorvanePreset* again = manager->SavePresetAs(&m_chunk, kick, true, "Kick", true);
    EXPECT_TRUE(secondKick.existsAsFile());
    EXPECT_EQ(manager->FindPresetById("F_b", &m_chunk), kick);
    EXPECT_EQ(PayloadOf(again), "second kick");

    // Without a name the copy is named after the source, made unique.
    MorvanePreset* unnamed = manager->SavePresetAs(&m_chunk, snare, false, "", false);
    EXPECT_EQ(unnamed->GetName(), "Snare_2");
    // F_b, F_s and the three copies make five. The count also shows that saving "Kick" onto itself
    // did not remove the earlier copy of that name instead.
    EXPECT_EQ(manager->GetPresetIds().size(), 5u);

    PumpMessages();
    EXPECT_THAT(m_listener.Types(), Contains(MorvanePresetManager::kMessageRemoved));
}

// An id is free only if it is neither listed nor used as a file name in the target folder.
// "F_kick" is listed, "F_kick_2" is not but its file exists, so the import ends at "F_kick_3". The
// name is made unique separately and becomes "Kick_2".
TEST_F(PresetManagerTest, ImportedPresetGetsAFreeIdAndNameAndKeepsItsData)
{
    const juce::File kickFile = AddLibraryPreset("Factory", "Kick", "F_kick", "Kick", { { "Style", "House" } }, "kick");
    auto manager = MakeManager();
    const juce::File folder = manager->MakeUserSubfolder("Imported");
    ASSERT_EQ(folder, LibraryFile("User/Imported"));
    ASSERT_TRUE(folder.isDirectory());
    WriteBytes(folder.getChildFile("F_kick_2.dat"), "someone else's file");

    const std::string bytes = ReadBytes(kickFile);
    // With false the stream reads from the string's own memory without copying it, so the string
    // must stay alive and unchanged while the stream is in use.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    MorvanePreset* imported =
        manager->ImportPreset("F_kick", stream, static_cast<juce::int64>(bytes.size()), folder);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetId(), "F_kick_3");
    EXPECT_EQ(imported->GetName(), "Kick_2");
    EXPECT_EQ(imported->GetFile(), folder.getChildFile("F_kick_3.dat"));
    EXPECT_EQ(ReadBytes(folder.getChildFile("F_kick_2.dat")), "someone else's file");
    EXPECT_EQ(imported->GetAttribute("Style"), "House");
    EXPECT_EQ(PayloadOf(imported), "kick");

    // Reads the file afresh without a manager, which shows that the new id and name were written
    // to disk and not only set on the object in memory.
    MorvanePreset reread(nullptr, imported->GetFile(), kTag);
    ASSERT_TRUE(reread.ReadHeader());
    EXPECT_EQ(reread.GetId(), "F_kick_3");
    EXPECT_EQ(reread.GetName(), "Kick_2");
    EXPECT_EQ(manager->FindPresetById("F_kick_3", &m_chunk), imported);
}

TEST_F(PresetManagerTest, ImportRefusesIdsAndFoldersThatLeaveTheLibrary)
{
    MoveHomeAndCurrentFolderIntoTheTree();   // "~" names the home folder to a juce::File
    const juce::File kickFile = AddLibraryPreset("Factory", "Kick", "F_kick", "Kick");
    auto manager = MakeManager();
    const juce::File folder = manager->MakeUserSubfolder("Imported");
    // Taken after the "Imported" folder is made and over the whole test tree, not just the
    // library, so a file written beside or above the library would show up as a difference.
    const std::set<std::string> before = FilesUnder(ToFile(m_root));
    const std::string bytes = ReadBytes(kickFile);

    for (const char* id : { "../../evil", "/tmp/evil", "a/b", "..\\evil", "..", "", "C:evil", "~", "~evil" })
    {
        // The stream goes on after the preset, like a bundle of several records. Only the length
        // of the preset is announced, so a refused import must still consume exactly that many
        // bytes for the next record to be readable.
        const std::string stream = bytes + Text("next");
        juce::MemoryInputStream in(stream.data(), stream.size(), false);
        EXPECT_EQ(manager->ImportPreset(id, in, static_cast<juce::int64>(bytes.size()), folder), nullptr) << id;
        EXPECT_EQ(in.readString(), "next") << id;   // the record's bytes were passed over
    }
    // A refused folder name gives an empty juce::File, so callers have to check for that before
    // importing into the result.
    for (const char* name : { "../Escaped", "a/b", "/abs", "..", "~", "~root" })
        EXPECT_EQ(manager->MakeUserSubfolder(name), juce::File()) << name;

    EXPECT_EQ(FilesUnder(ToFile(m_root)), before);
    EXPECT_EQ(Ids(*manager), std::set<std::string>({ "F_kick" }));
}

TEST_F(PresetManagerTest, ImportOfBytesThatHoldNoPresetLeavesNothingBehind)
{
    auto manager = MakeManager();
    const juce::File folder = manager->MakeUserSubfolder("Imported");
    // The first sample is no preset at all. The second begins like one but stops right after a
    // four-byte 1000.
    for (const std::string& bytes : { std::string("garbage"), Text("XML") + Int32Bytes(1000) })
    {
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        EXPECT_EQ(manager->ImportPreset("U_1", in, static_cast<juce::int64>(bytes.size()), folder), nullptr);
    }
    // Fewer bytes than announced.
    juce::MemoryInputStream shortStream("abc", 3, false);
    // The stream holds 3 bytes where 100 are announced, so the import must fail and not store the
    // part it got.
    EXPECT_EQ(manager->ImportPreset("U_1", shortStream, 100, folder), nullptr);
    EXPECT_TRUE(FilesUnder(folder).empty());
}

// The payload alone is 8192 bytes, twice the limit of 4096, so writing the imported file is bound
// to fail partway. The partial file must be gone afterwards and the preset must not be listed.
TEST_F(PresetManagerTest, ImportOntoAFullDiskListsNothingAndLeavesNothing)
{
    const juce::File kickFile = AddLibraryPreset("Factory", "Kick", "F_kick", "Kick", {}, NoiseBytes(8192));
    auto manager = MakeManager();
    const juce::File folder = manager->MakeUserSubfolder("Imported");
    const std::string bytes = ReadBytes(kickFile);
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    MorvanePreset* imported = nullptr;
    {
        // Applies only to the import itself: the source file is written and read before it, and
        // the inner scope lifts it again before the checks run.
        const ScopedFileSizeLimit limit(4096);
        imported = manager->ImportPreset("U_big", in, static_cast<juce::int64>(bytes.size()), folder);
    }
    EXPECT_EQ(imported, nullptr);
    EXPECT_TRUE(AllFilesIn(folder).empty());
    EXPECT_EQ(Ids(*manager), std::set<std::string>({ "F_kick" }));
}

TEST_F(PresetManagerTest, RemovedPresetLosesItsFileAndListing)
{
    const juce::File file = AddLibraryPreset("User", "Mine", "U_mine", "Mine");
    auto manager = MakeManager();
    MorvanePreset* preset = manager->FindPresetById("U_mine", &m_chunk);
    manager->RemovePreset(preset, true);
    EXPECT_FALSE(file.exists());
    // Looks in the id set because FindPresetById() would answer with the default preset for an id
    // that is gone.
    EXPECT_EQ(manager->GetPresetIds().count("U_mine"), 0u);
    EXPECT_EQ(preset->GetName(), "Mine");   // still usable by whoever pointed to it
    PumpMessages();
    EXPECT_THAT(m_listener.Types(), Contains(MorvanePresetManager::kMessageRemoved));
}

// The same call with the same flag deletes the file in the test above. Here the file lies outside
// the library, so only the listing may go.
TEST_F(PresetManagerTest, RemovingAPresetListedFromOutsideTheLibraryKeepsItsFile)
{
    const juce::File outside = WritePreset(ToFile(m_root / "elsewhere" / "Theirs.dat"), kTag, "U_theirs", "Theirs", {}, "data");
    auto manager = MakeManager();
    auto preset = std::make_unique<MorvanePreset>(manager.get(), outside, kTag);
    // The header is not read here, so the id is set by hand before the preset is added.
    preset->SetId("U_theirs");
    // Ownership passes to the manager and the local pointer is empty from here on, so the returned
    // pointer is the one to use.
    MorvanePreset* listed = manager->AddPreset(std::move(preset), false);
    ASSERT_NE(listed, nullptr);
    manager->RemovePreset(listed, true);
    EXPECT_TRUE(outside.existsAsFile());
    EXPECT_EQ(manager->GetPresetIds().count("U_theirs"), 0u);
}

// The steps build on each other, all moving the same preset, which starts as
// Factory/Kick/Kick.dat. The preset's own folder moves along with the file, so the result keeps
// the layout that a scan lists. The second change to a user preset comes from a launch demo preset
// and shows that both "Demo" and "StartUp" are cleared again.
TEST_F(PresetManagerTest, KindOperationsMoveTheFileAndSetStartUp)
{
    AddLibraryPreset("Factory", "Kick", "F_kick", "Kick");
    auto manager = MakeManager();
    MorvanePreset* kick = manager->FindPresetById("F_kick", &m_chunk);

    struct Step
    {
        bool (MorvanePresetManager::*change)(MorvanePreset*);
        const char* path;
        const char* demo;
        const char* startUp;
    };
    const Step steps[] = {
        { &MorvanePresetManager::MakeUserPreset, "User/Kick/Kick.dat", "False", "False" },
        { &MorvanePresetManager::MakeLaunchDemoPreset, "Factory/Demo/Kick/Kick.dat", "True", "True" },
        { &MorvanePresetManager::MakeUserPreset, "User/Kick/Kick.dat", "False", "False" },
        { &MorvanePresetManager::MakeDemoPreset, "Factory/Demo/Kick/Kick.dat", "True", "False" },
        { &MorvanePresetManager::MakeFactoryPreset, "Factory/Kick/Kick.dat", "False", "False" },
    };
    for (const Step& step : steps)
    {
        // A unique_ptr has no operator for member pointers, hence the dereference first. The step
        // is asserted because the following ones start from its result.
        ASSERT_TRUE(((*manager).*step.change)(kick)) << step.path;
        EXPECT_EQ(kick->GetFile(), LibraryFile(step.path));
        EXPECT_TRUE(kick->GetFile().existsAsFile()) << step.path;
        EXPECT_EQ(kick->GetAttribute("Demo"), step.demo) << step.path;
        EXPECT_EQ(kick->GetAttribute("StartUp"), step.startUp) << step.path;
    }
    EXPECT_FALSE(manager->MakeUserPreset(nullptr));
}

// Case is ignored at first, so "Rock" and "rock" count as one value, shown in the spelling of U_a.
// After SetValuesIgnoreCase(false) they are two values. The empty genre of U_d is listed in
// neither mode.
TEST_F(PresetManagerTest, ValueIndexListsNonEmptyValuesAndIsRebuiltOnRequest)
{
    AddLibraryPreset("User", "A", "U_a", "A", { { "Genre", "Rock" }, { "Tag", "dark" }, { "Tag", "loud" } });
    AddLibraryPreset("User", "B", "U_b", "B", { { "Genre", "rock" } });
    AddLibraryPreset("User", "C", "U_c", "C", { { "Genre", "Jazz" } });
    AddLibraryPreset("User", "D", "U_d", "D", { { "Genre", "" } });
    auto manager = MakeManager();

    juce::StringArray genres;
    manager->GetColumnValues("Genre", genres);
    EXPECT_EQ(genres, juce::StringArray({ "Jazz", "Rock" }));
    manager->SetValuesIgnoreCase(false);
    genres.clear();
    manager->GetColumnValues("Genre", genres);
    EXPECT_EQ(genres, juce::StringArray({ "Jazz", "Rock", "rock" }));

    // The filled array shows that a known column replaces the previous contents, while an unknown
    // one below leaves them alone. "Factory" appears although all four presets are user presets,
    // so these values do not depend on the presets present.
    juce::StringArray kinds { "untouched" };
    manager->GetColumnValues("Fact_User", kinds);
    EXPECT_EQ(kinds, juce::StringArray({ "Factory", "User" }));
    juce::StringArray unknown { "untouched" };
    manager->GetColumnValues("Unknown", unknown);
    EXPECT_EQ(unknown, juce::StringArray({ "untouched" }));

    const auto idsOf = [&](const char* column, const char* value) {
        std::set<juce::String> ids;
        manager->CollectPresetIds(column, value, ids);
        std::set<std::string> out;
        for (const auto& id : ids)
            out.insert(id.toStdString());
        return out;
    };
    // Case matters since the switch above, so U_b with "rock" is not found here.
    EXPECT_EQ(idsOf("Genre", "Rock"), std::set<std::string>({ "U_a" }));
    EXPECT_TRUE(idsOf("Genre", "").empty());
    // "loud" is the second tag of U_a, so every value of a multi-value column has to lead to the
    // preset, not just the first.
    EXPECT_EQ(idsOf("Tag", "loud"), std::set<std::string>({ "U_a" }));
    EXPECT_EQ(idsOf("Fact_User", "User"), std::set<std::string>({ "U_a", "U_b", "U_c", "U_d" }));

    // An attribute change reaches the index when it is brought up to date.
    manager->FindPresetById("U_c", &m_chunk)->SetAttribute("Genre", "Blues", true);
    EXPECT_TRUE(idsOf("Genre", "Blues").empty());
    manager->UpdateValueIndex();
    EXPECT_EQ(idsOf("Genre", "Blues"), std::set<std::string>({ "U_c" }));
    EXPECT_TRUE(idsOf("Genre", "Jazz").empty());
}

// Seven calls lead to five messages: the repeated modified state and the foreign message produce
// none. Nothing may reach the listener before the queue is pumped, even though the calls are made
// on the thread that pumps it.
TEST_F(PresetManagerTest, NotificationsArriveOnTheMessageThreadInOrder)
{
    AddLibraryPreset("User", "A", "U_a", "A");
    auto manager = MakeManager();
    MorvanePreset* preset = manager->FindPresetById("U_a", &m_chunk);
    m_listener.messages.clear();

    preset->SetName("Renamed");
    preset->SetAttribute("Style", "House", true);
    manager->SavePreset(&m_chunk, preset, true);
    manager->OnPresetNotice(preset);
    manager->SetPresetModified(preset, true, true);
    manager->SetPresetModified(preset, true, true);   // unchanged: no message
    // JUCE takes over the posted message and deletes it after delivery, so the plain new needs no
    // matching delete.
    manager->postMessage(new juce::Message());        // not a TQMessage: ignored
    EXPECT_TRUE(m_listener.messages.empty());

    PumpMessages();
    // The match is exact in number and order. The modified message carries a null pointer, unlike
    // the four before it, which point to the preset.
    EXPECT_THAT(m_listener.messages,
                ElementsAre(Pair(MorvanePresetManager::kMessageRenamed, preset),
                            Pair(MorvanePresetManager::kMessageChanged, preset),
                            Pair(MorvanePresetManager::kMessageSaved, preset),
                            Pair(MorvanePresetManager::kMessageNotice, preset),
                            Pair(MorvanePresetManager::kMessageModified, nullptr)));
}

} // namespace
