// The list operations every preset view shares: names, filters, kinds, finds and sorts.

#include "PresetTestSupport.h"
#include "ui/preset/PresetList.h"

#include <gtest/gtest.h>

namespace Morvane::JuceMorvaneLib {
namespace {

// Runs the shared list helpers on small lists held in memory, with no files and no manager. Named
// builds the usual input: user presets in the bank Drums, one for each name and in the given
// order, so tests can refer to them by index. Each test then calls the helpers directly and
// compares the returned lists, ids and texts, and where a helper changes its list, the list
// itself.
PresetList Named(std::initializer_list<const char*> names)
{
    PresetList presets;
    for (const char* name : names)
        presets.push_back(MakePreset("Drums", name));
    return presets;
}

TEST(PresetListTest, MakeUniquePresetNameNumbersTheUnstrippedName)
{
    // The stripped name is tried first and returned if it is free: "Pad_3" in an empty list gives
    // "Pad". If it is taken, a number is added to the name as given, so with "Pad" present "Pad_3"
    // becomes "Pad_3_1". The number counts up past names in use, as in "Pad_2".
    const struct
    {
        PresetList presets;
        const char* name;
        const char* expected;
    } cases[] = {
        { Named({ "Pad" }), "Pad", "Pad_1" },
        { Named({ "Pad", "Pad_1" }), "Pad", "Pad_2" },
        { Named({}), "Pad_3", "Pad" },
        { Named({ "Pad" }), "Pad_3", "Pad_3_1" },
        { Named({ "Kick" }), "Pad", "Pad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeUniquePresetName(c.presets, c.name), c.expected) << c.name;

    PresetList banks = Named({});
    // A bank name counts as taken as soon as one preset carries it; the preset's own name does not
    // matter.
    banks.push_back(MakePreset("Drums", "x"));
    EXPECT_EQ(MakeUniqueBankName(banks, "Drums"), "Drums_1");
    EXPECT_EQ(MakeUniqueBankName(banks, "Bass"), "Bass");
}

TEST(PresetListTest, StripNumberSuffixReadsTheSuffixAsStoiDoes)
{
    // The text after the last underscore is read like std::stoi: leading spaces and a sign are
    // accepted and trailing letters ignored, so "_12abc" and "_ 7" are cut off. Without digits, or
    // with a number too large for int, the name stays whole. One suffix goes at a time: "A_B_2"
    // gives "A_B".
    const std::pair<const char*, const char*> cases[] = {
        { "Pad_", "Pad_" },      { "Pad_x", "Pad_x" },      { "Pad_99999999999", "Pad_99999999999" },
        { "808", "808" },        { "Pad_12abc", "Pad" },    { "Pad_ 7", "Pad" },
        { "_5", "" },            { "Pad_-3", "Pad" },       { "A_B_2", "A_B" },
        { "", "" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(StripNumberSuffix(name), expected) << name;
}

TEST(PresetListTest, SortsByteWiseAndFiltersBySide)
{
    PresetList presets = Named({ "a", "B" });
    SortPresetList(presets, true);
    // 'B' is byte 66 and 'a' is 97, so capitals come first; an order that ignored case would put
    // "a" in front.
    EXPECT_EQ(presets[0].mId.mName, "B");

    PresetList sides = { MakePreset("Zed", "f", true), MakePreset("Alpha", "u") };
    SortPresetList(sides, false);
    EXPECT_FALSE(sides[0].mId.mIsFactory);

    // The sort has put the user preset of Alpha at index 0 and the factory preset of Zed at index
    // 1. The ids below rely on that order.
    const PresetDataId factory = sides[1].mId;
    const PresetDataId user = sides[0].mId;
    // Two equal flags leave the side unfiltered, so false and false let both presets through just
    // as true and true do. One flag alone narrows the result to its side. The empty bank and type
    // match anything.
    for (const auto& [includeFactory, includeUser, passFactory, passUser] :
         { std::tuple(false, false, true, true), std::tuple(true, true, true, true),
           std::tuple(true, false, true, false), std::tuple(false, true, false, true) })
    {
        EXPECT_EQ(PresetFilterMatches(includeFactory, includeUser, "", "", factory), passFactory);
        EXPECT_EQ(PresetFilterMatches(includeFactory, includeUser, "", "", user), passUser);
    }
    // A bank or type that is not empty must match: the user preset has bank Alpha and type Perc,
    // so each of these calls fails on one of them.
    EXPECT_FALSE(PresetFilterMatches(true, true, "Other", "", user));
    EXPECT_FALSE(PresetFilterMatches(true, true, "", "Bass", user));
    EXPECT_EQ(FilterPresets(sides, false, true, "", "").size(), 1u);
    EXPECT_EQ(FilterPresetIds(GetPresetIds(sides), true, false, "Zed", "Perc"), std::vector { factory });
}

TEST(PresetListTest, KindsFindsAndMultisUsingAPreset)
{
    PresetList presets = Named({ "Kick", "Snare" });
    PresetData m1 = MakePreset("Drums", "M1");
    m1.mKind = PresetData::kMulti;
    // Kick is listed twice on purpose: it must count as two parts below, yet name M1 just once
    // among the multis that use it.
    m1.mChildren = { presets[0].mId, presets[0].mId, presets[1].mId };
    PresetData m2 = MakePreset("Kits", "M2");
    m2.mKind = PresetData::kMulti;
    m2.mChildren = { presets[1].mId };
    presets.push_back(m1);
    presets.push_back(m2);

    EXPECT_EQ(GetPresetIdsOfKind(presets, PresetData::kAnyKind).size(), 4u);
    EXPECT_EQ(GetPresetIdsOfKind(presets, PresetData::kMulti), (std::vector { m1.mId, m2.mId }));
    // This is the largest number of children in one multi, repeats included: M1 has 3 and M2 has
    // 1, so the result is 3, not the sum of 4.
    EXPECT_EQ(GetMultiPartCount(presets), 3u);
    EXPECT_EQ(GetMultiPartCount(Named({ "x" })), 0u);

    PresetDataId id;
    EXPECT_FALSE(FindPresetId(presets, "Drums", "Missing", id));
    EXPECT_EQ(id.mType, "Unknown");
    EXPECT_TRUE(FindPresetId(presets, "Kits", "M2", id));
    EXPECT_EQ(id, m2.mId);

    std::string text;
    EXPECT_EQ(FindMultisUsingPreset(presets, "Kick", text), std::set { m1.mId });
    EXPECT_EQ(text, "M1 on bank Drums\n");

    EXPECT_TRUE(PresetCacheContainsName(presets, "Kick"));
    // Kick is in the list but as a user preset, so the factory check must not find it.
    EXPECT_FALSE(PresetListContainsFactoryName(presets, "Kick"));
    // An id that is not in the list is reported with false and not appended, which the size below
    // confirms.
    EXPECT_FALSE(ReplacePresetInList(presets, MakePreset("Drums", "New")));
    EXPECT_EQ(presets.size(), 4u);
    // The copy keeps the id and changes a value, so the replacement is found by id and not by
    // comparing whole presets.
    PresetData louder = presets[0];
    louder.VstValues["gain"] = 1.0f;
    EXPECT_TRUE(ReplacePresetInList(presets, louder));
    EXPECT_EQ(presets[0], louder);
    RemovePresetFromList(presets, presets[0]);
    // M1 still names the removed preset among its children, yet the multi itself stays in the
    // list.
    EXPECT_EQ(presets.size(), 3u);
}

TEST(PresetListTest, FindPreferringIdTakesTheExactTwinFirst)
{
    // Twins with the same bank, name and type that differ in the factory flag alone.
    PresetList presets = { MakePreset("Drums", "Kick", true), MakePreset("Drums", "Kick", false) };
    // The first twin already matches by bank and name, so a result at index 1 proves that the
    // whole id is compared first.
    EXPECT_EQ(FindPresetPreferringId(presets, presets[1].mId), &presets[1]);
    // No preset has the type Other, so the search falls back to bank and name and takes the first
    // match. The returned pointer points into the list itself.
    EXPECT_EQ(FindPresetPreferringId(presets, PresetDataId("Drums", "Kick", "Other")), &presets[0]);
    EXPECT_EQ(FindPresetPreferringId(presets, PresetDataId("Drums", "Nope", "Perc")), nullptr);
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
