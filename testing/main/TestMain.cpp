// The main of every test program: the run gets a HOME, data, settings, cache, state and
// temporary folders of its own, empty, under the build tree, and removes them at its end.
// No test reads or writes the files of the user who runs it: content, settings or a note
// mapping installed there would change what a test sees, and a test would change them.

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::filesystem::path ProgramName(const char* argument)
{
    return argument != nullptr ? std::filesystem::path(argument).filename() : std::filesystem::path("test");
}

} // namespace

int main(int argc, char** argv)
{
    // The display's credentials stay where the user keeps them: the X library looks for
    // them under HOME only when XAUTHORITY does not say.
    const char* home = std::getenv("HOME");
    if (std::getenv("XAUTHORITY") == nullptr && home != nullptr && *home != 0)
    {
        const std::filesystem::path credentials = std::filesystem::path(home) / ".Xauthority";
        std::error_code missing;
        if (std::filesystem::exists(credentials, missing))
            ::setenv("XAUTHORITY", credentials.c_str(), 1);
    }

    Morvane::Testing::ScopedEnvironment environment;
    std::unique_ptr<Morvane::Testing::PrivateHome> privateHome;
    try
    {
        privateHome = std::make_unique<Morvane::Testing::PrivateHome>(std::filesystem::path(KELTO_BINARY_DIR) / "test-homes",
                                                                      ProgramName(argc > 0 ? argv[0] : nullptr).string());
    }
    catch (const std::exception&)
    {
        // A build tree that cannot be written: the system's temporary folder instead.
        privateHome = std::make_unique<Morvane::Testing::PrivateHome>(std::filesystem::temp_directory_path(),
                                                                      "kelto-test-home");
    }
    environment.Apply(privateHome->Variables());

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    environment.Restore();
    privateHome.reset();
    return result;
}
