/*
 * Checks option parsing, number ranges, command dispatch and the render settings by calling them
 * with literal argument lists. Many tests run a table of cases through one loop, comparing exact
 * messages, so a change of wording in the code under test must be made here too. RunCommands
 * writes to string streams, which lets its output and error text be compared without starting a
 * process. The library names are plain strings here, and no file of that name is opened.
 */
#include "host-support/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Morvane::HostSupport {
namespace {

// One option of each kind, so the tests cover the three ways ParseOptions treats a repeat.
const std::initializer_list<KnownOption> kKnownOptions{
    {"--out", KnownOption::kValue}, {"--set", KnownOption::kRepeated}, {"--bypass", KnownOption::kFlag}};

TEST(Options, ValuesRepeatsAndFlags)
{
    // Starts at index 2 to step over the command and the library. The two --set values stand apart
    // on purpose, to show that they are collected in the order given.
    const Options options =
        ParseOptions({"render", "lib.so", "--set", "a=1", "--bypass", "--out", "x.wav", "--set", "b=2"}, 2, kKnownOptions);
    EXPECT_EQ(options.Value("--out"), "x.wav");
    EXPECT_EQ(options.All("--set"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_TRUE(options.Has("--bypass"));
    EXPECT_FALSE(options.Has("--missing"));
    // An absent option reads as an empty string and does not throw.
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
            // Starts at index 0, as these lists hold options only. Reaching the next line means no
            // exception came, and that counts as a failure.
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
    // In turn: no text, text after the number, two values that strtod accepts but are not finite,
    // one just below the range and one far above it.
    for (const char* text : {"", "12x", "nan", "inf", "7999", "1e9"})
        EXPECT_THROW(ParseNumber("--rate", text, 8000.0, 768000.0), UsageError) << text;
}

// The exit status and reports of a host's command line, whatever its commands.
TEST(Commands, StatusAndReports)
{
    // The info handler throws a plain runtime_error for one library name, standing for a failure
    // while a command runs. The render handler only asks for its library argument, which is enough
    // to raise the usage error.
    const std::map<std::string, Command> commands = {
        {"info", LibraryCommand([](const std::string& library) {
             if (library == "broken.so")
                 throw std::runtime_error("cannot load");
         })},
        {"render", [](const std::vector<std::string>& arguments) { PluginArgument(arguments); }},
    };
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        const char* out;
        const char* err;
    };
    // Status 2 comes with the usage text and status 1 without it. Help goes to the output stream
    // and leaves the error stream empty.
    const Case cases[] = {
        {{"help"}, 0, "USAGE", ""},
        {{"info", "lib.so"}, 0, "", ""},
        {{}, 2, "", "host: no command given\nUSAGE"},
        {{"play"}, 2, "", "host: unknown command 'play'\nUSAGE"},
        {{"info"}, 2, "", "host: info needs exactly one argument, the plug-in library\nUSAGE"},
        {{"info", "a.so", "b.so"}, 2, "", "host: info needs exactly one argument, the plug-in library\nUSAGE"},
        {{"render", "--seconds"}, 2, "", "host: render needs the plug-in library as its first argument\nUSAGE"},
        {{"info", "broken.so"}, 1, "", "host: error: cannot load\n"},
    };
    for (const Case& c : cases)
    {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunCommands("host", "USAGE", commands, c.arguments, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(RenderOptionsTest, DefaultsValuesAndLimits)
{
    // The limits come from the caller, so the messages expected below quote 10, 300 and 32 from
    // here.
    const RenderLimits limits{.lowestTempo = 10.0, .highestTempo = 300.0, .mostChannels = 32};
    // Adds a flag of the host's own, which shows that the render options and extra ones are
    // accepted in one list.
    const std::vector<KnownOption> known = RenderKnownOptions({{"--extra", KnownOption::kFlag}});
    RenderOptions render;
    ReadRenderOptions(ParseOptions({"--seconds", "2", "--out", "x.wav", "--extra"}, 0, known), limits, render);
    EXPECT_EQ(render.seconds, 2.0);
    EXPECT_EQ(render.outputPath, "x.wav");
    // The rate, block size and channel count were not given, so these are the defaults that
    // RenderOptions starts with.
    EXPECT_EQ(render.sampleRate, 44100.0);
    EXPECT_EQ(render.blockSize, 512);
    EXPECT_EQ(render.channels, 2);

    // Reuses the same render object, so values from the first call are overwritten. The rate
    // carries a fraction to show that it is rounded down, and 32 channels is exactly the upper
    // limit.
    ReadRenderOptions(ParseOptions({"--seconds", "1", "--out", "y.wav", "--rate", "48000.7", "--block", "64",
                                    "--tempo", "90", "--channels", "32", "--settle", "3"},
                                   0, known),
                      limits, render);
    EXPECT_EQ(render.sampleRate, 48000.0);
    EXPECT_EQ(render.blockSize, 64);
    EXPECT_EQ(render.tempo, 90.0);
    EXPECT_EQ(render.channels, 32);
    EXPECT_EQ(render.settle, 3.0);
    ReadRenderMidi(ParseOptions({"--notes", "0:60:100:0.5"}, 0, known), render);
    // One note makes two messages, its start and its end.
    EXPECT_EQ(render.midi.size(), 2u);

    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The first two cases each leave out one required option. The last two lie one above the
    // limit, next to the 32 channels accepted earlier.
    const Case cases[] = {
        {{"--out", "x.wav"}, "render needs --seconds"},
        {{"--seconds", "1"}, "render needs --out"},
        {{"--seconds", "1", "--out", "x", "--midi", "a.mid", "--notes", "0:60:1:1"}, "--midi and --notes cannot be combined"},
        {{"--seconds", "1", "--out", "x", "--tempo", "301"}, "--tempo needs a number from 10 to 300, not '301'"},
        {{"--seconds", "1", "--out", "x", "--channels", "33"}, "--channels needs a number from 1 to 32, not '33'"},
    };
    for (const Case& c : cases)
    {
        try
        {
            ReadRenderOptions(ParseOptions(c.arguments, 0, known), limits, render);
            ADD_FAILURE() << c.message;
        }
        catch (const UsageError& error)
        {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
} // namespace Morvane::HostSupport
