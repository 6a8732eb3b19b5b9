/*
 * Checks the ordered list of folders that Resources searches and the two look-ups that walk it,
 * FindFile for data and FindLibrary for code. The path tests compare strings, while the fixture
 * tests lay out a real tree in a temporary folder and create files to see which folder wins. A
 * test that needs known paths calls BuildSearchFolders first, because SetResourcesFolderPath or a
 * look-up on an empty list builds it from the program's own location.
 */
#include "base/core/Resources.h"
#include "support/LogCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Morvane::Resources;
using Morvane::Testing::LogCapture;
using Morvane::Testing::ScopedEnvironment;
using Morvane::Testing::ScopedTempFolder;

namespace {

class ResourcesTest : public ::testing::Test
{
protected:
    // A list that Resources builds by itself takes its data folder from this variable, so it
    // points into the temporary tree and not at the user's data.
    void SetUp() override { m_environment.Set("XDG_DATA_HOME", m_root / "data"); }

    static void Touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a look-up starts.
        std::ofstream(file) << "x";
    }

    // The layout of an installed plug-in: the module two levels down, the host's current
    // directory elsewhere, and a resources folder given by the folder finder.
    void BuildInstalledLayout(Resources& resources)
    {
        m_environment.ChangeDirectory(m_folder.MakeFolder("cwd"));
        // Building gives seven folders, and the resources folder then goes in front. That makes
        // the eight entries whose positions the tests rely on.
        ASSERT_TRUE(resources.BuildSearchFolders((m_root / "data").string(), (m_root / "plug/x64/Kelto_vst.so").string()));
        resources.SetResourcesFolderPath((m_root / "res").string());
    }

    // The order of these members matters: m_root is read from m_folder, and the environment,
    // declared last, is torn down while the folder still exists.
    ScopedTempFolder m_folder { "kelto-resources" };
    const fs::path m_root = m_folder.Path();
    ScopedEnvironment m_environment;
};

TEST(ResourcesPathTest, ParentFolder)
{
    struct Case
    {
        const char* path;
        const char* parent;
    };
    // Trailing separators are dropped before the last part is cut off, so "/plugins/x64//" gives
    // "/plugins". A file directly below the root and a bare name both give an empty string, so the
    // result does not tell them apart.
    const Case cases[] = {
        { "/plugins/x64/Kelto_vst.so", "/plugins/x64" },
        { "/plugins/x64/", "/plugins" },
        { "/plugins/x64//", "/plugins" },
        { "/Kelto_vst.so", "" },
        { "Kelto_vst.so", "" },
        { "a/b", "a" },
        { "/", "" },
        { "", "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(Morvane::GetParentFolder(test.path), test.parent) << test.path;
}

TEST(ResourcesPathTest, TheAdaptersLayoutLeavesOutTheModulesParentFolder)
{
    Resources resources;
    ASSERT_TRUE(resources.BuildSearchFolders(std::string("/data"), "/plugins/x64/Quillax.so"));
    resources.SetResourcesFolderPath("/res");
    resources.SetSearchLayout(Resources::SearchLayout::kAdapter);
    // Entries are joined as text and not normalised, hence the ".." and the doubled slash. The
    // empty entry stands for the current directory.
    const std::vector<std::string> adapter = {
        "/res/",
        "/plugins/x64/",
        "/plugins/x64/resources/",
        "/plugins/x64/../resources/",
        "",
        "/data/Morvane/Quillax/",
        "/data/Morvane/Quillax//resources/",
    };
    EXPECT_EQ(resources.GetSearchFolders(), adapter);
    // The layout can be changed after the list has been built: switching back brings the module's
    // parent folder in again at index 4, just before the empty entry.
    resources.SetSearchLayout(Resources::SearchLayout::kPlugin);
    EXPECT_EQ(resources.GetSearchFolders().size(), adapter.size() + 1);
    EXPECT_EQ(resources.GetSearchFolders()[4], "/plugins/x64/../");
}

TEST(ResourcesPathTest, SearchFoldersFollowTheModuleAndProductName)
{
    Resources resources;
    ASSERT_TRUE(resources.BuildSearchFolders(std::string("/data"), "/plugins/x64/Kelto_vst.so"));
    // The order is the precedence: the module's surroundings come first, then the current
    // directory, and the data folder last.
    const std::vector<std::string> expected = {
        "/plugins/x64/",
        "/plugins/x64/resources/",
        "/plugins/x64/../resources/",
        "/plugins/x64/../",
        "",
        "/data/Morvane/Kelto_vst/",
        "/data/Morvane/Kelto_vst//resources/",
    };
    EXPECT_EQ(resources.GetSearchFolders(), expected);

    struct Case
    {
        const char* module;
        const char* productFolder;
    };
    // Just the last dot of the file name starts the extension, so "a.b.so" gives "a.b". A dot in a
    // folder name, as in "/p.d", does not count.
    const Case products[] = {
        { "/p/a.b.so", "/data/Morvane/a.b/" },
        { "/p/Kelto_vst", "/data/Morvane/Kelto_vst/" },
        { "/p.d/Kelto_vst", "/data/Morvane/Kelto_vst/" },
    };
    for (const auto& test : products)
    {
        Resources other;
        ASSERT_TRUE(other.BuildSearchFolders(std::string("/data"), test.module));
        // Index 5 holds the product's data folder as long as no resources folder has been put in
        // front.
        EXPECT_EQ(other.GetSearchFolders().at(5), test.productFolder) << test.module;
    }
}

TEST(ResourcesPathTest, BuildFailsWithoutDataFolderOrModule)
{
    Resources resources;
    EXPECT_FALSE(resources.BuildSearchFolders(std::nullopt, "/plugins/x64/Kelto_vst.so"));
    EXPECT_FALSE(resources.BuildSearchFolders(std::string("/data"), ""));
    // A failed build leaves no partial list behind, which a later look-up would otherwise take for
    // a finished one.
    EXPECT_TRUE(resources.GetSearchFolders().empty());
}

TEST_F(ResourcesTest, ResourcesFolderGoesInFrontOfTheBuiltList)
{
    LogCapture capture({ "description" });
    Resources resources;
    EXPECT_EQ(resources.GetResourcesFolderPath(), "");
    EXPECT_NE(capture.LineWith("Resources Folder not yet defined"), "");

    // The first call builds the list from this program's own location.
    resources.SetResourcesFolderPath("/d/Data");
    const auto folders = resources.GetSearchFolders();
    // The link is resolved to the real path of the test program, so that it can be compared as
    // text with the folders found.
    const std::string program = fs::canonical("/proc/self/exe").string();
    const std::string programName = fs::path(program).stem().string();
    ASSERT_EQ(folders.size(), 8u);
    EXPECT_EQ(folders[0], "/d/Data/");
    EXPECT_EQ(folders[1], fs::path(program).parent_path().string() + "/");
    EXPECT_EQ(folders[6], (m_root / "data/Morvane").string() + "/" + programName + "/");
    EXPECT_EQ(resources.GetResourcesFolderPath(), "/d/Data/");

    // A later folder goes in front of the earlier one, which stays, so the count rises from 8 to
    // 9. The empty path adds nothing, and a closing slash is not doubled.
    resources.SetResourcesFolderPath("/e/More/");
    resources.SetResourcesFolderPath("");
    EXPECT_EQ(resources.GetSearchFolders().size(), 9u);
    EXPECT_EQ(resources.GetSearchFolders()[0], "/e/More/");
    EXPECT_EQ(resources.GetResourcesFolderPath(), "/e/More/");
}

TEST_F(ResourcesTest, FirstFolderHoldingTheFileWins)
{
    Resources resources;
    BuildInstalledLayout(resources);
    const auto folders = resources.GetSearchFolders();
    ASSERT_EQ(folders.size(), 8u);
    ASSERT_EQ(folders[5], "");   // the host's current directory

    // Put the file into folder i and every later one; folder i must be the one returned.
    // Code lookups skip the current directory and go on to the next absolute folder.
    for (std::size_t first = 0; first < folders.size(); ++first)
    {
        SCOPED_TRACE(first);
        // Clears what the previous round left. The error code keeps a failed removal from
        // throwing, and the empty entry is turned into "." to name the current directory.
        for (const auto& folder : folders)
        {
            std::error_code error;
            fs::remove(fs::path(folder.empty() ? "." : folder) / "sub/log.conf", error);
        }
        for (std::size_t i = first; i < folders.size(); ++i)
            Touch(fs::path(folders[i].empty() ? "." : folders[i]) / "sub/log.conf");

        std::string found;
        ASSERT_TRUE(resources.FindFile("sub/log.conf", found, true));
        EXPECT_EQ(found, folders[first] + "sub/log.conf");

        // With first at 5 the file lies in the current directory and in folders 6 and 7. FindFile
        // returns the bare relative path, while FindLibrary passes over entry 5 and takes 6.
        const std::size_t library = first == 5 ? 6 : first;
        std::string code;
        ASSERT_TRUE(resources.FindLibrary("sub/log.conf", code, true));
        EXPECT_EQ(code, folders[library] + "sub/log.conf");
    }
}

TEST_F(ResourcesTest, EntriesThatDoNotOpenAsFilesAreSkipped)
{
    Resources resources;
    BuildInstalledLayout(resources);
    // This folder comes before the fallback in the search order, so each unusable entry is met
    // first and has to be passed over.
    const fs::path beside = m_root / "plug/x64/log.conf";
    const fs::path fallback = m_root / "plug/x64/resources/log.conf";
    Touch(fallback);

    struct Case
    {
        const char* what;
        void (*make)(const fs::path&);
    };
    // A mere check for existence would accept the folder and the pipe. The pipe has no writer, so
    // an ordinary blocking open for reading would hang the look-up.
    const Case cases[] = {
        { "folder", [](const fs::path& p) { fs::create_directories(p); } },
        { "pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); } },
        { "dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/log.conf", p); } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        test.make(beside);
        std::string found;
        EXPECT_TRUE(resources.FindFile("log.conf", found, false));
        EXPECT_EQ(found, fallback.string());
        // Removes the link itself and not its target, which frees the name for the next case.
        fs::remove(beside);
    }

    // Root opens files whatever their mode bits say, so this part makes sense for other users
    // only.
    if (::geteuid() != 0)
    {
        Touch(beside);
        fs::permissions(beside, fs::perms::none);
        std::string found;
        EXPECT_TRUE(resources.FindFile("log.conf", found, false));
        EXPECT_EQ(found, fallback.string());
    }
}

TEST_F(ResourcesTest, MissingFileLeavesResultAndLogsEveryCandidate)
{
    Resources resources;
    BuildInstalledLayout(resources);
    LogCapture capture({ "description" });

    // The candidates are expected in one message, in search order and one to a line, with the
    // prefix just once at the front.
    std::string expected = "[CONF] File not found on ";
    for (const auto& folder : resources.GetSearchFolders())
        expected += folder + "nothing.conf\n";

    // The flag changes the level of the message and nothing else: warning when set, info when not.
    for (const bool warn : { true, false })
    {
        std::string result = "unchanged";
        EXPECT_FALSE(resources.FindFile("nothing.conf", result, warn));
        // A failed look-up leaves the string alone, so a caller may put a default into it
        // beforehand.
        EXPECT_EQ(result, "unchanged");
        const std::string line = capture.LineWith(warn ? "| warning | [CONF] File not found on "
                                                       : "| info   | [CONF] File not found on ");
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }

    Touch(m_root / "res/found.conf");
    std::string found;
    ASSERT_TRUE(resources.FindFile("found.conf", found, true));
    EXPECT_NE(capture.LineWith("| info   | [CONF] File found on " + (m_root / "res/found.conf").string()), "");
}

TEST_F(ResourcesTest, CodeIsNeverLoadedFromTheCurrentDirectory)
{
    Resources resources;
    BuildInstalledLayout(resources);
    // A relative resources folder would also resolve against the host's current directory.
    resources.SetResourcesFolderPath("rel");
    // The file is placed where both relative entries would find it: through "rel" at the front and
    // through the empty entry.
    Touch(m_root / "cwd/rel/lib.so");
    Touch(m_root / "cwd/lib.so");

    std::string found;
    EXPECT_TRUE(resources.FindFile("lib.so", found, true));
    EXPECT_EQ(found, "rel/lib.so");

    std::string code = "unchanged";
    EXPECT_FALSE(resources.FindLibrary("lib.so", code, true));
    EXPECT_EQ(code, "unchanged");

    // Passing over the relative entries must not end the search: an absolute folder further down
    // still supplies the library.
    Touch(m_root / "data/Morvane/Kelto_vst/lib.so");
    EXPECT_TRUE(resources.FindLibrary("lib.so", code, true));
    EXPECT_EQ(code, (m_root / "data/Morvane/Kelto_vst/lib.so").string());
}

TEST_F(ResourcesTest, FailedBuildIsLoggedAndRetriedByTheNextLookup)
{
    LogCapture capture({ "description" });
    Resources resources;
    // A failed build leaves the list empty, and the next lookup tries again.
    EXPECT_FALSE(resources.BuildSearchFolders(std::nullopt, "/plugins/Kelto_vst.so"));
    EXPECT_NE(capture.LineWith("[CONF] ProgramData not found - Path : "), "");
    EXPECT_FALSE(resources.BuildSearchFolders(std::string("/data"), ""));
    EXPECT_NE(capture.LineWith("[CONF] DyLibFullPath not found - Path : "), "");

    std::string result;
    EXPECT_FALSE(resources.FindFile("surely-missing-file.conf", result, true));
    // The look-up built the seven folders itself although it did not find the file, and no
    // resources folder stands in front.
    EXPECT_EQ(resources.GetSearchFolders().size(), 7u);
}

} // namespace
