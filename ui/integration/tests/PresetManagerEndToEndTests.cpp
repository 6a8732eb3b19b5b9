// The UI library's preset manager on real files over the model's parameter store: a multi of
// three singles stored, refreshed and loaded, a group changed and saved, exported and
// imported by a second manager on another root, and loaded there to the same values.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/PresetParamWrapper.h"

#include "model/ZRKParameterHandler.h"

#include "testing/TestEnvironment.h"

#include "StoreParamWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Morvane::JuceMorvaneLib;
namespace fs = std::filesystem;

using Morvane::Testing::StoreWrapper;
constexpr std::uint32_t kCommon = StoreWrapper::kCommon;
constexpr std::uint32_t kGroups = StoreWrapper::kGroups;

class PresetManagerEndToEnd : public ::testing::Test
{
protected:
    PresetManagerEndToEnd() : m_handler(0, juce::File(juce::String((m_folder.Path() / "plugin.prefs").string())))
    {
        for (auto* manager : { &m_a, &m_b })
            manager->mPresetParamWrapper = std::make_unique<StoreWrapper>(manager, m_handler);
        m_a.mPresetsRoot = (m_folder.Path() / "A").string();
        m_b.mPresetsRoot = (m_folder.Path() / "B").string();
    }

    std::vector<float> Values()
    {
        using Morvane::Kelto::ParamId;
        return { m_handler.GetParameter(ParamId{kCommon}), m_handler.GetParameter(ParamId{7}),
                 m_handler.GetParameter(ParamId{8}), m_handler.GetParameter(ParamId{9}) };
    }
    void ClearValues()
    {
        for (const int id : { 5, 7, 8, 9 })
            m_handler.SetParameter(Morvane::Kelto::ParamId{id}, 0.0f);
    }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-preset-e2e" };
    Morvane::Kelto::ZRKParameterHandler m_handler;
    IPresetManager m_a;
    IPresetManager m_b;
};

TEST_F(PresetManagerEndToEnd, AMultiTravelsToAnotherRootAndLoadsTheSameValues)
{
    std::vector<PresetDataId> singles;
    for (std::uint32_t k = 0; k < kGroups; ++k)
    {
        // A single holds group 0's key; loading it into group k replicates it there.
        PresetData single;
        single.mId = PresetDataId("Drums", "S" + std::to_string(k + 1), "Perc");
        single.VstValues = { { "param5", 0.01f }, { "param7", 0.1f * float(k + 1) } };
        ASSERT_TRUE(m_a.StorePreset(single));
        singles.push_back(single.mId);
    }
    PresetData kit;
    kit.mId = PresetDataId("Drums", "Kit", "_Multis_");
    kit.mKind = PresetData::kMulti;
    kit.mChildren = singles;
    kit.VstValues = { { "param5", 0.55f } };
    ASSERT_TRUE(m_a.StorePreset(kit));

    m_a.RefreshPresets();
    ASSERT_EQ(m_a.mPresetCache.size(), 4u);
    ASSERT_TRUE(m_a.Load(kit));
    const std::vector<float> loaded = Values();
    EXPECT_FLOAT_EQ(loaded[0], 0.55f);
    EXPECT_FLOAT_EQ(loaded[1], 0.1f);
    EXPECT_FLOAT_EQ(loaded[2], 0.2f);
    EXPECT_FLOAT_EQ(loaded[3], 0.3f);
    ASSERT_EQ(m_a.mGroupStates.size(), kGroups);

    // Mute 8 (group 1) changed; the group's single and the current state saved.
    m_handler.SetParameter(Morvane::Kelto::ParamId{8}, 0.85f);
    const PresetDataId second = m_a.mCurrentState.mPreset.mChildren[1];
    ASSERT_TRUE(m_a.StorePreset([&] {
        PresetData group = m_a.GetGroupPreset(second, 1);
        group.mId = second;
        return group;
    }()));
    ASSERT_TRUE(m_a.SavePreset(m_a.mCurrentState.mPreset));
    ClearValues();
    ASSERT_TRUE(m_a.Load(kit));
    const std::vector<float> saved = Values();
    EXPECT_FLOAT_EQ(saved[2], 0.85f);
    EXPECT_FLOAT_EQ(saved[1], 0.1f);

    const std::string bundle = (m_folder.Path() / "kit.zip").string();
    ASSERT_TRUE(m_a.ExportPreset(bundle, { m_a.mCurrentState.mPreset }));

    // The second root already holds one of the ids: everything lands in a fresh bank.
    PresetData cached;
    ASSERT_TRUE(FindPresetInCache(m_a.mPresetCache, "Drums", "S1", cached));
    ASSERT_TRUE(m_b.StorePreset(cached));
    EXPECT_EQ(m_b.ImportPreset(bundle).size(), 4u);
    PresetData imported;
    ASSERT_TRUE(FindPresetInCache(m_b.mPresetCache, "Drums_1", "Kit", imported));
    for (const PresetDataId& child : imported.mChildren)
    {
        EXPECT_EQ(child.mBank, "Drums_1");
        EXPECT_FALSE(child.mIsFactory);
        EXPECT_TRUE(fs::exists(fs::path(m_b.mPresetsRoot) / "User/Drums_1" / child.mName)) << child.mName;
    }
    for (const PresetData& preset : m_b.mPresetCache)
        EXPECT_FALSE(preset.mId.mIsFactory);

    ClearValues();
    ASSERT_TRUE(m_b.Load(imported));
    EXPECT_EQ(Values(), saved);
    EXPECT_FALSE(m_b.IsParameterLinkSuspended(ParamId{8}));
}

} // namespace
