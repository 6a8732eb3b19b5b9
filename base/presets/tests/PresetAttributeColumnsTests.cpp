/*
 * Pins down how a table of preset attribute columns answers queries about names, flag bits, values
 * and order numbers. Each test fills its own table, registering a column before adding values to
 * it, then reads the results back through the const queries. No state passes between tests, so
 * each can run alone.
 */
#include "base/presets/PresetAttributeColumns.h"

#include <gtest/gtest.h>

namespace {

using Morvane::MorvanePresetAttributeColumns;

TEST(PresetAttributeColumnsTest, FlagBitsAnswerTheirQueries)
{
    MorvanePresetAttributeColumns columns;
    columns.RegisterAttributeColumn("Multi", 0x01, -1);
    columns.RegisterAttributeColumn("FromPresets", 0x02, -1);
    columns.RegisterAttributeColumn("Saved", 0x08, -1);
    columns.RegisterAttributeColumn("Four", 0x10, -1);
    columns.RegisterAttributeColumn("Five", 0x20, -1);
    // 0xC0 is 0x40 and 0x80 together, bits that none of the five queries may react to. Being
    // registered without 0x08, this column must also answer false to the saved query.
    columns.RegisterAttributeColumn("HighBits", 0xC0, -1);

    using Query = bool (MorvanePresetAttributeColumns::*)(const juce::String&) const;
    // The position here is the index into each case's expected array, so a query added or moved
    // needs the same change in every row.
    const Query queries[] = { &MorvanePresetAttributeColumns::IsMultiValueAttribute,
                              &MorvanePresetAttributeColumns::IsPresetValuesColumn,
                              &MorvanePresetAttributeColumns::IsSavedAttribute,
                              &MorvanePresetAttributeColumns::TestColumnFlag4,
                              &MorvanePresetAttributeColumns::TestColumnFlag5 };
    struct Case
    {
        const char* name;
        bool expected[5];
    };
    const Case cases[] = {
        { "Multi", { true, false, false, false, false } },
        { "FromPresets", { false, true, false, false, false } },
        { "Saved", { false, false, true, false, false } },
        { "Four", { false, false, false, true, false } },
        { "Five", { false, false, false, false, true } },
        { "HighBits", { false, false, false, false, false } },
        { "Unregistered", { false, false, true, false, false } },   // never registered: saved
    };
    for (const Case& test : cases)
        for (size_t q = 0; q < 5; ++q)
            EXPECT_EQ((columns.*queries[q])(test.name), test.expected[q]) << test.name << " query " << q;
}

TEST(PresetAttributeColumnsTest, RegisteringAgainKeepsTheFirstFlagsAndValues)
{
    MorvanePresetAttributeColumns columns;
    // 12 is 0x04 + 0x08, so the saved bit is set and the multi-value bit 0x01 is clear. Had the
    // later flags of 1 won, both expectations below would flip.
    columns.RegisterAttributeColumn("Fact_User", 12, -1);
    columns.AddAttributeValue("Fact_User", "Factory");
    columns.RegisterAttributeColumn("Fact_User", 1, -1);
    EXPECT_TRUE(columns.IsSavedAttribute("Fact_User"));
    EXPECT_FALSE(columns.IsMultiValueAttribute("Fact_User"));

    // Starts non-empty to show that a successful copy replaces the contents rather than appending
    // to them.
    juce::StringArray values { "untouched" };
    EXPECT_TRUE(columns.CopyRegisteredValues("Fact_User", values));
    EXPECT_EQ(values, juce::StringArray({ "Factory" }));
}

TEST(PresetAttributeColumnsTest, ValuesAreAddedOnceAndOnlyToRegisteredColumns)
{
    MorvanePresetAttributeColumns columns;
    columns.RegisterAttributeColumn("Style", 8, -1);
    // The second "House" is dropped, while "house" stays because values are compared
    // case-sensitively; first-added order is kept.
    for (const char* value : { "House", "Techno", "House", "house" })
        columns.AddAttributeValue("Style", value);
    columns.AddAttributeValue("Unknown", "x");

    juce::StringArray values;
    ASSERT_TRUE(columns.CopyRegisteredValues("Style", values));
    EXPECT_EQ(values, juce::StringArray({ "House", "Techno", "house" }));
    juce::StringArray untouched { "kept" };
    EXPECT_FALSE(columns.CopyRegisteredValues("Unknown", untouched));
    EXPECT_EQ(untouched, juce::StringArray({ "kept" }));
}

TEST(PresetAttributeColumnsTest, OrderNumbersNameTheLastColumnRegisteredUnderThem)
{
    MorvanePresetAttributeColumns columns;
    columns.RegisterAttributeColumn("Style", 8, 1);
    // Takes number 1 over from "Style", which loses its number but stays in the name list.
    columns.RegisterAttributeColumn("Bank", 8, 1);
    columns.RegisterAttributeColumn("Mood", 8, 0);
    columns.RegisterAttributeColumn("Hidden", 8, -1);
    EXPECT_EQ(columns.GetColumnNameAt(1), "Bank");
    EXPECT_EQ(columns.GetColumnNameAt(0), "Mood");
    EXPECT_EQ(columns.GetColumnNameAt(-1), "");
    EXPECT_EQ(columns.GetColumnNameAt(2), "");
    // Names come back alphabetically, not in registration or order-number sequence, and include
    // "Hidden", which no number reaches.
    EXPECT_EQ(columns.GetColumnNames(), juce::StringArray({ "Bank", "Hidden", "Mood", "Style" }));

    // A copy holds everything.
    const MorvanePresetAttributeColumns copy = columns;
    EXPECT_EQ(copy.GetColumnNameAt(1), "Bank");
    EXPECT_EQ(copy.GetColumnNames(), columns.GetColumnNames());
}

} // namespace
