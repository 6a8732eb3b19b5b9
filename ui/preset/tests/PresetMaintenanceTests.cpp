// The preset manager's library work on a temporary root: deletions, duplicates, import and
// export.

#include "PresetManagerTestSupport.h"
#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/PresetBundle.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/ZipFile.h"

#include <gtest/gtest.h>

#include <set>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::LogCapture;
using Testing::ScopedTempFolder;

// Fixture whose manager works in "root", a subfolder of the temporary folder. Bundles and other
// bystanders are put beside that root, so a test can tell a write or deletion inside the library
// from one that strays out of it.
class PresetMaintenanceTest : public ::testing::Test
{
protected:
    PresetMaintenanceTest()
    {
        m_manager.mPresetsRoot = Root().string();
        m_manager.AddListener(&m_listener);
    }
    // Members die in reverse order, so m_listener goes before m_manager. Taking it off here keeps
    // the manager from holding a pointer to a dead listener.
    ~PresetMaintenanceTest() override { m_manager.RemoveListener(&m_listener); }

    fs::path Root() const { return m_folder.Path() / "root"; }

    // Written to disk and cached, as a refresh would find it.
    void Add(const PresetData& preset)
    {
        // A failed ASSERT leaves this helper and not the calling test: the preset then stays out
        // of the cache and the test runs on with its failure recorded.
        ASSERT_TRUE(preset.SaveToFile(m_manager.mPresetsRoot));
        m_manager.mPresetCache.push_back(preset);
    }

    std::vector<std::string> CachedNames() const
    {
        // "bank/name" in cache order, so comparisons check the order of entries too. Type and
        // factory flag are not part of the text.
        std::vector<std::string> names;
        for (const PresetData& preset : m_manager.mPresetCache)
            names.push_back(preset.mId.mBank + "/" + preset.mId.mName);
        return names;
    }

    ScopedTempFolder m_folder { "kelto-preset-maintenance" };
    LogCapture m_log { { "preset" }, kLogDebug };
    RecordingManager m_manager;
    RecordingPresetListener m_listener;
};

TEST_F(PresetMaintenanceTest, DeletePresetRefusesUncachedAndFactoryPresetsAndStillNotifies)
{
    Add(MakePreset("Drums", "Kick", true));
    m_manager.DeletePreset("Drums", "Missing");
    // The message for an uncached preset carries an empty id, not the name that was asked for,
    // hence the blank p and b.
    EXPECT_NE(m_log.LineWith("Not Found : could not delete p :  b :  t : Unknown (User)"), "");
    m_manager.DeletePreset("Drums", "Kick");
    EXPECT_NE(m_log.LineWith("Factory preset : could not delete p : Kick b : Drums"), "");
    EXPECT_TRUE(fs::exists(Root() / "Factory/Drums/Kick"));
    EXPECT_EQ(m_manager.mPresetCache.size(), 1u);
    // Add writes to the cache directly and sends nothing, so the two notices belong to the two
    // refused deletions.
    EXPECT_EQ(m_listener.mNotices, (std::vector<std::string> { "list", "list" }));
}

TEST_F(PresetMaintenanceTest, DeletePresetsTakesTheUserPresetsOfATypeInEveryBank)
{
    Add(MakePreset("Drums", "Kick"));
    Add(MakePreset("Kits", "Tom"));
    Add(MakePreset("Drums", "Snare", true));
    Add(MakePreset("Drums", "Bass", false, "Bass"));
    // An empty bank stands for all banks. Kick and Tom have the type "Perc" and go; Snare has it
    // too but is a factory preset, and Bass differs in type.
    m_manager.DeletePresets("", "Perc");
    EXPECT_EQ(CachedNames(), (std::vector<std::string> { "Drums/Snare", "Drums/Bass" }));
    EXPECT_FALSE(fs::exists(Root() / "User/Drums/Kick"));
    EXPECT_FALSE(fs::exists(Root() / "User/Kits/Tom"));
    EXPECT_TRUE(fs::exists(Root() / "Factory/Drums/Snare"));
    EXPECT_TRUE(fs::exists(Root() / "User/Drums/Bass"));
    // One notice covers the batch, although two presets were deleted.
    EXPECT_EQ(m_listener.mNotices, std::vector<std::string> { "list" });
}

TEST_F(PresetMaintenanceTest, DeleteBankFolderRemovesOnlyThatBanksUserFolder)
{
    Add(MakePreset("Drums", "Kick"));
    Add(MakePreset("Kits", "Tom"));
    Add(MakePreset("Drums", "Snare", true));
    // A folder that belongs to no preset: the bank folder has to go with whatever it holds, not
    // just the files of cached presets.
    fs::create_directories(Root() / "User/Drums/leftover");
    const fs::path outside = m_folder.Path() / "outside";
    fs::create_directories(outside);

    m_manager.DeleteBankFolder("Drums");
    EXPECT_FALSE(fs::exists(Root() / "User/Drums"));
    EXPECT_TRUE(fs::exists(Root() / "User/Kits/Tom"));
    EXPECT_TRUE(fs::exists(Root() / "Factory/Drums/Snare"));
    EXPECT_NE(m_log.LineWith("Delete Bank folder Drums"), "");

    // Joined to the User folder, ".." would name the root itself, with the banks of both kinds
    // below it. Names that are more than one plain folder must therefore delete nothing, and
    // "Kits" and "outside" are the witnesses.
    for (const char* bad : { "..", "../outside", "a/b" })
    {
        m_manager.DeleteBankFolder(bad);
        EXPECT_TRUE(fs::exists(outside)) << bad;
        EXPECT_TRUE(fs::exists(Root() / "User/Kits")) << bad;
    }
    // An absent folder: no notice logged.
    m_log.Clear();
    m_manager.DeleteBankFolder("Ghost");
    EXPECT_EQ(m_log.LineWith("Delete Bank folder Ghost"), "");

    // The empty name means all user banks: the User folder itself goes, and the cache keeps just
    // the factory preset.
    m_manager.DeleteBankFolder("");
    EXPECT_FALSE(fs::exists(Root() / "User"));
    EXPECT_TRUE(fs::exists(Root() / "Factory/Drums/Snare"));
    EXPECT_EQ(CachedNames(), std::vector<std::string> { "Drums/Snare" });
}

TEST_F(PresetMaintenanceTest, DuplicatesGetFreshNamesAndNoFile)
{
    Add(MakePreset("Drums", "Kick"));
    const PresetDataId first = m_manager.DuplicatePreset(m_manager.mPresetCache[0].mId);
    const PresetDataId second = m_manager.DuplicatePreset(m_manager.mPresetCache[0].mId);
    // The first copy exists in the cache alone, yet the second one skips its number. The search
    // for a free name thus has to look at cached presets and not only at files.
    EXPECT_EQ(first.mName, "Kick_1");
    EXPECT_EQ(second.mName, "Kick_2");
    // Entry 0 is the original, 1 is Kick_1 and 2 is Kick_2, so this compares the second copy with
    // its source.
    EXPECT_EQ(m_manager.mPresetCache[2].VstValues, m_manager.mPresetCache[0].VstValues);
    EXPECT_FALSE(fs::exists(Root() / "User/Drums/Kick_1"));
    // A source that is not cached gives back a default id and adds nothing. Callers have to
    // compare against PresetDataId() to notice it.
    EXPECT_EQ(m_manager.DuplicatePreset(PresetDataId("Drums", "None", "Perc")), PresetDataId());
    // Three notices for three calls, the last of which found nothing to copy.
    EXPECT_EQ(m_listener.mNotices.size(), 3u);
}

TEST_F(PresetMaintenanceTest, ImportLandsInAFreshBankWhenAnIdIsCached)
{
    // Kick is a factory preset in the bundle. The loop below expects it back as a user preset,
    // stored under User.
    PresetData kick = MakePreset("Drums", "Kick", true);
    PresetData snare = MakePreset("Drums", "Snare");
    PresetData kit = MakePreset("Drums", "Kit", false, "_Multis_");
    kit.mKind = PresetData::kMulti;
    kit.mChildren = { kick.mId, snare.mId };
    const std::string bundle = (m_folder.Path() / "in.zip").string();
    ASSERT_TRUE(ExportPresets(bundle, { kit, kick, snare }));
    // Cached only after the bundle is written. This one clash, Drums/Snare, moves the whole bundle
    // to "Drums_1", Kick and Kit included, so that its presets stay together.
    Add(snare);

    const std::vector<PresetData> read = m_manager.ImportPreset(bundle);
    EXPECT_EQ(read.size(), 3u);
    for (const char* name : { "Kick", "Snare", "Kit" })
    {
        PresetData imported;
        ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums_1", name, imported)) << name;
        EXPECT_FALSE(imported.mId.mIsFactory);
        EXPECT_TRUE(fs::exists(Root() / "User/Drums_1" / name));
    }
    PresetData multi;
    // Drums/Kick was never cached, only Drums_1/Kick is, so the check of that child passes only if
    // the multi's ids were rewritten to the new bank. Snare's alone would also pass with the old
    // id.
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums_1", "Kit", multi));
    // The singles sort before the multi and are stored first; the multi still names them.
    for (const PresetDataId& child : multi.mChildren)
        EXPECT_TRUE(PresetListContainsId(m_manager.mPresetCache, child)) << child.ToString();
}

TEST_F(PresetMaintenanceTest, ImportWithoutMultiTakesTheFirstBankAndSkipsBadNames)
{
    PresetData bass = MakePreset("Bass", "Sub");
    PresetData dots = MakePreset("Aaa", "..");
    PresetData control = MakePreset("Zed", std::string("bad\x01name"));
    PresetData good = MakePreset("Zed", "Fine");
    const std::string bundle = (m_folder.Path() / "in.zip").string();
    // This bundle of two is replaced by the handmade one below, which WriteWhole puts at the same
    // path.
    ASSERT_TRUE(ExportPresets(bundle, { bass, good }));
    // The writer refuses such names; a bundle from elsewhere may hold them.
    {
        zip::ZipFile archive;
        for (const PresetData* preset : { &bass, &dots, &control, &good })
            ASSERT_TRUE(archive.AddFile("entry" + std::to_string(archive.GetData().size()), WritePresetArchive(*preset)));
        WriteWhole(bundle, archive.Write());
    }
    // An unrelated preset that must survive the import untouched, at the head of the cache.
    Add(MakePreset("Other", "Existing"));

    m_manager.ImportPreset(bundle);
    // Ids in order: Aaa/.., Bass/Sub, Zed/...: the first bank is "Aaa".
    EXPECT_NE(m_log.LineWith("Import : could not save to file p : .. b : Aaa"), "");
    // Only the part of the name before the control character is looked for.
    EXPECT_NE(m_log.LineWith("Import : could not save to file p : bad"), "");
    // The preset named ".." is not stored, but its bank still decides the target: Sub leaves
    // "Bass" and Fine leaves "Zed", and both land in "Aaa".
    EXPECT_EQ(CachedNames(), (std::vector<std::string> { "Other/Existing", "Aaa/Sub", "Aaa/Fine" }));
    EXPECT_TRUE(fs::exists(Root() / "User/Aaa/Sub"));
    // Nothing was written beside the root, whatever the names in the bundle asked for.
    EXPECT_EQ(Testing::FileNamesIn(m_folder.Path()), (std::set<std::string> { "in.zip", "root" }));
}

// The cached Drums/Kick is a "Bass" and the imported one a "Perc", so the ids differ and the bank
// stays "Drums". The file path holds no type, however, and both would be User/Drums/Kick; the
// newcomer therefore becomes Kick_1.
TEST_F(PresetMaintenanceTest, ImportNeverOverwritesAUserFileOfAnotherType)
{
    Add(MakePreset("Drums", "Kick", false, "Bass"));
    const std::string bundle = (m_folder.Path() / "in.zip").string();
    ASSERT_TRUE(ExportPresets(bundle, { MakePreset("Drums", "Kick") }));
    m_manager.ImportPreset(bundle);
    EXPECT_EQ(ReadPresetFile(Root() / "User/Drums/Kick").mId.mType, "Bass");
    EXPECT_EQ(ReadPresetFile(Root() / "User/Drums/Kick_1").mId.mType, "Perc");
}

// Archives are filed by their own bank and name, so every entry of a bundle may claim the same
// one: each takes the next free number, found without trying again the numbers taken before,
// and a multi of thousands of children finds each through a lookup. A bundle of more presets
// than kMaxBundlePresets is refused whole, and no export makes one.
TEST_F(PresetMaintenanceTest, ImportOfManyPresetsOfOneNameAndTheBundleCap)
{
    Add(MakePreset("Drums", "Kick"));
    Add(MakePreset("Drums", "Kick_1"));
    const std::string bundle = (m_folder.Path() / "same.zip").string();
    PresetData kit = MakePreset("Drums", "Kit", false, "_Multis_");
    kit.mKind = PresetData::kMulti;
    // All 20000 children name the same id, which 300 singles of the bundle claim as well.
    kit.mChildren.assign(20000, MakePreset("Drums", "Kick").mId);
    {
        zip::ZipFile archive;
        // The entry names differ, since they are the archive's own; the presets inside are
        // identical.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(archive.AddFile("e" + std::to_string(i), WritePresetArchive(MakePreset("Drums", "Kick"))));
        ASSERT_TRUE(archive.AddFile("kit", WritePresetArchive(kit)));
        WriteWhole(bundle, archive.Write());
    }
    m_log.Clear();
    EXPECT_EQ(m_manager.ImportPreset(bundle).size(), 301u);
    const std::vector<std::string> names = CachedNames();
    // Two presets from before, 300 singles and the multi.
    ASSERT_EQ(names.size(), 2u + 301u);
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size()) << "every one under a name of its own";
    // Drums/Kick is taken, so the bundle goes to "Drums_1". There the first single keeps its name
    // and the other 299 get _1 to _299.
    EXPECT_TRUE(distinct.count("Drums_1/Kick") != 0 && distinct.count("Drums_1/Kick_299") != 0);
    PresetData multi;
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums_1", "Kit", multi));
    ASSERT_EQ(multi.mChildren.size(), 20000u);
    EXPECT_EQ(multi.mChildren.back().mBank, "Drums_1") << "the first single of the bundle of that id";
    EXPECT_EQ(multi.mChildren.back().mName, "Kick");

    std::vector<PresetData> many;
    // The bound is inclusive on purpose: it makes kMaxBundlePresets + 1 presets, one more than is
    // allowed.
    for (std::size_t i = 0; i <= kMaxBundlePresets; ++i)
        many.push_back(MakePreset("Big", "P" + std::to_string(i)));
    const std::string big = (m_folder.Path() / "big.zip").string();
    EXPECT_FALSE(ExportPresets(big, many));
    EXPECT_NE(m_log.LineWith("can not export more than 4096 presets in one bundle"), "");
    EXPECT_FALSE(fs::exists(big));
    {
        // ExportPresets will not write such a bundle, so it is put together by hand to reach the
        // check on the import side.
        zip::ZipFile archive;
        for (const PresetData& preset : many)
            ASSERT_TRUE(archive.AddFile(preset.mId.mName, WritePresetArchive(preset)));
        WriteWhole(big, archive.Write());
    }
    const std::size_t cached = m_manager.mPresetCache.size();
    EXPECT_TRUE(m_manager.ImportPreset(big).empty());
    EXPECT_NE(m_log.LineWith("bundle of more than 4096 entries refused : " + big), "");
    // Refused whole: neither the cache nor the disk holds a part of the bundle.
    EXPECT_EQ(m_manager.mPresetCache.size(), cached);
    EXPECT_FALSE(fs::exists(Root() / "User/Big"));
}

TEST_F(PresetMaintenanceTest, ExportingAMultiAddsItsCachedSingles)
{
    const PresetData kick = MakePreset("Drums", "Kick");
    Add(kick);
    PresetData kit = MakePreset("Drums", "Kit", false, "_Multis_");
    kit.mKind = PresetData::kMulti;
    // The kit itself is not cached, and one of its children is known nowhere.
    kit.mChildren = { kick.mId, PresetDataId("Drums", "Missing", "Perc") };
    const std::string bundle = (m_folder.Path() / "out.zip").string();
    ASSERT_TRUE(m_manager.ExportPreset(bundle, { kit }));
    // Kick is fetched from the cache and comes before the multi. The unknown child adds no entry
    // and does not fail the export, and the kit in the bundle still names it.
    EXPECT_EQ(ReadPresetBundle(bundle), (std::vector { kick, kit }));
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
