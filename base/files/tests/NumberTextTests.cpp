/*
 * Runs tables of text through two kinds of number reader: one takes the number at the front and
 * ignores what follows, the other accepts only blanks around it. Each row gives the result of
 * both, so the difference shows side by side. Float output is checked by reading it back.
 */
#include "base/files/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane {
namespace {

// No row may expect this number as a real result, since the loop takes it to mean failure.
constexpr float kNone = -12345.0f;   // left in place when nothing is read

TEST(NumberText, Floats)
{
    struct Case
    {
        const char* text;
        float leading;   // kNone: ReadLeadingFloat fails
        float whole;     // kNone: ParseFloat fails
    };
    // "3,5" reads as 3 at the front because a comma is no decimal point, "0x10" stops at the x
    // after 0, and "1e50" is too large for a float, so both readers refuse it.
    const Case cases[] = {
        {"120", 120.0f, 120.0f},   {"  0.5 ", 0.5f, 0.5f},  {"-2.25", -2.25f, -2.25f}, {"+4", 4.0f, 4.0f},
        {"1e1", 10.0f, 10.0f},     {"2)junk", 2.0f, kNone}, {"3,5", 3.0f, kNone},      {".5", 0.5f, 0.5f},
        {"", kNone, kNone},        {"abc", kNone, kNone},   {"+-2", kNone, kNone},     {"-", kNone, kNone},
        {"1e50", kNone, kNone},    {"\t7\n", 7.0f, 7.0f},   {"0x10", 0.0f, kNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        float leading = kNone;
        EXPECT_EQ(ReadLeadingFloat(c.text, leading), c.leading != kNone);
        // On failure this also shows that the output keeps its old value.
        EXPECT_EQ(leading, c.leading);
        float whole = kNone;
        EXPECT_EQ(ParseFloat(c.text, whole), c.whole != kNone);
        EXPECT_EQ(whole, c.whole);
    }
    float value = 0.0f;
    ASSERT_TRUE(ReadLeadingFloat("-inf", value));
    EXPECT_TRUE(std::isinf(value) && value < 0.0f);
    // NaN is unequal even to itself, so it cannot be a table row compared with EXPECT_EQ.
    ASSERT_TRUE(ParseFloat("nan", value));
    EXPECT_TRUE(std::isnan(value));
}

// Written the same whatever the locale, and read back to the same float.
TEST(NumberText, FloatTextReadsBack)
{
    EXPECT_EQ(FloatText(120.0f), "120");
    EXPECT_EQ(FloatText(0.5f), "0.5");
    EXPECT_EQ(FloatText(-2.25f), "-2.25");
    for (const float value : {0.37931034f, 1e-07f, 44100.0f, 3.4e38f, -0.0f})
    {
        float read = 0.0f;
        ASSERT_TRUE(ParseFloat(FloatText(value), read)) << FloatText(value);
        EXPECT_EQ(read, value);
    }
}

TEST(NumberText, Integers)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case
    {
        const char* text;
        bool leadingRead;
        int leading;
        bool wholeRead;
        int whole;
    };
    // Out of range the readers part ways: "99999999999" gives kMax at the front but is refused as
    // a whole. The two limits themselves are read by both.
    const Case cases[] = {
        {"7", true, 7, true, 7},
        {" -12 ", true, -12, true, -12},
        {"+3", true, 3, true, 3},
        {"7abc", true, 7, false, 0},
        {"2.5", true, 2, false, 0},
        {"Bass Drum", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"99999999999", true, kMax, false, 0},
        {"-99999999999", true, kMin, false, 0},
        {"2147483647", true, kMax, true, kMax},
        {"-2147483648", true, kMin, true, kMin},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int leading = 0;
        EXPECT_EQ(ReadLeadingInt(c.text, leading), c.leadingRead);
        EXPECT_EQ(leading, c.leading);
        int whole = 0;
        EXPECT_EQ(ParseInt(c.text, whole), c.wholeRead);
        EXPECT_EQ(whole, c.whole);
    }
}

} // namespace
} // namespace Morvane
