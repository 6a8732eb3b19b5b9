/*
 * Drives the sequencer toolbar through simulated clicks and drags, scripted menu answers and
 * parameter refreshes, then checks the button texts, the pattern store, the recorded writes and
 * the messages sent. Tests start at bank 1, pattern 2 with 32 steps and a preset named "MyKit". A
 * menu's answer has to be queued before the click that opens it. The export tests also need a
 * library folder in place before a drag starts, because the exported file goes to its recordings
 * folder.
 */
#include "editor/sequencer/pattern/SequencerToolBar.h"

#include "PatternTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "model/preset/ZRKPreset.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"

#include <cstring>

namespace Morvane::Kelto {
namespace {

using PatternTesting::DeliverPending;
using PatternTesting::MessageRecorder;
using Value = ZRKSequencerToolBar::Value;

// A library folder of its own, so that exports have a "Recordings" folder to go to.
class ScopedLibraryFolder
{
public:
    ScopedLibraryFolder()
    {
        m_root.getChildFile("Kelto Library").createDirectory();
        // Drops an instance left by earlier code, so that the new one is created on the temporary
        // root.
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(m_root.getFullPathName());
        MorvaneFindFolder::GetInstance()->GetSavePresetFolder();
    }
    ~ScopedLibraryFolder()
    {
        // The singleton goes first, so no instance still refers to the folder when it is deleted.
        // Afterwards there is no instance until someone creates one.
        MorvaneFindFolder::DestroyInstance();
        m_root.deleteRecursively();
    }
    // A copy would destroy the singleton and delete the folder a second time.
    ScopedLibraryFolder(const ScopedLibraryFolder&) = delete;
    ScopedLibraryFolder& operator=(const ScopedLibraryFolder&) = delete;

private:
    // A name not yet in use, so the recursive delete in the destructor removes nothing but this
    // test's own files. It is initialised before the constructor body uses it.
    juce::File m_root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("kelto-toolbar", "", false);
};

class ToolBarTest : public PatternTesting::PatternEditorTest
{
protected:
    ToolBarTest()
    {
        // Bank, pattern and length are set before the toolbar is built, so its first texts already
        // describe this pattern.
        Show(1, 2, 0);
        m_store.SetPatternLength(1, 2, 32);
        m_kit.SetName("MyKit");
        m_root.setSize(900, 30);
        m_root.setVisible(true);
        m_bar = std::make_unique<ZRKSequencerToolBar>(m_gui, &m_store);
        m_root.addAndMakeVisible(*m_bar);
        // The bar sits at the root's origin, so a button's bounds within the bar can be used
        // directly as click positions in the root.
        m_bar->setBounds(0, 0, 900, 30);
        m_bar->SetPreset(&m_kit);
    }

    juce::String Text(Value value) const { return m_bar->GetValueButton(value).getButtonText(); }
    // Opens the value's menu with the answer queued; the ids it offered.
    std::vector<int> Choose(Value value, int answer)
    {
        m_runner.AnswerMenu(answer);
        // The count taken before the click shows whether a menu really opened. If none did, the
        // result is empty and not the ids of an earlier menu.
        const std::size_t before = m_runner.Menus().size();
        m_mouse.Click(m_bar->GetValueButton(value).getBounds().getCentre());
        std::vector<int> ids;
        if (m_runner.Menus().size() > before)
            for (const auto& item : m_runner.Menus().back().items)
                ids.push_back(item.id);
        return ids;
    }
    // A release as JUCE gives it to the button and to the toolbar, its mouse listener.
    void Release(juce::Component& pressed, juce::Point<int> at)
    {
        m_mouse.Up(at);
        m_bar->mouseUp(m_mouse.MakeEvent(pressed, at, {}, true));
    }
    // Searches from the newest write back. It gives -1 if the parameter was not written, a value
    // no test expects, so a missing write fails the comparison.
    float LastWrite(ParamId id) const
    {
        for (auto it = m_gui.Writes().rbegin(); it != m_gui.Writes().rend(); ++it)
            if (it->id == id)
                return it->value;
        return -1.0f;
    }

    ZRKPreset m_kit { nullptr, juce::File(), ZRKPreset::kTagName };
    juce::Component m_root;
    Morvane::Testing::MouseDriver m_mouse { m_root };
    Morvane::Testing::ScriptedModalRunner m_runner;
    // Declared last and so destroyed first, while the root, the preset and the modal runner still
    // exist.
    std::unique_ptr<ZRKSequencerToolBar> m_bar;
};

// In 4/4 at 1/16 a bar has 16 steps, so the 32 steps read as 2 bars. Growing to 4 bars must fill
// the new half with a copy of the old one.
TEST_F(ToolBarTest, TextsAndBarsCopyOnGrowing)
{
    EXPECT_EQ(Text(Value::kBank), "B");
    EXPECT_EQ(Text(Value::kPattern), "3");
    EXPECT_EQ(Text(Value::kNumerator), "4");
    EXPECT_EQ(Text(Value::kDenominator), "4");
    EXPECT_EQ(Text(Value::kResolution), "1/16");
    EXPECT_EQ(Text(Value::kBars), "2");
    EXPECT_EQ(Text(Value::kLength), "32");
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 32; ++step)
        {
            // Since 7 and 128 share no factor, the 32 steps of a track get 32 different bytes. A
            // copy taken from the wrong step therefore shows up in the comparison below.
            m_store.SetStepByte0(1, 2, step, track, (step * 7 + track) % 128);
            m_store.SetStepField(2, 1, 2, track, step, step % 4, 0.01f * static_cast<float>(step));
        }
    // The menu ends at 4 because 64 steps divided by 16 per bar is 4.
    EXPECT_EQ(Choose(Value::kBars, 4), (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ(m_store.GetPatternLength(1, 2), 64);
    EXPECT_EQ(LastWrite(ParamId::PatternLength), 64.0f);
    EXPECT_EQ(Text(Value::kBars), "4");
    // Step 40, for instance, must equal step 8. The whole PatternStep is compared byte by byte,
    // and ASSERT stops at the first difference instead of reporting up to 512 of them.
    for (int track = 0; track < 16; ++track)
        for (int step = 32; step < 64; ++step)
            ASSERT_EQ(std::memcmp(m_store.GetStep(1, 2, track, step), m_store.GetStep(1, 2, track, step - 32),
                                  sizeof(PatternStep)),
                      0)
                << track << " " << step;
    // The store is changed behind the toolbar's back, hence the explicit refresh. Answer 0
    // dismisses the menu, so the 48 steps have to stay.
    m_store.SetPatternLength(1, 2, 48);
    m_bar->RefreshTexts();
    EXPECT_EQ(Choose(Value::kBars, 0), (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ(m_store.GetPatternLength(1, 2), 48);
}

TEST_F(ToolBarTest, ResolutionsCountWholeBarsAndLengthsStayWithinSixtyFour)
{
    m_store.SetPatternLength(1, 2, 40);
    m_bar->RefreshTexts();
    // 40 steps are two and a half bars of 16, and the count is rounded up to 3.
    EXPECT_EQ(Text(Value::kBars), "3");
    // Menu ids count from 1, so id 8 is stored as resolution 7. At 1/32 a bar has 32 steps and 3
    // bars would need 96, so the length ends at the limit of 64.
    EXPECT_EQ(Choose(Value::kResolution, 8), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(m_runner.Menus().back().items.front().text, "1/2");
    EXPECT_EQ(m_runner.Menus().back().items.back().text, "1/32");
    EXPECT_EQ(m_store.GetPatternResolution(1, 2), 7);
    // The parameter carries a tenth of the stored index, 7 becoming 0.7; the tolerance allows for
    // float rounding.
    EXPECT_NEAR(LastWrite(ParamId::PatternResolution), 0.7f, 1e-6f);
    EXPECT_EQ(m_store.GetPatternLength(1, 2), 64);
    EXPECT_EQ(Text(Value::kResolution), "1/32");

    // A stored numerator of 0 and denominator of 0 read as 4/4: the menus end.
    m_store.SetPatternTimeBytes(1, 2, 0, 0);
    m_bar->RefreshTexts();
    EXPECT_EQ(Text(Value::kNumerator), "4");
    EXPECT_LE(Choose(Value::kBars, 0).size(), 64u);
    EXPECT_FALSE(Choose(Value::kDenominator, 0).empty());
    // Here the id is the length itself, one entry per step count, and 12 shows that a length need
    // not fill whole bars.
    EXPECT_EQ(Choose(Value::kLength, 12).size(), 64u);
    EXPECT_EQ(m_store.GetPatternLength(1, 2), 12);
    // A choice that the menu did not offer changes nothing.
    Choose(Value::kNumerator, 99);
    EXPECT_EQ(m_store.GetPatternLength(1, 2), 12);
}

TEST_F(ToolBarTest, PagesBankAndPatternButtons)
{
    EXPECT_FALSE(m_bar->GetPageButton(1).isEnabled());
    // One step past 32 is enough to enable the second page. The length goes into the store alone;
    // the Pattern refresh that follows is what makes the toolbar look at it again.
    m_store.SetPatternLength(1, 2, 33);
    m_gui.SetParameterValue(ParamId::Pattern, 2.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(m_bar->GetPageButton(1).isEnabled());
    // The value is not the button's index: 3 lights the second page button and 1 the first.
    m_gui.SetParameterValue(ParamId::CurrentSteps, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_bar->GetPageButton(1).GetButtonState(), 1);
    EXPECT_EQ(m_bar->GetPageButton(0).GetButtonState(), 0);
    m_gui.SetParameterValue(ParamId::CurrentSteps, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_bar->GetPageButton(0).GetButtonState(), 1);

    // Packs the state into bits 24 to 31 and the control number into bits 16 to 23, leaving the
    // low half zero: word(20, 1) is 0x01140000. The shifts are done unsigned to avoid signed
    // overflow.
    const auto word = [](int control, int state) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(state) << 24) |
                                         (static_cast<std::uint32_t>(control & 0xFF) << 16));
    };
    const auto send = [this](std::int32_t w) {
        m_gui.DispatchKernelMessage(2, TQGuiMessage(std::vector<float> {}, std::vector<std::int32_t> { w }));
    };
    // Control 20 drives the pattern button and 33 the bank button. State 1 turns the toggle on and
    // state 0 turns it off.
    send(word(20, 1));
    EXPECT_TRUE(m_bar->GetValueButton(Value::kPattern).getToggleState());
    EXPECT_FALSE(m_bar->GetValueButton(Value::kBank).getToggleState());
    send(word(33, 1));
    EXPECT_TRUE(m_bar->GetValueButton(Value::kBank).getToggleState());
    send(word(20, 0));
    EXPECT_FALSE(m_bar->GetValueButton(Value::kPattern).getToggleState());

    // Menu ids count from 1 and the queued parameters from 0, so 4 is written as 3 and 16 as 15.
    // The texts are read after the pending messages have been delivered.
    Choose(Value::kBank, 4);
    EXPECT_EQ(LastWrite(ParamId::QueuedBank), 3.0f);
    Choose(Value::kPattern, 16);
    EXPECT_EQ(LastWrite(ParamId::QueuedPattern), 15.0f);
    DeliverPending();
    EXPECT_EQ(Text(Value::kBank), "D");
    EXPECT_EQ(Text(Value::kPattern), "16");
}

TEST_F(ToolBarTest, TheResetMenuAsksAtOnce)
{
    MessageRecorder recorder(m_gui, { 30 });
    // Dismissing the menu must send nothing. The second click, answered with 2, must send its
    // message before the click returns, which is why there is no DeliverPending here. The last two
    // integers are the bank and pattern chosen by Show.
    m_runner.AnswerMenu(0);
    m_mouse.Click(m_bar->GetDeleteButton().getBounds().getCentre());
    EXPECT_TRUE(recorder.messages.empty());
    m_runner.AnswerMenu(2);
    m_mouse.Click(m_bar->GetDeleteButton().getBounds().getCentre());
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].ints, (std::vector<std::int32_t> { 1, 16, 1, 2 }));
}

TEST_F(ToolBarTest, TheAudioExportRendersIntoRecordingsThenDragsTheFile)
{
    // The recordings folder is looked up through the singleton this object sets up, so it must
    // come before the lookup.
    ScopedLibraryFolder library;
    const juce::File recordings = MorvaneFindFolder::GetInstance()->GetRecordingsFolder();
    ASSERT_NE(recordings, juce::File());
    // The name is built from the preset, the bank letter and the pattern number counted from 1.
    const juce::File first = recordings.getChildFile("MyKit_B3.wav");
    first.deleteFile();
    MessageRecorder recorder(m_gui, { 40 });
    const juce::Point<int> audio = m_bar->GetAudioExportButton().getBounds().getCentre();

    // A release before the render is done cancels it.
    m_mouse.Down(audio);
    // Moving 8 pixels is enough to start the export; the further move to 12 must not send a second
    // request.
    m_mouse.DragTo(audio + juce::Point<int>(8, 0));
    m_mouse.DragTo(audio + juce::Point<int>(12, 0));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].files, juce::StringArray(first.getFullPathName()));
    EXPECT_EQ(recorder.messages[0].ints, (std::vector<std::int32_t> { 1, 2, 1 }));
    // No progress of 1.0 has arrived yet, so this release counts as a cancel: the same kind of
    // message, but without a record.
    Release(m_bar->GetAudioExportButton(), audio);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_FALSE(recorder.messages[1].hasRecord);
    EXPECT_TRUE(m_bar->GetExportFiles().isEmpty());

    // The render done without a file: nothing is dragged.
    m_mouse.Down(audio);
    m_mouse.DragTo(audio + juce::Point<int>(8, 0));
    // A progress of 1.0 reports the render as done. Nothing has written the file, as the fake GUI
    // does not render, so there is nothing to drag.
    m_gui.SetParameterValue(ParamId::ExportProgress, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_TRUE(m_runner.FileDrags().empty());

    // A file already there: a free name; a second drag while it renders is ignored.
    first.replaceWithText("taken");
    // Ends the previous gesture. Clearing the recorder afterwards leaves the next drag to be
    // counted from zero.
    Release(m_bar->GetAudioExportButton(), audio + juce::Point<int>(100, 0));
    recorder.messages.clear();
    m_mouse.Down(audio);
    m_mouse.DragTo(audio + juce::Point<int>(8, 0));
    ASSERT_EQ(recorder.messages.size(), 1u);
    const juce::File second(recorder.messages[0].files[0]);
    EXPECT_EQ(second.getParentDirectory(), recordings);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.getFileName().startsWith("MyKit_B3"));
    m_mouse.DragTo(audio + juce::Point<int>(30, 0));
    m_mouse.DragTo(audio + juce::Point<int>(60, 0));
    EXPECT_EQ(recorder.messages.size(), 1u);
    // The test writes the file in place of the renderer, so this time the finished progress finds
    // something to drag.
    second.replaceWithText("RIFF");
    m_gui.SetParameterValue(ParamId::ExportProgress, 1.0f, TQGuiInterface::kRefresh);
    ASSERT_EQ(m_runner.FileDrags().size(), 1u);
    EXPECT_EQ(m_runner.FileDrags()[0].files, juce::StringArray(second.getFullPathName()));
    EXPECT_TRUE(m_runner.FileDrags()[0].canMoveFiles);
    EXPECT_TRUE(m_bar->GetExportFiles().isEmpty());
    Release(m_bar->GetAudioExportButton(), audio + juce::Point<int>(100, 0));
}

TEST_F(ToolBarTest, TheMidiExportDragsTheWrittenFileAtOnce)
{
    ScopedLibraryFolder library;
    MorvaneMidiManager manager;
    m_gui.SetMidiManager(&manager);
    // One step with a value, so the exported pattern is not empty.
    m_store.SetStepByte0(1, 2, 0, 0, 100);
    const juce::Point<int> midi = m_bar->GetMidiExportButton().getBounds().getCentre();
    m_mouse.Down(midi);
    // Unlike the audio export, no progress report is needed: the drag itself writes the file and
    // starts the file drag, and the second move must not start another.
    m_mouse.DragTo(midi + juce::Point<int>(8, 0));
    m_mouse.DragTo(midi + juce::Point<int>(12, 0));
    ASSERT_EQ(m_runner.FileDrags().size(), 1u);
    const juce::File file(m_runner.FileDrags()[0].files[0]);
    EXPECT_EQ(file.getFileName(), "MyKit_B3.mid");
    EXPECT_GT(file.getSize(), 0);
    Release(m_bar->GetMidiExportButton(), midi);
    // The manager is a local object and dies before the fixture's GUI, so the pointer to it is
    // taken back first.
    m_gui.SetMidiManager(nullptr);
}

} // namespace
} // namespace Morvane::Kelto
