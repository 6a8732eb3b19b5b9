#pragma once

#include "base/Singleton.h"

#include <cstdint>
#include <map>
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

    // Stores the bytes in the calling thread's ring (see the implementation for the
    // overflow and too-many-threads rules).
    void Push(const char* bytes, int count);

    void StartWriter();
    void StopWriter();
    void Drain();

protected:
    void WriterLoop();
    // (implementation state lives in Log.cpp's private members below)

private:
    struct Impl;
    Impl* m_impl;
};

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

    void SetOutput(Output* sink);
    Output* GetOutput() const;

    static const char* LevelName(int level);

    // The configured output file, after the desktop and time-suffix rules (empty when none).
    std::string GetOutputFileName() const;

private:
    struct Config;
    Config* m_config;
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
