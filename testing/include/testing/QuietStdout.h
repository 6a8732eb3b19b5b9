#pragma once

// Points file descriptor 1 at /dev/null while it lives: plug-ins print their set-up on
// standard output, which must not end up inside a benchmark's report.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace Morvane::Testing {

class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
        {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }

    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0)
        {
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
    }

    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved = -1;
};

} // namespace Morvane::Testing
