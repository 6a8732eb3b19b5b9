#pragma once

// Time bounds for tests whose subject might wait forever (a modal question nobody answers):
// a program run as a child process with an environment of its own, ended when it overruns;
// a deadline that ends this process; and an X server of the test's own, fresh, that no
// window manager or other client has touched.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace Morvane::Testing {

// What a bounded child run gave.
struct BoundedRun
{
    bool started = false;
    bool overran = false;  // still running at the bound: it was killed
    int exitCode = -1;     // when it exited
    int signal = 0;        // when a signal ended it
    std::string output;    // standard output and standard error as they came
    double seconds = 0.0;

    bool Succeeded() const { return started && !overran && signal == 0 && exitCode == 0; }
};

// This process's environment with `changes` made: a value replaces or adds the variable,
// nullopt removes it.
inline std::vector<std::string> ChangedEnvironment(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.find(name) == changes.end())
            entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            entries.push_back(name + "=" + *value);
    return entries;
}

// Runs `arguments` (the program's path first) with exactly `environment` and collects what it
// writes. When it is still running after `limit`, it is killed with everything it started
// (its own process group) and the run reports the overrun.
inline BoundedRun RunBounded(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             std::chrono::milliseconds limit)
{
    BoundedRun run;
    if (arguments.empty())
        return run;
    // Everything the child needs is made before the fork: after it, only exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipeEnds[2] = { -1, -1 };
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return run;
    }
    if (child == 0)
    {
        // It does not outlive a test program that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setpgid(0, 0);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(child, child);
    ::close(pipeEnds[1]);
    run.started = true;

    const auto deadline = start + limit;
    const auto remaining = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    // Its output until it closes it (it ended) or the bound.
    char buffer[4096];
    while (remaining().count() > 0)
    {
        pollfd waiting { pipeEnds[0], POLLIN, 0 };
        const int ready = ::poll(&waiting, 1, static_cast<int>(remaining().count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && remaining().count() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0)
    {
        run.overran = true;
        ::kill(-child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(pipeEnds[0]);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

// Ends this process, with a line naming `what` on standard error, when it is still alive
// `limit` after this was made: a test that would wait forever fails within the bound instead
// of holding the whole run.
class ScopedDeadline
{
public:
    ScopedDeadline(std::chrono::seconds limit, std::string what)
        : m_what(std::move(what))
        , m_watch([this, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_changed.wait_for(lock, limit, [this] { return m_done; }))
                return;
            std::fprintf(stderr, "%s: still waiting after %lld s, ending the test program\n", m_what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(124);
        })
    {
    }

    ~ScopedDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_watch.join();
    }

    ScopedDeadline(const ScopedDeadline&) = delete;
    ScopedDeadline& operator=(const ScopedDeadline&) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_watch;  // last: it reads the members above
};

// An Xvfb of this test's own, fresh: no window manager ever ran on it and no client made an
// atom there. Its display number is far from the ones desktops and xvfb-run take (0, 99 and
// up), so a program told of no display (JUCE then tries ":0.0") never finds it. Not started
// (Started() false) when Xvfb is not installed or no server comes up. `screen` is Xvfb's
// WIDTHxHEIGHTxDEPTH: tests that grab a window from the screen need it to fit there.
class PrivateXServer
{
public:
    explicit PrivateXServer(std::string screen = "800x600x24")
        : m_screen(std::move(screen))
    {
        const int first = 2000 + static_cast<int>(::getpid() % 20000);
        for (int attempt = 0; attempt < 20 && m_display.empty(); ++attempt)
            if (!Start(first + attempt * 37))
                break;
    }

    // The server is left running: JUCE keeps a connection to the display it opened until
    // this program ends, and a server that went away before would end it with an X I/O
    // error. It goes when this program does.
    ~PrivateXServer() = default;

    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool Started() const { return !m_display.empty(); }
    // The DISPLAY value that reaches it (":N").
    const std::string& Display() const { return m_display; }

private:
    // Starts a server on display `number`; false when Xvfb cannot be run at all. A number in
    // use makes the server end at once, leaving the display unset.
    bool Start(int number)
    {
        int pipeEnds[2] = { -1, -1 };
        if (::pipe(pipeEnds) != 0)
            return false;
        // The server writes its number into the write end once it takes connections; the
        // read end is ours alone.
        ::fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
        const std::vector<std::string> arguments = { "Xvfb", ":" + std::to_string(number), "-displayfd",
                                                     std::to_string(pipeEnds[1]), "-nolisten", "tcp", "-screen", "0",
                                                     m_screen };
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t server = ::fork();
        if (server == 0)
        {
            // It ends with the thread that started it (this program's main thread).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0)
            {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        if (server < 0)
        {
            ::close(pipeEnds[0]);
            return false;
        }
        std::string written;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (written.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            pollfd waiting { pipeEnds[0], POLLIN, 0 };
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            char got[16];
            const ssize_t count = ::read(pipeEnds[0], got, sizeof got);
            if (count <= 0)
                break;
            written.append(got, static_cast<std::size_t>(count));
        }
        ::close(pipeEnds[0]);
        if (written.find('\n') != std::string::npos)
        {
            m_display = ":" + std::to_string(number);
            return true;
        }
        int status = 0;
        ::kill(server, SIGTERM);
        ::waitpid(server, &status, 0);
        // Exit status 127: no Xvfb to run.
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }

    std::string m_screen;
    std::string m_display;
};

} // namespace Morvane::Testing
