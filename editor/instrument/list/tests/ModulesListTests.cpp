/*
 * Checks which module kinds the list offers for a given set of used slots and instrument type, and
 * which slot each row carries. The tests store parameters in a fake interface, mark slots,
 * rebuild, and then read the rows through the same model calls a list box makes. Neither SetType()
 * nor FreshPath() rebuilds, so each test has to ask for it before looking at rows.
 */
#include "editor/instrument/list/ModulesListComponent.h"

#include "editor/instrument/paths/ModulePathVocabulary.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace ModulesListTests {

// Differs from 0, the instrument rebuild() falls back to, so the type stored for this instrument
// counts only if the selection is decoded properly.
constexpr int kInstrument = 6;

class ModulesListTest : public ::testing::Test
{
protected:
    ModulesListTest()
    {
        // The selection is stored normalised over 0-15: 6 / 15 = 0.4 stands for instrument 6.
        m_gui.SetStored(ParamId::SelectedInstrument, kInstrument / 15.0f);
        m_list.setSize(183, 400);
    }

    // Only the pad and the two outputs placed.
    void FreshPath()
    {
        // Writes every slot, free ones too, so flags left by earlier calls are cleared.
        for (int slot = 0; slot < kPathSlotCount; ++slot)
            m_list.setSlotUsed(slot, slot == 0 || slot == 20 || slot == 21, false);
    }

    // Types are stored per instrument, at the first type's id plus the instrument index.
    void SetType(float type) { m_gui.SetStored(ParamId::PadType1 + kInstrument, type); }

    // The rows as the list box makes them: (name, slot).
    std::vector<std::pair<juce::String, int>> Rows()
    {
        std::vector<std::pair<juce::String, int>> rows;
        for (int row = 0; row < m_list.getNumRows(); ++row)
        {
            // With no existing item passed in, the call returns a new one that the caller owns;
            // name and slot are copied out before it is deleted at the end of the pass.
            std::unique_ptr<juce::Component> item(m_list.refreshComponentForRow(row, false, nullptr));
            auto* listItem = dynamic_cast<ModulesListItem*>(item.get());
            if (listItem != nullptr)
                rows.emplace_back(listItem->getName(), listItem->getSlot());
        }
        return rows;
    }

    std::vector<juce::String> Names()
    {
        std::vector<juce::String> names;
        for (const auto& row : Rows())
            names.push_back(row.first);
        return names;
    }

    ::Morvane::Testing::ScopedSkinSingletons m_singletons;
    ::Morvane::Testing::FakeGuiInterface m_gui;
    ModulesListComponent m_list{nullptr, &m_gui, nullptr};
};

// Thirteen names are expected in exact order, so a kind listed twice, left out or moved fails the
// comparison.
TEST_F(ModulesListTest, AFreshModularPathOffersEveryKindOnceInSlotOrderWithThePlayersLast)
{
    SetType(1.0f);
    FreshPath();
    m_list.rebuild();
    const std::vector<juce::String> expected = {"Oscillator", "Filter",       "Envelope",      "Lfo",        "MiniMixer",
                                                "RingMod",    "BodShift",     "CVModulator",   "StereoFilter", "KarplusStrong",
                                                "SpringMass", "Sampler",      "Rex Player"};
    EXPECT_EQ(Names(), expected);
    // Every row carries the lowest free slot of its kind, with its icon.
    for (const auto& [name, slot] : Rows())
    {
        // Stops the test before a slot of -1 could be used in the loop below.
        ASSERT_TRUE(IsPathSlot(slot)) << name;
        // No slot below the row's own may be both of the same kind and free; lower slots of that
        // kind are allowed when used.
        for (int lower = 0; lower < slot; ++lower)
            EXPECT_FALSE(GetPathSlotKind(lower) == GetPathSlotKind(slot) && !m_list.isSlotUsed(lower)) << name;
    }
}

// The slots stay the same through all cases and only the type changes, so any difference in the
// rows comes from the type.
TEST_F(ModulesListTest, PlayersAreOfferedOnlyToAModularInstrument)
{
    FreshPath();
    struct Case
    {
        float type;
        bool players;
    };
    // NAN stands for an unreadable type: it compares unequal to 1.0f, so the players must be
    // missing.
    for (const Case c : {Case{1.0f, true}, Case{3.0f, false}, Case{4.0f, false}, Case{2.0f, false}, Case{NAN, false}})
    {
        SetType(c.type);
        m_list.rebuild();
        const std::vector<juce::String> names = Names();
        for (const char* player : {"Sampler", "Rex Player"})
            EXPECT_EQ(std::find(names.begin(), names.end(), player) != names.end(), c.players) << c.type << player;
        // Holds for the modular type as well: rebuild() skips the sample oscillator by kind, and
        // the pad and outputs are in use.
        for (const char* never : {"SampleServerSettings", "SampleOscillator", "Pad", "Output"})
            EXPECT_EQ(std::find(names.begin(), names.end(), never), names.end()) << never;
    }
}

TEST_F(ModulesListTest, AKindGoesWhenAllItsSlotsAreUsedAndComesBackWithTheFreedSlot)
{
    SetType(1.0f);
    FreshPath();
    // The kind is taken from slot 5, so the loop finds all its slots without hard-coding their
    // numbers.
    const int oscillatorKind = GetPathSlotKind(5);
    for (int slot = 0; slot < kPathSlotCount; ++slot)
        if (GetPathSlotKind(slot) == oscillatorKind)
            m_list.setSlotUsed(slot, true, false);
    m_list.rebuild();
    const std::vector<juce::String> names = Names();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Oscillator"), names.end());

    m_list.setSlotUsed(5, false, true);
    const auto rows = Rows();
    ASSERT_FALSE(rows.empty());
    // The returning kind goes back to the front, as rows follow slot order and not the order in
    // which slots were freed.
    EXPECT_EQ(rows.front().first, "Oscillator");
    EXPECT_EQ(rows.front().second, 5);
    // Slots outside the path change nothing; rows past the end make no item.
    m_list.setSlotUsed(-1, true, true);
    // kPathSlotCount is the first index past the flags; the request to rebuild must not matter for
    // it.
    m_list.setSlotUsed(kPathSlotCount, true, true);
    EXPECT_EQ(Rows(), rows);
    // Rows count from 0, so getNumRows() itself is the first row past the end.
    EXPECT_EQ(m_list.refreshComponentForRow(m_list.getNumRows(), false, nullptr), nullptr);
}

} // namespace ModulesListTests
} // namespace Morvane::Kelto
