// The model's dialogs on the real processor, its product editor open on the screen as a host
// shows it: a project whose sample file was moved away loads with "File not found" asked as a
// window of the editor; "Yes" with the file located plays it, "Skip" drops it; with the
// editor closed nobody is asked, and the project saved then still names the file and plays
// it once the file is back. A save with the editor open asks "Save a copy?". The scripted
// modal runner stands in for the windows, nothing else.

#include "EditorOnProcessor.h"

#include "base/files/MorvaneFindFolder.h"
#include "content/FactoryLibrary.h"
#include "interface/ParameterIds.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "platform/WindowSystem.h"
#include "plugin/EditorDialogs.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

// Audible and silent, as pad 1's level of a hit.
constexpr double kAudible = 0.01;
constexpr double kSilent = 1e-4;

class DialogsEndToEnd : public EditorOnProcessorTest
{
protected:
    DialogsEndToEnd() { m_environment.Unset(JuceLibraryFolderDialogs::kNoDialogsVariable); }

    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no display";
        EditorOnProcessorTest::SetUp();
        if (HasFatalFailure())
            return;
        m_manager = m_processor->GetUIEventManager();
        m_browser = m_processor->GetFilterManager(0);
        // No controller is looked for as the editor opens (its pop-up would come first).
        m_manager->SetParameter(ParamId::ShowStartScreen, 0.0f, {});
        ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId::ShowStartScreen) == 0.0f; }));
        OpenEditor();
        ASSERT_TRUE(Load(Content::kSampleKitId));
        ASSERT_GT(PadOneLevelOnceLoaded(), kAudible);
        m_drum = PadOneFolder();
        m_away = juce::File(juce::String(m_folder.MakeFolder("moved").string())).getChildFile("Drum1");
        m_missing = m_drum.findChildFiles(juce::File::findFiles, true, "*.wav");
        m_missing.sort();
        ASSERT_FALSE(m_missing.isEmpty());
        ASSERT_TRUE(m_drum.moveFileTo(m_away));
    }

    void TearDown() override
    {
        m_editor.reset();
        if (m_away.isDirectory())
            m_away.moveFileTo(m_drum);
        // The next test starts afresh: no project saved here, none remembered as the last.
        const juce::File lastPreset = MorvaneFindFolder::GetInstance()->GetLastPresetPrefsFile();
        const juce::File user = MorvaneFindFolder::GetInstance()->GetSavePresetFolder().getChildFile("User");
        EditorOnProcessorTest::TearDown();
        lastPreset.deleteFile();
        user.deleteRecursively();
    }

    // The product editor, in a window of its own on the screen.
    void OpenEditor()
    {
        m_editor.reset(m_processor->createEditorIfNeeded());
        ASSERT_NE(m_editor, nullptr);
        m_editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        m_editor->setVisible(true);
        ASSERT_TRUE(m_editor->isShowing());
    }

    bool Settled()
    {
        return !m_manager->IsBusy() && m_manager->GetWaitStage() == 0 && AllKitPartsReady(*m_processor);
    }

    bool LoadPreset(MorvanePreset* preset)
    {
        return preset != nullptr && m_manager->LoadPreset(preset, nullptr) && RunUntil([&] { return Settled(); });
    }

    bool Load(const char* id) { return LoadPreset(m_browser->FindPresetById(id)); }

    // Pad 1's level, waiting a little for it to sound: right after a load a sample's head may
    // still be on its way from the sample server.
    double PadOneLevelOnceLoaded()
    {
        double level = PadOneLevel();
        for (int i = 0; i < 10 && level <= kAudible; ++i)
            level = PadOneLevel();
        return level;
    }

    // The folder of pad 1's samples in the sample kit.
    juce::File PadOneFolder()
    {
        const juce::String path = PadOnePaths().at(0);
        juce::File folder(path);
        while (folder.getFileName() != "Drum1" && folder != folder.getParentDirectory())
            folder = folder.getParentDirectory();
        return folder;
    }

    std::vector<juce::String> PadOnePaths()
    {
        ZRKProgramPreset& program = *m_processor->GetChunkManager()->GetProgramAt(0);
        std::vector<juce::String> paths;
        for (const auto& [slot, entry] : program.GetSamplePathList(program.GetSamplePathSelector()))
            paths.push_back(entry.path);
        return paths;
    }

    std::vector<juce::String> Titles() const
    {
        std::vector<juce::String> titles;
        for (const auto& alert : m_runner.Alerts())
            titles.push_back(alert.title);
        return titles;
    }

    // The editor's window needs the window manager's atoms on a bare display.
    Platform::WindowManagerAtoms m_atoms;
    Morvane::Testing::ScopedEnvironment m_environment;
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-dialogs-e2e" };
    Morvane::Testing::ScriptedModalRunner m_runner;
    std::unique_ptr<juce::AudioProcessorEditor> m_editor;
    ZRKUIEventManager* m_manager = nullptr;
    ZRKPresetFilterManager* m_browser = nullptr;
    juce::File m_drum;
    juce::File m_away;
    juce::Array<juce::File> m_missing;
};

// Asked, as a window of the editor: "Yes" and the moved file chosen, and the pad plays it.
TEST_F(DialogsEndToEnd, AMovedSampleIsAskedForAndOnceLocatedPlays)
{
    for (const juce::File& file : m_missing)
    {
        m_runner.AnswerAlert("Yes");
        m_runner.AnswerFile(m_away.getChildFile(file.getRelativePathFrom(m_drum)));
    }
    ASSERT_TRUE(Load(Content::kSampleKitId));
    ASSERT_EQ(m_runner.Alerts().size(), static_cast<std::size_t>(m_missing.size()));
    EXPECT_TRUE(m_runner.Unanswered().empty());
    const auto& asked = m_runner.Alerts()[0];
    EXPECT_EQ(asked.title, "File not found");
    EXPECT_EQ(asked.message, "Can not find " + m_missing[0].getFullPathName());
    ASSERT_EQ(asked.buttons.size(), 3u);
    EXPECT_EQ(asked.buttons[0].text, "Yes");
    EXPECT_EQ(asked.buttons[1].text, "Skip");
    EXPECT_EQ(asked.buttons[2].text, "Skip all");
    EXPECT_EQ(asked.owner, m_editor.get());
    ASSERT_EQ(m_runner.FileChoices().size(), static_cast<std::size_t>(m_missing.size()));
    EXPECT_EQ(m_runner.FileChoices()[0].title, "Please locate file...");
    EXPECT_EQ(m_runner.FileChoices()[0].patterns, "*.wav;*.aif;*.aiff");

    const std::vector<juce::String> paths = PadOnePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(paths[0].startsWith(m_away.getFullPathName())) << paths[0];
    EXPECT_GT(PadOneLevelOnceLoaded(), kAudible);

    // The save command asks whether to copy the samples ("Ask me" by default), as a window of
    // the editor with its toggle.
    m_runner.AnswerAlert("No");
    m_browser->SaveProject(m_browser->FindPresetById(Content::kSampleKitId), m_manager);
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(Titles().back(), "Save a copy?");
    EXPECT_EQ(m_runner.Alerts().back().owner, m_editor.get());
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

// "Skip" drops the sample from the pad: nothing left to play.
TEST_F(DialogsEndToEnd, ASkippedSampleIsDropped)
{
    for (int i = 0; i < m_missing.size(); ++i)
        m_runner.AnswerAlert("Skip");
    ASSERT_TRUE(Load(Content::kSampleKitId));
    EXPECT_EQ(m_runner.Alerts().size(), static_cast<std::size_t>(m_missing.size()));
    EXPECT_TRUE(m_runner.FileChoices().empty());
    EXPECT_TRUE(PadOnePaths().empty());
    EXPECT_LT(PadOneLevel(), kSilent);
}

// With the editor closed nobody is asked: the sample stays in the project, silent; the project
// saved then names it, and plays it once the file is back.
TEST_F(DialogsEndToEnd, WithNobodyToAskTheSavedProjectStillNamesTheSampleAndPlaysItOnceItIsBack)
{
    m_editor.reset();
    ASSERT_TRUE(Load(Content::kSampleKitId));
    EXPECT_TRUE(m_runner.Alerts().empty());
    EXPECT_TRUE(m_runner.Unanswered().empty());
    std::vector<juce::String> expected;
    for (const juce::File& file : m_missing)
        expected.push_back(file.getFullPathName());
    std::vector<juce::String> kept = PadOnePaths();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected);
    EXPECT_LT(PadOneLevel(), kSilent);

    juce::StringArray before;
    for (MorvanePreset* listed : ZRKPresetManager::GetInstance()->GetPresets())
        before.add(listed->GetId());
    m_browser->SaveProject(m_browser->FindPresetById(Content::kSampleKitId), m_manager);
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    MorvanePreset* saved = nullptr;
    for (MorvanePreset* listed : ZRKPresetManager::GetInstance()->GetPresets())
        if (!before.contains(listed->GetId()))
            saved = listed;
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(m_runner.Alerts().empty()) << "\"Save a copy?\" is not asked without an editor either";

    ASSERT_TRUE(Load(Content::kModelKitId));
    ASSERT_TRUE(m_away.moveFileTo(m_drum));
    ASSERT_TRUE(LoadPreset(saved));
    EXPECT_GT(PadOneLevelOnceLoaded(), kAudible);
}

} // namespace
} // namespace Morvane::Kelto::Testing
