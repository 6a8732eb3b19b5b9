/*
 * Runs the platform layer against the real file system and loader, with its settings and home
 * folders redirected into a temporary folder. The fixture clears the variables that folder lookup
 * reads, then sets HOME and XDG_CONFIG_HOME, so each test starts with no settings file. Registry
 * tests write through the public calls, or place a file by hand, and read the values back. Folder
 * tests vary the environment, user-dirs.dirs and registry values; the rest cover memory files and
 * module loading.
 */
#include "platform/System.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace Morvane::Platform;

namespace {

// A private folder for each test, with the environment variables the layer reads pointed
// into it and restored afterwards.
class SystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing comes first, so a variable set in the developer's own session cannot decide a
        // result; the two set below are the ones the tests build their expected paths on.
        for (const char* name : kVariables)
            m_environment.Unset(name);
        m_environment.Set("HOME", m_root / "home");
        m_environment.Set("XDG_CONFIG_HOME", m_root / "config");
    }

    // A file that cannot be opened gives an empty text, so a comparison only means something while
    // the file is readable.
    static std::string ReadAll(const fs::path& file)
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static constexpr const char* kVariables[] = { "HOME",           "XDG_CONFIG_HOME",   "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                  "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "TMPDIR" };
    static constexpr const char* kKey = "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto";

    // The order of these members matters: m_root is initialised from m_folder, and destruction in
    // reverse order ends the environment changes before the folder object goes.
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-system" };
    const fs::path m_root = m_folder.Path();
    Morvane::Testing::ScopedEnvironment m_environment;
};

TEST_F(SystemTest, RegistryValuesRoundTripThroughTheSettingsFile)
{
    EXPECT_EQ(GetRegistryFilePath(), (m_root / "config/Morvane/registry.conf").string());
    EXPECT_FALSE(ReadRegistryString(kKey, "LIB_PATH").has_value());

    ASSERT_TRUE(WriteRegistryString(kKey, "LIB_PATH", "/music/Kelto Library"));
    // The same value name under another key must stay separate. A line is split at its first '=',
    // so the later one in a=b\c belongs to the value.
    ASSERT_TRUE(WriteRegistryString("HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Other", "LIB_PATH", "a=b\\c"));
    ASSERT_TRUE(WriteRegistryString(kKey, "EMPTY", ""));
    ASSERT_TRUE(WriteRegistryString(kKey, "LIB_PATH", "/music/Moved"));

    EXPECT_EQ(ReadRegistryString(kKey, "LIB_PATH"), "/music/Moved");
    EXPECT_EQ(ReadRegistryString("HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Other", "LIB_PATH"), "a=b\\c");
    // A stored empty value is found and empty, which differs from a missing one.
    EXPECT_EQ(ReadRegistryString(kKey, "EMPTY"), "");
    // Names are compared byte for byte, so case matters.
    EXPECT_FALSE(ReadRegistryString(kKey, "lib_path").has_value());

    // A value that would split into two lines is refused and leaves the old one.
    EXPECT_FALSE(WriteRegistryString(kKey, "LIB_PATH", "/a\n/b"));
    EXPECT_FALSE(WriteRegistryString(kKey, "LIB_PATH", "/a\r"));
    EXPECT_EQ(ReadRegistryString(kKey, "LIB_PATH"), "/music/Moved");

    // Only the settings file remains: no temporary sibling is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "config/Morvane"), fs::directory_iterator()), 1);
}

// Reading drops the '\r' that getline leaves at the end of each line. The line without '=' and the
// one with nothing before it are skipped and do not spoil the good entry.
TEST_F(SystemTest, RegistryFileWrittenOnAnotherSystemReadsTheSame)
{
    fs::create_directories(m_root / "config/Morvane");
    std::ofstream(m_root / "config/Morvane/registry.conf")
        << "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto\\LIB_PATH=/lib\r\n"
        << "garbage line\r\n=no name\r\n";
    EXPECT_EQ(ReadRegistryString(kKey, "LIB_PATH"), "/lib");
}

TEST_F(SystemTest, UnreadableSettingsFileIsNeverReplaced)
{
    const fs::path file = m_root / "config/Morvane/registry.conf";

    // A folder in the file's place: nothing reads, nothing writes, nothing crashes.
    fs::create_directories(file);
    // The path exists but is not a regular file, so loading fails instead of giving an empty set
    // of values, and the write stops before it creates anything.
    EXPECT_FALSE(ReadRegistryString(kKey, "LIB_PATH").has_value());
    EXPECT_FALSE(WriteRegistryString(kKey, "LIB_PATH", "/x"));
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);

    // The super-user could still read the file after its permissions are removed, so the second
    // half would fail for no fault of the code.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the super-user";
    ASSERT_TRUE(WriteRegistryString(kKey, "OTHER", "keep me"));
    const std::string before = ReadAll(file);
    // The file's type can still be queried without read permission; it is the opening that fails,
    // and the writer must give up there rather than save only its own value.
    fs::permissions(file, fs::perms::none);
    EXPECT_FALSE(ReadRegistryString(kKey, "OTHER").has_value());
    EXPECT_FALSE(WriteRegistryString(kKey, "LIB_PATH", "/x"));
    // Reading is allowed again so that the content can be compared with what was there before.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadAll(file), before);
}

TEST_F(SystemTest, KnownFoldersFollowTheXdgRules)
{
    const std::string home = (m_root / "home").string();
    struct Case
    {
        const char* what;
        KnownFolder folder;
        std::map<std::string, std::string> environment;
        std::string userDirs;   // content of user-dirs.dirs, empty for none
        std::string expected;
    };
    // Desktop and Documents try the variable, then user-dirs.dirs, then a folder under HOME; a
    // relative value falls through to the next source. For $HOME/Schreibtisch the first five
    // characters are replaced by the home folder. Trailing separators are stripped last, so
    // /scratch// becomes /scratch.
    const Case cases[] = {
        { "data default", KnownFolder::ProgramData, {}, "", home + "/.local/share" },
        { "data variable", KnownFolder::ProgramData, { { "XDG_DATA_HOME", "/data/" } }, "", "/data" },
        { "relative variable ignored", KnownFolder::ProgramData, { { "XDG_DATA_HOME", "rel/data" } }, "",
          home + "/.local/share" },
        { "config default", KnownFolder::UserConfig, {}, "", (m_root / "config").string() },
        { "cache default", KnownFolder::UserCache, {}, "", home + "/.cache" },
        { "cache variable", KnownFolder::UserCache, { { "XDG_CACHE_HOME", "/var/cache/me/" } }, "", "/var/cache/me" },
        { "relative cache ignored", KnownFolder::UserCache, { { "XDG_CACHE_HOME", "cache" } }, "", home + "/.cache" },
        { "temp default", KnownFolder::Temp, {}, "", "/tmp" },
        { "temp variable", KnownFolder::Temp, { { "TMPDIR", "/scratch//" } }, "", "/scratch" },
        { "relative temp ignored", KnownFolder::Temp, { { "TMPDIR", "scratch" } }, "", "/tmp" },
        { "desktop default", KnownFolder::Desktop, {}, "", home + "/Desktop" },
        { "desktop from user dirs", KnownFolder::Desktop, {},
          "# written by the session\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch" },
        { "documents absolute in user dirs", KnownFolder::Documents, {},
          "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs" },
        { "relative user dirs entry ignored", KnownFolder::Documents, {}, "XDG_DOCUMENTS_DIR=\"docs\"\n",
          home + "/Documents" },
        { "variable wins over user dirs", KnownFolder::Desktop, { { "XDG_DESKTOP_DIR", "/env/desk" } },
          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/env/desk" },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        // The cases share one environment, so what the previous case set must go; HOME and
        // XDG_CONFIG_HOME stay as SetUp left them.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "TMPDIR" })
            m_environment.Unset(name);
        for (const auto& [name, value] : test.environment)
            m_environment.Set(name, value);
        std::error_code error;
        // Left in place, the previous case's entries would answer for a case that wants no
        // user-dirs.dirs.
        fs::remove(m_root / "config/user-dirs.dirs", error);
        if (!test.userDirs.empty())
        {
            fs::create_directories(m_root / "config");
            // The temporary stream closes at the end of this statement, so the text is on file
            // before the lookup below reads it.
            std::ofstream(m_root / "config/user-dirs.dirs") << test.userDirs;
        }
        EXPECT_EQ(GetKnownFolderPath(test.folder), test.expected);
    }
}

// What a file in memory holds reads back from its start; it leaves nothing in the
// temporary folder.
TEST_F(SystemTest, AMemoryFileReadsBackWhatWasWrittenAndLeavesNoFile)
{
    fs::create_directories(m_root / "tmp");
    // Where the kernel has no memory files, an unnamed file is opened in this folder instead, so
    // the emptiness check below covers both ways.
    m_environment.Set("TMPDIR", (m_root / "tmp").string());
    const int descriptor = CreateMemoryFile("kelto-test");
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    const std::string written = "RIFF and some samples";
    ASSERT_EQ(::write(descriptor, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    // Reads and writes share one offset, which stands at 21 after the write; without going back
    // the read would return nothing.
    ASSERT_EQ(::lseek(descriptor, 0, SEEK_SET), 0);
    std::string read(written.size(), '\0');
    ASSERT_EQ(::read(descriptor, read.data(), read.size()), static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, written);
    EXPECT_TRUE(fs::is_empty(m_root / "tmp"));
    ::close(descriptor);
}

TEST_F(SystemTest, ProgramFoldersAreRegistryValuesAndUnsetByDefault)
{
    EXPECT_FALSE(GetKnownFolderPath(KnownFolder::ProgramFilesX86).has_value());
    EXPECT_FALSE(GetKnownFolderPath(KnownFolder::ProgramFilesX64).has_value());

    // The trailing separator is there to show that registry values are stripped like the other
    // folders.
    ASSERT_TRUE(WriteRegistryString(kProgramFoldersKey, "ProgramFilesX86", "/opt/x86/"));
    ASSERT_TRUE(WriteRegistryString(kProgramFoldersKey, "ProgramFilesX64", "relative/folder"));
    EXPECT_EQ(GetKnownFolderPath(KnownFolder::ProgramFilesX86), "/opt/x86");
    EXPECT_FALSE(GetKnownFolderPath(KnownFolder::ProgramFilesX64).has_value()) << "a relative value is ignored";
    // An empty value counts as unset; it has no first character to test for a separator.
    ASSERT_TRUE(WriteRegistryString(kProgramFoldersKey, "ProgramFilesX64", ""));
    EXPECT_FALSE(GetKnownFolderPath(KnownFolder::ProgramFilesX64).has_value());
}

TEST_F(SystemTest, ModulesLoadByAbsolutePathOnly)
{
    std::string reason;
    EXPECT_EQ(LoadModule("libm.so.6", &reason), nullptr) << "found through the library search path";
    EXPECT_EQ(reason, "not an absolute path");
    EXPECT_EQ(LoadModule((m_root / "missing.so").string(), &reason), nullptr);
    // The loader's own message is passed on and names the file.
    EXPECT_NE(reason.find("missing.so"), std::string::npos) << reason;

    std::ofstream(m_root / "not-a-library.so") << "text";
    EXPECT_EQ(LoadModule((m_root / "not-a-library.so").string(), &reason), nullptr);

    // The maths library this program links, by the absolute path the loader gives.
    void* linked = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(linked, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(linked, RTLD_DI_LINKMAP, &map), 0);
    // The path is copied out before the handle is closed, as the link map belongs to the loader.
    const std::string path = fs::canonical(map->l_name).string();
    dlclose(linked);
    void* module = LoadModule(path, &reason);
    ASSERT_NE(module, nullptr) << reason;
    EXPECT_NE(FindModuleSymbol(module, "cos"), nullptr);
    EXPECT_EQ(FindModuleSymbol(module, "no_such_symbol"), nullptr);
    EXPECT_EQ(FindModuleSymbol(nullptr, "cos"), nullptr);
    FreeModule(module);
    // Freeing null does nothing, so callers need not check a failed load first.
    FreeModule(nullptr);
}

// Both sides are resolved to canonical paths, so a symbolic link or a relative start path cannot
// make them differ.
TEST(SystemModuleTest, OwnModuleIsTheBinaryHoldingThisCode)
{
    // Linked statically into this test program, the module is the program itself.
    EXPECT_EQ(GetOwnModulePath(), fs::canonical("/proc/self/exe").string());
}

} // namespace
