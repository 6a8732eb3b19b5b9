/*
 * Checks the exception text, the check for required attributes, the two ways of splitting a string
 * and the replacement of constants in text. Several tests run a table of inputs with their
 * expected results, so a further rule can be pinned by adding a row. Substitution is tested in a
 * plain form that returns the text and in a bounded form that reports success and fills an output
 * string.
 */
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

using Morvane::CException;

TEST(Exception, ReportTextNamesMessageFileAndLine)
{
    struct Case
    {
        const char* message;
        const char* file;
        int line;
        const char* report;
    };
    const Case cases[] = {
        { "Attribute (color) required not defined", "/src/ui/Knob.cpp", 190,
          "Attribute (color) required not defined(/src/ui/Knob.cpp::Line 190)" },
        { "bad node", "C:\\src\\Skin.cpp", -5, "bad node(C:\\src\\Skin.cpp::Line -5)" },
        { "", "", 0, "(::Line 0)" },
    };
    for (const Case& c : cases)
    {
        const CException original(c.message, c.file, c.line);
        // The text must survive a copy, since throwing may copy the object, and must also be
        // reachable through a std::exception reference, which is how generic handlers see it.
        const CException copy(original);
        EXPECT_STREQ(original.what(), c.report);
        EXPECT_STREQ(copy.what(), c.report);
        const std::exception& base = copy;
        EXPECT_STREQ(base.what(), c.report);
    }
}

TEST(Exception, ThrowAttributeRequiredOnlyWhenMissing)
{
    const int found = 1;
    EXPECT_NO_THROW(Morvane::ThrowAttributeRequired(&found, "Knob.cpp", 12, "color"));
    try
    {
        Morvane::ThrowAttributeRequired(nullptr, "/src/Knob.cpp", 190, "color");
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_STREQ(error.what(), "Attribute (color) required not defined(/src/Knob.cpp::Line 190)");
    }
}

// In whole mode the delimiter is one string and empty pieces are kept, so ::ab::cd:: ends in an
// empty piece. Otherwise each character of the delimiter separates and empty pieces vanish, so an
// empty source gives no pieces instead of one empty piece.
TEST(SplitString, WholeDelimiterAndCharacterSetModes)
{
    using Pieces = std::vector<std::string>;
    struct Case
    {
        std::string source;
        std::string delimiter;
        bool whole;
        Pieces expected;
    };
    const Case cases[] = {
        { "ab::cd::::ef", "::", true, { "ab", "cd", "", "ef" } },
        { "::ab::cd::", "::", true, { "ab", "cd", "" } },
        { "::::ab", "::", true, { "", "ab" } }, // only one leading delimiter is skipped
        { "abc", "::", true, { "abc" } },
        { "", "::", true, { "" } },
        { "a:b", ":", true, { "a", "b" } },
        { "a:b", "", true, { "a:b" } }, // an empty separator never splits
        { "ab_cd__ef", "_-", false, { "ab", "cd", "ef" } },
        { "xx_yy-zz", "_-", false, { "xx", "yy", "zz" } },
        { "_-_", "_-", false, {} },
        { "", "_-", false, {} },
        { "-lead and trail_", "_-", false, { "lead and trail" } },
        { "abc", "", false, { "abc" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("source '" + c.source + "' delimiter '" + c.delimiter + "'");
        // Starting with one entry shows that pieces are appended and the vector is not cleared.
        Pieces result { "kept" };
        Morvane::SplitString(c.source, result, c.delimiter, c.whole);
        Pieces expected { "kept" };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(result, expected);
    }
}

// std::map hands out keys in sorted order, and each key is replaced throughout the text before the
// next one starts. With PX before PXB, the text PXB turns into 1B and the second key no longer
// matches.
TEST(SubstituteConstants, KeysInOrderEachOccurrenceOnce)
{
    using Constants = std::map<std::string, std::string>;
    struct Case
    {
        std::string text;
        Constants constants;
        std::string expected;
    };
    const Case cases[] = {
        { "bitmap/__SKIN__/knob__SKIN__.png", { { "__SKIN__", "dark" } }, "bitmap/dark/knobdark.png" },
        { "A", { { "A", "B" }, { "B", "C" } }, "C" },      // a later key sees what an earlier one inserted
        { "B", { { "A", "X" }, { "B", "A" } }, "A" },      // but not the other way round
        { "AA", { { "A", "AA" } }, "AAAA" },               // the search resumes after the inserted text
        { "PXB", { { "PX", "1" }, { "PXB", "2" } }, "1B" }, // plain substrings: a prefix key wins
        { "IDX*20", { { "IDX", "3" } }, "3*20" },
        { "no keys here", { { "IDX", "3" } }, "no keys here" },
        { "a-b", { { "", "x" }, { "-", "+" } }, "a+b" }, // an empty key matches nothing
        { "", { { "A", "B" } }, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Morvane::SubstituteConstants(c.text, c.constants), c.expected);
    }

    const auto upper = [](const std::string& value) {
        std::string result = value;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF.
        for (char& character : result)
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        return result;
    };
    EXPECT_EQ(Morvane::SubstituteConstants("PFX_A PFX_B", { { "PFX", "pad" } }, upper), "PAD_A PAD_B");
}

TEST(SubstituteConstants, BoundedStopsGrowthButNotShrinking)
{
    const auto identity = [](const std::string& value) { return value; };
    std::string result;
    // Keys that feed each other: every key multiplies the length by four.
    const std::map<std::string, std::string> chain { { "A", "BBBB" }, { "B", "CCCC" }, { "C", "DDDD" } };
    // Two letters grow to 8, 32 and then 128, and a length equal to the bound is accepted.
    EXPECT_TRUE(Morvane::SubstituteConstantsBounded("AA", chain, identity, 128, result));
    EXPECT_EQ(result, std::string(128, 'D'));
    // Three letters would grow to 12, 48 and then 192, past 128, so the call reports failure.
    EXPECT_FALSE(Morvane::SubstituteConstantsBounded("AAA", chain, identity, 128, result));

    // A text already past the bound may still shrink or keep its length.
    const std::string longText(100, 'x');
    // Fifty pairs of x become fifty y, still above the bound of 10, yet the call succeeds because
    // no replacement lengthens the text.
    EXPECT_TRUE(Morvane::SubstituteConstantsBounded(longText, std::map<std::string, std::string> { { "xx", "y" } },
                                                    identity, 10, result));
    EXPECT_EQ(result, std::string(50, 'y'));
    EXPECT_TRUE(Morvane::SubstituteConstantsBounded(longText, std::map<std::string, std::string> { { "x", "z" } },
                                                    identity, 10, result));
    EXPECT_EQ(result, std::string(100, 'z'));

    // Any value type, through the transform.
    const std::map<std::string, double> macros { { "PW", 400.0 } };
    // The lambda turns 400.0 into 400; std::to_string on the double itself would give 400.000000.
    EXPECT_TRUE(Morvane::SubstituteConstantsBounded(
        "PW-20", macros, [](double value) { return std::to_string(static_cast<int>(value)); }, 64, result));
    EXPECT_EQ(result, "400-20");
}

} // namespace
