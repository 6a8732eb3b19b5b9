// The preset manager on a temporary root, with a wrapper over a table of parameters: selection,
// loading and storing, groups, markers, notices and the manager's archive.

#include "PresetManagerTestSupport.h"
#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "base/core/Exception.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/PresetList.h"

#include <boost/archive/archive_exception.hpp>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::LogCapture;
using Testing::ScopedEnvironment;
using Testing::ScopedTempFolder;

void RunMessages()
{
    // Notices queued from other threads are delivered only while the message loop runs. Fifty
    // milliseconds is also all the time a test gives a notice that must not arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// Fixture with the temporary folder itself as the absolute presets root. The listener is not
// attached here: a test adds it after its setup, so that only the step under test is recorded, and
// removes it before the fixture goes.
class PresetManagerTest : public ::testing::Test
{
protected:
    PresetManagerTest()
    {
        m_manager.mPresetsRoot = m_folder.Path().string();
        auto wrapper = std::make_unique<TableWrapper>(&m_manager);
        // The manager owns the wrapper; this raw pointer is kept to reach the table and is good
        // only as long as that wrapper lives.
        m_wrapper = wrapper.get();
        m_manager.mPresetParamWrapper = std::move(wrapper);
    }

    // A multi "Kit" in "Drums" of the given singles, all cached.
    PresetData CacheKit(const std::vector<PresetData>& singles)
    {
        // Nothing is written to disk and no notice is sent. The kit is pushed last, so
        // mPresetCache.back() is the kit right after this call.
        PresetData kit = MakePreset("Drums", "Kit");
        kit.mKind = PresetData::kMulti;
        kit.VstValues = { { "common", 0.9f } };
        kit.InternalValues.clear();
        for (const PresetData& single : singles)
        {
            m_manager.mPresetCache.push_back(single);
            kit.mChildren.push_back(single.mId);
        }
        m_manager.mPresetCache.push_back(kit);
        return kit;
    }

    ScopedTempFolder m_folder { "kelto-preset-manager" };
    LogCapture m_log { { "preset" }, kLogDebug };
    RecordingManager m_manager;
    TableWrapper* m_wrapper = nullptr;
    RecordingPresetListener m_listener;
};

TEST_F(PresetManagerTest, SelectingAnUncachedIdKeepsValuesAndChildrenAndEmptiesTheId)
{
    m_wrapper->AddGroups(2);
    const PresetData kit = CacheKit({ MakeGroupSingle("Drums", "A", 0.1f, 0.2f), MakeGroupSingle("Drums", "B", 0.3f, 0.4f) });
    m_manager.SelectPreset(kit.mId);
    ASSERT_EQ(m_manager.mGroupStates.size(), 2u);
    // Set by hand so that the reset of the flag shows below.
    m_manager.mGroupStates[1].mModified = true;
    // Attached after the first selection, so the single "current" below comes from the second.
    m_manager.AddListener(&m_listener);

    m_manager.SelectPreset(PresetDataId("Drums", "Missing", "Perc"));
    const PresetData& current = m_manager.mCurrentState.mPreset;
    EXPECT_EQ(current.mId, PresetDataId("", "", ""));
    EXPECT_EQ(current.mId.mType, "");
    // Only the id is emptied. The values and children of the kit stay, and so do two group states,
    // now unmodified.
    EXPECT_EQ(current.VstValues, kit.VstValues);
    EXPECT_EQ(current.mChildren, kit.mChildren);
    ASSERT_EQ(m_manager.mGroupStates.size(), 2u);
    EXPECT_FALSE(m_manager.mGroupStates[1].mModified);
    // On the message thread the listeners have run when it returns.
    EXPECT_EQ(m_listener.mNotices, std::vector<std::string> { "current" });
    m_manager.RemoveListener(&m_listener);
}

TEST_F(PresetManagerTest, AMultiWithMissingChildrenGetsDefaultGroupStates)
{
    PresetData kit = CacheKit({ MakeGroupSingle("Drums", "A", 0.1f, 0.2f) });
    const PresetDataId missing("Drums", "Gone", "Perc");
    kit.mChildren.push_back(missing);
    // Puts the kit with its second, unknown child in place of the one CacheKit stored.
    m_manager.mPresetCache.back() = kit;
    // The child id as the multi names it differs from the cached one but for bank and name.
    m_manager.mPresetCache.back().mChildren[0].mType = "Old";

    m_manager.SelectPreset(kit.mId);
    ASSERT_EQ(m_manager.mGroupStates.size(), 2u);
    EXPECT_EQ(m_manager.mGroupStates[0].mPreset.mId.mName, "A");
    // The group of the unknown child is not dropped: it gets a default preset, which keeps group
    // numbers and child numbers in step.
    EXPECT_EQ(m_manager.mGroupStates[1].mPreset, PresetData());
    // The child was found by bank and name despite its type "Old", and the current preset took
    // over the full id of the cached one. An id that was not found stays as written.
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mChildren[0].mType, "Perc");
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mChildren[1], missing);
}

TEST_F(PresetManagerTest, LoadRefusesNamelessPresetsAndNeedsAWrapper)
{
    // It has a name but no bank; one missing part is enough for a refusal.
    PresetData nameless;
    nameless.mId.mName = "X";
    EXPECT_FALSE(m_manager.Load(nameless));
    EXPECT_NE(m_log.LineWith("can not load a preset that has no bank nor preset name : p : X b :  t : Unknown (User)"),
              "");
    EXPECT_FALSE(m_manager.Load(MakePreset("Drums", "Nowhere")));
    EXPECT_NE(m_log.LineWith("tried to load a preset that is not in the cache of the preset managerPresetManager.cpp:"),
              "");
    // Both refusals came before any parameter was applied.
    EXPECT_TRUE(m_wrapper->mApplied.empty());

    RecordingManager bare;
    // A plain EXPECT_THROW could not look at the text. rfind from position 0 that returns 0 means
    // the message starts with these words.
    try
    {
        bare.Load(MakePreset("Drums", "Kick"));
        FAIL() << "no exception";
    }
    catch (const CException& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("You need to define a mPresetParamWrapper to use this function ", 0), 0u);
    }
    EXPECT_THROW(bare.CopyGroup(0, 1), CException);
    EXPECT_THROW(bare.LoadPresetInGroup(PresetDataId(), 0), CException);
    // The group bracket never opens without a wrapper.
    EXPECT_TRUE(bare.mHooks.empty());
}

TEST_F(PresetManagerTest, StoringAFactoryPresetWritesAUserPresetUnlessFactoryMayBeSaved)
{
    const PresetData factory = MakePreset("Drums", "Kick", true);
    ASSERT_TRUE(m_manager.StorePreset(factory));
    EXPECT_EQ(ReadPresetFile(m_folder.Path() / "User/Drums/Kick").mId.mIsFactory, false);
    // The request was for a factory preset, but with the hook answering false it was turned into a
    // user preset, both on disk and in the cache.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "Factory"));
    ASSERT_EQ(m_manager.mPresetCache.size(), 1u);
    EXPECT_FALSE(m_manager.mPresetCache[0].mId.mIsFactory);

    m_manager.mFactoryAllowed = true;
    ASSERT_TRUE(m_manager.StorePreset(factory));
    EXPECT_TRUE(ReadPresetFile(m_folder.Path() / "Factory/Drums/Kick").mId.mIsFactory);
    // The factory preset joins the user one as a second entry; the two differ in the factory flag
    // alone.
    EXPECT_EQ(m_manager.mPresetCache.size(), 2u);
}

TEST_F(PresetManagerTest, AUserTwinOfAFactoryPresetSavesLoadsAndDeletes)
{
    m_wrapper->mParameters[0] = { -1, "gain", 0.8f };
    PresetData factory = MakePreset("Drums", "Kick", true);
    // Saved through the preset itself, which does not ask the manager whether factory presets may
    // be written.
    ASSERT_TRUE(factory.SaveToFile(m_manager.mPresetsRoot));
    m_manager.mPresetCache.push_back(factory);

    PresetData twin = factory;
    // Same bank, name and type as the factory preset: only this flag tells the two apart.
    twin.mId.mIsFactory = false;
    twin.VstValues["gain"] = 0.125f;
    ASSERT_TRUE(m_manager.StorePreset(twin));
    // The second store replaces the twin's entry instead of adding one, so the cache stays at two.
    // 0.125 and 0.375 are exact in binary, which allows the exact comparison further down.
    twin.VstValues["gain"] = 0.375f;
    ASSERT_TRUE(m_manager.StorePreset(twin));
    ASSERT_EQ(m_manager.mPresetCache.size(), 2u);
    EXPECT_EQ(m_manager.mPresetCache[0], factory);
    EXPECT_EQ(m_manager.mPresetCache[1], twin);

    ASSERT_TRUE(m_manager.Load(twin));
    EXPECT_EQ(m_wrapper->Value(0), 0.375f);
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId, twin.mId);

    // The call names just bank and name, which fit both presets. The user twin goes and the
    // factory preset keeps its file and its entry.
    m_manager.DeletePreset("Drums", "Kick");
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User/Drums/Kick"));
    EXPECT_TRUE(fs::exists(m_folder.Path() / "Factory/Drums/Kick"));
    EXPECT_EQ(m_manager.mPresetCache, std::vector { factory });
}

TEST_F(PresetManagerTest, ConvertSingleToMultiMakesOneChildPerGroup)
{
    // Three groups lead to three children. The common parameter has group -1 and adds none.
    m_wrapper->AddGroups(3);
    CacheKit({ MakeGroupSingle("Drums", "A", 0.1f, 0.2f), MakeGroupSingle("Drums", "B", 0.1f, 0.2f),
               MakeGroupSingle("Drums", "C", 0.1f, 0.2f) });
    const PresetData lead = MakeGroupSingle("Synth", "Lead", 0.6f, 0.7f);
    m_manager.mPresetCache.push_back(lead);
    m_manager.SelectPreset(lead.mId);
    m_manager.AddListener(&m_listener);

    m_manager.ConvertSingleToMulti();
    const PresetData& multi = m_manager.mCurrentState.mPreset;
    EXPECT_EQ(multi.mKind, PresetData::kMulti);
    EXPECT_EQ(multi.mId, PresetDataId("Synth", "M_Lead", "_Multis_"));
    // Each child is the single that was converted, not one of the cached A, B and C.
    EXPECT_EQ(multi.mChildren, std::vector<PresetDataId>(3, lead.mId));
    EXPECT_EQ(m_manager.mGroupStates.size(), 3u);
    EXPECT_EQ(m_manager.mPresetCache.back().mId, multi.mId);
    // The new multi exists in the cache only, until it is stored.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User/Synth/M_Lead"));
    EXPECT_EQ(m_listener.mNotices.back(), "list");
    m_manager.RemoveListener(&m_listener);
}

TEST_F(PresetManagerTest, ModifiedMarkersPreferTheGroup)
{
    m_wrapper->AddGroups(2);
    const PresetData a = MakeGroupSingle("Drums", "A", 0.1f, 0.2f);
    const PresetData kit = CacheKit({ a, MakeGroupSingle("Drums", "B", 0.1f, 0.2f) });
    m_manager.SelectPreset(kit.mId);
    EXPECT_EQ(m_manager.GetModifiedMarkerFor(a.mId), "");

    m_manager.SetGroupState(0, a, true);
    EXPECT_EQ(m_manager.GetModifiedMarkerFor(a.mId), "*");
    EXPECT_TRUE(m_manager.IsGroupModified(0));
    EXPECT_FALSE(m_manager.IsGroupModified(1));
    // Indices outside the two groups, below and above, answer false and do not throw.
    EXPECT_FALSE(m_manager.IsGroupModified(-1));
    EXPECT_FALSE(m_manager.IsGroupModified(2));

    // The current preset with the id of a modified group: the group answers.
    PresetData same = kit;
    // The current multi now carries the id of group 0's single, so the id fits both, and their
    // modified flags differ.
    same.mId = a.mId;
    m_manager.SetCurrentState(same, false);
    EXPECT_EQ(m_manager.GetModifiedMarkerFor(a.mId), "*");
    // Asked about the current preset alone, the marker follows the current state and is empty,
    // though group 0 is modified.
    EXPECT_EQ(m_manager.GetModifiedMarker(), "");
    m_manager.SetCurrentState(same, true);
    // The current preset is modified, but the id belongs to neither it nor a group.
    EXPECT_EQ(m_manager.GetModifiedMarkerFor(PresetDataId("x", "y", "z")), "");

    // Unlike the query above, setting a state for a group that does not exist throws.
    EXPECT_THROW(m_manager.SetGroupState(2, a, true), std::out_of_range);
    PresetData more = kit;
    more.mChildren.push_back(a.mId);
    // Three children against two group states. The check comes before the assignment, so the old
    // current preset with its two children is still there afterwards.
    EXPECT_THROW(m_manager.SetCurrentState(more, true), std::out_of_range);
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mChildren.size(), 2u);
}

TEST_F(PresetManagerTest, StateNoticesNeedAListenerAndReportTheChangedId)
{
    const PresetData a = MakeGroupSingle("Drums", "A", 0.1f, 0.2f);
    m_manager.SetCurrentState(a, true);
    // With no listener attached the notice is skipped altogether, and the notified id stays at its
    // default.
    EXPECT_EQ(m_manager.mNotifiedId, PresetDataId());

    m_manager.AddListener(&m_listener);
    m_manager.SetCurrentState(a, false);
    EXPECT_EQ(m_manager.mNotifiedId, a.mId);
    EXPECT_EQ(m_listener.mNotices, std::vector<std::string> { "state A" });
    m_manager.RemoveListener(&m_listener);
}

TEST_F(PresetManagerTest, NoticesFromAnotherThreadRunLaterOnTheMessageThread)
{
    m_manager.AddListener(&m_listener);
    // The join makes sure the selection is over before the check. The list is still empty because
    // the notice was queued for the message thread, which has not run its loop yet.
    std::thread([&] { m_manager.SelectPreset(PresetDataId()); }).join();
    EXPECT_TRUE(m_listener.mNotices.empty());
    RunMessages();
    EXPECT_EQ(m_listener.mNotices, std::vector<std::string> { "current" });
    m_manager.RemoveListener(&m_listener);

    // Queued notices die with their manager.
    RecordingPresetListener later;
    {
        // The manager dies with its notice still queued, while the listener outlives it. The loop
        // below then finds the notice and must not use the dead manager.
        RecordingManager doomed;
        doomed.AddListener(&later);
        std::thread([&] { doomed.NotifyAsync(IPresetManager::kListChanged); }).join();
    }
    RunMessages();
    EXPECT_TRUE(later.mNotices.empty());
}

TEST_F(PresetManagerTest, TheManagersArchiveRoundTrips)
{
    m_wrapper->AddGroups(2);
    const PresetData kit = CacheKit({ MakeGroupSingle("Drums", "A", 0.1f, 0.2f), MakeGroupSingle("Drums", "B", 0.3f, 0.4f) });
    m_manager.SelectPreset(kit.mId);
    // The flags are set by hand so that the archive has something other than defaults to carry for
    // a group and for the current state.
    m_manager.mGroupStates[1].mModified = true;
    m_manager.mCurrentState.mModified = true;
    const std::string bytes = WritePresetManagerArchive(m_manager);

    // Has neither a wrapper nor a cache, so the state has to come from the bytes alone.
    RecordingManager other;
    ReadPresetManagerArchive(other, bytes);
    EXPECT_EQ(other.mCurrentState, m_manager.mCurrentState);
    EXPECT_EQ(other.mGroupStates, m_manager.mGroupStates);

    // A cut archive changes nothing.
    RecordingManager untouched;
    // A recognisable preset, so that a half-read state would show after the exception.
    untouched.mCurrentState.mPreset = MakePreset("Keep", "Me");
    EXPECT_THROW(ReadPresetManagerArchive(untouched, bytes.substr(0, bytes.size() / 2)),
                 boost::archive::archive_exception);
    EXPECT_EQ(untouched.mCurrentState.mPreset, MakePreset("Keep", "Me"));
    EXPECT_TRUE(untouched.mGroupStates.empty());
}

TEST_F(PresetManagerTest, ARelativeRootTouchesNoFile)
{
    ScopedEnvironment environment;
    // With the temporary folder as working directory, "./" would lead to a real, writable library.
    // The refusals below are thus due to the root being relative and not to a missing folder.
    environment.ChangeDirectory(m_folder.Path());
    RecordingManager manager;
    EXPECT_EQ(manager.mPresetsRoot, "./");
    EXPECT_FALSE(manager.StorePreset(MakePreset("Drums", "Kick")));
    const PresetData onDisk = MakePreset("Drums", "Snare");
    // Saved under the absolute path, just where the relative root would find it; the refresh must
    // not.
    ASSERT_TRUE(onDisk.SaveToFile(m_folder.Path().string()));
    manager.RefreshPresets();
    EXPECT_TRUE(manager.mPresetCache.empty());
    manager.mPresetCache.push_back(onDisk);
    // The empty name would remove the whole User folder, the most harmful case for a root that
    // depends on the working directory.
    manager.DeleteBankFolder("");
    EXPECT_TRUE(fs::exists(m_folder.Path() / "User/Drums/Snare"));
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User/Drums/Kick"));
    EXPECT_NE(m_log.LineWith("Delete Bank folder : the presets root is not an absolute path"), "");
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
