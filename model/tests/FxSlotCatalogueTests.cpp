// The effect slot catalogue as tables of cases: parameters and their values, the menus of
// the three kinds of slots, parameter id blocks and a fresh effect's record.

#include "model/FxSlotCatalogue.h"

#include "engine/product/DefaultModuleRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace Morvane::Kelto {
namespace {

using EffectRecord = std::array<std::int16_t, 40>;

// The word returned counts from the start of the embedded record, so it is ten less than the
// position in the whole effect record.
TEST(FxSlotCatalogue, ParameterWordsCountsAndAutomation)
{
    struct Case
    {
        int type, index;
        bool main;
        int word;
        bool automatable;
    };
    // An index one past a type's last parameter gives -2: type 24 has seven, so index 7 does, and
    // so does index 0 of type 97's empty second block. Main index 10 of types 34 and 40, just past
    // their ten parameters, gives -3 instead, and index 11 of type 40 gives -1. Type 22 has no
    // parameters yet answers word 12 at both indices tried, so a non-negative word does not prove
    // that a parameter exists.
    const Case cases[] = {
        {22, 0, true, 12, false},   {22, 10, true, 12, false},  {24, 7, true, -2, false},
        {24, 6, true, 15, false},   {24, 5, true, 14, true},    {34, 10, true, -3, false},
        {40, 10, true, -3, false},  {40, 11, true, -1, false},  {23, 2, true, -2, false},
        {23, 1, true, 10, true},    {28, 0, true, 19, false},   {28, 3, true, 9, true},
        {94, 5, true, 3, true},     {98, 0, false, 10, false},  {98, 9, false, 23, false},
        {98, 10, false, -2, false}, {97, 0, false, -2, false},  {99, 9, true, 6, true},
        {10, 6, true, 5, true},     {93, 0, true, -2, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetFxParameterWord(c.type, c.index, c.main), c.word) << c.type << "/" << c.index;
        // The automation query takes no block argument, so rows of the second block skip it and
        // their false is only a filler.
        if (c.main)
        {
            EXPECT_EQ(IsFxParameterAutomatable(c.type, c.index), c.automatable) << c.type << "/" << c.index;
        }
    }
    const std::pair<int, int> counts[] = {{22, 0}, {23, 2}, {24, 7}, {63, 6}, {28, 8}, {32, 3}, {34, 10}, {40, 10},
                                          {88, 6}, {89, 4}, {90, 2}, {91, 4}, {92, 5}, {94, 6}, {95, 6}, {96, 4},
                                          {97, 8}, {98, 5}, {99, 10}, {30, 6}, {10, 7}, {93, 0}};
    for (const auto& [type, count] : counts)
    {
        EXPECT_EQ(GetFxParameterCount(type, true), count) << type;
        EXPECT_EQ(GetFxParameterCount(type, false), type == 98 ? 10 : 0) << type;
    }
}

TEST(FxSlotCatalogue, ValuesByDivisor)
{
    struct Case
    {
        int type, index, embeddedWord;
        std::int16_t stored;
        float value;
    };
    // The stored word is divided by the parameter's divisor: 7 / 15 = 0.4667, 3 / 9 = 0.3333, 8128
    // / 16256 = 0.5. Type 32 index 0 has divisor 2 and stops at 1.0, so 3 and 4 both read 1.0.
    // That ceiling is not general: type 97 index 0 reads 3 as 1.5. The sign is kept, as -1 reads
    // -1.0 for type 98.
    const Case cases[] = {
        {23, 0, 9, 7, 0.46666667f}, {23, 1, 10, 3, 1.0f / 3.0f}, {32, 0, 11, 4, 1.0f}, {32, 0, 11, 3, 1.0f},
        {32, 0, 11, 1, 0.5f},       {32, 1, 10, 8128, 0.5f},     {28, 0, 19, 1, 1.0f}, {94, 5, 3, 1, 0.5f},
        {97, 0, 3, 3, 1.5f},        {98, 0, 5, -1, -1.0f},       {24, 0, 9, 16256, 1.0f},
    };
    for (const Case& c : cases)
    {
        EffectRecord record{};
        // The embedded record begins at word 10, so type 23 index 0, at embedded word 9, is stored
        // in word 19. The other words stay zero, so reading a wrong one gives 0 and fails the
        // case.
        record[static_cast<std::size_t>(10 + c.embeddedWord)] = c.stored;
        EXPECT_FLOAT_EQ(GetFxParameterValue(record.data(), c.type, c.index, true), c.value)
            << c.type << "/" << c.index << " stored " << c.stored;
    }
    EffectRecord vowels{};
    vowels[10 + 23] = 4064;
    EXPECT_FLOAT_EQ(GetFxParameterValue(vowels.data(), 98, 9, false), 0.25f);
    // The divisor of type 22 is 0, and a plain division of its zero word would be 0 / 0. The
    // reader has to give 0.0 instead.
    EXPECT_EQ(GetFxParameterValue(vowels.data(), 22, 0, true), 0.0f);
    EXPECT_EQ(GetFxParameterDivisor(22, 0), 0);
    EXPECT_EQ(GetFxParameterDivisor(23, 0), 15);
    EXPECT_EQ(GetFxParameterDivisor(23, 1), 9);
    EXPECT_EQ(GetFxParameterDivisor(32, 0), 2);
    EXPECT_EQ(GetFxParameterDivisor(24, 2), 1);
    EXPECT_EQ(GetFxParameterDivisor(24, 0), 16256);
}

TEST(FxSlotCatalogue, NamesByEmbeddedWord)
{
    // Names are looked up by embedded word, not by parameter index: word 19 of type 28 is its main
    // index 0.
    EXPECT_STREQ(GetFxParameterName(28, 19), "Midi_Sync");
    EXPECT_STREQ(GetFxParameterName(99, 9), " 3");
    EXPECT_STREQ(GetFxParameterName(98, 17), "vowel3 Y");
    EXPECT_STREQ(GetFxParameterName(95, 9), "dry wet");
    // A word with no name gives an empty string rather than null; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(GetFxParameterName(28, 13), "");
    EXPECT_STREQ(GetFxShortName(22), "-");
    EXPECT_STREQ(GetFxShortName(93), "Scratcher");
    // Type 29 shares the "-" of type 22, so the short name cannot be used to recognise an empty
    // slot.
    EXPECT_STREQ(GetFxShortName(29), "-");
}

std::vector<std::pair<int, juce::String>> Items(const juce::PopupMenu& menu, std::vector<bool>* ticks = nullptr)
{
    std::vector<std::pair<int, juce::String>> items;
    // The iterator starts before the first item, so next() must succeed before getItem() is
    // called. By default it does not descend into submenus, so the counts below cover the top
    // level only.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.emplace_back(item.itemID, item.text);
        if (ticks != nullptr)
            ticks->push_back(item.isTicked);
    }
    return items;
}

TEST(FxSlotCatalogue, MenusOfTheThreeKindsOfSlots)
{
    juce::PopupMenu returns;
    // An item's id is the base plus its type, so with base 1000 type 28 gets 1028, and subtracting
    // the base gives the type back.
    FillFxTypeMenu(17, 30, returns, 1000);
    std::vector<bool> ticks;
    const auto items = Items(returns, &ticks);
    const int order[] = {22, 28, 30, 10, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99};
    // The sizes must match before the loop, which uses the position in items to index order.
    ASSERT_EQ(items.size(), std::size(order));
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].first, 1000 + order[i]);
        EXPECT_EQ(items[i].second, GetFxShortName(order[i]));
        EXPECT_EQ(ticks[i], order[i] == 30);
    }

    for (int type : {24, 28})
        EXPECT_TRUE(IsFxTypeNotOffered(type, 18)) << type;
    for (int type : {23, 63})
        for (int slot : {16, 17})
            EXPECT_TRUE(IsFxTypeNotOffered(type, slot)) << type;
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_FALSE(IsFxTypeNotOffered(40, slot));
    EXPECT_TRUE(IsFxTypeNotOffered(30, 3));
    // Slot 19 lies past the last slot, so even type 22, which slot 17 offers, is refused there.
    EXPECT_TRUE(IsFxTypeNotOffered(22, 19));
    juce::PopupMenu instrument, master;
    FillFxTypeMenu(0, 22, instrument, 0);
    FillFxTypeMenu(18, 22, master, 0);
    EXPECT_EQ(Items(instrument).size(), 19u);
    EXPECT_EQ(Items(master).size(), 18u);
}

TEST(FxSlotCatalogue, SlotMenuOffersDisableOrEnableAndAChangeSubmenu)
{
    juce::PopupMenu empty;
    // With type 22 in the slot the list of types comes at the top level, without a toggle or
    // submenu, even though enabled is true.
    BuildFxSlotMenu(3, empty, 500, true, 22);
    EXPECT_EQ(Items(empty).size(), 19u);

    for (bool enabled : {true, false})
    {
        juce::PopupMenu menu;
        BuildFxSlotMenu(16, menu, 500, enabled, 28);
        juce::PopupMenu::MenuItemIterator it(menu);
        ASSERT_TRUE(it.next());
        // The toggle has id base + 1 in both states, so the id alone does not tell which way it
        // switches.
        EXPECT_EQ(it.getItem().itemID, 501);
        EXPECT_EQ(it.getItem().text, enabled ? "Disable" : "Enable");
        ASSERT_TRUE(it.next());
        EXPECT_EQ(it.getItem().text, "Change");
        ASSERT_NE(it.getItem().subMenu, nullptr);
        EXPECT_EQ(Items(*it.getItem().subMenu).size(), 15u);
        EXPECT_FALSE(it.next());
    }
}

TEST(FxSlotCatalogue, ParameterIdBlocks)
{
    struct Case
    {
        int slot, effect, main, second, internal;
    };
    // The cases fit a block number n: slot + 16 * effect for slots 0 to 15, and 16 + slot + effect
    // from slot 16 on. Main ids start at 335 + 12n and second ids at 2407 + 16n. Slot 3, effect 1
    // has n = 19, giving 335 + 228 = 563 and 2407 + 304 = 2711. Internal ids of slots 0 to 15
    // start at 3387 + 12 * (slot + 19 * effect), here 3387 + 264 = 3651; from slot 16 on they
    // equal the main ids.
    const Case cases[] = {
        {0, 0, 335, 2407, 3387}, {3, 1, 563, 2711, 3651}, {15, 1, 707, 2903, 3795}, {16, 0, 719, 2919, 719},
        {16, 1, 731, 2935, 731}, {17, 0, 731, 2935, 731}, {18, 0, 743, 2951, 743},   {18, 1, 755, 2967, 755},
        {17, 1, -1, -1, -1},     {19, 0, -1, -1, -1},     {2, 2, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        // Slot 16 effect 1 and slot 17 effect 0 give the same blocks, so a base does not identify
        // one pair. Pairs outside the valid range give -1 from all three lookups, which has to be
        // tested before an index is added.
        EXPECT_EQ(GetFxParameterBaseIndex(c.slot, c.effect, true), c.main) << c.slot << "/" << c.effect;
        EXPECT_EQ(GetFxParameterBaseIndex(c.slot, c.effect, false), c.second) << c.slot << "/" << c.effect;
        EXPECT_EQ(GetFxInternalParameterBaseIndex(c.slot, c.effect), c.internal) << c.slot << "/" << c.effect;
    }
}

TEST(FxSlotCatalogue, FreshRecordsAndTheirDryWet)
{
    // Word 9 is the dry/wet share of 16256, rounded: 0.5 gives 8128, and 0.3 gives 4876.8, stored
    // as 4877.
    const std::pair<int, std::int16_t> dryWet[] = {{95, 8128}, {28, 4877}, {10, 4877}, {30, 4877}, {24, 8128},
                                                   {40, 8128}, {94, 8128}, {23, 16256}, {99, 16256}, {22, 16256}};
    for (const auto& [type, expected] : dryWet)
    {
        EffectRecord record{};
        ASSERT_EQ(FillDefaultFxRecord(type, 4, 1, record.data()), 1) << type;
        EXPECT_EQ(record[9], expected) << type;
        EXPECT_EQ(record[0] & 0xFF, 1);
        // Words 1 and 11 pack a code into the high byte above a low byte of 1; for type 95, word
        // 11 is 95 * 256 + 1 = 24321.
        EXPECT_EQ(record[1], 49 << 8 | 1);
        EXPECT_EQ(record[11], type << 8 | 1);
    }
    EffectRecord master{};
    ASSERT_EQ(FillDefaultFxRecord(63, 18, 0, master.data()), 1);
    EXPECT_EQ(master[0] & 0xFF, 2);
    // These are positions in the whole record. Word 12 holds the embedded record's length, header
    // included: 14 words from word 10 end at word 23, the last one checked.
    const std::pair<int, std::int16_t> compressor[] = {{3, 1}, {8, -1}, {10, 259}, {12, 14}, {13, -1},
                                                       {17, 8128}, {18, 8128}, {19, 16256}, {21, 5462}, {23, 0}};
    for (const auto& [word, value] : compressor)
        EXPECT_EQ(master[static_cast<std::size_t>(word)], value) << word;
    EffectRecord none{};
    // Type 93 has no default record, and the return value of 0 is how a caller learns that nothing
    // usable was filled in.
    EXPECT_EQ(FillDefaultFxRecord(93, 0, 0, none.data()), 0);
}

// The catalogue's fresh record and the shared default step differ for types 94-99 only, in
// the words the catalogue lists; dry/wet aside.
TEST(FxSlotCatalogue, FreshRecordsDifferFromTheSharedDefaultsForTypes94To99)
{
    struct Case
    {
        int type;
        std::vector<std::pair<int, std::int16_t>> fresh; // words that differ
    };
    const Case cases[] = {
        {94, {{13, 1}, {14, 5722}, {16, 1886}, {17, 2764}, {18, 5722}, {19, 16256}}},
        {95, {{14, 7088}, {15, 6502}, {17, 1626}, {18, 6047}, {19, 16256}}},
        {96, {{13, 7380}, {14, 16256}}},
        {97, {{16, 9754}, {17, 11379}, {18, 9754}, {19, 11379}}},
        {98, {{20, 8128}, {21, 2032}, {23, 4064}, {24, 4064}, {26, 12192}, {27, 4064}, {29, 4064}, {30, 12192},
              {32, 12192}, {33, 12192}}},
        {99, {{13, 16256}}},
    };
    for (int type : {10, 23, 24, 28, 30, 32, 34, 40, 63, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99})
    {
        EffectRecord fresh{}, shared{};
        FillDefaultFxRecord(type, 2, 0, fresh.data());
        ASSERT_EQ(FillEffectRecordDefaults(shared.data(), type, 0, 1), 1);
        const Case* c = nullptr;
        for (const Case& candidate : cases)
            if (candidate.type == type)
                c = &candidate;
        for (int w = 0; w < 40; ++w)
        {
            if (w == 9)
                continue;
            // The shared value is expected unless the case lists the word, so a type without a
            // case must match in each word but 9.
            std::int16_t expected = shared[static_cast<std::size_t>(w)];
            if (c != nullptr)
                for (const auto& [word, value] : c->fresh)
                    if (word == w)
                        expected = value;
            EXPECT_EQ(fresh[static_cast<std::size_t>(w)], expected) << type << " word " << w;
        }
        // The loop above would still pass if a listed value became equal to the shared default;
        // this check keeps the lists down to real differences.
        if (c != nullptr)
        {
            for (const auto& [word, value] : c->fresh)
                EXPECT_NE(shared[static_cast<std::size_t>(word)], value) << type << " word " << word;
        }
    }
}

TEST(FxSlotCatalogue, TypeFixups)
{
    EffectRecord eq{};
    // The 9s mark untouched words: the fixup for type 34 must write words 29 to 32 and leave word
    // 33 alone.
    eq.fill(9);
    ApplyFxTypeFixups(34, eq.data());
    EXPECT_EQ(eq[29], 1);
    EXPECT_EQ(eq[30], 1);
    EXPECT_EQ(eq[31], 0);
    EXPECT_EQ(eq[32], 1);
    EXPECT_EQ(eq[33], 9);

    EffectRecord chorus{};
    ASSERT_EQ(FillDefaultFxRecord(94, 0, 0, chorus.data()), 1);
    // A fresh record of type 94 already holds 5722 here, so the word is cleared first to show that
    // the fixup itself writes it.
    chorus[14] = 0;
    ApplyFxTypeFixups(94, chorus.data());
    EXPECT_EQ(chorus[14], 5722);
    EXPECT_EQ(chorus[18], 5722);

    EffectRecord other{};
    other.fill(9);
    ApplyFxTypeFixups(28, other.data());
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](std::int16_t w) { return w == 9; }));
}

} // namespace
} // namespace Morvane::Kelto
