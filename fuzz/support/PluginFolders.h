#pragma once

// The folders a plug-in instance in a fuzz target uses: settings, presets, log and the
// library folder below a private folder of its own, the library folder set as the installer
// sets it (so the plug-in never asks for it), and no dialogs.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace Morvane::Kelto::Fuzzing {

// `pattern` ends in "XXXXXX" (mkdtemp); aborts when the folder cannot be made. Gives the
// private folder.
inline std::string PreparePluginFolders(std::string pattern)
{
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    const std::string& root = pattern;
    for (const char* name : {"data", "config", "cache", "tmp"})
    {
        const std::string folder = root + "/" + name;
        ::mkdir(folder.c_str(), 0700);
    }
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    ::setenv("KELTO_NO_DIALOGS", "1", 1);
    ::mkdir((root + "/library").c_str(), 0700);
    ::mkdir((root + "/config/Morvane").c_str(), 0700);
    if (std::FILE* registry = std::fopen((root + "/config/Morvane/registry.conf").c_str(), "w"))
    {
        std::fprintf(registry, "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto\\LIB_PATH=%s/library\n", root.c_str());
        std::fclose(registry);
    }
    return root;
}

} // namespace Morvane::Kelto::Fuzzing
