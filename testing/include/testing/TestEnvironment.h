#pragma once

// Set-up shared by tests that touch the file system or the process environment: a private
// temporary folder, a private HOME with the user's data folders (every test program runs in
// one, testing/main), and changes to environment variables, the current directory and the
// largest file the process may write that are undone when the test ends.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Morvane::Testing {

// A new folder of its own under the system temporary folder (as mkdtemp makes it: only the
// owner may enter), removed with everything in it on destruction. Throws when it cannot be
// made, which fails the test that asked for it.
class ScopedTempFolder
{
public:
    explicit ScopedTempFolder(const std::string& prefix = "kelto-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        // Canonical, so that it compares equal to the paths the code under test resolves.
        m_path = std::filesystem::canonical(pattern);
    }

    ~ScopedTempFolder()
    {
        std::error_code ignored;
        // A test may have taken the owner's rights away to provoke a failure.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(m_path, ignored);
    }

    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Makes <folder>/relative with its parents and returns it.
    std::filesystem::path MakeFolder(const std::filesystem::path& relative) const
    {
        const std::filesystem::path folder = m_path / relative;
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::filesystem::path m_path;
};

// The names of the entries directly in `folder`, hidden ones included: what a write left
// beside its file shows here.
inline std::set<std::string> FileNamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Changes to environment variables and the current directory, each put back as it was
// before the first change (a variable that was not set is unset again) on destruction.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() { Restore(); }

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value)
    {
        Remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    void Unset(const std::string& name)
    {
        Remember(name);
        ::unsetenv(name.c_str());
    }

    // Each variable set to its value, or unset where it has none.
    void Apply(const std::vector<std::pair<std::string, std::optional<std::string>>>& variables)
    {
        for (const auto& [name, value] : variables)
        {
            if (value)
                Set(name, *value);
            else
                Unset(name);
        }
    }

    void ChangeDirectory(const std::filesystem::path& folder)
    {
        if (!m_directory)
            m_directory = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }

    // Puts everything back now; later changes are remembered afresh.
    void Restore()
    {
        if (m_directory)
        {
            std::error_code ignored;
            std::filesystem::current_path(*m_directory, ignored);
            m_directory.reset();
        }
        for (const auto& [name, value] : m_variables)
        {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        m_variables.clear();
    }

private:
    void Remember(const std::string& name)
    {
        for (const auto& saved : m_variables)
            if (saved.first == name)
                return;
        const char* value = std::getenv(name.c_str());
        m_variables.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_variables;
    std::optional<std::filesystem::path> m_directory;
};

// A HOME of its own, empty, with the data, settings, cache and state folders under it and a
// temporary folder beside it: a process pointed at it reads and writes none of the user's
// files (an installed library, settings or note mapping would change what a test sees).
// Made under `parent` as a new folder only its owner may enter, removed with everything in
// it on destruction.
class PrivateHome
{
public:
    explicit PrivateHome(const std::filesystem::path& parent, const std::string& prefix = "home")
    {
        std::filesystem::create_directories(parent);
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        m_root = std::filesystem::canonical(pattern);
        for (const auto& [name, relative] : Folders())
            std::filesystem::create_directories(m_root / relative);
    }

    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    std::filesystem::path Home() const { return m_root / "home"; }

    // Every variable that names a folder of the user, as this home sets it: set to a folder
    // of its own, or unset (nullopt) where the fallback under HOME is the private one.
    std::vector<std::pair<std::string, std::optional<std::string>>> Variables() const
    {
        std::vector<std::pair<std::string, std::optional<std::string>>> variables;
        for (const auto& [name, relative] : Folders())
            variables.emplace_back(name, (m_root / relative).string());
        for (const char* name : { "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR" })
            variables.emplace_back(name, std::nullopt);
        return variables;
    }

private:
    static std::vector<std::pair<std::string, std::string>> Folders()
    {
        return { { "HOME", "home" },
                 { "XDG_DATA_HOME", "home/.local/share" },
                 { "XDG_CONFIG_HOME", "home/.config" },
                 { "XDG_CACHE_HOME", "home/.cache" },
                 { "XDG_STATE_HOME", "home/.local/state" },
                 { "TMPDIR", "tmp" } };
    }

    std::filesystem::path m_root;
};

// While it lives, no file of this process grows past `bytes` bytes, as on a disk that filled
// up: a write that crosses the limit is cut short there and the next one fails (EFBIG).
// SIGXFSZ, which would end the process, is ignored meanwhile. Throws when the limit cannot be
// set, which fails the test that asked for it.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            throw std::system_error(errno, std::generic_category(), "getrlimit");
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        {
            const int error = errno;
            std::signal(SIGXFSZ, m_handler);
            throw std::system_error(error, std::generic_category(), "setrlimit");
        }
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_saved {};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace Morvane::Testing
