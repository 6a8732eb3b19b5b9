#include "base/core/Exception.h"

#include <gtest/gtest.h>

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
        Pieces result { "kept" };
        Morvane::SplitString(c.source, result, c.delimiter, c.whole);
        Pieces expected { "kept" };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(result, expected);
    }
}

} // namespace
