#pragma once

// Helpers of the host's tests: a scratch folder and the built tool run as a process.

#include "testing/TestEnvironment.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Morvane::QuillaxHost::Testing {

inline constexpr const char* kQuillax = QUILLAX_LIBRARY;

struct ProcessResult
{
    int status = -1;
    std::string out;  // standard output only
};

// Runs a shell command line and collects its standard output.
inline ProcessResult RunProcess(const std::string& commandLine)
{
    ProcessResult result;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, read);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A copy of the built Quillax in a folder of its own, with private data and settings
// folders: it finds no guest (the built one finds Kelto_vst beside the build's resources).
struct GuestlessQuillax
{
    Morvane::Testing::ScopedTempFolder folder{"quillax-guestless"};
    Morvane::Testing::ScopedEnvironment environment;
    std::string library = (folder.Path() / "Quillax.so").string();

    GuestlessQuillax()
    {
        std::filesystem::copy_file(kQuillax, library);
        environment.Set("XDG_DATA_HOME", (folder.Path() / "data").string());
        environment.Set("XDG_CONFIG_HOME", (folder.Path() / "config").string());
    }
};

inline std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

} // namespace Morvane::QuillaxHost::Testing
