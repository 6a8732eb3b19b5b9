// The product editor on the real processor (factory library installed, the demo loaded) as
// the UI event manager's jobs reach it: after each way a project or a pad changes the views
// show the current project and what the editor writes into it is what the next save writes;
// an undo of a kit load brings the views back; the preset toolbar's delete; a step of the
// small edition dragged out of the window; the zone's sample chooser; an editor closed while a
// load runs. Only the modal windows (the scripted runner) and the OS's drag are stood in for.

#include "EditorOnProcessor.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQMessage.h"
#include "content/FactoryLibrary.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/presets/KeltoPresetManager.h"
#include "editor/shell/widgets/WidgetDrag.h"
#include "editor/views/studio/ZRKInstrumentEditView.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetPopupMenu.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "interface/MessageKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace Morvane::Kelto::Testing {
namespace {

using JuceMorvaneLib::PresetData;

template <class T>
T* FindIn(juce::Component& component)
{
    if (auto* found = dynamic_cast<T*>(&component))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = FindIn<T>(*child))
            return found;
    return nullptr;
}

// A mono WAV file of a short tone.
juce::File WriteTone(const juce::File& file)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 1, 16,
                                                                        {}, 0));
    if (writer == nullptr)
        return {};
    juce::AudioBuffer<float> tone(1, 4410);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample(0, i, 0.5f * std::sin(0.07f * static_cast<float>(i)));
    writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
    return file;
}

class EditorLinkEndToEnd : public EditorOnProcessorTest
{
protected:
    void SetUp() override
    {
        EditorOnProcessorTest::SetUp();
        if (HasFatalFailure())
            return;
        // No controller is looked for as the editor opens (its pop-up would take the mouse),
        // and saves never ask about the samples.
        Events().SetParameter(ParamId::ShowStartScreen, 0.0f, {});
        Events().SetParameter(ParamId::SamplesCopyMode, 0.0f, {});
        m_window.reset(m_processor->createEditorIfNeeded());
        ASSERT_NE(Editor(), nullptr);
        m_window->setVisible(true);
        m_mouse = std::make_unique<Morvane::Testing::MouseDriver>(*m_window);
        m_userArea = Projects().GetPresetManager()->GetLibraryRoot().getChildFile(MorvanePreset::kUser);
        for (const juce::File& kept : m_userArea.findChildFiles(juce::File::findDirectories, false))
            m_userKits.insert(kept.getFileName());
    }

    void TearDown() override
    {
        m_mouse.reset();
        m_window.reset();
        // Asked while the processor still holds the folder finder: asked after it, the finder
        // would be made again and outlive the test, with this test's folders.
        const juce::File lastPreset = MorvaneFindFolder::GetInstance()->GetLastPresetPrefsFile();
        EditorOnProcessorTest::TearDown();
        // The next test of the program starts as this one did: with the launch project and
        // without the projects made here.
        lastPreset.deleteFile();
        for (const juce::File& made : m_userArea.findChildFiles(juce::File::findDirectories, false))
            if (m_userKits.count(made.getFileName()) == 0)
                made.deleteRecursively();
    }

    ZRKEditorComponent* Editor() { return dynamic_cast<ZRKEditorComponent*>(m_window.get()); }
    ZRKUIEventManager& Events() { return *m_processor->GetUIEventManager(); }
    ZRKPresetFilterManager& Projects() { return *m_processor->GetFilterManager(0); }
    ZRKPreset* Current() { return dynamic_cast<ZRKPreset*>(Projects().GetCurrentPreset()); }
    KeltoPresetManager& Presets() { return *dynamic_cast<KeltoPresetManager*>(Editor()->GetPresetManager()); }
    ZRKContentComponent& Content() { return *Editor()->GetContentComponent(); }

    // The message thread and the kernel run until the condition holds and no load is left.
    void SettleWhen(const std::function<bool()>& condition, const char* what)
    {
        ASSERT_TRUE(RunUntil(condition)) << what;
        std::string why;
        ASSERT_TRUE(SettleKit(*m_processor, &why)) << what << ": " << why;
    }

    // The project entry of the editor's preset manager (what the toolbar lists) of that name.
    std::optional<PresetData> ProjectEntry(const juce::String& name)
    {
        for (const PresetData& entry : Presets().mPresetCache)
            if (entry.mKind == PresetData::kWhole && juce::String(entry.mId.mName) == name)
                return entry;
        return std::nullopt;
    }

    // The toolbar's load of a project: the editor's preset manager loads the entry a tick later.
    void LoadProject(const juce::String& name)
    {
        ASSERT_TRUE(RunUntil([&] { return ProjectEntry(name).has_value(); })) << name << " is not listed";
        // Every load makes a new copy of the project current, the same project's too.
        const ZRKPreset* before = Current();
        ASSERT_TRUE(Presets().Load(*ProjectEntry(name)));
        SettleWhen(
            [&] { return Current() != before && Current() != nullptr && Current()->GetName() == name && !Events().IsBusy(); },
            "the project load");
    }

    ZRKInstrumentEditView& StudioInstrument()
    {
        auto* view = FindIn<ZRKInstrumentEditView>(*m_window);
        EXPECT_NE(view, nullptr);
        return *view;
    }
    juce::String ShownName() { return StudioInstrument().GetNameLabel().getText(); }
    juce::String NameOfPad(int pad)
    {
        return Current()->GetInstrumentAttribute(pad, ZRKInstrumentEditView::kNameAttribute);
    }
    void SelectPad(int pad)
    {
        Editor()->SetParameterValue(ParamId::SelectedInstrument, static_cast<float>(pad) / 15.0f,
                                    TQGuiInterface::kUserEdit);
        ASSERT_TRUE(RunUntil([&] { return StudioInstrument().GetInstrument() == pad; }));
    }

    // The views show the current project, and a write through the editor's current preset
    // (as the drum icon menu makes) lands in what the next save writes.
    void ExpectViewsOnTheCurrentProject(int pad, const juce::String& probe)
    {
        ZRKPreset* current = Current();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(Editor()->GetCurrentPreset(), current);
        EXPECT_EQ(Content().GetShownPreset(), current);
        EXPECT_EQ(ShownName(), NameOfPad(pad));
        auto* kit = dynamic_cast<ZRKPreset*>(Editor()->GetCurrentPreset());
        ASSERT_NE(kit, nullptr);
        kit->SetInstrumentAttribute(pad, "Drum_icon", probe, true);
        EXPECT_EQ(Projects().GetCurrentProductPreset()->GetInstrumentAttribute(pad, "Drum_icon"), probe);
    }

    std::set<juce::String> ListedIds()
    {
        std::set<juce::String> ids;
        for (MorvanePreset* preset : Projects().GetPresetManager()->GetPresets())
            ids.insert(preset->GetId());
        return ids;
    }

    juce::File m_userArea;
    std::set<juce::String> m_userKits;
    std::unique_ptr<juce::AudioProcessorEditor> m_window;
    std::unique_ptr<Morvane::Testing::MouseDriver> m_mouse;
    Morvane::Testing::ScriptedModalRunner m_runner;
    Morvane::Testing::ScopedTempFolder m_files { "kelto-editor-link" };
};

// Each way the current project or its pads change, followed by what the editor shows and
// writes.
TEST_F(EditorLinkEndToEnd, AfterEachLoadPathTheViewsShowTheProjectAndEditsReachIt)
{
    struct Path
    {
        const char* what;
        int shownPad;
        std::function<void()> run;
    };
    const Path paths[] = {
        { "a project from the library", 0, [&] { LoadProject(Content::kSampleKitName); } },
        { "an instrument moved", 5,
          [&] {
              ASSERT_TRUE(Events().MoveInstrument(0, 5));
              SettleWhen([&] { return !Events().IsBusy(); }, "the move");
          } },
        { "an instrument copied", 6,
          [&] {
              ASSERT_TRUE(Events().CopyInstrument(1, 6));
              SettleWhen([&] { return !Events().IsBusy(); }, "the copy");
          } },
        { "instruments swapped", 2,
          [&] {
              ASSERT_TRUE(Events().SwapInstruments(2, 7));
              SettleWhen([&] { return !Events().IsBusy(); }, "the swap");
          } },
        { "a new project", 3,
          [&] {
              ASSERT_NE(Projects().NewProject("Fresh Start"), nullptr);
              SettleWhen([&] { return !Events().IsBusy(); }, "the new project");
          } },
    };
    int probe = 0;
    for (const Path& path : paths)
    {
        SCOPED_TRACE(path.what);
        SelectPad(path.shownPad);
        // Names of the test's own, so that each path changes the name of the pad shown.
        ++probe;
        for (int pad = 0; pad < kKitPads; ++pad)
            Current()->SetInstrumentAttribute(pad, ZRKInstrumentEditView::kNameAttribute,
                                              "Pad " + juce::String(pad + 1) + " #" + juce::String(probe), false);
        const juce::String before = NameOfPad(path.shownPad);
        path.run();
        if (HasFatalFailure())
            return;
        ASSERT_NE(NameOfPad(path.shownPad), before);
        ExpectViewsOnTheCurrentProject(path.shownPad, "probe" + juce::String(probe));
    }
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

// A project loaded from the library with the editor open; a sample file dropped on the pads
// resets pad 1's knob assignments through the editor; the project is saved (as a numbered user
// copy of the factory project) and loaded again: the assignments are the edited ones.
TEST_F(EditorLinkEndToEnd, AKnobAssignmentEditedAfterALoadIsSavedAndLoadedAgain)
{
    LoadProject(Content::kSampleKitName);
    if (HasFatalFailure())
        return;
    // What the edit replaces: another assignment than the one the drop gives.
    Current()->SetInstrumentAttribute(0, "AssignParameter_0", "Cutoff", false);

    const juce::File tone = WriteTone(juce::File(juce::String((m_files.Path() / "drop" / "tone.wav").string())));
    ASSERT_TRUE(tone.existsAsFile());
    auto dropped = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {}, std::vector<std::int32_t> {});
    dropped->m_strings.add(tone.getFullPathName());
    Editor()->SendGuiMessage(ToInt(GuiMessageKind::SampleKit), std::move(dropped), true);
    SettleWhen([&] { return !Events().IsBusy(); }, "the dropped sample");
    EXPECT_EQ(Current()->GetInstrumentAttribute(0, "AssignParameter_0"), "Pitch");

    const std::set<juce::String> before = ListedIds();
    Events().SaveCurrentProject();
    juce::String saved;
    SettleWhen(
        [&] {
            for (const juce::String& id : ListedIds())
                if (before.count(id) == 0)
                    saved = id;
            return saved.isNotEmpty() && !Events().IsBusy();
        },
        "the save");
    MorvanePreset* copy = Projects().FindPresetById(saved);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->GetFile().existsAsFile());
    const juce::String copyName = copy->GetName();

    LoadProject(Content::kDemoName);
    EXPECT_NE(Current()->GetInstrumentAttribute(0, "AssignParameter_0"), "Pitch");
    LoadProject(copyName);
    EXPECT_EQ(Current()->GetInstrumentAttribute(0, "AssignParameter_0"), "Pitch");
    EXPECT_EQ(Current()->GetInstrumentAttribute(0, "AssignParameter_1"), "Attack");
    EXPECT_EQ(Editor()->GetCurrentPreset(), Current());
}

TEST_F(EditorLinkEndToEnd, AnUndoOfAKitLoadBringsTheViewsBackToTheKitBefore)
{
    SelectPad(0);
    const juce::String demoName = ShownName();
    ASSERT_EQ(demoName, NameOfPad(0));
    int kit = -1;
    for (int i = 0; i < Projects().GetCount() && kit < 0; ++i)
        if (Projects().GetPresetAt(i)->GetName() == Content::kModelKitName)
            kit = i;
    ASSERT_GE(kit, 0);

    juce::UndoManager& undo = m_processor->GetUndoManager();
    const int entries = undo.getUndoDescriptions().size();
    // The library's "KIT" double-click.
    Events().OnBrowserPresetSelected(1, kit, true);
    SettleWhen([&] { return undo.getUndoDescriptions().size() == entries + 1 && !Events().IsBusy(); },
               "the kit load");
    ASSERT_EQ(undo.getUndoDescription(), "Load Kit");
    const juce::String kitName = NameOfPad(0);
    ASSERT_NE(kitName, demoName);
    EXPECT_EQ(ShownName(), kitName);

    ASSERT_TRUE(undo.undo());
    SettleWhen([&] { return NameOfPad(0) == demoName && !Events().IsBusy(); }, "the undo");
    EXPECT_EQ(ShownName(), demoName) << "the views show the kit before the load";
    EXPECT_EQ(Content().GetShownPreset(), Current());
}

TEST_F(EditorLinkEndToEnd, APresetDeletedFromTheToolbarIsGoneFromDiskAndList)
{
    // A user project of the test's own, made current as a load from the toolbar makes it.
    PresetData named = Presets().mCurrentState.mPreset;
    named.mId.mName = "Doomed";
    named.mId.mBank = "Mine";
    named.mId.mIsFactory = false;
    Presets().OnNewPreset(named);
    SettleWhen([&] { return ProjectEntry("Doomed").has_value() && !Events().IsBusy(); }, "the new preset");
    LoadProject("Doomed");
    if (HasFatalFailure())
        return;
    MorvanePreset* listed = nullptr;
    for (MorvanePreset* preset : Projects().GetPresetManager()->GetPresets())
        if (preset->GetName() == "Doomed")
            listed = preset;
    ASSERT_NE(listed, nullptr);
    const juce::File file = listed->GetFile();
    ASSERT_TRUE(file.existsAsFile());

    auto* toolbar = dynamic_cast<JuceMorvaneLib::MorvaneToolbarPreset*>(Content().FindBuilt("Toolbar"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_EQ(Presets().mCurrentState.mPreset.mId.mName, "Doomed");
    m_runner.AnswerMenu(JuceMorvaneLib::PresetPopupMenu::kDeletePreset);
    m_runner.AnswerDialog([](JuceMorvaneLib::MorvaneDialog& dialog) {
        Morvane::Testing::ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    juce::Component* button = toolbar->GetPresetButton();
    m_mouse->Click(m_window->getLocalArea(button, button->getLocalBounds()).getCentre());
    EXPECT_EQ(m_runner.Dialogs(), (std::vector<std::string> { "Delete" }));
    EXPECT_TRUE(m_runner.Unanswered().empty());

    EXPECT_FALSE(file.existsAsFile());
    ASSERT_TRUE(RunUntil([&] { return !ProjectEntry("Doomed").has_value(); })) << "the toolbar's list";
    for (MorvanePreset* preset : Projects().GetPresetManager()->GetPresets())
        EXPECT_NE(preset->GetName(), "Doomed") << "the library's list";
    for (const JuceMorvaneLib::PresetDataId& id : toolbar->GetPopupMenu().GetNavigationList())
        EXPECT_NE(id.mName, "Doomed") << "the toolbar's menu";
}

// The recording starter stands for the OS's drag: JUCE asks the source's container for the
// files once the drag leaves the window.
class RecordingStarter : public WidgetDragStarter
{
public:
    bool StartDrag(juce::Component& source, const juce::var& description) override
    {
        started.emplace_back(&source, description.toString());
        return true;
    }
    std::vector<std::pair<juce::Component*, juce::String>> started;
};

TEST_F(EditorLinkEndToEnd, AStepOfTheSmallEditionDraggedOutWritesItsPatternsMidiFile)
{
    // The edition comes from the controller-GUI preference; a value of none of the editions
    // gives the full one, never a slot without a main panel.
    const auto chooseEdition = [&](float startMode) {
        Editor()->SetParameterValue(ParamId::StartMode, startMode, TQGuiInterface::kUserEdit);
    };
    const auto mainPanel = [&] { return Content().GetPanel(ContentSlot::Main); };
    chooseEdition(1.0f);
    ASSERT_TRUE(RunUntil([&] { return dynamic_cast<ZRKKeltoLEMainPanel*>(mainPanel()) != nullptr; }));
    chooseEdition(7.0f);
    ASSERT_TRUE(RunUntil([&] { return dynamic_cast<ZRKKeltoMainPanel*>(mainPanel()) != nullptr; }));
    EXPECT_EQ(m_processor->GetParameter(ParamId::ControllerGui), 0.0f);
    chooseEdition(1.0f);
    ASSERT_TRUE(RunUntil([&] { return dynamic_cast<ZRKKeltoLEMainPanel*>(mainPanel()) != nullptr; }));

    Editor()->SetParameterValue(ParamId::SelectedPanel, 0.0f, TQGuiInterface::kRefresh);
    Editor()->SetParameterValue(ParamId::StepMode, 2.0f, TQGuiInterface::kRefresh);
    Editor()->SetParameterValue(ParamId::Bank, 0.0f, TQGuiInterface::kRefresh);
    ZRKKeltoLESeqStepButton* step = nullptr;
    std::function<void(juce::Component&)> find = [&](juce::Component& component) {
        if (auto* button = dynamic_cast<ZRKKeltoLESeqStepButton*>(&component); button != nullptr && button->GetIndex() == 2)
            step = button;
        for (auto* child : component.getChildren())
            find(*child);
    };
    find(*mainPanel());
    ASSERT_NE(step, nullptr);

    RecordingStarter starter;
    WidgetDragStarter* previous = WidgetDragStarter::Install(&starter);
    const juce::Point<int> from = m_window->getLocalArea(step, step->getLocalBounds()).getCentre();
    m_mouse->Down(from);
    m_mouse->DragTo(from + juce::Point<int>(30, 0));
    m_mouse->DragTo(from + juce::Point<int>(60, 0));
    m_mouse->Up(from + juce::Point<int>(60, 0));
    WidgetDragStarter::Install(previous);
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0].first, step);
    EXPECT_EQ(starter.started[0].second, "StepButton");

    // The drag leaving the window: JUCE asks the source's container for the files.
    ASSERT_EQ(juce::DragAndDropContainer::findParentDragContainerFor(step),
              static_cast<juce::DragAndDropContainer*>(&Content()));
    juce::StringArray files;
    bool canMove = false;
    ASSERT_TRUE(Content().shouldDropFilesWhenDraggedExternally({ starter.started[0].second, step, {} }, files, canMove));
    ASSERT_EQ(files.size(), 1);
    const juce::File written(files[0]);
    EXPECT_TRUE(written.existsAsFile());
    EXPECT_EQ(written.getFileName(), Current()->GetName() + "_A3.mid");
}

// The zone editor's "new sample" asks the open editor's chooser; an answer loads that file.
TEST_F(EditorLinkEndToEnd, ANewSampleOfAZoneIsChosenThroughTheEditor)
{
    Morvane::Testing::ScopedEnvironment environment;
    environment.Unset("KELTO_NO_DIALOGS");
    LoadProject(Content::kSampleKitName);
    if (HasFatalFailure())
        return;
    const juce::File tone = WriteTone(juce::File(juce::String((m_files.Path() / "chosen" / "zone.wav").string())));
    m_runner.AnswerFile(tone);
    constexpr int kZone = 1081;
    const int slot = Events().AddSampleInstrumentItem(ZRKUIEventManager::kNewSample, { .instrument = 0, .zoneSlot = kZone },
                                                      1);
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_EQ(m_runner.FileChoices()[0].title, "Please choose a sample file");
    EXPECT_GE(slot, 0) << "the chosen file is loaded";
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

// Closed while a load runs: the job ends without the editor, and nothing reaches it after.
TEST_F(EditorLinkEndToEnd, AnEditorClosedWhileALoadRunsIsNeverCalledAfterwards)
{
    ASSERT_TRUE(RunUntil([&] { return ProjectEntry(Content::kSampleKitName).has_value(); }));
    ASSERT_TRUE(Presets().Load(*ProjectEntry(Content::kSampleKitName)));
    ASSERT_TRUE(RunUntil([&] { return Events().IsBusy(); }));
    m_mouse.reset();
    m_window.reset();
    EXPECT_EQ(Events().GetEditorLink(), nullptr);
    EXPECT_EQ(Events().GetFileChooser(), nullptr);
    EXPECT_EQ(Events().GetEditorInterface(), nullptr);
    EXPECT_EQ(Projects().GetEditor(), nullptr);
    EXPECT_EQ(m_processor->GetFilterManager(1)->GetEditor(), nullptr);
    SettleWhen([&] { return Current() != nullptr && Current()->GetName() == Content::kSampleKitName && !Events().IsBusy(); },
               "the load without an editor");
}

} // namespace
} // namespace Morvane::Kelto::Testing
