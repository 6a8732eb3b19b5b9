// The main of every test program: the run gets a HOME, data, settings, cache, state and
// temporary folders of its own, empty, under the build tree, and removes them at its end; so
// does each case, as one process runs many (cmake/KeltoTestShares.cmake). No test reads or
// writes the files of the user who runs it: content, settings or a note mapping installed
// there would change what a test sees, and a test would change them. Nor does a case see what
// an earlier case of the same run left in its folders.

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::filesystem::path ProgramName(const char* argument)
{
    return argument != nullptr ? std::filesystem::path(argument).filename() : std::filesystem::path("test");
}

// Gives each case a fresh private home under the run's, from its start to its end (the
// fixture's set-up and tear-down included), and puts the run's back after it. A variable the
// program itself pointed elsewhere for the whole run (a test environment of its own, which
// makes its folders once) is left as the program set it.
class PrivateHomePerCase : public testing::EmptyTestEventListener
{
public:
    using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;

    PrivateHomePerCase(std::filesystem::path parent, Variables run) : m_parent(std::move(parent)), m_run(std::move(run)) {}

    void OnTestStart(const testing::TestInfo&) override
    {
        try
        {
            m_home = std::make_unique<Morvane::Testing::PrivateHome>(m_parent, "case");
        }
        catch (const std::exception& error)
        {
            ADD_FAILURE() << "no private home for this case: " << error.what();
            return;
        }
        for (const auto& [name, value] : m_home->Variables())
        {
            if (!AsTheRunSetIt(name))
                continue;
            if (value)
                m_environment.Set(name, *value);
            else
                m_environment.Unset(name);
        }
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        m_environment.Restore();
        m_home.reset();
    }

private:
    bool AsTheRunSetIt(const std::string& name) const
    {
        const char* now = std::getenv(name.c_str());
        for (const auto& [runName, runValue] : m_run)
            if (runName == name)
                return runValue ? now != nullptr && *runValue == now : now == nullptr;
        return true;
    }

    std::filesystem::path m_parent;
    Variables m_run;
    Morvane::Testing::ScopedEnvironment m_environment;
    std::unique_ptr<Morvane::Testing::PrivateHome> m_home;
};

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
    // Appended after the printer: a case's output follows its [ RUN ] line.
    testing::UnitTest::GetInstance()->listeners().Append(
        new PrivateHomePerCase(privateHome->Home().parent_path(), privateHome->Variables()));
    const int result = RUN_ALL_TESTS();
    environment.Restore();
    privateHome.reset();
    return result;
}
