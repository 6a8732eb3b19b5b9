#include "host-support/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::HostSupport {
namespace {

const std::initializer_list<KnownOption> kKnownOptions{
    {"--out", KnownOption::kValue}, {"--set", KnownOption::kRepeated}, {"--bypass", KnownOption::kFlag}};

TEST(Options, ValuesRepeatsAndFlags)
{
    const Options options =
        ParseOptions({"render", "lib.so", "--set", "a=1", "--bypass", "--out", "x.wav", "--set", "b=2"}, 2, kKnownOptions);
    EXPECT_EQ(options.Value("--out"), "x.wav");
    EXPECT_EQ(options.All("--set"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_TRUE(options.Has("--bypass"));
    EXPECT_FALSE(options.Has("--missing"));
    EXPECT_EQ(options.Value("--missing"), "");
}

TEST(Options, MistakesAreUsageErrors)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--other", "1"}, "unknown option '--other'"},
        {{"--out"}, "--out needs a value"},
        {{"--out", "a", "--out", "b"}, "--out is given twice"},
        {{"--bypass", "--bypass"}, "--bypass is given twice"},
    };
    for (const Case& c : cases)
    {
        try
        {
            ParseOptions(c.arguments, 0, kKnownOptions);
            ADD_FAILURE() << c.message;
        }
        catch (const UsageError& error)
        {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(Options, NumbersMustBeFiniteAndInRange)
{
    EXPECT_EQ(ParseNumber("--rate", "48000", 8000.0, 768000.0), 48000.0);
    for (const char* text : {"", "12x", "nan", "inf", "7999", "1e9"})
        EXPECT_THROW(ParseNumber("--rate", text, 8000.0, 768000.0), UsageError) << text;
}

} // namespace
} // namespace Morvane::HostSupport
