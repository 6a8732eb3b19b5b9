// Modulation slot caches: the slot layout, item indices, the slot signals, the group's links
// and active cache, and the skin errors of "multimodulations".

#include "ui/preset/ModulationsCache.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/skin/ViewLinked.h"

#include <gtest/gtest.h>

namespace ModulationsCacheTests {

using namespace Morvane::JuceMorvaneLib;

// The two bases lie 100 apart, so the parameter runs of the two caches, 100 to 119 and 200 to 219,
// cannot overlap. Twenty parameters are enough for five slots of four.
constexpr int kB = 100;
constexpr int kB2 = 200;

class ModulationCaches : public ::testing::Test
{
protected:
    ModulationCaches()
    {
        // Every slot parameter has 8 value texts.
        for (const int base : { kB, kB2 })
            for (int i = 0; i < 20; ++i)
            {
                // With eight texts, item n has the normalized value n / 7, which is where the
                // sevenths in the tests come from.
                auto& parameter = m_parameters.Define(base + i, "P" + std::to_string(base + i));
                for (int t = 0; t < 8; ++t)
                    parameter.texts.push_back("T" + std::to_string(t));
            }
    }

    static std::string Group(const std::string& caches)
    {
        return "<sharedcomponents><multimodulations>" + caches +
               R"(</multimodulations></sharedcomponents><components x="0" y="0" w="200" h="100"/>)";
    }

    // Returns null when the skin does not build, so each test asserts on the pointer before using
    // it.
    MultiModulationsCache* BuildGroup(const std::string& caches)
    {
        if (!m_skin.Build(Group(caches)))
            return nullptr;
        return GetMultiModulations(m_skin.Builder());
    }

    // With quantize "1" a slot takes four parameters: source, destination, amount and quantize.
    // With "0" it takes the first three only, which changes where each later slot starts.
    static std::string Cache(int base, int slots = 4, const char* quantize = "1")
    {
        return R"(<modulations nb-slots=")" + std::to_string(slots) + R"(" quantize=")" + quantize + R"(" param=")" +
               std::to_string(base) + R"("/>)";
    }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::RecordingControllerGenerator m_parameters;
    // Declared last because it is built from the resources and the parameters: members are
    // constructed in this order and destroyed in reverse, so both outlive the skin.
    Morvane::Testing::SkinFragment m_skin { m_resources, m_parameters };
};

TEST_F(ModulationCaches, SlotsAreRunsOfParametersWrittenAsItems)
{
    MultiModulationsCache* group = BuildGroup(Cache(kB) + Cache(kB2));
    ASSERT_NE(group, nullptr);
    ModulationsCache* cache = group->GetCaches().at(0);
    EXPECT_EQ(cache->GetNbSlots(), 4);
    // Slot 1 starts one slot length after the base: 100 + 1 * 4 = 104.
    EXPECT_EQ(cache->GetSlotParameterId(1, ModulationsCache::kSource), kB + 4);
    EXPECT_EQ(cache->GetSlotParameterId(0, ModulationsCache::kQuantize), kB + 3);
    EXPECT_EQ(cache->GetNbDestinations(), 8);
    EXPECT_EQ(cache->FindFirstEmptySlot(), 0);

    // Drops the calls recorded while building, so that the first entry checked below belongs to
    // SetSlot.
    m_parameters.ClearCalls();
    EXPECT_TRUE(cache->SetSlot(2, 3, 5));
    // Slot 2 starts at 100 + 2 * 4 = 108 with its source, and the destination follows at 109. Item
    // 3 of eight is written as 3 / 7.
    EXPECT_FLOAT_EQ(m_parameters.Value(kB + 8), 3.0f / 7);
    EXPECT_FLOAT_EQ(m_parameters.Value(kB + 9), 5.0f / 7);
    EXPECT_FLOAT_EQ(m_parameters.Value(kB2 + 8), 3.0f / 7) << "through the links";
    EXPECT_FLOAT_EQ(m_parameters.Value(kB2 + 9), 5.0f / 7);
    EXPECT_EQ(m_parameters.Calls().at(0), "BeginEdit(108)") << "the gesture is the written parameter's";
    EXPECT_EQ(cache->GetSourceIndex(2), 3);
    EXPECT_EQ(cache->GetDestinationIndex(2), 5);
    EXPECT_TRUE(cache->IsSlotUsed(2));
    // Slots run from 0 to 3; an index at either side is refused with false.
    EXPECT_FALSE(cache->SetSlot(4, 1, 1));
    EXPECT_FALSE(cache->SetSlot(-1, 1, 1));
    EXPECT_TRUE(cache->ClearSlot(2));
    EXPECT_FALSE(cache->IsSlotUsed(2));

    struct Case
    {
        int texts;
        float value;
        int item;
    };
    // The value is scaled by the number of texts less one: 0.5 with three texts gives 0.5 * 2 = 1.
    // One text or none leaves only item 0, and a negative value is held at item 0.
    for (const Case& c : { Case { 3, 0.5f, 1 }, Case { 8, 1.0f, 7 }, Case { 1, 0.9f, 0 }, Case { 0, 0.5f, 0 },
                           Case { 8, -0.5f, 0 } })
        EXPECT_EQ(ModulationsCache::ItemOfValue(c.texts, c.value), c.item) << c.texts << " " << c.value;
    // With a single text the divisor would be zero, so the value is fixed at 0 whatever the item.
    EXPECT_EQ(ModulationsCache::ValueOfItem(1, 5), 0.0f);
}

TEST_F(ModulationCaches, SourceAndDestinationChangesBecomeSignalsWhileEnabled)
{
    MultiModulationsCache* group = BuildGroup(Cache(kB) + Cache(kB2));
    ASSERT_NE(group, nullptr);
    ModulationsCache* cache = group->GetCaches().at(0);
    std::vector<std::string> heard;
    cache->m_sourceChanged.connect([&](int slot) { heard.push_back("source " + std::to_string(slot)); });
    cache->m_destinationChanged.connect([&](int slot) { heard.push_back("destination " + std::to_string(slot)); });
    // 100 + 12 is the start of slot 3. The four writes cover its source, destination, amount and
    // quantize, and only the first two may be heard.
    m_parameters.Write(kB + 12, 0.5f);
    m_parameters.Write(kB + 13, 0.5f);
    m_parameters.Write(kB + 14, 0.5f);
    m_parameters.Write(kB + 15, 0.5f);
    EXPECT_EQ(heard, std::vector<std::string>({ "source 3", "destination 3" }));
    heard.clear();
    // 204 is the source of slot 1 in the second cache; its link writes 104, and the first cache
    // reports that change as its own.
    m_parameters.Write(kB2 + 4, 0.25f);
    EXPECT_EQ(heard, std::vector<std::string>({ "source 1" })) << "a write of cache 1 reaches cache 0 through the links";
    heard.clear();
    // The first argument picks the active cache. The second, 1, keeps the links on, so the silence
    // checked below comes from cache 0 being disabled.
    group->SetActiveCache(1, 1);
    m_parameters.Write(kB + 4, 0.5f);
    EXPECT_TRUE(heard.empty()) << "a disabled cache is silent";
}

TEST_F(ModulationCaches, TheGroupLinksSlotsAndKeepsTheActiveCache)
{
    MultiModulationsCache* group = BuildGroup(Cache(kB) + Cache(kB2));
    ASSERT_NE(group, nullptr);
    // One link for each parameter position of a slot: 4 slots * 4 positions = 16, ordered slot by
    // slot. Index 2 is therefore position 2 of slot 0.
    ASSERT_EQ(group->GetLinks().size(), 16u);
    EXPECT_EQ(group->GetLinks()[2]->GetName(), "MultiModulations_Slot0_Param2");
    const auto caches = group->GetCaches();
    EXPECT_EQ(group->GetActiveCache(), caches[0]);
    group->SetActiveCache(1, 1);
    EXPECT_EQ(group->GetActiveCache(), caches[1]);
    EXPECT_TRUE(caches[1]->SetSlot(1, 2, 6));
    EXPECT_FLOAT_EQ(m_parameters.Value(kB + 4), 2.0f / 7) << "writes still reach cache 0";
    // An index without a cache is accepted and leaves no active one, so callers must expect null
    // from GetActiveCache.
    group->SetActiveCache(5, 1);
    EXPECT_EQ(group->GetActiveCache(), nullptr);
}

TEST_F(ModulationCaches, CachesOfOtherSlotLengthsLinkOnlyThePositionsTheyHave)
{
    // The plain cache uses 100 to 105, three per slot, and the quantize one 200 to 207, four per
    // slot. Links therefore have to pair slot and position, not plain offsets from the base.
    MultiModulationsCache* group = BuildGroup(Cache(kB, 2, "0") + Cache(kB2, 2, "1"));
    ASSERT_NE(group, nullptr);
    // Slot 1 of the plain cache starts at B+3, of the quantize one at B2+4.
    m_parameters.Write(kB2 + 5, 0.5f);
    EXPECT_FLOAT_EQ(m_parameters.Value(kB + 4), 0.5f) << "destination of slot 1 to destination of slot 1";
    // 207 is the quantize position of slot 1. Pairing it by the plain cache's slot length would
    // hit 106, and by its own offset 107, so both are checked to be untouched.
    m_parameters.Write(kB2 + 7, 0.75f);
    EXPECT_EQ(m_parameters.Value(kB + 6), 0.0f) << "a quantize position links no plain cache";
    EXPECT_EQ(m_parameters.Value(kB + 7), 0.0f);
    // The second argument, 0, turns the links off, so the write to the first cache stays there.
    group->SetActiveCache(1, 0);
    m_parameters.Write(kB + 0, 0.5f);
    EXPECT_EQ(m_parameters.Value(kB2 + 0), 0.0f) << "cache 1 switched off in the links";
}

TEST_F(ModulationCaches, SkinErrors)
{
    struct Case
    {
        std::string caches;
        const char* error;
    };
    // The first case mixes 4-slot caches with a 5-slot one. In the last, the array wrapper and the
    // absent quantize attribute are both accepted, and "nothing thrown" is what BuildError returns
    // for a skin that builds.
    const Case cases[] = {
        { Cache(kB) + Cache(kB2) + Cache(kB, 5), "All ModulationCache should have the same size" },
        { R"(<modulations quantize="1" param="100"/>)", "Attribute (nb-slots) required not defined" },
        { R"(<modulations nb-slots="2" quantize="yes" param="100"/>)",
          "Invalid argument for attribute quantize in node Modulations: required 0 or 1" },
        { R"(<array><modulations nb-slots="1" param="100"/></array>)", "nothing thrown" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_skin.BuildError(Group(c.caches)), c.error) << c.caches;
    EXPECT_EQ(m_skin.BuildError(Group("")), "Node (modulations) required not defined ");

    std::vector<std::unique_ptr<ModulationsCache>> none;
    // Built directly, because a skin without caches already fails on the missing node, as checked
    // above, and never reaches this error.
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { MultiModulationsCache("M", nullptr, &m_parameters, std::move(none)); }),
              "One ModulationCache is mandatory");
    std::vector<std::unique_ptr<ModulationsCache>> shortSlots;
    // Two parameters are fewer than the three a slot needs at least.
    shortSlots.push_back(std::make_unique<ModulationsCache>(&m_parameters, std::vector<ParamId> { ParamId{1}, ParamId{2} }, 2));
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage(
                  [&] { MultiModulationsCache("M", nullptr, &m_parameters, std::move(shortSlots)); }),
              "Modulations parameters should be stored with src / dest / amount");

    // A slot count that is not a number does not stop the build; it gives a cache without slots.
    // Its queries answer -1, writes are refused, and the group has nothing to link.
    MultiModulationsCache* empty = BuildGroup(R"(<modulations nb-slots="none" param="100"/>)");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->GetLinks().empty());
    EXPECT_EQ(empty->GetActiveCache()->GetNbDestinations(), -1);
    EXPECT_EQ(empty->GetActiveCache()->FindFirstEmptySlot(), -1);
    EXPECT_FALSE(empty->GetActiveCache()->SetSlot(0, 1, 1));
}

} // namespace ModulationsCacheTests
