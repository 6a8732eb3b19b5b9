#pragma once

// Helpers of the log tests: a private folder for configuration files and a capture of
// what the process prints on standard output.

#include "testing/TestEnvironment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Morvane::Testing {

// A fresh folder under the system temporary folder, removed with its content.
class TempDir
{
public:
    std::string Path(const std::string& name) const { return (m_folder.Path() / name).string(); }
    std::string Root() const { return m_folder.Path().string(); }

    std::string Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }

private:
    ScopedTempFolder m_folder { "kelto-log" };
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points file descriptor 1 at a temporary file until Finish, which gives back what was
// printed. The log's own redirection nests inside it.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        m_path = (std::filesystem::temp_directory_path() / "kelto-stdout-XXXXXX").string();
        m_fd = ::mkstemp(m_path.data());
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_fd, STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        Finish();
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

    std::string Finish()
    {
        if (m_saved >= 0)
        {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        return ReadFile(m_path);
    }

private:
    std::string m_path;
    int m_fd = -1;
    int m_saved = -1;
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::size_t CountOf(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + piece.size()))
        ++count;
    return count;
}

} // namespace Morvane::Testing
