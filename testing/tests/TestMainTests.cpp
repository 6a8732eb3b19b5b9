// The test main gives each case of a run a HOME and data folders of its own: CTest runs a
// program's cases a share at a time in one process, and a case must neither see what an
// earlier one left in its folders nor leave anything for a later one.

#include "testing/Processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace TestMainTests {

namespace fs = std::filesystem;

// The homes the probe cases of this run were given, in the order they ran.
std::vector<fs::path>& SeenHomes()
{
    static std::vector<fs::path> homes;
    return homes;
}

// Disabled: these run only in the child run started below, all in one process.
class PrivateHomeProbe : public testing::TestWithParam<int>
{
};

TEST_P(PrivateHomeProbe, FindsNothingAnEarlierCaseLeftAndLeavesAFileInEachFolder)
{
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR" })
    {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        const fs::path folder(value);
        EXPECT_TRUE(fs::is_directory(folder)) << name << " " << folder;
        EXPECT_FALSE(fs::exists(folder / "left-by-a-case")) << name << " " << folder;
        std::ofstream(folder / "left-by-a-case") << GetParam();
    }
    const fs::path home(std::getenv("HOME"));
    for (const fs::path& earlier : SeenHomes())
    {
        EXPECT_NE(earlier, home);
        EXPECT_FALSE(fs::exists(earlier)) << "an earlier case's home is still there: " << earlier;
    }
    SeenHomes().push_back(home);
}

INSTANTIATE_TEST_SUITE_P(DISABLED_OneRun, PrivateHomeProbe, testing::Range(0, 3));

TEST(PrivateHomePerCase, CasesOfOneProcessEachGetAnEmptyHomeRemovedWhenTheyEnd)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The whole probe suite in one process, whatever share of this program runs here.
    const auto run = Morvane::Testing::RunBounded(
        { self.string(), "--gtest_filter=DISABLED_OneRun/PrivateHomeProbe.*", "--gtest_also_run_disabled_tests" },
        Morvane::Testing::ChangedEnvironment({ { "GTEST_TOTAL_SHARDS", std::nullopt },
                                               { "GTEST_SHARD_INDEX", std::nullopt } }),
        std::chrono::seconds(120));
    ASSERT_TRUE(run.Succeeded()) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 3 tests."), std::string::npos) << run.output;
}

} // namespace TestMainTests
