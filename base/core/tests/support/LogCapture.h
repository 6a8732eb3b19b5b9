#pragma once

// Collects the log's formatted lines while it lives, with chosen categories switched on.

#include "base/core/Log.h"
#include "testing/TestEnvironment.h"

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::Testing {

class LogCapture : public CLog::Output
{
public:
    // Logs the categories from `level` up (every other category is off) into this capture.
    // On destruction the log has no output and its default configuration again.
    explicit LogCapture(std::initializer_list<std::string_view> categories, int level = kLogDebug)
    {
        const ScopedTempFolder folder("kelto-log-capture");
        const auto conf = folder.Path() / "capture.conf";
        {
            std::ofstream out(conf);
            for (const std::string_view category : categories)
                out << category << ' ' << CLog::LevelName(level) << '\n';
        }
        auto* log = CSingleton<CLog>::GetInstance();
        log->LoadConfig(conf.string());   // read at once: the file may go afterwards
        log->SetOutput(this);
    }

    ~LogCapture() override
    {
        auto* log = CSingleton<CLog>::GetInstance();
        log->SetOutput(nullptr);
        log->LoadConfig(std::string());
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void OutputLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

    // The one captured line that holds the text; empty when none or several do.
    std::string LineWith(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string found;
        int count = 0;
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
            {
                found = line;
                ++count;
            }
        return count == 1 ? found : std::string();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace Morvane::Testing
