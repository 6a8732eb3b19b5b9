// The parameter wrapper's base over a table of parameters: group replication and copies,
// splitting, applying and capturing multis.

#include "PresetManagerTestSupport.h"
#include "PresetTestSupport.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace Morvane::JuceMorvaneLib {
namespace {

using Testing::LogCapture;

// Runs a table-backed parameter wrapper inside a recording manager, so tests can read parameter
// values, apply counts and hook order directly. The constructor hands the wrapper to the manager
// and keeps a raw pointer, which is good only while the manager holds that wrapper. Most multi
// tests start from CacheKitOfFour, then load, split or capture and compare the table. The expected
// ids put the common parameter at 0 and group k's pair at 10 + 2k and 11 + 2k, so group 2 owns 14
// and 15.
class PresetParamWrapperTest : public ::testing::Test
{
protected:
    PresetParamWrapperTest()
    {
        // The raw pointer has to be taken before the move, which leaves the local unique_ptr null.
        auto wrapper = std::make_unique<TableWrapper>(&m_manager);
        m_wrapper = wrapper.get();
        m_manager.mPresetParamWrapper = std::move(wrapper);
    }

    // Four singles A-D (group k's single has g0.a = k / 10) and the multi "Kit" naming them.
    PresetData CacheKitOfFour()
    {
        m_wrapper->AddGroups(4);
        PresetData kit;
        kit.mId = PresetDataId("Drums", "Kit", "_Multis_");
        kit.mKind = PresetData::kMulti;
        // The multi carries its own value for the common parameter, distinct from the singles'
        // values, so a test can tell which record supplied it.
        kit.VstValues = { { "common", 0.9f } };
        for (int k = 0; k < 4; ++k)
        {
            // Each single is stored under group 0's keys whichever group it is meant for;
            // replication has to rename them. The third one, C, has k = 2 and so holds 0.3 in
            // g0.a.
            const PresetData single =
                MakeGroupSingle("Drums", std::string(1, char('A' + k)), 0.1f * float(k + 1), 0.05f);
            m_manager.mPresetCache.push_back(single);
            // The position in mChildren picks the group: the child at index 2 goes to group 2.
            kit.mChildren.push_back(single.mId);
        }
        // The multi goes in last, so cache indices 0 to 3 are the four singles; later tests index
        // and erase by those positions.
        m_manager.mPresetCache.push_back(kit);
        return kit;
    }

    // Declared ahead of the manager, so capture starts before the manager is built and ends after
    // it is destroyed.
    LogCapture m_log { { "preset" }, kLogDebug };
    RecordingManager m_manager;
    TableWrapper* m_wrapper = nullptr;
};

TEST_F(PresetParamWrapperTest, WithoutAMultiReplicationLeavesTheRecord)
{
    m_wrapper->AddGroups(2);
    PresetData preset = MakePreset("Drums", "Kick");
    const PresetData before = preset;
    // Having nothing to replicate counts as success: the call returns true and the record compares
    // equal to its copy.
    EXPECT_TRUE(m_wrapper->ReplicateGroup(preset, 0, true));
    EXPECT_EQ(preset, before);
}

TEST_F(PresetParamWrapperTest, CopyGroupCopiesByPosition)
{
    // Group 0: "a1" < "a2"; group 1: "b1" < "b2" (same order); group 2: "z" > "c" (other order).
    m_wrapper->mParameters = {
        { 1, { 0, "a1", 0.1f } }, { 2, { 0, "a2", 0.2f } }, { 3, { 1, "b1", 0.0f } },
        { 4, { 1, "b2", 0.0f } }, { 5, { 2, "z", 0.0f } },  { 6, { 2, "c", 0.0f } },
    };
    // Copying a group onto itself still applies each of its two parameters once, with values
    // unchanged.
    EXPECT_TRUE(m_wrapper->CopyGroup(0, 0));
    EXPECT_EQ(m_wrapper->mApplied, (std::map<std::uint32_t, int> { { 1, 1 }, { 2, 1 } }));
    EXPECT_EQ(m_wrapper->Value(1), 0.1f);

    EXPECT_TRUE(m_wrapper->CopyGroup(0, 1));
    EXPECT_EQ(m_wrapper->Value(3), 0.1f);
    EXPECT_EQ(m_wrapper->Value(4), 0.2f);

    // Key order, not meaning: "c" is first of group 2 and takes a1's value.
    EXPECT_TRUE(m_wrapper->CopyGroup(0, 2));
    EXPECT_EQ(m_wrapper->Value(6), 0.1f);
    EXPECT_EQ(m_wrapper->Value(5), 0.2f);
}

TEST_F(PresetParamWrapperTest, DifferentInternalCountsCopyNothing)
{
    // Both groups get ten ordinary parameters, so only the internal ones, three against four, can
    // cause the refusal.
    for (std::uint32_t i = 0; i < 10; ++i)
    {
        m_wrapper->mParameters[i] = { 0, "v" + std::to_string(i), 0.5f };
        m_wrapper->mParameters[100 + i] = { 1, "w" + std::to_string(i), 0.0f };
    }
    for (std::uint32_t i = 0; i < 3; ++i)
        m_wrapper->mParameters[200 + i] = { 0, "i" + std::to_string(i), 0.0f, true, "x" };
    for (std::uint32_t i = 0; i < 4; ++i)
        m_wrapper->mParameters[300 + i] = { 1, "j" + std::to_string(i), 0.0f, true, "y" };

    EXPECT_FALSE(m_manager.CopyGroup(0, 1));
    // The ten matching ordinary values are not copied either, so a mismatch leaves no half-copied
    // group.
    EXPECT_TRUE(m_wrapper->mApplied.empty());
    // The manager's group hooks come in a pair even when the copy fails.
    EXPECT_EQ(m_manager.mHooks, (std::vector<std::string> { "group+", "group-" }));
    const std::string line = m_log.LineWith("Src and Dest single should have the same number of Internal parameters");
    EXPECT_NE(line.find("\n[LOG] ## inSrc.InternalValues().size() = 3\n[LOG] ## outDest.InternalValues().size() = 4"),
              std::string::npos)
        << line;
}

TEST_F(PresetParamWrapperTest, SplittingAMultiOfFourGivesFiveParts)
{
    const PresetData kit = CacheKitOfFour();
    // Group 7 has no child in a multi of four, so this parameter must turn up in no part.
    m_wrapper->mParameters[99] = { 7, "stray", 0.0f };
    const std::vector<GroupPreset> parts = m_wrapper->SplitMulti(kit);
    // The multi itself comes first with the common index, then one part per group; group k is
    // therefore at parts[k + 1].
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].mPreset, kit);
    EXPECT_EQ(parts[0].mIndices, std::vector<std::uint32_t> { 0 });
    EXPECT_EQ(parts[3].mIndices, (std::vector<std::uint32_t> { 14, 15 }));
    // Group 2's single, replicated under group 2's keys.
    EXPECT_FLOAT_EQ(parts[3].mPreset.VstValues.at("g2.a"), 0.3f);
    for (const GroupPreset& part : parts)
        EXPECT_EQ(std::count(part.mIndices.begin(), part.mIndices.end(), 99u), 0);
}

TEST_F(PresetParamWrapperTest, LoadingAMultiTakesCommonValuesFromItselfWithoutSingleNotices)
{
    const PresetData kit = CacheKitOfFour();
    // A single's own value of a common parameter never reaches it.
    m_manager.mPresetCache[0].VstValues["common"] = 0.01f;
    ASSERT_TRUE(m_manager.Load(kit));
    EXPECT_EQ(m_wrapper->Value(0), 0.9f);
    for (std::uint32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(m_wrapper->Value(10 + 2 * k), 0.1f * float(k + 1)) << k;
    // Loading the multi writes four groups yet fires no preset or group hook.
    EXPECT_TRUE(m_manager.mHooks.empty());

    PresetData whole = kit;
    // The same record marked as whole is bracketed by the group hooks alone, while a single below
    // gets the preset pair around the group pair.
    whole.mKind = PresetData::kWhole;
    m_wrapper->ApplyPreset(whole);
    EXPECT_EQ(m_manager.mHooks, (std::vector<std::string> { "group+", "group-" }));

    m_manager.mHooks.clear();
    m_wrapper->ApplyPreset(m_manager.mPresetCache[0]);
    EXPECT_EQ(m_manager.mHooks, (std::vector<std::string> { "preset+", "group+", "group-", "preset-" }));
}

TEST_F(PresetParamWrapperTest, AMissingSingleLeavesItsGroupAsItIs)
{
    PresetData kit = CacheKitOfFour();
    m_manager.mPresetCache.erase(m_manager.mPresetCache.begin() + 1);   // B, group 1
    // A marker value: had B been applied, id 12 would become 0.2 and id 13 would become 0.05.
    m_wrapper->mParameters[12].value = 0.77f;
    ASSERT_TRUE(m_manager.Load(kit));
    EXPECT_EQ(m_wrapper->Value(12), 0.77f);
    EXPECT_EQ(m_wrapper->Value(13), 0.2f);
    EXPECT_FLOAT_EQ(m_wrapper->Value(14), 0.3f);
    EXPECT_NE(m_log.LineWith("its group is left as it is : p : B b : Drums"), "");

    // A preset that is not in the cache still returns true, and group 2 keeps C's 0.3.
    EXPECT_TRUE(m_manager.LoadPresetInGroup(PresetDataId("Drums", "B", "Perc"), 2));
    EXPECT_FLOAT_EQ(m_wrapper->Value(14), 0.3f);
    EXPECT_TRUE(m_manager.LoadPresetInGroup(PresetDataId("Drums", "D", "Perc"), 2));
    EXPECT_FLOAT_EQ(m_wrapper->Value(14), 0.4f);
}

TEST_F(PresetParamWrapperTest, CapturingACurrentMultiSetsEveryState)
{
    const PresetData kit = CacheKitOfFour();
    m_manager.SelectPreset(kit.mId);
    // The flags are raised first, so finding them false afterwards proves that the capture cleared
    // them.
    for (SPresetState& state : m_manager.mGroupStates)
        state.mModified = true;
    m_manager.mCurrentState.mModified = true;
    m_wrapper->mParameters[0].value = 0.33f;
    m_wrapper->mParameters[14].value = 0.66f;

    const PresetData captured = m_wrapper->CaptureCurrentState();
    EXPECT_EQ(captured.VstValues.at("common"), 0.33f);
    EXPECT_FALSE(m_manager.mCurrentState.mModified);
    ASSERT_EQ(m_manager.mGroupStates.size(), 4u);
    for (const SPresetState& state : m_manager.mGroupStates)
        EXPECT_FALSE(state.mModified);
    // The edit to id 14 lands in group 2's own state, under that group's key rather than g0.a.
    EXPECT_EQ(m_manager.mGroupStates[2].mPreset.VstValues.at("g2.a"), 0.66f);
    EXPECT_TRUE(m_manager.mHooks.empty());

    // A single's capture is bracketed.
    m_manager.SelectPreset(m_manager.mPresetCache[0].mId);
    m_wrapper->CaptureCurrentState();
    EXPECT_EQ(m_manager.mHooks, (std::vector<std::string> { "preset+", "preset-" }));
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
