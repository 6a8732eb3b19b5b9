#pragma once

#include "base/core/Singleton.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace Morvane {

// Log levels, as printed in a line and accepted in "log.conf".
enum LogLevel : int
{
    kLogDebug = 0,
    kLogInfo = 1,
    kLogNotice = 2,
    kLogWarning = 3,
    kLogError = 4,
    kLogExcept = 5,
    kLogAssert = 6,
};

// Per-thread rings drained by a writer task. Each ring has one producer (its owner
// thread) and one consumer (the writer), so storing a line takes no lock.
class CLogBuffers
{
public:
    static constexpr int kRingCount = 20;
    static constexpr int kRingSize = 10000;

    CLogBuffers();
    virtual ~CLogBuffers();

    CLogBuffers(const CLogBuffers&) = delete;
    CLogBuffers& operator=(const CLogBuffers&) = delete;

    // Longest line kept in a ring; a longer one loses its end.
    static constexpr int kMaxLineBytes = kRingSize - 1;

    // Stores the bytes in the calling thread's ring. A line that does not fit in the
    // ring's free space is dropped (with a warning on standard output) and counted;
    // a thread that finds all rings owned by others writes straight to standard output.
    void Push(const char* bytes, int count);

    // Starts the writer unless one runs; stopping drains what is left first.
    void StartWriter();
    void StopWriter();
    // One pass over all rings into standard output; safe to call beside the writer.
    void Drain();

    // Lines refused because their ring was full, since construction.
    std::uint64_t GetDroppedLineCount() const;

protected:
    void WriterLoop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What "log.conf" sets: the level of each category (the first entry of a category counts),
// the output file name as written, and whether a time suffix is appended to it.
struct LogSettings
{
    std::map<std::string, int, std::less<>> categories;
    std::string outputFileName;
    bool extendedFileName = true;
};

// Reads "log.conf" text (lines of at most 255 characters are kept; the rest of a longer line
// is skipped). `echo` receives each message the reading prints, newline included.
LogSettings ParseLogConfig(std::istream& in, const std::function<void(std::string_view)>& echo);

class CLog : public CLogBuffers, public CSingleton<CLog>
{
public:
    // Receives every formatted line (newline included, not cut) on the logging thread.
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void OutputLine(const std::string& line) = 0;
    };

    CLog();
    ~CLog() override;

    // Reads "log.conf" (the path may be empty): categories, levels and the output file.
    // Each call starts from the defaults. A file that is missing is reported as not found,
    // one that exists but cannot be read (no permission, a folder) as unreadable. When the
    // output file opens, standard output goes into it until the next LoadConfig or the log's
    // destruction.
    void LoadConfig(const std::string& path);
    bool IsLogged(std::string_view category, int level) const;
    void Write(std::string_view category, int level, const std::ostringstream& message);
    std::string FormatLine(std::string_view category, int level, const std::ostringstream& message) const;

    // Streams each piece into one message when the category is logged at this level.
    template <class... Pieces>
    void LogArgs(std::string_view category, int level, const Pieces&... pieces)
    {
        if (!IsLogged(category, level))
            return;
        std::ostringstream message;
        (message << ... << pieces);
        Write(category, level, message);
    }

    // When the condition is false: the line "assert fail  => " + expression, "at file : " +
    // file + " +" + line and the message, at level 4 in the category, the log flushed, then a
    // std::logic_error with the expression when the category is logged at level 5.
    void Assert(bool condition, std::string_view expression, int line, std::string_view file,
                std::string_view category, std::string_view message = {});

    // Returns once no call into the previous output is in flight (never call it from an
    // output's OutputLine).
    void SetOutput(Output* sink);
    // Clears the output only while it is this one, waiting as SetOutput does; false when
    // another output is set.
    bool ClearOutput(Output* sink);
    Output* GetOutput() const;

    // The level's name as printed and accepted in "log.conf"; "" outside 0..6.
    static const char* LevelName(int level);

    // The line layout of FormatLine for given field values (newline included).
    static std::string ComposeLine(std::uint32_t elapsedMs, std::uint32_t threadId, std::string_view category,
                                   int level, std::string_view message);

    // "_<year>_<Mon>_<dd>_<hh>-<mm>-<ss>" in local time, appended to the output file name
    // when "ExtendedFilename" is on.
    static std::string FileNameTimeSuffix(std::int64_t secondsSince1970);

    // The configured output file, after the desktop and time-suffix rules (empty when none).
    std::string GetOutputFileName() const;

private:
    void RedirectStdout(const std::string& fileName);
    void RestoreStdout();

    struct Config;
    std::unique_ptr<Config> m_config;
};

// The part of a source path after its last slash or backslash.
const char* LogFileBaseName(const char* path);

} // namespace Morvane

// Located form: prefixes the pieces with "file:line [ function ] ".
#define MORVANE_LOG(category, level, ...)                                                               \
    do                                                                                                  \
    {                                                                                                   \
        auto* morvaneLog_ = ::Morvane::CSingleton<::Morvane::CLog>::GetInstance();                      \
        if (morvaneLog_->IsLogged((category), (level)))                                                 \
            morvaneLog_->LogArgs((category), (level), ::Morvane::LogFileBaseName(__FILE__), ':',         \
                                 __LINE__, " [ ", __PRETTY_FUNCTION__, " ] ", __VA_ARGS__);             \
    } while (false)
