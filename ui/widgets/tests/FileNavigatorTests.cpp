// The "file_navigator" node: making a path current per mode, stepping through a folder's
// kept entries both ways with wrapping, the chooser through the modal runner, and the
// "FileChanged" emissions.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/FileNavigator.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Morvane::JuceMorvaneLib;
namespace fs = std::filesystem;

// Drives a file navigator over a small folder of real files. BuildNavigator gives it a selector
// and two step buttons as children and records each emitted path in m_emitted. The tests then set
// a path, step or click, and compare that list, the current path and the selector's text. The
// folder is filled before a navigator is built, and the list outlives a rebuild, so tests that
// build repeatedly clear it themselves.
class FileNavigators : public Morvane::Testing::ActionsFixture
{
protected:
    FileNavigators()
    {
        m_folder = m_resources.Outside() / "sounds";
        // One name for each filtering rule. With "*.wav;*.aif" the kept entries are a.wav, c.aif
        // and d: an entry without an extension stays, while b.txt, the upper-case E.WAV, the
        // hidden file and the folder "sub" drop out.
        for (const char* name : { "d", "c.aif", "a.wav", "b.txt", "E.WAV", ".hidden.wav" })
            Touch(m_folder / name);
        fs::create_directories(m_folder / "sub");
    }

    static void Touch(const fs::path& path)
    {
        // An ofstream creates no folders, so the parent has to exist before the file is opened.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    FileNavigator* BuildNavigator(const std::string& attributes)
    {
        if (!Build(R"(<components x="0" y="0" w="200" h="100"><file_navigator title="nav" x="0" y="0" w="200" h="20" )" +
                   attributes + R"(>
              <smartcomponent title="file_selector" x="0" y="0" w="100" h="20"/>
              <button title="previous_file" x="100" y="0" w="20" h="20" bg-color="FF00FF00"/>
              <button title="next_file" x="120" y="0" w="20" h="20" bg-color="FF00FF00"/>
            </file_navigator></components>)"))
            return nullptr;
        FileNavigator* navigator = Widget<FileNavigator>("nav");
        // Connected only once the build is over, so an emission during the build would not be
        // recorded.
        if (navigator != nullptr)
            navigator->m_fileChanged.connect([this](const std::string& path) { m_emitted.push_back(path); });
        return navigator;
    }

    // Reads the child's text without a null check, so the skin must contain "file_selector".
    std::string Shown(FileNavigator& navigator) { return navigator.GetChild("file_selector")->GetText(); }
    std::string In(const std::string& name) const { return (m_folder / name).string(); }

    fs::path m_folder;
    std::vector<std::string> m_emitted;
};

TEST_F(FileNavigators, SettingAPathPerMode)
{
    FileNavigator* navigator = BuildNavigator(R"(wildcard="*.wav;*.aif")");
    ASSERT_NE(navigator, nullptr);
    // The second argument asks for an emission. It takes effect only for an accepted path: this
    // refused empty one emits nothing, and neither does b.txt below, accepted with false.
    EXPECT_FALSE(navigator->SetCurrentFile("", true));
    EXPECT_EQ(Shown(*navigator), "Click to choose a file");
    EXPECT_TRUE(m_emitted.empty());
    EXPECT_FALSE(navigator->SelectNextFile(1)) << "nothing chosen yet";

    EXPECT_TRUE(navigator->SetCurrentFile(In("b.txt"), false)) << "the wildcard does not apply here";
    EXPECT_TRUE(m_emitted.empty());
    EXPECT_TRUE(navigator->SetCurrentFile(In("a.wav"), true));
    EXPECT_EQ(m_emitted, std::vector<std::string> { In("a.wav") });
    EXPECT_EQ(Shown(*navigator), "a.wav");
    // In file mode a folder and a missing file are both refused, and the earlier choice stays in
    // the path and in the text.
    for (const std::string& refused : { In("sub"), In("missing.wav") })
    {
        EXPECT_FALSE(navigator->SetCurrentFile(refused, true)) << refused;
        EXPECT_EQ(navigator->GetCurrentPath(), In("a.wav"));
        EXPECT_EQ(Shown(*navigator), "a.wav");
    }

    Reset();
    // Mode 1 turns the rule round: the folder is accepted and the existing file refused.
    navigator = BuildNavigator(R"(mode="1")");
    ASSERT_NE(navigator, nullptr);
    EXPECT_FALSE(navigator->SetCurrentFile(In("a.wav"), true));
    EXPECT_TRUE(navigator->SetCurrentFile(In("sub"), true));
    EXPECT_EQ(Shown(*navigator), "sub");

    Reset();
    EXPECT_NE(BuildError(R"(<components x="0" y="0" w="200" h="100"><file_navigator title="nav" @ mode="files"/></components>)"),
              "nothing thrown");
}

TEST_F(FileNavigators, SteppingThroughTheKeptEntries)
{
    // The start is set first, then one step is taken for each name in "visited", so a name can
    // appear twice when the steps wrap.
    struct Case
    {
        std::string attributes;
        std::string from;
        int step;
        std::vector<std::string> visited;
    };
    // Stepping wraps in the sorted list a.wav, c.aif, d. A start outside the list acts like index
    // -1: one forward is 0, a.wav; one back is -2, which wraps to 1, c.aif. With no wildcard the
    // list is just d, so the second step lands on d again and still emits it.
    const Case cases[] = {
        { R"(wildcard="*.wav;*.aif")", "a.wav", 1, { "c.aif", "d", "a.wav", "c.aif" } },
        { R"(wildcard="*.wav;*.aif")", "a.wav", -1, { "d", "c.aif", "a.wav" } },
        // From a file the filter rejects: the first kept entry, or the second-to-last.
        { R"(wildcard="*.wav;*.aif")", "b.txt", 1, { "a.wav" } },
        { R"(wildcard="*.wav;*.aif")", "b.txt", -1, { "c.aif" } },
        // "*": only files without an extension.
        { "", "a.wav", 1, { "d", "d" } },
    };
    for (const Case& c : cases)
    {
        Reset();
        // The fixture lives through the whole loop, so the paths of the row before would otherwise
        // be compared too.
        m_emitted.clear();
        FileNavigator* navigator = BuildNavigator(c.attributes);
        ASSERT_NE(navigator, nullptr);
        // Set without an emission, so that the list holds the steps alone.
        ASSERT_TRUE(navigator->SetCurrentFile(In(c.from), false));
        std::vector<std::string> expected;
        for (const std::string& name : c.visited)
        {
            EXPECT_TRUE(navigator->SelectNextFile(c.step));
            expected.push_back(In(name));
        }
        EXPECT_EQ(m_emitted, expected) << c.attributes << " from " << c.from << " step " << c.step;
    }

    // Folder mode steps through sibling folders, by name.
    for (const char* name : { "f2", "f1", "f3" })
        fs::create_directories(m_folder / "banks" / name);
    // A file among the folders. The step from f3 must wrap to f1 without stopping here.
    Touch(m_folder / "banks" / "file.wav");
    Reset();
    m_emitted.clear();
    FileNavigator* navigator = BuildNavigator(R"(mode="1")");
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(navigator->SetCurrentFile(In("banks/f1"), false));
    Morvane::Testing::MouseDriver mouse(Root());
    // x 130 lies on the next button (120 to 139) and x 110 on the previous one (100 to 119). Three
    // clicks forward go f2, f3, f1, and the one back wraps to f3.
    mouse.Click({ 130, 10 });
    mouse.Click({ 130, 10 });
    mouse.Click({ 130, 10 });
    mouse.Click({ 110, 10 });
    EXPECT_EQ(m_emitted, (std::vector<std::string> { In("banks/f2"), In("banks/f3"), In("banks/f1"), In("banks/f3") }));
}

TEST_F(FileNavigators, TheChooserGoesThroughTheModalRunner)
{
    Morvane::Testing::ScriptedModalRunner runner;
    FileNavigator* navigator = BuildNavigator(R"(wildcard="*.wav")");
    ASSERT_NE(navigator, nullptr);
    Morvane::Testing::MouseDriver mouse(Root());
    // The answer must be in place before the click that opens the chooser. c.aif does not match
    // "*.wav" and is still taken: the pattern is handed to the chooser but does not check its
    // answer.
    runner.AnswerFile(juce::File(In("c.aif")));
    mouse.Click({ 50, 10 });
    EXPECT_EQ(m_emitted, std::vector<std::string> { In("c.aif") });
    ASSERT_EQ(runner.FileChoices().size(), 1u);
    const FileChoice& choice = runner.FileChoices()[0];
    EXPECT_EQ(choice.kind, FileChoice::Kind::kOpenFile);
    EXPECT_EQ(choice.title, "Please select the file you want to load...");
    EXPECT_EQ(choice.patterns, "*.wav");
    // No path was current at the first click, so the chooser starts in the home folder.
    EXPECT_EQ(choice.start, juce::File::getSpecialLocation(juce::File::userHomeDirectory));

    // An empty File is the answer of a cancelled chooser.
    runner.AnswerFile(juce::File());
    mouse.Click({ 50, 10 });
    EXPECT_EQ(m_emitted.size(), 1u) << "a cancelled chooser changes nothing";
    EXPECT_EQ(navigator->GetCurrentPath(), In("c.aif"));
}

} // namespace
