#pragma once

// Linux forms of the operating-system services the plug-in relies on. Each function
// names the service it stands for; the mapping of every one is listed in
// platform/system/README.md.

#include <cstdint>
#include <optional>
#include <string>

namespace Morvane::Platform {

enum class KnownFolder
{
    ProgramData,   // machine-wide application data
    Desktop,
    Documents,
    UserConfig,    // where the user's settings (our registry stand-in) live
    UserCache,     // the user's own cache: data made again when lost
    Temp,
    ProgramFilesX86,  // where 32-bit programs are installed (registry stand-in, unset by default)
    ProgramFilesX64,  // where 64-bit programs are installed (registry stand-in, unset by default)
};

// Where the two program folders come from: registry values under this key, named
// "ProgramFilesX86" and "ProgramFilesX64".
inline constexpr const char* kProgramFoldersKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KnownFolders";

// The folder's path without a trailing separator; nullopt when it cannot be determined.
std::optional<std::string> GetKnownFolderPath(KnownFolder folder);

// Full path of the shared object (or executable) that contains this code.
std::string GetOwnModulePath();

// The path opens for reading as a regular file (a folder, FIFO or device does not count,
// and opening never blocks).
bool OpensForReading(const std::string& path);

// A new file without a name in memory, open for reading and writing, gone when its last
// descriptor closes: the descriptor, or -1 with errno set.
int CreateMemoryFile(const char* description);

// Loads a shared library into the process: an absolute path only (a relative one would be
// looked up in the host's folders), resolved at once (RTLD_NOW) and kept to itself
// (RTLD_LOCAL). Null when it does not load, with the reason in `error` when given.
void* LoadModule(const std::string& absolutePath, std::string* error = nullptr);
// The address a loaded module exports under `name`; null when it exports none.
void* FindModuleSymbol(void* module, const char* name);
// Unloads a module LoadModule gave; null is ignored.
void FreeModule(void* module);

// The kernel's id of the calling thread (what the log prints); a system call on a thread's
// first call only.
std::uint32_t GetCurrentThreadId();

// A monotonic high-resolution counter and its ticks per second.
std::int64_t QueryPerformanceCounter();
std::int64_t QueryPerformanceFrequency();

// Current user id, for per-user folders.
std::uint32_t GetCurrentUserId();
std::uint32_t GetCurrentProcessId();

// Registry stand-in: text values under a key path such as
// "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto", kept in one small settings file.
std::optional<std::string> ReadRegistryString(const std::string& keyPath, const std::string& valueName);
bool WriteRegistryString(const std::string& keyPath, const std::string& valueName, const std::string& value);

// The settings file that holds the registry stand-in's values.
std::string GetRegistryFilePath();

} // namespace Morvane::Platform
