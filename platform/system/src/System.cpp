#include "platform/System.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <pwd.h>

namespace Morvane::Platform {

namespace {

std::optional<std::string> Environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> HomeFolder()
{
    if (auto home = Environment("HOME"))
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::string(entry->pw_dir);
    return std::nullopt;
}

// XDG variables must hold absolute paths; a relative one is ignored, as the XDG rules ask.
std::optional<std::string> AbsoluteEnvironment(const char* name)
{
    auto value = Environment(name);
    if (value && value->front() != '/')
        return std::nullopt;
    return value;
}

std::optional<std::string> XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    if (auto value = AbsoluteEnvironment(variable))
        return value;
    if (auto home = HomeFolder())
        return *home + "/" + fallbackUnderHome;
    return std::nullopt;
}

// The user's own names for Desktop and Documents (localised or moved) live in
// <config>/user-dirs.dirs as lines XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
std::optional<std::string> UserDirsEntry(const char* variable)
{
    const auto config = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config)
        return std::nullopt;
    std::ifstream in(*config + "/user-dirs.dirs");
    const std::string prefix = std::string(variable) + "=\"";
    std::string line;
    while (std::getline(in, line))
    {
        if (line.rfind(prefix, 0) != 0 || line.size() <= prefix.size() || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        {
            const auto home = HomeFolder();
            if (!home)
                return std::nullopt;
            value = *home + value.substr(5);
        }
        if (value.empty() || value.front() != '/')
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> UserFolder(const char* variable, const char* fallbackUnderHome)
{
    if (auto value = AbsoluteEnvironment(variable))
        return value;
    if (auto value = UserDirsEntry(variable))
        return value;
    if (auto home = HomeFolder())
        return *home + "/" + fallbackUnderHome;
    return std::nullopt;
}

std::string StripTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

using RegistryValues = std::map<std::string, std::string>;

// One "key path\value name=value" entry per line; backslashes are kept as written.
// nullopt when the file exists but cannot be read: a writer must then leave it alone,
// or it would replace every other value with nothing.
std::optional<RegistryValues> LoadRegistry(const std::string& file)
{
    RegistryValues values;
    std::error_code error;
    const auto type = std::filesystem::status(file, error).type();
    if (type == std::filesystem::file_type::not_found)
        return values;
    std::ifstream in(file);
    if (type != std::filesystem::file_type::regular || !in.is_open())
        return std::nullopt;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (in.bad())
        return std::nullopt;
    return values;
}

std::string RegistryEntryName(const std::string& keyPath, const std::string& valueName)
{
    return keyPath + "\\" + valueName;
}

} // namespace

namespace {

// Linux has no program folders of its own: they are registry stand-in values, used only
// when they hold an absolute path.
std::optional<std::string> ProgramFolder(const char* valueName)
{
    auto value = ReadRegistryString(kProgramFoldersKey, valueName);
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> GetKnownFolderPath(KnownFolder folder)
{
    std::optional<std::string> path;
    switch (folder)
    {
        case KnownFolder::ProgramData: path = XdgFolder("XDG_DATA_HOME", ".local/share"); break;
        case KnownFolder::Desktop: path = UserFolder("XDG_DESKTOP_DIR", "Desktop"); break;
        case KnownFolder::Documents: path = UserFolder("XDG_DOCUMENTS_DIR", "Documents"); break;
        case KnownFolder::UserConfig: path = XdgFolder("XDG_CONFIG_HOME", ".config"); break;
        case KnownFolder::UserCache: path = XdgFolder("XDG_CACHE_HOME", ".cache"); break;
        case KnownFolder::Temp: path = AbsoluteEnvironment("TMPDIR").value_or("/tmp"); break;
        case KnownFolder::ProgramFilesX86: path = ProgramFolder("ProgramFilesX86"); break;
        case KnownFolder::ProgramFilesX64: path = ProgramFolder("ProgramFilesX64"); break;
    }
    if (path)
        *path = StripTrailingSeparators(*path);
    return path;
}

std::string GetOwnModulePath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void*>(&GetOwnModulePath), &info) != 0 && info.dli_fname != nullptr)
    {
        std::error_code error;
        auto resolved = std::filesystem::canonical(info.dli_fname, error);
        return error ? std::string(info.dli_fname) : resolved.string();
    }
    // Without our own module's name, fall back to the process's main executable.
    std::fprintf(stderr, "GetModuleHandle returned %d\n", errno);
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

bool OpensForReading(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat info {};
    const bool isFile = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    ::close(descriptor);
    return isFile;
}

int CreateMemoryFile(const char* description)
{
    const int descriptor = ::memfd_create(description != nullptr ? description : "", MFD_CLOEXEC);
    if (descriptor >= 0 || errno != ENOSYS)
        return descriptor;
    // Kernels without memory files: an unnamed file in the temporary folder, which lives in
    // memory where that folder does.
    const std::string folder = GetKnownFolderPath(KnownFolder::Temp).value_or("/tmp");
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

void* LoadModule(const std::string& absolutePath, std::string* error)
{
    if (absolutePath.empty() || absolutePath.front() != '/')
    {
        if (error != nullptr)
            *error = "not an absolute path";
        return nullptr;
    }
    dlerror();
    void* module = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr)
    {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "unknown reason";
    }
    return module;
}

void* FindModuleSymbol(void* module, const char* name)
{
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

void FreeModule(void* module)
{
    if (module != nullptr)
        dlclose(module);
}

std::uint32_t GetCurrentThreadId()
{
    // A thread's id does not change while it lives: asked of the system once per thread, not
    // on every call (the audio thread asks every block). Static TLS: hosts load and unload the
    // plug-in, and a block allocated per thread on first use would outlive the library.
    [[gnu::tls_model("initial-exec")]] thread_local const auto id =
        static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

std::int64_t QueryPerformanceCounter()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::int64_t QueryPerformanceFrequency()
{
    return 1000000000LL;
}

std::uint32_t GetCurrentUserId()
{
    return static_cast<std::uint32_t>(getuid());
}

std::uint32_t GetCurrentProcessId()
{
    return static_cast<std::uint32_t>(getpid());
}

std::string GetRegistryFilePath()
{
    const auto config = GetKnownFolderPath(KnownFolder::UserConfig);
    return config ? *config + "/Morvane/registry.conf" : std::string();
}

std::optional<std::string> ReadRegistryString(const std::string& keyPath, const std::string& valueName)
{
    const auto file = GetRegistryFilePath();
    if (file.empty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto values = LoadRegistry(file);
    if (!values)
        return std::nullopt;
    const auto found = values->find(RegistryEntryName(keyPath, valueName));
    if (found == values->end())
        return std::nullopt;
    return found->second;
}

bool WriteRegistryString(const std::string& keyPath, const std::string& valueName, const std::string& value)
{
    const auto file = GetRegistryFilePath();
    if (file.empty() || value.find_first_of("\r\n") != std::string::npos)
        return false;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto values = LoadRegistry(file);
    if (!values)
        return false;
    (*values)[RegistryEntryName(keyPath, valueName)] = value;

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    // Write a sibling file and rename it over the old one, so a crash never leaves half a file.
    const auto temporary = file + ".tmp" + std::to_string(getpid());
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [name, text] : *values)
            out << name << '=' << text << '\n';
        written = out.is_open() && static_cast<bool>(out.flush());
    }
    if (written)
        std::filesystem::rename(temporary, file, error);
    if (!written || error)
    {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace Morvane::Platform
