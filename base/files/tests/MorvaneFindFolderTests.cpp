/*
 * Checks how the finder picks its folders: the base folder, the private temporary folder and the
 * library folder kept under LIB_PATH. The fixture points the environment at throwaway folders, so
 * a finder built afterwards works inside them. A subclass answers the prompts from queues and
 * records each one, and the tests compare returned paths, prompts, the stored setting and the
 * disk. Tests that need a stored folder write it before they build the finder. The last test uses
 * the plain class instead, to reach the prompts it has by default.
 */
#include "base/files/MorvaneFindFolder.h"
#include "platform/System.h"
#include "support/LogCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Morvane::MorvaneFindFolder;
using Morvane::Testing::LogCapture;
using Morvane::Testing::ScopedEnvironment;
using Morvane::Testing::ScopedTempFolder;

namespace {

// Has to be the key the finder itself uses for LIB_PATH. With another key the stored-folder cases
// would find no setting and fall back to the default library.
constexpr const char* kKey = "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto";

// Expected paths are turned into juce::File so that both sides of a comparison have JUCE's form of
// the path. Where an empty path stands for "no folder", callers build an empty File themselves.
juce::File ToFile(const fs::path& path)
{
    return juce::File(juce::String(path.string()));
}

// Answers the alert and the folder chooser from a script instead of showing windows.
class ScriptedFindFolder : public MorvaneFindFolder
{
public:
    using MorvaneFindFolder::MorvaneFindFolder;

    // Used up from the front, one per alert. An alert that finds the queue empty fails the test.
    std::deque<int> alertAnswers;            // kAlertLocate / kAlertCancel
    // Unlike the alert queue, running out here is no failure: it counts as one more dismissal.
    std::deque<juce::File> chooserAnswers;   // an empty File: dismissed
    // Filled before an answer is looked up, so its size also counts alerts the script did not
    // expect.
    std::vector<juce::String> alertMessages;
    // Each entry is "title | start folder", so one string comparison checks both arguments.
    std::vector<juce::String> chooserCalls;

    // Public names for the answers, so that test bodies outside the class can put them in a
    // script.
    static constexpr int kLocate = kAlertLocate;
    static constexpr int kCancel = kAlertCancel;

protected:
    int ShowLibraryNotFoundAlert(const juce::String& title, const juce::String& message) override
    {
        EXPECT_EQ(title, "Error");
        alertMessages.push_back(message);
        if (alertAnswers.empty())
        {
            // ADD_FAILURE does not leave the function, so an answer is still needed. Cancel ends
            // the asking; a locate answer with no chooser answers left would bring the same alert
            // back again and again.
            ADD_FAILURE() << "unexpected alert: " << message;
            return kAlertCancel;
        }
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }

    juce::File ChooseLibraryFolder(const juce::String& title, const juce::File& startFolder) override
    {
        chooserCalls.push_back(title + " | " + startFolder.getFullPathName());
        if (chooserAnswers.empty())
            return {};
        const juce::File answer = chooserAnswers.front();
        chooserAnswers.pop_front();
        return answer;
    }
};

// Each test gets its own data, settings, documents and temporary folders, and runs in a
// current directory of its own.
class FindFolderTest : public ::testing::Test
{
protected:
    // Runs before the test body, so the variables are in place before a finder looks up its
    // folders. Nothing here builds a finder.
    void SetUp() override
    {
        m_environment.Set("XDG_DATA_HOME", m_folder.MakeFolder("data"));
        m_environment.Set("XDG_CONFIG_HOME", m_folder.MakeFolder("config"));
        m_environment.Set("XDG_DOCUMENTS_DIR", m_folder.MakeFolder("docs"));
        m_environment.Set("TMPDIR", m_folder.MakeFolder("tmp"));
        // A folder of its own lets a test put a decoy into the current directory, as the
        // relative-setting case does.
        m_environment.ChangeDirectory(m_folder.MakeFolder("cwd"));
    }

    // Keeps a process-wide instance from reaching the next test, whose folders differ. Most tests
    // make no such instance; the call then has nothing to destroy, which is allowed.
    void TearDown() override { MorvaneFindFolder::DestroyInstance(); }

    // Rebuilds the expected name from the real user id and the process id: user 1000 in process
    // 4242 gives tmp/Kelto-1000-4242. The name stays the same for the whole process, so two
    // finders alive in one test would share it.
    fs::path TempFolderPath() const
    {
        return m_root / "tmp"
               / ("Kelto-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid()));
    }

    // The order of these members counts: m_root takes its path from m_folder, and destruction runs
    // backwards, so m_environment goes while the folder still exists.
    ScopedTempFolder m_folder { "kelto-findfolder" };
    const fs::path m_root = m_folder.Path();
    ScopedEnvironment m_environment;
};

TEST_F(FindFolderTest, FilesAndFoldersSitUnderTheBaseFolder)
{
    const fs::path base = m_root / "base";
    ScriptedFindFolder finder(juce::String(base.string()));

    using Accessor = juce::File (MorvaneFindFolder::*)();
    // Pairs a getter, held as a member function pointer, with the path it should give below the
    // base, so a new getter needs just one more row.
    struct Case
    {
        Accessor accessor;
        const char* relative;
    };
    // In the first row base / "" ends in a separator, which juce::File drops, so the row still
    // means the base folder itself.
    const Case cases[] = {
        { &MorvaneFindFolder::GetBaseFolder, "" },
        { &MorvaneFindFolder::GetStandalonePrefsFile, "standalone.prefs" },
        { &MorvaneFindFolder::GetLastPresetPrefsFile, "last_preset.prefs" },
        { &MorvaneFindFolder::GetLastControllerPrefsFile, "last_controller.prefs" },
        { &MorvaneFindFolder::GetSampleBrowserPrefsFile, "sample_browser.prefs" },
        { &MorvaneFindFolder::GetPluginPrefsFile, "plugin.prefs" },
        { &MorvaneFindFolder::GetMidiPrefsFile, "midi.prefs" },
        { &MorvaneFindFolder::GetPresetEditPrefsFile, "preset_edit.prefs" },
        { &MorvaneFindFolder::GetResourcesFolder, "Resources" },
        { &MorvaneFindFolder::GetFactoryFxPresetsFile, "Resources/Fx/presets.fx" },
        { &MorvaneFindFolder::GetUserFxPresetsFile, "Resources/Fx/User/presets.fx" },
        { &MorvaneFindFolder::GetRoutingPresetsFile, "Resources/Routing/presets.routing" },
    };
    for (const auto& test : cases)
        EXPECT_EQ((finder.*test.accessor)(), ToFile(base / test.relative)) << test.relative;

    // Only the preset folders are made; no preference file is created.
    EXPECT_TRUE(fs::is_directory(base / "Resources/Fx/User"));
    EXPECT_TRUE(fs::is_directory(base / "Resources/Routing"));
    // The single entry is Resources. A getter that created its preference file would raise the
    // count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);
}

TEST_F(FindFolderTest, DefaultBaseIsTheProductFolderOfApplicationData)
{
    // An empty string selects the default base below XDG_DATA_HOME. The braces are needed: with
    // parentheses the line would declare a function taking a function, not an object.
    ScriptedFindFolder finder{ juce::String() };
    EXPECT_EQ(finder.GetBaseFolder(), ToFile(m_root / "data/Morvane/Kelto"));
    EXPECT_EQ(finder.GetResourcesFolder(), ToFile(m_root / "data/Morvane/Kelto/Resources"));
    EXPECT_TRUE(fs::is_directory(m_root / "data/Morvane/Kelto/Resources/Fx"));
}

TEST_F(FindFolderTest, TempFolderIsPrivateEmptyAndRemovedAtTheEnd)
{
    // Sets up a leftover under the very name this process will use. It holds a folder with a file
    // in it, so emptying it has to go down more than one level.
    const fs::path temp = TempFolderPath();
    fs::create_directories(temp / "stale");
    std::ofstream(temp / "stale/left.wav") << "x";

    auto finder = std::make_unique<ScriptedFindFolder>(juce::String(m_root.string()));
    EXPECT_EQ(finder->GetTempFolder(), ToFile(temp));
    // symlink_status looks at the name itself, so a link to a folder would not pass for a real
    // folder here.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(temp)));
    EXPECT_TRUE(fs::is_empty(temp));
    // The mask keeps the nine read, write and execute bits. Equality then means 0700: full access
    // for the owner, none for group or others.
    EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);

    // Gives the destructor a folder that is not empty to remove.
    std::ofstream(temp / "preview.wav") << "x";
    finder.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

    // Made again by the next object.
    finder = std::make_unique<ScriptedFindFolder>(juce::String(m_root.string()));
    EXPECT_TRUE(fs::is_directory(temp));
}

TEST_F(FindFolderTest, TempFolderLinksAreRemovedNeverFollowed)
{
    const fs::path temp = TempFolderPath();
    const fs::path victim = m_root / "victim";
    fs::create_directories(victim);
    std::ofstream(victim / "keep.txt") << "x";

    // A link planted under the temporary name before start-up.
    fs::create_directory_symlink(victim, temp);
    auto finder = std::make_unique<ScriptedFindFolder>(juce::String(m_root.string()));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp)));
    EXPECT_TRUE(fs::exists(victim / "keep.txt"));

    // A link swapped in while running.
    fs::remove_all(temp);
    fs::create_directory_symlink(victim, temp);
    finder.reset();
    // Asks about the link itself. A plain exists would follow it and also answer no for a link
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_TRUE(fs::exists(victim / "keep.txt"));
}

TEST_F(FindFolderTest, AnotherUsersTempFolderIsLeftAlone)
{
    // chown to another user is refused without super-user rights, so the situation cannot be built
    // in an ordinary run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the super-user to give a folder to another user";
    const fs::path temp = TempFolderPath();
    fs::create_directories(temp);
    std::ofstream(temp / "theirs.txt") << "x";
    // The test runs as user 0 here, so this id makes the folder belong to somebody else.
    ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);

    auto finder = std::make_unique<ScriptedFindFolder>(juce::String(m_root.string()));
    const fs::path ours = finder->GetTempFolder().getFullPathName().toStdString();
    EXPECT_NE(ours, temp);
    // The finder moves to another name beside the taken one, still inside the temporary folder.
    EXPECT_EQ(ours.parent_path(), temp.parent_path());
    EXPECT_TRUE(fs::is_directory(ours));
    // The destructor removes the folder the finder made for itself, not the one under the usual
    // name.
    finder.reset();

    EXPECT_TRUE(fs::exists(temp / "theirs.txt"));
    EXPECT_FALSE(fs::exists(ours));
}

TEST_F(FindFolderTest, LibraryFolderResolution)
{
    const fs::path base = m_root / "base";
    const fs::path defaultLibrary = base / "Kelto Library";
    const fs::path other = m_root / "other";
    const fs::path missing = m_root / "missing";
    const fs::path picked = m_root / "picked";
    fs::create_directories(other);
    fs::create_directories(picked);
    // A decoy: if the relative setting "Kelto Library" were resolved against the current
    // directory, it would find this folder instead of giving an empty File.
    fs::create_directories(m_root / "cwd/Kelto Library");

    struct Case
    {
        const char* what;
        // Whether base/Kelto Library is created before the finder is built.
        bool defaultExists;
        // The LIB_PATH value stored beforehand; nullopt stores nothing.
        std::optional<std::string> registry;
        // The scripted answers, whose number is also the exact number of alerts expected.
        std::vector<int> alerts;
        std::vector<fs::path> choices;   // empty path: dismissed
        // An empty path stands for an empty File as the result.
        fs::path expected;
        // What LIB_PATH holds afterwards. Cancelling leaves it as it was, picking a folder
        // replaces it, and using the default stores nothing.
        std::optional<std::string> registryAfter;
        std::size_t chooserCalls;
    };
    const int locate = ScriptedFindFolder::kLocate;
    const int cancel = ScriptedFindFolder::kCancel;
    // In "dismissed chooser asks again" the stored folder is missing, so an alert comes up; locate
    // opens the chooser, which is dismissed, so a second alert follows; locate again gives picked,
    // which is stored. That makes 2 alerts and 2 chooser calls. A cancel returns the missing path
    // as it is, even when the default folder exists.
    const Case cases[] = {
        { "default folder", true, std::nullopt, {}, {}, defaultLibrary, std::nullopt, 0 },
        { "stored folder", true, other.string(), {}, {}, other, other.string(), 0 },
        { "stored folder missing, cancel", true, missing.string(), { cancel }, {}, missing, missing.string(), 0 },
        { "default missing, locate", false, std::nullopt, { locate }, { picked }, picked, picked.string(), 1 },
        { "dismissed chooser asks again", true, missing.string(), { locate, locate }, { fs::path(), picked }, picked,
          picked.string(), 2 },
        { "dismissed then cancelled", true, missing.string(), { locate, cancel }, { fs::path() }, missing,
          missing.string(), 1 },
        { "relative setting is not the current directory", true, "Kelto Library", { cancel }, {}, fs::path(),
          "Kelto Library", 0 },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        std::error_code error;
        // Clears the default library and the stored setting left by the case before. The
        // error_code form does not throw on a file system error.
        fs::remove_all(base, error);
        fs::remove_all(m_root / "config", error);
        if (test.defaultExists)
            fs::create_directories(defaultLibrary);
        if (test.registry)
        {
            ASSERT_TRUE(Morvane::Platform::WriteRegistryString(kKey, "LIB_PATH", *test.registry));
        }

        ScriptedFindFolder finder(juce::String(base.string()));
        finder.alertAnswers.assign(test.alerts.begin(), test.alerts.end());
        // An empty path becomes an empty File directly, the chooser's sign for a dismissal.
        for (const auto& choice : test.choices)
            finder.chooserAnswers.push_back(choice.empty() ? juce::File() : ToFile(choice));

        const juce::File expected = test.expected.empty() ? juce::File() : ToFile(test.expected);
        EXPECT_EQ(finder.GetSavePresetFolder(), expected);
        EXPECT_EQ(finder.alertMessages.size(), test.alerts.size());
        EXPECT_EQ(finder.chooserCalls.size(), test.chooserCalls);
        EXPECT_EQ(Morvane::Platform::ReadRegistryString(kKey, "LIB_PATH"), test.registryAfter);

        // Resolved once per setting: no second window, also after a cancel.
        EXPECT_EQ(finder.GetSavePresetFolder(), expected);
        // The script is used up by now, so a second alert would also fail inside the override.
        EXPECT_EQ(finder.alertMessages.size(), test.alerts.size());
    }
}

TEST_F(FindFolderTest, MissingLibraryIsLoggedAndNamedInTheAlert)
{
    // Starts before the lookup, so the lines written during it are caught.
    LogCapture capture({ "internal" });
    const fs::path missing = m_root / "missing";
    ASSERT_TRUE(Morvane::Platform::WriteRegistryString(kKey, "LIB_PATH", missing.string()));
    const fs::path docs = m_root / "docs";

    ScriptedFindFolder finder(juce::String((m_root / "base").string()));
    // No chooser answer is given, so the chooser counts as dismissed. The course is alert,
    // chooser, alert, cancel: 2 alerts and 1 chooser call.
    finder.alertAnswers = { ScriptedFindFolder::kLocate, ScriptedFindFolder::kCancel };
    finder.GetSavePresetFolder();

    ASSERT_EQ(finder.alertMessages.size(), 2u);
    EXPECT_EQ(finder.alertMessages[0].toStdString(), "Can not find Kelto Library folder:\n" + missing.string());
    ASSERT_EQ(finder.chooserCalls.size(), 1u);
    // The chooser opens in the folder the fixture named in XDG_DOCUMENTS_DIR, not at the missing
    // path.
    EXPECT_EQ(finder.chooserCalls[0].toStdString(), "Please select your Kelto Library Folder | " + docs.string());

    // Counts lines with both parts, leaving out the source line number between them so that edits
    // to the finder do not break the test. The newline right after the path rules out a longer
    // path. One line is expected for each alert.
    int logged = 0;
    for (const auto& line : capture.Lines())
        if (line.find("| internal        | error  | MorvaneFindFolder.cpp:") != std::string::npos
            && line.find("] library folder not found: " + missing.string() + "\n") != std::string::npos)
            ++logged;
    EXPECT_EQ(logged, 2);
}

TEST_F(FindFolderTest, ChangingTheLibraryFolderRereadsTheSetting)
{
    const fs::path base = m_root / "base";
    const fs::path other = m_root / "other";
    fs::create_directories(base / "Kelto Library");
    fs::create_directories(other);

    ScriptedFindFolder finder(juce::String(base.string()));
    // Empty until GetSavePresetFolder has resolved the library; the getter does not start that
    // lookup itself.
    EXPECT_EQ(finder.GetRecordingsFolder(), juce::File());
    EXPECT_EQ(finder.GetSavePresetFolder(), ToFile(base / "Kelto Library"));
    EXPECT_EQ(finder.GetRecordingsFolder(), ToFile(base / "Kelto Library/Recordings"));

    // Stores the new path and drops the resolved one, so the recordings folder is empty again
    // until the next GetSavePresetFolder call.
    finder.SetSavePresetFolder(juce::String(other.string()));
    EXPECT_EQ(Morvane::Platform::ReadRegistryString(kKey, "LIB_PATH"), other.string());
    EXPECT_EQ(finder.GetRecordingsFolder(), juce::File());
    EXPECT_EQ(finder.GetSavePresetFolder(), ToFile(other));
    EXPECT_TRUE(finder.alertMessages.empty());
}

TEST_F(FindFolderTest, UnusableSettingsOrBaseStillWork)
{
    // The settings file is a folder: nothing can be read or stored, the default is used.
    fs::create_directories(m_root / "config/Morvane/registry.conf");
    const fs::path picked = m_root / "picked";
    fs::create_directories(picked);
    {
        // The block ends this finder before the next one is built, since both would use the same
        // temporary folder name.
        ScriptedFindFolder finder(juce::String((m_root / "base").string()));
        finder.alertAnswers = { ScriptedFindFolder::kLocate };
        finder.chooserAnswers = { ToFile(picked) };
        // The default library is missing, so the alert comes up; the picked folder is used
        // although it cannot be stored.
        EXPECT_EQ(finder.GetSavePresetFolder(), ToFile(picked));
    }

    // A base folder below a plain file: no folder can be made, nothing fails.
    std::ofstream(m_root / "plain") << "x";
    ScriptedFindFolder finder(juce::String((m_root / "plain/base").string()));
    EXPECT_FALSE(fs::exists(m_root / "plain/base"));
    finder.alertAnswers = { ScriptedFindFolder::kCancel };
    // Cancelling gives the default path although nothing exists there.
    EXPECT_EQ(finder.GetSavePresetFolder(), ToFile(m_root / "plain/base/Kelto Library"));
}

TEST_F(FindFolderTest, ProcessWideInstance)
{
    MorvaneFindFolder::CreateInstance(juce::String((m_root / "first").string()));
    // Has no effect while an instance exists: the base stays "first".
    MorvaneFindFolder::CreateInstance(juce::String((m_root / "second").string()));
    EXPECT_EQ(MorvaneFindFolder::GetInstance()->GetBaseFolder(), ToFile(m_root / "first"));

    MorvaneFindFolder::DestroyInstance();
    // A second destroy in a row has to do nothing.
    MorvaneFindFolder::DestroyInstance();
    EXPECT_FALSE(fs::exists(TempFolderPath()));
    // With no instance left, GetInstance makes one with the default base; TearDown removes it.
    EXPECT_EQ(MorvaneFindFolder::GetInstance()->GetBaseFolder(), ToFile(m_root / "data/Morvane/Kelto"));
    EXPECT_EQ(MorvaneFindFolder::GetInstance(), MorvaneFindFolder::GetInstance());
}

} // namespace

// The default alert and chooser go through the dialogs the editor's side gives; without
// them a missing library counts as cancelled and no window is needed.
TEST_F(FindFolderTest, MissingLibraryAsksTheGivenDialogsOrCountsAsCancelled)
{
    struct RecordingDialogs : Morvane::LibraryFolderDialogs
    {
        std::vector<std::string> calls;
        juce::File chosen;
        bool AskToLocateLibrary(const juce::String& title, const juce::String&) override
        {
            calls.push_back("alert " + title.toStdString());
            // True for the first recorded call alone. An alert after a dismissed chooser would be
            // the third call and answer no, so the asking ends.
            return calls.size() == 1;
        }
        juce::File ChooseFolder(const juce::String&, const juce::File&) override
        {
            calls.push_back("chooser");
            return chosen;
        }
    };
    LogCapture capture({ "internal" });
    const fs::path missing = m_root / "missing";
    const fs::path picked = m_root / "picked";
    fs::create_directories(picked);

    struct Case
    {
        bool withDialogs;
        fs::path expected;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { false, missing, {} },
        { true, picked, { "alert Error", "chooser" } },
    };
    for (const Case& test : cases)
    {
        // Written for each case, because picking a folder replaces the setting.
        ASSERT_TRUE(Morvane::Platform::WriteRegistryString(kKey, "LIB_PATH", missing.string()));
        // Declared before the finder, which is given its address, so that it is destroyed after
        // the finder.
        RecordingDialogs dialogs;
        dialogs.chosen = ToFile(picked);
        MorvaneFindFolder finder(juce::String((m_root / "base").string()));
        if (test.withDialogs)
            finder.SetDialogs(&dialogs);
        EXPECT_EQ(finder.GetSavePresetFolder(), ToFile(test.expected)) << test.withDialogs;
        EXPECT_EQ(dialogs.calls, test.calls) << test.withDialogs;
    }
}
