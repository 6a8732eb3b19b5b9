/*
 * Pins down how numbers become editor indices and ints. The first test runs one table of kinds
 * through the integer, plain float and normalised readers, which must agree on each index from 0
 * to the row's last and give nullopt outside. The second covers the reader that truncates and has
 * no nullopt, so its caller supplies a fallback.
 */
#include "editor/shell/core/EditorIndices.h"

#include <gtest/gtest.h>

#include <limits>

namespace Morvane::Kelto {
namespace {

TEST(EditorIndicesTest, EveryKindTakesItsRangeAndRefusesItsNeighboursAndNonNumbers)
{
    using Kind = EditorIndexKind;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct
    {
        Kind kind;
        const char* name;
        int last;
    } kinds[] = {
        { Kind::kBank, "bank", 3 },  { Kind::kPattern, "pattern", 15 }, { Kind::kPage, "page", 3 },
        { Kind::kPad, "pad", 15 },   { Kind::kTrack, "track", 15 },     { Kind::kLane, "lane", 38 },
    };
    for (const auto& row : kinds)
    {
        SCOPED_TRACE(row.name);
        for (int index = 0; index <= row.last; ++index)
        {
            EXPECT_EQ(EditorIndex(row.kind, index), index);
            EXPECT_EQ(EditorIndexFromValue(row.kind, static_cast<float>(index)), index);
            EXPECT_EQ(EditorIndexFromNormalised(row.kind, static_cast<float>(index) / static_cast<float>(row.last)), index);
        }
        // The fixed 4, 16 and 39 are legal for the wider kinds, so the inner test skips them
        // there: for lane, with last 38, just -1 and 39 are checked.
        for (const int refused : { -1, row.last + 1, 4, 16, 39 })
        {
            if (refused < 0 || refused > row.last)
                EXPECT_EQ(EditorIndex(row.kind, refused), std::nullopt) << refused;
        }
        // Values held as floats go to the nearest index; beyond half a step outside, refused.
        EXPECT_EQ(EditorIndexFromValue(row.kind, 0.49f), 0);
        EXPECT_EQ(EditorIndexFromValue(row.kind, static_cast<float>(row.last) + 0.4f), row.last);
        EXPECT_EQ(EditorIndexFromValue(row.kind, -0.6f), std::nullopt);
        EXPECT_EQ(EditorIndexFromValue(row.kind, static_cast<float>(row.last) + 0.5f), std::nullopt);
        // Refusal looks at the input, not the rounded index: -0.01 * 3 is -0.03, which would
        // otherwise round to bank 0.
        EXPECT_EQ(EditorIndexFromNormalised(row.kind, -0.01f), std::nullopt);
        EXPECT_EQ(EditorIndexFromNormalised(row.kind, 1.01f), std::nullopt);
        for (const float broken : { kNaN, kInf, -kInf })
        {
            EXPECT_EQ(EditorIndexFromValue(row.kind, broken), std::nullopt);
            EXPECT_EQ(EditorIndexFromNormalised(row.kind, broken), std::nullopt);
        }
    }
    // The selected instrument as the parameter holds it: index / 15, read to the nearest.
    EXPECT_EQ(EditorIndexFromNormalised(Kind::kPad, 7.0f / 15.0f - 0.01f), 7);
}

TEST(EditorIndicesTest, WholeNumberParametersTruncateAndBrokenValuesTakeTheFallback)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        int expected;
    };
    // Truncation goes toward zero, so -1.5 gives -1. 3.0e9 is beyond a 32-bit int, where a plain
    // cast is undefined.
    for (const Case c : { Case { 2.9f, 2 }, Case { -1.5f, -1 }, Case { 0.0f, 0 }, Case { kNaN, 7 }, Case { kInf, 7 },
                          Case { -kInf, 7 }, Case { 3.0e9f, 7 }, Case { -3.0e9f, 7 } })
        EXPECT_EQ(EditorIntFromValue(c.value, 7), c.expected) << c.value;
}

} // namespace
} // namespace Morvane::Kelto
