// The root content view inside the product editor over the fake processor seam: the shipped
// frame skin built into a private resources folder, recording panels in every slot, a real
// chunk manager's pattern store for the drag out, the toolbar's save dialog scripted.

#include "editor/shell/core/ZRKContentComponent.h"

#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/popups/ControllerConnection.h"
#include "editor/shell/widgets/DraggableImageButton.h"
#include "editor/testing/FakeEditorProcessor.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/messages/CmdSender.h"
#include "base/midi/MorvaneMidiManager.h"
#include "interface/ParameterIds.h"
#include "model/KeltoParameterLoader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/widgets/Button.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include "testing/TestEnvironment.h"

#include <fstream>
#include <map>
#include <sstream>

namespace Morvane::Kelto {
namespace ZRKContentComponentTests {

using Morvane::Testing::FakeEditorProcessor;

// Opened in binary so the bytes come through unchanged. A file that cannot be opened gives an
// empty string and no error, so a wrong path shows up later, when the copied resource is used.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every call a panel heard, in order, as "SLOT call [argument]".
struct PanelLog
{
    std::vector<std::string> calls;
    // Matches whole entries, so the slot name and the argument have to be part of the string:
    // "LIBRARY_PANEL SetShown 1" does not count "LIBRARY_PANEL SetShown 0".
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

// Replaces the real panel in a slot and writes down what the content view tells it. It keeps the
// log by reference, so the log has to outlive the panel.
class RecordingPanel : public ZRKContentPanel
{
public:
    RecordingPanel(ContentSlot slot, PanelLog& log) : m_name(GetContentSlotName(slot)), m_log(log)
    {
        setName(m_name);
    }
    void SetPreset(MorvanePreset* preset) override
    {
        // A null preset is recorded as "none", so a panel may be told that there is no kit.
        Record("SetPreset " + (preset != nullptr ? preset->GetName().toStdString() : std::string("none")));
    }
    void OnSkinRebuilt() override { Record("OnSkinRebuilt"); }
    void SetShown(bool shown) override { Record(std::string("SetShown ") + (shown ? "1" : "0")); }
    void SelectTab(int mode) override { Record("SelectTab " + std::to_string(mode)); }
    void SetInstrument(int instrument) override { Record("SetInstrument " + std::to_string(instrument)); }
    void RebuildPatternGroups() override { Record("RebuildPatternGroups"); }
    void ToggleWhiteLook() override { Record("ToggleWhiteLook"); }

private:
    void Record(const std::string& call) { m_log.calls.push_back(m_name + " " + call); }
    std::string m_name;
    PanelLog& m_log;
};

// The save dialog's content: the image path it was given, handed back.
class RecordingSaveContent : public SaveDialogContent
{
public:
    explicit RecordingSaveContent(juce::String path) : m_path(std::move(path)) {}
    juce::String GetAuthorImagePath() const override { return m_path; }

private:
    juce::String m_path;
};

// A library of the test's own, so the recordings folder (where dragged patterns go) is
// resolved; the folder finder is made over it and forgotten at the end.
class RecordingsLibrary
{
public:
    // The order matters: the environment and the folders have to stand before the finder is made
    // over them, and an instance left from earlier has to go first or it would keep its own paths.
    // The last call is made for its effect only, as its result is ignored.
    RecordingsLibrary()
    {
        m_environment.Set("XDG_DATA_HOME", m_base.MakeFolder("data"));
        m_environment.Set("XDG_CONFIG_HOME", m_base.MakeFolder("config"));
        m_base.MakeFolder("base/Kelto Library");
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(juce::String((m_base.Path() / "base").string()));
        MorvaneFindFolder::GetInstance()->GetSavePresetFolder();
    }
    // Runs before the members are destroyed, so the finder is gone while its temporary folder and
    // environment still exist.
    ~RecordingsLibrary() { MorvaneFindFolder::DestroyInstance(); }

private:
    Morvane::Testing::ScopedTempFolder m_base { "kelto-content" };
    Morvane::Testing::ScopedEnvironment m_environment;
};

// Builds a complete editor for each test from copied resources and recording panels. Tests act
// through the editor, the mouse or the content view and then read three places: the panels' log,
// the values stored in the processor and the built widgets.
class ContentViewTest : public ::testing::Test
{
protected:
    ContentViewTest()
    {
        // Both files are copied before the editor is made, since building the skin and loading the
        // parameters depend on them. The loader instance is dropped as well, so no table loaded
        // for an earlier test is used here.
        m_resources.Write("KeltoParameters.xml", ReadText(KELTO_PARAMETER_FILE));
        m_resources.Write(ZRKContentComponent::kLayoutFile,
                          ReadText(juce::File(KELTO_PARAMETER_FILE).getSiblingFile("GUI").getChildFile("layout.xml")
                                       .getFullPathName()
                                       .toStdString()));
        KeltoParameterLoader::DestroyInstance();
        for (int s = 0; s < kContentSlotCount; ++s)
        {
            const auto slot = static_cast<ContentSlot>(s);
            // The slot is captured by value because the creator is called long after this pass of
            // the loop has ended. The log is reached through the fixture.
            m_creators.push_back(std::make_unique<ScopedContentPanelCreator>(slot, [this, slot](const ContentPanelContext&) {
                return std::make_unique<RecordingPanel>(slot, m_log);
            }));
        }
        // The name turns up again in the expected log entries, as in "SetPreset Groove", and at
        // the front of the exported file names.
        m_kit.SetName("Groove");
        // Comes last because the editor takes its panels from the registered creators while it is
        // being constructed.
        m_editor = MakeEditor();
    }
    ~ContentViewTest() override
    {
        // Done by hand because members are destroyed only after this body: otherwise the loader
        // would go while the editor still exists.
        m_editor.reset();
        KeltoParameterLoader::DestroyInstance();
    }

    // Also called by tests that change something the editor reads only while it is constructed.
    // They reset the old editor first, since a plain assignment would build the new one while the
    // old one is still attached to the same processor.
    std::unique_ptr<ZRKEditorComponent> MakeEditor()
    {
        return std::make_unique<ZRKEditorComponent>(m_processor, &m_midi, nullptr, nullptr, &m_commands, &m_chunks,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m_undo,
                                                    std::uint64_t { 0 }, nullptr);
    }

    // Follows m_editor at every call, so it is right after an editor was replaced and must not be
    // used while there is none.
    ZRKContentComponent& Content() { return *m_editor->GetContentComponent(); }
    juce::Component* Built(const char* name) { return Content().FindBuilt(name); }
    ZRKContentPanel* Panel(ContentSlot slot) { return Content().GetPanel(slot); }
    // A value as the host or the kernel sets it: stored, and the views hear of it at once.
    void Set(ParamId id, float value) { m_editor->SetParameterValue(id, value, TQGuiInterface::kRefresh); }
    // Reads from the processor and not through the editor, so it shows what was really stored.
    float Get(ParamId id) { return m_processor.GetParameterValue(id); }
    // Converts the widget's centre to the editor's coordinates, which is what a MouseDriver made
    // over the editor needs. The name has to belong to a built widget, as the result is not
    // checked for null.
    juce::Point<int> CentreOf(const char* name)
    {
        juce::Component* widget = Built(name);
        return m_editor->getLocalArea(widget, widget->getLocalBounds()).getCentre();
    }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    // Members are destroyed in reverse order, so this log outlives the creators and the panels
    // that write to it. The editor is declared last for the same reason: whatever it was given
    // pointers to is still there when it goes.
    PanelLog m_log;
    std::vector<std::unique_ptr<ScopedContentPanelCreator>> m_creators;
    FakeEditorProcessor m_processor;
    MorvaneMidiManager m_midi;
    UIToUICmdSender m_commands;
    juce::UndoManager m_undo;
    ZRKPresetChunkManager m_chunks { nullptr };
    ZRKPreset m_kit { nullptr, juce::File(), "Kelto" };
    Morvane::Testing::ScriptedModalRunner m_runner;
    std::unique_ptr<ZRKEditorComponent> m_editor;
};

TEST_F(ContentViewTest, EverySlotHoldsItsOnePanelAfterEveryBuild)
{
    ASSERT_NE(Content().GetViewBuilder().GetRoot(), nullptr) << "the frame skin was built";
    EXPECT_EQ(Content().getBounds(), juce::Rectangle<int>(0, 0, 880, 710));
    // Remembers the panels of the first build, to show later that a rebuild moves the same objects
    // and makes no new ones.
    std::map<ContentSlot, ZRKContentPanel*> first;
    for (int s = 0; s < kContentSlotCount; ++s)
        first[static_cast<ContentSlot>(s)] = Panel(static_cast<ContentSlot>(s));

    // The first pass checks the build made by the constructor, the second the one from BuildUI at
    // the end of the first pass. The last BuildUI is only checked for success.
    for (int build = 0; build < 2; ++build)
    {
        for (int s = 0; s < kContentSlotCount; ++s)
        {
            const auto slot = static_cast<ContentSlot>(s);
            ZRKContentPanel* panel = Panel(slot);
            // The cast succeeds only for a panel from this fixture's creators, so a default panel
            // in the slot would fail here.
            ASSERT_NE(dynamic_cast<RecordingPanel*>(panel), nullptr) << GetContentSlotName(slot);
            EXPECT_EQ(panel, first[slot]) << "made once, kept across builds";
            // The About panel lies over the whole view and not in a frame of the skin: its parent
            // is the content view itself, and it starts hidden.
            if (slot == ContentSlot::About)
            {
                EXPECT_EQ(panel->getParentComponent(), &Content());
                EXPECT_FALSE(panel->isVisible());
                continue;
            }
            EXPECT_EQ(panel->getParentComponent(), Built(GetContentSlotName(slot))) << GetContentSlotName(slot);
            EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 878, 649)) << GetContentSlotName(slot);
            // One call for each build: 1 after construction, 2 after the rebuild.
            EXPECT_EQ(m_log.Count(std::string(GetContentSlotName(slot)) + " OnSkinRebuilt"), build + 1);
        }
        ASSERT_TRUE(Content().GetViewBuilder().BuildUI());
    }
}

TEST_F(ContentViewTest, ThePreferencesPageReachesTheProcessorsClockFollower)
{
    // The address is only a mark to recognise. The test compares it and calls nothing through it.
    auto* follower = reinterpret_cast<MidiClockSelectorListener*>(0x40);
    m_processor.SetMidiClockSelector(follower);
    MidiClockSelectorListener* given = nullptr;
    // Registered after the fixture's own creator for this slot and used in its place. It keeps the
    // pointer found in the context.
    ScopedContentPanelCreator preferences(ContentSlot::Preferences, [&given](const ContentPanelContext& c) {
        given = c.clockSelector;
        return std::make_unique<ZRKContentPanel>();
    });
    // The context is handed over when a panel is made, so the editor has to be built again to use
    // the new creator and the follower set above.
    m_editor.reset();
    m_editor = MakeEditor();
    EXPECT_EQ(given, follower);
}

TEST_F(ContentViewTest, TheKitGoesToThePanelsThatShowIt)
{
    // The parameter is normalised over 16 instruments: 5/15 stands for index 5, the number the
    // modular panel is expected to get below.
    Set(ParamId::SelectedInstrument, 5.0f / 15.0f);
    // Drops the calls made while building and selecting, so each count of 1 below belongs to
    // SetCurrentPreset alone.
    m_log.calls.clear();
    m_editor->SetCurrentPreset(&m_kit);
    for (const char* call : { "MAIN_PANEL SetPreset Groove", "MIXER_PANEL SetPreset Groove",
                              "PATTERN_PANEL SetPreset Groove", "STUDIO_PANEL SetPreset Groove",
                              "MODULAR_PANEL SetInstrument 5", "SONG_PANEL RebuildPatternGroups" })
        EXPECT_EQ(m_log.Count(call), 1) << call;
    EXPECT_EQ(m_log.Count("LIBRARY_PANEL SetShown 1"), 0) << "the library is not the selected panel";
    EXPECT_EQ(Content().GetShownPreset(), &m_kit);
}

TEST_F(ContentViewTest, TheFunctionParameterSelectsAPanelAndTheWheelModeOpensTheLibrary)
{
    struct Row
    {
        float function;
        float selected; // ParamId::SelectedPanel afterwards; -1: unchanged
    };
    // An index from 0 to 7 is stored divided by 7, so 2 gives 2/7 and 7 gives 1. The values 8, -1
    // and NaN name no panel and have to leave the selection alone.
    for (const Row& row : { Row { 2.0f, 2.0f / 7.0f }, Row { 8.0f, -1.0f }, Row { -1.0f, -1.0f },
                            Row { std::nanf(""), -1.0f }, Row { 7.0f, 1.0f } })
    {
        // Starts each row from panel 0, so an unchanged selection reads as 0 and the result of one
        // row cannot pass for that of the next.
        Set(ParamId::SelectedPanel, 0.0f);
        Set(ParamId::Function, row.function);
        EXPECT_FLOAT_EQ(Get(ParamId::SelectedPanel), row.selected < 0.0f ? 0.0f : row.selected) << row.function;
    }
    // The last row left panel 7 selected, so this is a real change: the song panel has to show and
    // the main panel has to be hidden.
    Set(ParamId::Function, 2.0f);
    EXPECT_TRUE(Built("SONG_PANEL")->isVisible());
    EXPECT_FALSE(Built("MAIN_PANEL")->isVisible());

    m_log.calls.clear();
    // A negative value selects no tab, so no panel may hear anything. The 3 that follows is both
    // the command to open the library and the tab to open there.
    Set(ParamId::ReleaseVelocity, -1.0f);
    EXPECT_TRUE(m_log.calls.empty());
    Set(ParamId::ReleaseVelocity, 3.0f);
    EXPECT_EQ(m_log.Count("LIBRARY_PANEL SetShown 1"), 2) << "told by the tab call and by the selection";
    EXPECT_EQ(m_log.Count("LIBRARY_PANEL SelectTab 3"), 1);
    // The library is panel 6 of 0 to 7, reached here without any write to Function.
    EXPECT_FLOAT_EQ(Get(ParamId::SelectedPanel), 6.0f / 7.0f);
    EXPECT_TRUE(Built("LIBRARY_PANEL")->isVisible());
    EXPECT_FALSE(Built("SONG_PANEL")->isVisible());

    // Leaving the library tells it.
    Set(ParamId::Function, 0.0f);
    EXPECT_EQ(m_log.calls.back(), "LIBRARY_PANEL SetShown 0");
}

TEST_F(ContentViewTest, StartTogglesPlayAndPauseStopStopsAndTheButtonsFollow)
{
    Morvane::Testing::MouseDriver mouse(*m_editor);
    auto* start = dynamic_cast<JuceMorvaneLib::Button*>(Built("START_BUTTON"));
    auto* stop = dynamic_cast<JuceMorvaneLib::Button*>(Built("STOP_BUTTON"));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    // Nothing is playing yet, and the stopped state lights STOP.
    EXPECT_EQ(stop->GetButtonState(), 1);
    std::vector<float> seen;
    for (int i = 0; i < 3; ++i)
    {
        mouse.Click(CentreOf("START_BUTTON"));
        seen.push_back(Get(ParamId::PlayState));
        // Hands the stored value back as a refresh, so the buttons have heard of it before the
        // next click.
        Set(ParamId::PlayState, Get(ParamId::PlayState));
    }
    // From stopped, the clicks go to 1 (play), 2 (pause) and 1 again. START by itself never
    // returns to 0, which is left to STOP.
    EXPECT_EQ(seen, (std::vector<float> { 1.0f, 2.0f, 1.0f }));
    EXPECT_EQ(start->GetButtonState(), 1);
    EXPECT_EQ(stop->GetButtonState(), 0);

    mouse.Click(CentreOf("STOP_BUTTON"));
    EXPECT_EQ(Get(ParamId::PlayState), 0.0f);
    EXPECT_EQ(stop->GetButtonState(), 1);
    EXPECT_EQ(start->GetButtonState(), 0);

    // The kernel's transport report lights START without a parameter change.
    const std::int32_t playing = static_cast<std::int32_t>((1u << 24) | (50u << 16));
    Content().OnKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::ControllerValue), &playing, 1);
    EXPECT_EQ(start->GetButtonState(), 1);
    // Packed like the word above, with other numbers: 0 in the top byte and 49 in bits 16 to 23
    // give 0x00310000, where the first was 0x01320000. Its zero must not be taken for a stopped
    // transport.
    const std::int32_t other = static_cast<std::int32_t>((0u << 24) | (49u << 16));
    Content().OnKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::ControllerValue), &other, 1);
    EXPECT_EQ(start->GetButtonState(), 1) << "another report changes nothing";
}

TEST_F(ContentViewTest, TheStandaloneApplicationHidesTheHostSyncButtonsAfterEveryBuild)
{
    EXPECT_TRUE(Built("BPM_SYNC")->isVisible());
    // The kind of host is stored between two editors, so the new one finds it already set when it
    // is constructed.
    m_editor.reset();
    m_processor.SetStored(ParamId::HostKind, 1.0f);
    m_editor = MakeEditor();
    for (int build = 0; build < 2; ++build)
    {
        EXPECT_FALSE(Built("BPM_SYNC")->isVisible());
        EXPECT_FALSE(Built("HOST_TRANSPORT_SYNC")->isVisible());
        // Building again makes the view apply the skin once more, so the second pass shows that
        // the buttons are hidden after each build and not just in the constructor.
        ASSERT_TRUE(Content().GetViewBuilder().BuildUI());
    }
}

TEST_F(ContentViewTest, AboutAndConnectButtons)
{
    Morvane::Testing::MouseDriver mouse(*m_editor);
    mouse.Click(CentreOf("CONNECT_BUTTON"));
    EXPECT_TRUE(m_editor->GetControllerConnection()->GetPopUp().isVisible());
    auto* connect = dynamic_cast<JuceMorvaneLib::Button*>(Built("CONNECT_BUTTON"));
    // A model other than 0 lights the button, and 0 puts it out again. The pop-up itself plays no
    // part in that.
    Set(ParamId::ControllerModel, 3.0f);
    EXPECT_EQ(connect->GetButtonState(), 1);
    Set(ParamId::ControllerModel, 0.0f);
    EXPECT_EQ(connect->GetButtonState(), 0);
    // Put away before the clicks on the About button that follow.
    m_editor->GetControllerConnection()->GetPopUp().setVisible(false);

    // The About button is lit while the panel shows, whichever way the panel hides or shows.
    auto* about = dynamic_cast<JuceMorvaneLib::Button*>(Built("ABOUT_BUTTON"));
    ASSERT_NE(about, nullptr);
    // The second round starts after the panel has hidden itself without the button. A button that
    // still believed the panel was open would close it on this click instead of opening it.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        mouse.Click(CentreOf("ABOUT_BUTTON"));
        EXPECT_TRUE(Panel(ContentSlot::About)->isVisible());
        // Covers the whole content view, unlike the other panels, which fill a frame of 878 by
        // 649.
        EXPECT_EQ(Panel(ContentSlot::About)->getBounds(), Content().getLocalBounds());
        EXPECT_EQ(about->GetButtonState(), 1);
        // The panel hides itself on a click of its own (this recording one is hidden as the
        // product's does).
        Panel(ContentSlot::About)->setVisible(false);
        EXPECT_EQ(about->GetButtonState(), 0) << "left lit over the hidden panel";
    }
    // The parameter is the other way to open the panel, and the button has to light for it too.
    Set(ParamId::ShowAbout, 1.0f);
    EXPECT_TRUE(Panel(ContentSlot::About)->isVisible());
    EXPECT_EQ(about->GetButtonState(), 1);
}

TEST_F(ContentViewTest, ARebuiltMainPanelTakesTheSlotAndKeepsTheOverlay)
{
    m_editor->SetCurrentPreset(&m_kit);
    ZRKContentPanel* old = Panel(ContentSlot::Main);
    // Set before the rebuild so that the last check can show the toggle came through unchanged.
    Set(ParamId::EditorToggle, 1.0f);
    Content().RebuildMainPanel();
    ZRKContentPanel* now = Panel(ContentSlot::Main);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->getParentComponent(), Built("MAIN_PANEL"));
    // Exactly one child means that the old panel has left the frame and the new one was not added
    // beside it.
    EXPECT_EQ(Built("MAIN_PANEL")->getNumChildComponents(), 1);
    EXPECT_EQ(now->getBounds(), juce::Rectangle<int>(0, 0, 878, 649));
    // The kit was set before this panel existed, so the rebuild has to pass it on, and does so as
    // its last call.
    EXPECT_EQ(m_log.calls.back(), "MAIN_PANEL SetPreset Groove");
    EXPECT_EQ(Get(ParamId::EditorToggle), 1.0f);

    // The nine keys are sent one at a time. The last one completes the word, and a main panel
    // hears of it.
    m_editor->HandleKeyIn(juce::KeyPress('m', {}, 'm'));
    for (char c : juce::String("oltefrin"))
        m_editor->HandleKeyIn(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    EXPECT_EQ(m_log.calls.back(), "MAIN_PANEL ToggleWhiteLook");
}

TEST_F(ContentViewTest, APatternDraggedOutBecomesItsMidiFileAndOtherDragsExportNothing)
{
    m_editor->SetCurrentPreset(&m_kit);
    // Bank and pattern count from 0 while the file name counts from a letter and from 1: bank 1
    // and pattern 3 become "B4", hence Groove_B4.mid.
    Set(ParamId::Bank, 1.0f);
    // Puts one trig into the very pattern that is dragged below.
    m_chunks.GetPatternInfoReader().GetPattern(1, 3)->tracks[0][0].trig = 100;
    // Has to stand before the recordings folder is asked for and stay until the files have been
    // read, as its end takes the folder away.
    const RecordingsLibrary library;
    const juce::File recordings = MorvaneFindFolder::GetInstance()->GetRecordingsFolder();
    ASSERT_NE(recordings, juce::File());

    TQSwitchButton::Images images;
    ZRKDraggableImageButton pattern(m_editor.get(), kDragPattern, 3, "P4", images);
    juce::StringArray files;
    bool canMove = false;
    ASSERT_TRUE(Content().shouldDropFilesWhenDraggedExternally({ GetDragDescription(kDragPattern), &pattern, {} }, files,
                                                               canMove));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0], recordings.getChildFile("Groove_B4.mid").getFullPathName());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(juce::File(files[0]).loadFileAsData(bytes));
    // A MIDI file opens with a header chunk of 14 bytes: four of name, four of length and six of
    // data. The check covers the reads of bytes 12 and 13 below.
    ASSERT_GE(bytes.getSize(), 14u);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), 4), "MThd");
    const auto* header = static_cast<const std::uint8_t*>(bytes.getData());
    // The last two header bytes hold the time division with the high byte first: 0x01 and 0xE0
    // make 0x01E0, which is 480 ticks to a quarter note.
    EXPECT_EQ(header[12] << 8 | header[13], 0x01E0);

    ZRKDraggableImageButton bank(m_editor.get(), kDragBank, 1, "B2", images);
    // The button asks for index 16, one past the sixteen patterns of a bank, so the kind of drag
    // is right and only the index is refused.
    ZRKDraggableImageButton outside(m_editor.get(), kDragPattern, 16, "P17", images);
    files.clear();
    EXPECT_FALSE(Content().shouldDropFilesWhenDraggedExternally({ GetDragDescription(kDragBank), &bank, {} }, files, canMove));
    EXPECT_FALSE(Content().shouldDropFilesWhenDraggedExternally({ GetDragDescription(kDragPattern), &outside, {} },
                                                                files, canMove));
    // The same button that exported above is refused now, so the bank alone makes the difference.
    Set(ParamId::Bank, 7.0f);
    EXPECT_FALSE(Content().shouldDropFilesWhenDraggedExternally({ GetDragDescription(kDragPattern), &pattern, {} },
                                                                files, canMove));
    // One check serves all three refusals, because the list was cleared before the first of them
    // and a refused drag adds no path.
    EXPECT_TRUE(files.isEmpty());
}

// A step button of the small edition is no pattern button, yet its step names the pattern
// it stands for.
class StepItem : public juce::Component, public DraggedRowItem
{
public:
    explicit StepItem(int index) : m_index(index) {}
    // Counts from 0, like the index of a pattern button.
    int GetIndex() const override { return m_index; }

private:
    int m_index;
};

TEST_F(ContentViewTest, AStepDraggedOutBecomesThePatternOfItsStep)
{
    m_editor->SetCurrentPreset(&m_kit);
    // Bank 2 is the letter C and step 5 counts as 6 in the name, which gives Groove_C6.mid.
    Set(ParamId::Bank, 2.0f);
    m_chunks.GetPatternInfoReader().GetPattern(2, 5)->tracks[0][0].trig = 90;
    const RecordingsLibrary library;

    StepItem step(5);
    juce::StringArray files;
    bool canMove = false;
    ASSERT_TRUE(Content().shouldDropFilesWhenDraggedExternally({ GetDragDescription(kDragStep), &step, {} }, files,
                                                               canMove));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(juce::File(files[0]).getFileName(), "Groove_C6.mid");
    EXPECT_TRUE(juce::File(files[0]).existsAsFile());
    // Started as false, so the export itself set it.
    EXPECT_TRUE(canMove);

    // Anything else dragged as a step names no pattern.
    juce::Component stranger;
    files.clear();
    // The description says step, but the component is no DraggedRowItem and so has no index to
    // give.
    EXPECT_FALSE(Content().shouldDropFilesWhenDraggedExternally({ GetDragDescription(kDragStep), &stranger, {} },
                                                                files, canMove));
    EXPECT_TRUE(files.isEmpty());
}

// The editor hands itself to both filter managers while it is open; what views read as the
// current preset is the project filter manager's at that moment, and its "current changed"
// brings the new preset to the panels.
TEST_F(ContentViewTest, TheEditorFollowsTheProjectFilterManagersCurrentPreset)
{
    // The fixture's editor was made without filter managers, so it makes way for one that has them
    // and uses the same processor.
    m_editor.reset();
    ZRKPresetFilterManager projects;
    ZRKPresetFilterManager instruments;
    ZRKPreset first(nullptr, juce::File(), "Kelto");
    ZRKPreset second(nullptr, juce::File(), "Kelto");
    first.SetName("First");
    second.SetName("Second");
    // Set before the editor exists: the constructor has to pick it up, with no notification to
    // help.
    projects.SetCurrentPresetPtr(&first);
    auto editor = std::make_unique<ZRKEditorComponent>(m_processor, &m_midi, nullptr, nullptr, &m_commands, &m_chunks,
                                                       nullptr, &projects, &instruments, nullptr, nullptr, nullptr,
                                                       &m_undo, std::uint64_t { 0 }, nullptr);
    // The managers know the editor by its base interface, so the comparison is made with a pointer
    // of that type.
    TQGuiInterface* gui = editor.get();
    EXPECT_EQ(projects.GetEditor(), gui);
    EXPECT_EQ(instruments.GetEditor(), gui);
    EXPECT_EQ(editor->GetCurrentPreset(), &first);
    EXPECT_EQ(editor->GetContentComponent()->GetShownPreset(), &first);

    // A load made another preset current: it is what the views read and write from then on.
    projects.SetCurrentPresetPtr(&second);
    // Already the second preset, before any notification: the editor asks the manager at each
    // call. The panels are told only by the notification below.
    EXPECT_EQ(editor->GetCurrentPreset(), &second);
    m_log.calls.clear();
    editor->OnFilterManagerNotification(MorvanePresetFilterManager::kMessageCurrentChanged, 0, 0, &second);
    EXPECT_EQ(editor->GetContentComponent()->GetShownPreset(), &second);
    EXPECT_EQ(m_log.Count("MAIN_PANEL SetPreset Second"), 1);
    EXPECT_EQ(m_log.Count("MIXER_PANEL SetPreset Second"), 1);

    // Both managers are declared before the editor and outlive it, so it has to take itself out of
    // them or they would keep a dangling pointer.
    editor.reset();
    EXPECT_EQ(projects.GetEditor(), nullptr);
    EXPECT_EQ(instruments.GetEditor(), nullptr);
}

TEST_F(ContentViewTest, TheToolbarsSaveDialogAsksBankStyleNameAndAuthorAndReadsThemBack)
{
    auto* toolbar = dynamic_cast<JuceMorvaneLib::MorvaneToolbarPreset*>(Built("Toolbar"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetOptionValue(), 2);
    // The creator is shared by the whole program, so the earlier one is kept and put back at the
    // end. The file name tells whether the "new preset" flag reached the context.
    const SaveDialogContentCreator previous = RegisterSaveDialogContentCreator([](const SaveDialogContext& context) {
        return std::make_unique<RecordingSaveContent>(context.isNewPreset ? "new.png" : "kept.png");
    });

    JuceMorvaneLib::PresetData data;
    data.mId.mName = "Groove";
    data.mId.mBank = "Mine";
    data.mId.mType = "House";
    // Runs once with extra content and once without, as the dialog has to ask and read back the
    // same fields either way.
    for (bool withContent : { true, false })
    {
        // An empty function takes the creator away, so the dialog gets no content.
        if (!withContent)
            RegisterSaveDialogContentCreator({});
        JuceMorvaneLib::OkCancelDialog dialog("Save Preset As...", "", nullptr);
        Content().FillSaveDialog(dialog, true, data);
        EXPECT_EQ(dialog.getWidth(), 360);
        EXPECT_EQ(dialog.getHeight(), 340);
        EXPECT_EQ(dialog.GetContent() != nullptr, withContent);
        ASSERT_EQ(dialog.GetComboBoxes().size(), 2u);
        EXPECT_EQ(dialog.GetComboBoxes()[0]->getText(), "Mine");
        EXPECT_EQ(dialog.GetComboBoxes()[1]->getText(), "House");
        Morvane::Testing::ScriptedModalRunner::TypeText(dialog, "preset", "Rolling");
        Morvane::Testing::ScriptedModalRunner::TypeText(dialog, "PresetAuthor", "Ann");
        // Has to come between typing and reading, as it gathers the typed text for ReadSaveDialog.
        dialog.CollectValues();
        // Starts as a copy with the old name "Groove", so "Rolling" can only have come from the
        // dialog.
        JuceMorvaneLib::PresetData read = data;
        Content().ReadSaveDialog(dialog, read);
        EXPECT_EQ(read.mId.mName, "Rolling");
        EXPECT_EQ(read.mId.mBank, "Mine");
        EXPECT_EQ(read.mId.mType, "House");
        EXPECT_EQ(read.InternalValues["PresetAuthor"], "Ann");
        // The image path comes from the content alone: "new.png" because the dialog was filled for
        // a new preset, and empty when there is no content to ask.
        EXPECT_EQ(read.InternalValues["PresetAuthorImage"], withContent ? "new.png" : "");
        // Reading also takes the content out of the dialog, so its values have to be fetched in
        // that one call.
        EXPECT_EQ(dialog.GetContent(), nullptr);
    }
    RegisterSaveDialogContentCreator(previous);
}

} // namespace ZRKContentComponentTests
} // namespace Morvane::Kelto
