/*
 * Tests the log engine layer by layer: the text of one line, the parsed configuration with its
 * levels, the output file, the ring and its buffers, and the sink. Most tests write a
 * configuration into a temporary folder, capture standard output, create a CLog, load the file and
 * log through it. Lines pass through a ring to a writer, so tests that check printed log lines
 * stop the writer or destroy the log before they finish the capture. Sinks get their lines apart
 * from the printed text and are checked on their own. Standard output, the time zone and the
 * singleton are shared by the whole process, so the order of set-up and teardown matters.
 */
#include "base/core/Log.h"

#include "../src/LogRing.h"
#include "platform/System.h"
#include "support/LogCapture.h"
#include "support/LogTestSupport.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Morvane::CLog;
using Morvane::CLogBuffers;
namespace fs = std::filesystem;
using namespace Morvane::Testing;

// A regular expression matching exactly this text.
std::string Literal(const std::string& text)
{
    // Puts a backslash before each character with a special meaning in a regular expression; in
    // the replacement, $& stands for the character just matched. "a.txt" becomes "a\.txt", whose
    // dot no longer matches any other character.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Keeps a copy of each line it is given, so a test can compare what the sink receives with what is
// printed. The vector has no lock: the tests read it after the logging calls into it have ended.
class RecordingSink : public CLog::Output
{
public:
    void OutputLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// ---------------------------------------------------------------------------------------
// Line layout

TEST(LogLine, ColumnsArePaddedButNeverCut)
{
    struct Case
    {
        std::uint32_t elapsed;
        std::uint32_t thread;
        const char* category;
        int level;
        const char* message;
        const char* expected;
    };
    // The least widths are 6 for the elapsed time, 5 for the thread, 15 for the category and 6 for
    // the level. So 812 gets three blanks before the separator, while 4294967295 and the seven
    // letters of "warning" push the rest of the line to the right. The message is not escaped: "m
    // | n" passes through as it is, so a line cannot be split blindly at its bars.
    const Case cases[] = {
        { 812, 5316, "bundle", Morvane::kLogError, "gRexDllHandle == nullptr",
          "[LOG] 812    | 5316  | bundle          | error  | gRexDllHandle == nullptr\n" },
        { 0, 7, "", Morvane::kLogDebug, "", "[LOG] 0      | 7     |                 | debug  | \n" },
        { 123456, 12345, "fifteen_chars__", Morvane::kLogNotice, "x",
          "[LOG] 123456 | 12345 | fifteen_chars__ | notice | x\n" },
        { 4294967295u, 4194303, "a_category_longer_than_15", Morvane::kLogWarning, "m | n",
          "[LOG] 4294967295 | 4194303 | a_category_longer_than_15 | warning | m | n\n" },
        { 5, 1, "gui", Morvane::kLogAssert, "", "[LOG] 5      | 1     | gui             | assert | \n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLog::ComposeLine(c.elapsed, c.thread, c.category, c.level, c.message), c.expected);
}

TEST(LogLine, LevelNames)
{
    // The index is the level number that the thresholds are compared by, so a name inserted in the
    // middle would renumber the levels after it.
    const char* names[] = { "debug", "info", "notice", "warning", "error", "except", "assert" };
    for (int level = 0; level < 7; ++level)
        EXPECT_STREQ(CLog::LevelName(level), names[level]);
    // One below and one above the valid range 0 to 6 give an empty string, not a null pointer, so
    // the result can be used as text without a check.
    EXPECT_STREQ(CLog::LevelName(-1), "");
    EXPECT_STREQ(CLog::LevelName(7), "");
}

TEST(LogLine, FormatLineUsesCallingThreadAndElapsedTime)
{
    // Declared before the log and so destroyed after it: what the log prints as it starts and ends
    // does not get into the test report.
    StdoutCapture capture;
    CLog log;
    std::ostringstream message;
    message << "value " << 3;
    const std::string line = log.FormatLine("param", Morvane::kLogInfo, message);

    std::smatch match;
    // The elapsed time cannot be known beforehand, so it is read out of the finished line and fed
    // back into ComposeLine, after which the whole line must be equal. The pattern ends in [\s\S]
    // because a dot would not match the closing line break.
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(\[LOG\] (\d+) [\s\S]*)")));
    const auto elapsed = static_cast<std::uint32_t>(std::stoul(match[1]));
    EXPECT_LT(elapsed, 60'000u);
    EXPECT_EQ(line, CLog::ComposeLine(elapsed, Morvane::Platform::GetCurrentThreadId(), "param", Morvane::kLogInfo,
                                      "value 3"));
}

TEST(LogLine, FileBaseName)
{
    // Both kinds of separator count, and the last one of either kind decides, as in
    // "mixed\dir/Pad.cpp". A path that ends in a separator gives an empty name, and one without a
    // separator comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        { "/src/base/Log.cpp", "Log.cpp" },
        { "C:\\work\\ui\\Knob.cpp", "Knob.cpp" },
        { "mixed\\dir/Pad.cpp", "Pad.cpp" },
        { "Plain.cpp", "Plain.cpp" },
        { "folder/", "" },
    };
    for (const auto& [path, base] : cases)
        EXPECT_STREQ(Morvane::LogFileBaseName(path), base);
}

// ---------------------------------------------------------------------------------------
// Configuration

TEST(LogConfig, ParsesCategoriesLevelsAndDirectives)
{
    TempDir dir;
    // The order of these lines matters. DebugAllFlag acts on the categories read after it: midi
    // and bundle are logged from debug up, while timing, read before it, keeps except. An unknown
    // level name counts as error as long as the flag is off, so preset refuses level 3 and accepts
    // level 4.
    const std::string conf = dir.Write("log.conf",
                                       "// plug-in log settings\n"
                                       "description info\n"
                                       "gui warning\n"
                                       "preset verbose\n"
                                       "gui debug\n"                 // repeated: the first level stays
                                       "  // note\n"                 // not at column 0: a category
                                       "OutputFile my log.txt\n"     // three tokens
                                       "ExtendedFilename yes\n"
                                       "\t  \t\n"
                                       "\n"
                                       "timing except\n"
                                       "DebugAllFlag 1\n"
                                       "midi error\n"
                                       "bundle whatever\n"
                                       "timing debug\n");
    StdoutCapture capture;
    std::unique_ptr<CLog> log = std::make_unique<CLog>();
    log->LoadConfig(conf);
    const std::string printed = capture.Finish();

    struct Case
    {
        const char* category;
        int level;
        bool logged;
    };
    // Where a category has a threshold above debug, the rows sit just below it and on it. Names
    // are compared with their case, so "Gui" is not "gui", and a category that is not listed is
    // refused even at 6, the highest level.
    const Case cases[] = {
        { "description", 0, false }, { "description", 1, true }, { "description", 6, true },
        { "gui", 2, false },         { "gui", 3, true },         { "gui", 6, true },
        { "preset", 3, false },      { "preset", 4, true },      { "//", 3, false },
        { "//", 4, true },           { "timing", 4, false },     { "timing", 5, true },
        { "midi", 0, true },         { "bundle", 0, true },      { "param", 6, false },
        { "Gui", 6, false },         { "", 6, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(log->IsLogged(c.category, c.level), c.logged) << c.category << " at " << c.level;

    // Some entries run over a line break on purpose, because the second part must then follow at
    // once. This ties the complaint about verbose to preset, and shows that nothing was printed
    // between bundle and timing.
    for (const char* expected : {
             "## Config File : ",
             "###################### \n## Log Conf parsing ## \n###################### \n",
             "## Category : description  level : info\n",
             "## Category : gui          level : warning\n",
             "## Category : preset       level : verbose\nLog level verbose not existing.\n",
             "## Category : //           level : note\nLog level note not existing.\n",
             "## WARNING : this line is ignored as not well-formed OutputFile my log.txt\n",
             "## ExtendedFilename : yes\n",
             "## DebugAllFlag : 1\n",
             "## Category : bundle       level : whatever\n## Category : timing",
             "## Final Output File : \n",
         })
        EXPECT_NE(printed.find(expected), std::string::npos) << expected;
    // With debug-all on, an unknown level name is not reported.
    EXPECT_EQ(printed.find("Log level whatever"), std::string::npos);
    // The OutputFile line with three tokens was refused as a whole. Had the parser taken the first
    // two, a name made from "my" would stand here.
    EXPECT_EQ(log->GetOutputFileName(), "");
}

// Levels below every configured one are refused without a look-up: each reload must move
// that floor with the categories, down as well as up, and a failed read must clear it.
TEST(LogConfig, ReloadingMovesTheLevelsBothWays)
{
    TempDir dir;
    const std::string shipped = dir.Write("shipped.conf", "gui error\nprocess error\n");
    const std::string verbose = dir.Write("verbose.conf", "gui error\nprocess debug\nmidi info\n");
    struct Case
    {
        const char* name;
        std::string path;
        // Category, level, and whether that pair is logged once the file of this row has been
        // loaded.
        std::vector<std::tuple<const char*, int, bool>> checks;
    };
    // One log goes through these rows in order, so each row starts from the state left by the row
    // before. The second file lowers the floor to debug through process; there, bundle at debug
    // gets past the floor and must still be refused by the look-up. The absent file leaves no
    // category behind, so gui is refused even at assert.
    const Case cases[] = {
        { "all at error", shipped,
          { { "process", Morvane::kLogDebug, false }, { "process", Morvane::kLogWarning, false },
            { "process", Morvane::kLogError, true }, { "midi", Morvane::kLogAssert, false } } },
        { "one category at debug", verbose,
          { { "process", Morvane::kLogDebug, true }, { "midi", Morvane::kLogDebug, false },
            { "midi", Morvane::kLogInfo, true }, { "gui", Morvane::kLogWarning, false },
            { "bundle", Morvane::kLogDebug, false } } },
        { "back to error", shipped,
          { { "process", Morvane::kLogDebug, false }, { "midi", Morvane::kLogInfo, false },
            { "gui", Morvane::kLogError, true } } },
        { "missing file", dir.Path("absent.conf"),
          { { "process", Morvane::kLogDebug, false }, { "gui", Morvane::kLogAssert, false } } },
        { "debug again", verbose, { { "process", Morvane::kLogDebug, true } } },
    };
    StdoutCapture capture;
    auto log = std::make_unique<CLog>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log->LoadConfig(c.path);
        for (const auto& [category, level, logged] : c.checks)
            EXPECT_EQ(log->IsLogged(category, level), logged) << category << " at " << level;
    }
    // The log goes first, while the capture is still active, so that its closing messages are
    // captured too.
    log.reset();
    capture.Finish();
}
TEST(LogConfig, BadInputNeverCrashesAndLogsNothingUnexpected)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::string path;
        std::string message;          // printed while loading
        std::vector<std::string> on;  // categories logged at "error"
        std::vector<std::string> off; // categories not logged at all
    };
    // The first line has 3 + 260 + 7 = 270 characters. Its first 255 hold just "gui" and blanks,
    // which is one token and therefore not well-formed. The remaining 15 end in "warning" and must
    // not turn into a line, while midi on the next line must still be read.
    const std::string longLine = "gui" + std::string(260, ' ') + "warning\nmidi error\n";
    // The binary text needs its explicit length of 12, since it starts with a zero byte and would
    // otherwise end there. The CR LF row expects a line break right after "warning", so the
    // carriage return must not stay attached to the level name.
    const Case cases[] = {
        { "missing file", dir.Path("absent.conf"), "Conf file " + dir.Path("absent.conf") + " not found.\n", {},
          { "gui" } },
        { "empty path", "", "#### Log conf file empty.\n", {}, { "gui" } },
        { "a folder", dir.Root(), "Conf file " + dir.Root() + " unreadable.\n", {}, { "gui" } },
        // Cut at 255 characters, the rest of the line is skipped rather than read as a line.
        { "over-long line", dir.Write("long.conf", longLine), "## WARNING : this line is ignored as not well-formed gui",
          { "midi" }, { "gui", "warning" } },
        { "no newline at all", dir.Write("huge.conf", std::string(1 << 20, 'x')),
          "## WARNING : this line is ignored as not well-formed xxx", {}, { "x" } },
        { "last line without newline", dir.Write("tail.conf", "gui error"), "## Category : gui", { "gui" }, {} },
        { "CR LF and tabs", dir.Write("crlf.conf", "gui\twarning\r\n\r\nmidi error\r\n"), "level : warning\n",
          { "gui", "midi" }, {} },
        { "binary", dir.Write("bin.conf", std::string("\0\x01\xff gui\n\0\0\0\n", 12)), "## Final Output File",
          {}, { "gui" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Capture and log are new for each case, so a message or level left over from one row
        // cannot satisfy the next.
        StdoutCapture capture;
        auto log = std::make_unique<CLog>();
        log->LoadConfig(c.path);
        const std::string printed = capture.Finish();
        // The excerpt is limited to 400 characters to keep a failure report readable, as one of
        // the inputs is a mebibyte long.
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed.substr(0, 400);
        for (const auto& category : c.on)
            EXPECT_TRUE(log->IsLogged(category, Morvane::kLogError)) << category;
        // All seven levels are tried, because a category that merely had a high threshold would
        // still be logged at the top one.
        for (const auto& category : c.off)
            for (int level = 0; level <= 6; ++level)
                EXPECT_FALSE(log->IsLogged(category, level)) << category;
        log.reset();
    }
}

// Only the folder case above can be made for every user: root reads any file.
TEST(LogConfig, FileWithoutReadPermissionIsReportedUnreadable)
{
    TempDir dir;
    const std::string conf = dir.Write("log.conf", "gui error\n");
    fs::permissions(conf, fs::perms::none);
    // Tries a real open rather than looking at the user id, so the test is skipped for whoever can
    // read the file in spite of its mode bits.
    if (std::ifstream(conf).is_open())
        GTEST_SKIP() << "this user reads files without permission";
    StdoutCapture capture;
    auto log = std::make_unique<CLog>();
    log->LoadConfig(conf);
    const std::string printed = capture.Finish();
    EXPECT_NE(printed.find("Conf file " + conf + " unreadable.\n"), std::string::npos) << printed;
    // A file that exists but cannot be read must not be reported as missing, which would send the
    // user looking in the wrong place.
    EXPECT_EQ(printed.find("not found"), std::string::npos);
    EXPECT_FALSE(log->IsLogged("gui", Morvane::kLogAssert));
}

TEST(LogConfig, OutputFileNaming)
{
    TempDir dir;
    Morvane::Testing::ScopedEnvironment environment;
    // An output name without a folder is placed in the desktop folder. Pointing that at the
    // temporary folder keeps the files of this test off the real desktop.
    environment.Set("XDG_DESKTOP_DIR", dir.Root());
    // The current time cannot be predicted, so just the shape of the suffix is matched. It follows
    // the extension, as in "b.txt_2019_Mar_14_15-09-26".
    const std::string suffix = R"(_\d{4}_(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)_\d\d_\d\d-\d\d-\d\d)";
    struct Case
    {
        std::string conf;
        std::string expected; // a regular expression over the final name
        bool opens;
    };
    // The suffix is added when ExtendedFilename is absent or 3, and left out when it is 0. The
    // directive may come before or after OutputFile, so the name is final only once the whole file
    // has been read. A full path is used as it stands; so is the one with a drive letter, which
    // does not open here.
    const Case cases[] = {
        { "OutputFile a.txt\nExtendedFilename 0\n", Literal(dir.Path("a.txt")), true },
        { "OutputFile b.txt\n", Literal(dir.Path("b.txt")) + suffix, true },
        { "ExtendedFilename 3\nOutputFile c.txt\n", ".*/c\\.txt" + suffix, true },
        { "OutputFile " + dir.Path("d.log") + "\nExtendedFilename 0\n",
          Literal(dir.Path("d.log")), true },
        { "OutputFile C:/logs/a.txt\nExtendedFilename 0\n", "C:/logs/a\\.txt", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.conf);
        std::string name;
        StdoutCapture capture;
        {
            // The name is read while the log is alive. The block then ends the log, which gives
            // standard output back, before the capture is finished.
            CLog log;
            log.LoadConfig(dir.Write("naming.conf", c.conf));
            name = log.GetOutputFileName();
        }
        const std::string printed = capture.Finish();
        EXPECT_TRUE(std::regex_match(name, std::regex(c.expected))) << name;
        EXPECT_NE(printed.find("## Final Output File : " + name + "\n"), std::string::npos);
        // Even when the file does not open, the chosen name stays set and is printed; the failure
        // is reported in a message of its own.
        if (c.opens)
            EXPECT_TRUE(fs::exists(name));
        else
            EXPECT_NE(printed.find("#### Output file not open (" + name + ")\n"), std::string::npos);
    }
}

// Changing TZ alone is not enough: tzset makes the C library read the zone again. Both act on the
// whole process, so the variable is removed at the end and the zone read once more.
TEST(LogConfig, TimeSuffixUsesLocalTime)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With UTC the results can be checked by hand: 1609815845 lies 11045 seconds into 5 January
    // 2021, which is 03-04-05. That row also shows the padding of day, hour, minute and second to
    // two digits.
    EXPECT_EQ(CLog::FileNameTimeSuffix(1552576166), "_2019_Mar_14_15-09-26");
    EXPECT_EQ(CLog::FileNameTimeSuffix(1609815845), "_2021_Jan_05_03-04-05");
    ::setenv("TZ", "UTC-2", 1); // two hours east of UTC
    ::tzset();
    // The same moment as in the check before now gives hour 05 instead of 03, so the local zone is
    // applied. The sign in a TZ value is reversed: UTC-2 is ahead of UTC.
    EXPECT_EQ(CLog::FileNameTimeSuffix(1609815845), "_2021_Jan_05_05-04-05");
    ::unsetenv("TZ");
    ::tzset();
}

// The whole path: "log.conf" names a file, standard output moves into it for the life
// of the log and comes back before the file is closed.
TEST(LogOutputFile, RedirectsStdoutForTheLifeOfTheLog)
{
    TempDir dir;
    const std::string target = dir.Path("engine.log");
    // ExtendedFilename 0 keeps the time suffix away, so the file can be opened below under exactly
    // this name.
    const std::string conf = dir.Write("log.conf", "OutputFile " + target +
                                                       "\nExtendedFilename 0\ndescription info\ngui warning\n");
    StdoutCapture capture;
    {
        // This block bounds the redirection: what is printed inside it after loading belongs in
        // the file, and what follows it belongs on the console again.
        CLog log;
        log.LoadConfig(conf);
        // The arguments are joined without separators, so blanks have to be passed along as
        // arguments. The result is "hello 42 c 2.5".
        log.LogArgs("description", Morvane::kLogInfo, "hello ", 42, ' ', 'c', " ", 2.5);
        log.LogArgs("gui", Morvane::kLogNotice, "hidden");
        log.LogArgs("gui", Morvane::kLogError, "shown");
        std::printf("printf while redirected\n");
    }
    // Standard output must be back by now, so this text has to reach the capture and not the file.
    std::printf("after the log\n");
    const std::string console = capture.Finish();
    const std::string file = ReadFile(target);
    const std::vector<std::string> lines = Lines(file);

    ASSERT_FALSE(lines.empty());
    // The file starts with the announcement of the redirection. The messages of the parsing came
    // earlier and stay on the console, where the final name is looked for below.
    EXPECT_EQ(lines.front(), "#### Stdout redirected to file " + target);
    // Time and thread vary from run to run, so those columns are matched by width: a digit and at
    // least five more digits or blanks for the time, and a digit and at least four more for the
    // thread. Wider values match too, since columns are not cut.
    const std::regex layout(R"(\[LOG\] \d[\d ]{5,} \| \d[\d ]{4,} \| (description     \| info   \| hello 42 c 2\.5|gui             \| error  \| shown))");
    std::vector<std::string> logLines;
    // The file also holds the printf text and the log's own notices, so the lines are picked by
    // their prefix.
    for (const auto& line : lines)
        if (line.starts_with("[LOG]"))
            logLines.push_back(line);
    ASSERT_EQ(logLines.size(), 2u) << file;
    for (const auto& line : logLines)
        EXPECT_TRUE(std::regex_match(line, layout)) << line;
    EXPECT_NE(logLines[0].find("hello 42"), std::string::npos);

    EXPECT_EQ(file.find("hidden"), std::string::npos);
    EXPECT_NE(file.find("printf while redirected\n"), std::string::npos);
    EXPECT_NE(file.find("LOG FLUSH DONE "), std::string::npos);
    // The farewell is printed while the redirection still holds and is the last text in the file,
    // so standard output may move back only after it.
    EXPECT_TRUE(file.ends_with("#### Log engine destruction.\n")) << file;
    EXPECT_EQ(file.find("after the log"), std::string::npos);

    EXPECT_NE(console.find("#### Log engine initialization.\n"), std::string::npos);
    EXPECT_NE(console.find("## Final Output File : " + target + "\n"), std::string::npos);
    EXPECT_NE(console.find("after the log\n"), std::string::npos);
    EXPECT_EQ(console.find("[LOG]"), std::string::npos);
}

TEST(LogOutputFile, UnopenableFileLeavesStdoutWhereItWas)
{
    TempDir dir;
    // The folder in this path does not exist, and opening a file does not create it.
    const std::string target = dir.Path("no-such-folder/engine.log");
    StdoutCapture capture;
    {
        CLog log;
        // The failed open must not cost the rest of the configuration: midi is still logged at
        // debug, and its line goes to the standard output already in place.
        log.LoadConfig(dir.Write("log.conf", "OutputFile " + target + "\nExtendedFilename 0\nmidi debug\n"));
        log.LogArgs("midi", Morvane::kLogDebug, "still printed");
    }
    const std::string console = capture.Finish();
    EXPECT_NE(console.find("#### Output file not open (" + target + ")\n"), std::string::npos);
    EXPECT_NE(console.find("| midi            | debug  | still printed\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Rings

// Each case first moves both positions to `readAt`, stores `pending` bytes, then offers
// `count` more. Whatever is taken afterwards must be exactly the accepted bytes, in order.
TEST(LogRing, AcceptsOnlyWhatFitsAndDrainsInOrder)
{
    using Morvane::LogDetail::LogRing;
    struct Case
    {
        int readAt;
        int pending;
        int count;
        bool accepted;
    };
    // Unread text may fill the storage up to its end, but once writing has wrapped, the write
    // position must stay below the read position. So 10000 bytes fit only when reading starts at
    // 0; elsewhere the limit is 9999. From 6000, storing 7000 bytes uses the 4000 up to the end
    // and 3000 at the start. Storing 9999 ends at 5999, one short of the read position.
    const Case cases[] = {
        { 0, 0, 10000, true },    // completely full: read 0, write 10000
        { 0, 0, 10001, false },
        { 0, 5000, 5000, true },
        { 0, 5000, 5001, false },
        { 6000, 0, 7000, true },  // wraps past the end
        { 6000, 0, 9999, true },
        { 6000, 0, 10000, false }, // would leave write == read, which reads as empty
        { 6000, 3000, 6999, true },
        { 6000, 3000, 7000, false },
        { 3000, 5000, 4999, true },
        { 3000, 5000, 5000, false }, // would overrun unread text
        { 10000, 0, 500, true },   // read position at the very end
        { 10000, 9000, 999, true },
        { 10000, 9000, 1000, false },
        { 4000, 8000, 1, true },   // write behind read
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "readAt " << c.readAt << " pending " << c.pending << " count " << c.count);
        // The ring works in memory handed over through SetStorage, so the storage is declared
        // before it and outlives it. Each case takes a new ring, whose positions start at 0.
        std::vector<char> storage(LogRing::kCapacity, '\0');
        std::vector<char> out(LogRing::kCapacity, '\0');
        LogRing ring;
        ring.SetStorage(storage.data());
        const std::string filler(static_cast<std::size_t>(c.readAt), 'f');
        // Storing and taking the same number of bytes leaves the ring empty with both positions at
        // readAt. With readAt 0 this also checks that storing nothing succeeds and that an empty
        // ring yields 0 bytes.
        ASSERT_TRUE(ring.TryStore(filler.data(), c.readAt));
        ASSERT_EQ(ring.Take(out.data()), c.readAt);

        // Lower case marks the pending bytes and upper case the offered ones, each running through
        // the alphabet, so a lost, doubled or swapped piece shows up in the comparison.
        std::string first, second;
        for (int i = 0; i < c.pending; ++i)
            first += static_cast<char>('a' + i % 26);
        for (int i = 0; i < c.count; ++i)
            second += static_cast<char>('A' + i % 26);
        ASSERT_TRUE(ring.TryStore(first.data(), c.pending));
        EXPECT_EQ(ring.TryStore(second.data(), c.count), c.accepted);

        // A refused store must be all or nothing: no part of the offered bytes may be found in the
        // ring afterwards.
        const std::string expected = c.accepted ? first + second : first;
        EXPECT_EQ(ring.Pending(), static_cast<int>(expected.size()));
        // One Take returns all unread bytes, also when they wrap past the end, and leaves the ring
        // empty.
        const int taken = ring.Take(out.data());
        EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(taken)), expected);
        EXPECT_EQ(ring.Pending(), 0);
    }
}

TEST(LogBuffers, FullRingDropsTheNewLineAndCountsIt)
{
    StdoutCapture capture;
    // One byte more than a ring can hold is refused even by an empty one, so the outcome does not
    // depend on how fast the writer is.
    std::string oversized(CLogBuffers::kRingSize + 1, 'o');
    // Nine characters replace nine, so the length stays the same and the text gains a word that
    // can be counted.
    oversized.replace(0, 9, "oversized");
    {
        CLogBuffers buffers;
        buffers.Push("first\n", 6);
        buffers.Push(oversized.data(), static_cast<int>(oversized.size()));
        buffers.Push("third\n", 6);
        EXPECT_EQ(buffers.GetDroppedLineCount(), 1u);
        // Stopping the writer gets the buffered lines printed before the capture ends.
        buffers.StopWriter();
    }
    const std::string printed = capture.Finish();
    EXPECT_EQ(CountOf(printed, " [WRITE] Writing too fast, no time to read ! Msg: " + oversized + "\n"), 1u);
    // The word may occur once, inside the warning. A second hit would mean that the dropped line
    // had been stored as well.
    EXPECT_EQ(CountOf(printed, "oversized"), 1u);
    // The lines around the dropped one are kept, in order.
    EXPECT_EQ(CountOf(printed, "first\n"), 1u);
    EXPECT_EQ(CountOf(printed, "third\n"), 1u);
    EXPECT_LT(printed.find("first\n"), printed.find("third\n"));
}

// ---------------------------------------------------------------------------------------
// Writing

TEST(LogWrite, LongMessageIsCutInTheRingButNotForTheSink)
{
    TempDir dir;
    const std::string conf = dir.Write("log.conf", "big debug\n");
    StdoutCapture capture;
    RecordingSink sink;
    {
        CLog log;
        log.LoadConfig(conf);
        log.SetOutput(&sink);
        EXPECT_EQ(log.GetOutput(), &sink);
        // The message alone is longer than kMaxLineBytes, so the printed line is cut while the
        // sink must get all of it.
        log.LogArgs("big", Morvane::kLogDebug, std::string(20000, 'm'));
        log.LogArgs("other", Morvane::kLogAssert, "not configured");
        // From here on lines are just printed. Together with the refused category above, this is
        // why the sink must end up with exactly one line.
        log.SetOutput(nullptr);
        log.LogArgs("big", Morvane::kLogDebug, "after the sink left");
        EXPECT_EQ(log.GetOutput(), nullptr);
        log.StopWriter();
    }
    const std::string printed = capture.Finish();

    ASSERT_EQ(sink.lines.size(), 1u);
    const std::string& full = sink.lines[0];
    EXPECT_TRUE(full.ends_with(std::string(20000, 'm') + "\n"));

    // The next line may have found the ring full and been printed in the warning
    // instead, so locate the stored line by its message.
    const std::size_t start = printed.rfind("[LOG] ", printed.find("| big             | debug  | mmm"));
    ASSERT_NE(start, std::string::npos);
    // The start was found by going from the first run of m back to the "[LOG] " before it. The
    // stored part must equal the beginning of the sink's line, with prefix and columns counted in
    // the limit.
    const std::string stored = printed.substr(start, CLogBuffers::kMaxLineBytes);
    EXPECT_EQ(stored, full.substr(0, CLogBuffers::kMaxLineBytes));
    ASSERT_GT(printed.size(), start + CLogBuffers::kMaxLineBytes);
    // The text after the limit must not go on with the message, so the cut is neither too early
    // nor too late. The size check before it keeps this index in range.
    EXPECT_NE(printed[start + CLogBuffers::kMaxLineBytes], 'm');
    EXPECT_EQ(printed.find("not configured"), std::string::npos);
    EXPECT_NE(printed.find("| big             | debug  | after the sink left\n"), std::string::npos);
}

TEST(LogWrite, LocatedFormThroughTheSingleton)
{
    TempDir dir;
    const std::string conf = dir.Write("log.conf", "midi error\n");
    StdoutCapture capture;
    RecordingSink sink;
    // The macro below is given no log, it uses the singleton, so configuration and sink have to be
    // set on that instance.
    CLog* log = Morvane::CSingleton<CLog>::GetInstance();
    log->LoadConfig(conf);
    log->SetOutput(&sink);
    // The macro puts its own line number into the text, so the first call must stay directly below
    // this statement; anything put between them breaks the expected string.
    const int line = __LINE__ + 1;
    MORVANE_LOG("midi", Morvane::kLogError, "value=", 5, ' ', 'x');
    MORVANE_LOG("midi", Morvane::kLogInfo, "below the level");
    // The instance still refers to the sink, a local of this test, so it has to go before the sink
    // does.
    Morvane::CSingleton<CLog>::DestroyInstance();

    ASSERT_EQ(sink.lines.size(), 1u);
    // __PRETTY_FUNCTION__ names the function it stands in, so the expected text must be built in
    // the same body as the logging call.
    const std::string expected =
        "| midi            | error  | LogTests.cpp:" + std::to_string(line) + " [ " + __PRETTY_FUNCTION__ + " ] value=5 x\n";
    EXPECT_TRUE(sink.lines[0].ends_with(expected)) << sink.lines[0];

    // A fresh log after destruction starts unconfigured.
    EXPECT_FALSE(Morvane::CSingleton<CLog>::GetInstance()->IsLogged("midi", Morvane::kLogAssert));
    // The check above created a new instance, which is removed so that it does not carry over into
    // another test.
    Morvane::CSingleton<CLog>::DestroyInstance();
    EXPECT_FALSE(Morvane::CSingleton<CLog>::HasInstance());
}

// A sink whose calls wait until the test lets them go.
class HeldSink : public CLog::Output
{
public:
    // Signals its arrival, then spins until released. On its way out it looks whether the
    // replacement has already returned, which would mean that SetOutput gave up a sink still in
    // use.
    void OutputLine(const std::string&) override
    {
        entered.count_down();
        while (!released.load())
            std::this_thread::yield();
        if (replacedBeforeReturn != nullptr && replacedBeforeReturn->load())
            ++replacedInFlight;
        ++calls;
    }
    // A latch may not be counted below zero, so this sink serves a single call.
    std::latch entered { 1 };
    std::atomic<bool> released { false };
    // Set before the release: whether the replacement had returned while this call ran.
    const std::atomic<bool>* replacedBeforeReturn = nullptr;
    std::atomic<int> replacedInFlight { 0 };
    std::atomic<int> calls { 0 };
};

TEST(LogOutput, ReplacingWaitsForCallsInFlightAndClearingOnlyTakesItsOwn)
{
    TempDir dir;
    const std::string conf = dir.Write("log.conf", "gui debug\n");
    StdoutCapture capture;
    CLog log;
    log.LoadConfig(conf);
    HeldSink held;
    log.SetOutput(&held);
    // Logs on a separate thread, so that this one stays free to release the held call.
    std::thread logging([&] { log.LogArgs("gui", Morvane::kLogNotice, "held"); });
    // Past this point the call into the held sink is known to be running. Without the wait, the
    // replacement could come first and have nothing to wait for.
    held.entered.wait();
    std::atomic<bool> replaced { false };
    RecordingSink next;
    std::thread replacing([&] {
        log.SetOutput(&next);
        // Set after SetOutput has returned, so a true value seen by the held call proves that the
        // return came too early.
        replaced = true;
    });
    // The replacing thread is inside SetOutput once the new output is set; from there it
    // may only return after the held call has ended, which the held call checks as it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the new output is visible, so that the release below comes while the replacement
    // is under way; the deadline bounds the wait.
    while (log.GetOutput() != &next && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(log.GetOutput(), &next);
    EXPECT_FALSE(replaced.load()) << "a call into the previous output is in flight";
    // This is a plain pointer read by the other thread. Storing it before released makes it
    // visible to the held call once that sees the flag.
    held.replacedBeforeReturn = &replaced;
    held.released = true;
    replacing.join();
    logging.join();
    EXPECT_TRUE(replaced.load());
    EXPECT_EQ(held.calls.load(), 1);
    // The earlier check of replaced looked at one moment and could miss a slightly later return;
    // the held call itself looked again as it ended.
    EXPECT_EQ(held.replacedInFlight.load(), 0) << "the replacement returned before the call into the previous output ended";

    log.LogArgs("gui", Morvane::kLogNotice, "to the next");
    // ClearOutput acts only when the given sink is the current one, so a former owner cannot
    // remove its successor.
    EXPECT_FALSE(log.ClearOutput(&held)) << "no longer its own";
    EXPECT_EQ(log.GetOutput(), &next);
    // Both sinks are declared after the log and so destroyed before it. Clearing the output keeps
    // the log from holding a pointer to a sink that is gone.
    EXPECT_TRUE(log.ClearOutput(&next));
    EXPECT_EQ(log.GetOutput(), nullptr);
    log.LogArgs("gui", Morvane::kLogNotice, "to nobody");
    ASSERT_EQ(next.lines.size(), 1u);
    EXPECT_TRUE(next.lines[0].ends_with("to the next\n"));
    log.StopWriter();
    (void)capture.Finish();
}

} // namespace
