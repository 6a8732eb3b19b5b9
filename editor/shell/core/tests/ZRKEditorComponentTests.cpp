/*
 * Drives a whole editor component against a fake processor, a real MIDI manager and scripted
 * dialogs. The fixture builds a fresh editor for each test. The tests push typed keys, parameter
 * changes and kernel messages into it, then read the results back from the processor's parameters,
 * the MIDI manager, registered listeners or the pop-ups. Where a test needs a timer to fire, it
 * calls the timer callback by hand, so nothing waits for real time. Work the editor posts to the
 * message queue needs the dispatch loop to run before its effects can be checked.
 */
#include "editor/shell/core/ZRKEditorComponent.h"

#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/popups/AudioRendererPopUp.h"
#include "editor/shell/popups/ControllerConnection.h"
#include "editor/testing/FakeEditorProcessor.h"
#include "model/preset/ZRKPreset.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/files/XmlPropertiesFile.h"
#include "base/midi/MorvaneMidiManager.h"
#include "base/messages/CmdSender.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <bit>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::FakeEditorProcessor;

// Keeps callbacks in arrival order, repeats included, so a test can check how many writes there
// were and in which order, not just the final values.
class ValueRecorder : public TQParameterListener
{
public:
    void ParameterChanged(ParamId id, float value) override { seen.emplace_back(id, value); }
    std::vector<std::pair<int, float>> seen;
};

// Member order matters here. The editor is declared last, so the objects it is handed exist before
// it is built and outlive it when the fixture is torn down.
class EditorComponentTest : public ::testing::Test
{
protected:
    std::unique_ptr<ZRKEditorComponent> MakeEditor()
    {
        // The state word is widened to 64 bits before the shift, since shifting a 32-bit int by 32
        // is undefined. Its one set bit lies above the low half, so a narrowing anywhere on the
        // way would turn it into 0.
        auto editor = std::make_unique<ZRKEditorComponent>(m_processor, &m_midi, nullptr, nullptr, &m_commands,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, &m_undo, std::uint64_t { 1 } << 32, nullptr);
        return editor;
    }

    // Sends one key press per character and fires no timer, so the letters of successive calls
    // pile up until a test runs the typed-keys timer callback.
    void Type(const juce::String& text)
    {
        for (auto c : text)
            m_editor->HandleKeyIn(juce::KeyPress(static_cast<int>(c), {}, c));
    }

    // Asks the singleton on each call instead of keeping the path, so the file belongs to the
    // instance made for this test.
    juce::File PrefsFile() { return MorvaneFindFolder::GetInstance()->GetPresetEditPrefsFile(); }

    // The folders an earlier test of the program made may be gone: each test finds its own.
    struct FreshFolders
    {
        FreshFolders() { MorvaneFindFolder::DestroyInstance(); }
        // As the fixture's first member this is destroyed last, so the folder singleton is dropped
        // only after the editor and the other members are gone.
        ~FreshFolders() { MorvaneFindFolder::DestroyInstance(); }
    } m_folders;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    FakeEditorProcessor m_processor;
    MorvaneMidiManager m_midi;
    UIToUICmdSender m_commands;
    juce::UndoManager m_undo;
    Morvane::Testing::ScriptedModalRunner m_runner;
    std::unique_ptr<ZRKEditorComponent> m_editor = MakeEditor();
};

TEST_F(EditorComponentTest, OpensAtFullSizeWithTheCarriedValuesAndContentView)
{
    EXPECT_EQ(m_editor->getWidth(), 880);
    EXPECT_EQ(m_editor->getHeight(), 710);
    ASSERT_NE(m_editor->GetContentComponent(), nullptr);
    EXPECT_EQ(m_editor->GetContentComponent()->getBounds(), m_editor->getLocalBounds());
    EXPECT_EQ(m_editor->GetContentComponent()->GetCmdSender(), &m_commands);
    EXPECT_EQ(m_editor->GetCmdSender(), &m_commands);
    EXPECT_EQ(m_editor->GetEditorStateWord(), std::uint64_t { 1 } << 32);
    EXPECT_EQ(m_editor->GetUndoManager(), &m_undo);
}

TEST_F(EditorComponentTest, AnUnusableProcessorGetsOnlyTheNotice)
{
    // The fixture's own editor is closed first, so the count read next already includes it and any
    // later rise could come only from the second editor.
    m_editor.reset();
    const int closed = m_processor.EditorClosedCount();
    m_processor.SetUsable(false);
    auto editor = MakeEditor();
    EXPECT_EQ(editor->getWidth(), 300);
    EXPECT_EQ(editor->getHeight(), 200);
    EXPECT_EQ(editor->GetContentComponent(), nullptr);
    juce::Image image(juce::Image::RGB, 300, 200, true);
    juce::Graphics g(image);
    editor->paint(g);
    // The image starts cleared to black, and each comparison adds 0 or 1. Black fails the red test
    // and white fails the green one, so only strongly red pixels count.
    int red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            red += image.getPixelAt(x, y).getRed() > 128 && image.getPixelAt(x, y).getGreen() < 64;
    EXPECT_GT(red, 20);
    editor.reset();
    EXPECT_EQ(m_processor.EditorClosedCount(), closed);
}

TEST_F(EditorComponentTest, TheSkinWordTogglesTheWhiteSkin)
{
    Type("tralvize");
    EXPECT_EQ(m_processor.GetParameterValue(ParamId{3033}), 4.0f);
    // Ends the typed word. Without it the second word would be appended to the first, and the
    // sixteen letters would match nothing.
    m_editor->timerCallback(ZRKEditorComponent::kTypedKeysTimer);
    Type("tralvize");
    EXPECT_EQ(m_processor.GetParameterValue(ParamId{3033}), 0.0f);
}

TEST_F(EditorComponentTest, TheSoundDesignerWordWritesThenDeletesItsPreference)
{
    m_processor.SetStored(ParamId{5383}, 1.0f);
    // The word toggles on whether the file exists, so the test must start without one for the
    // first typing to write it.
    PrefsFile().deleteFile();
    Type("quib");
    ASSERT_TRUE(PrefsFile().existsAsFile());
    EXPECT_EQ(XmlPropertiesFile(PrefsFile()).GetValue("preset edit"), "1");
    m_runner.AnswerAlert("Ok");
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Info");
    EXPECT_EQ(m_runner.Alerts()[0].message,
              "You have enabled sound designer mode.\nYou need to restart Kelto before using it.");

    // Typed again before the pause: eight letters match nothing.
    Type("quib");
    EXPECT_EQ(m_editor->GetTypedKeys(), "quibquib");
    EXPECT_TRUE(PrefsFile().existsAsFile());
    EXPECT_EQ(m_runner.Alerts().size(), 1u);

    // Running the pause timer empties the typed keys, so the next four letters stand alone again.
    // The file exists by now, so this time it is deleted.
    m_editor->timerCallback(ZRKEditorComponent::kTypedKeysTimer);
    Type("quib");
    EXPECT_FALSE(PrefsFile().existsAsFile());
    ASSERT_EQ(m_runner.Alerts().size(), 2u);
    EXPECT_TRUE(m_runner.Alerts()[1].message.startsWith("You have disabled sound designer mode."));
}

TEST_F(EditorComponentTest, SoundDesignerModeIsReadAtOpeningAndAlertsFollowTheSwitch)
{
    struct Case
    {
        const char* contents; // null: no file
        float expected;
    };
    // No file, truncated XML and binary bytes must all read as 0; only the well-formed file gives
    // 1. The second hex escape ends before "garbage" because g is no hex digit.
    for (const Case& c : { Case { nullptr, 0.0f },
                           Case { "<PROPERTIES><VALUE name=\"preset edit\" val=\"1\"/></PROPERTIES>", 1.0f },
                           Case { "<PROPERTIES><VALUE name=", 0.0f }, Case { "\x01\x02garbage", 0.0f } })
    {
        // The file must be in place before the new editor is made, because the preference is read
        // at opening.
        m_editor.reset();
        PrefsFile().deleteFile();
        if (c.contents != nullptr)
            ASSERT_TRUE(PrefsFile().replaceWithText(c.contents));
        // Minus one is neither expected result, so reading 0 or 1 afterwards shows that opening
        // the editor wrote the value, even in the cases that give 0.
        m_processor.SetStored(ParamId{3883}, -1.0f);
        m_editor = MakeEditor();
        EXPECT_EQ(m_processor.GetParameterValue(ParamId{3883}), c.expected) << (c.contents ? c.contents : "none");
    }
    // With alerts off the toggle still happens, silently.
    m_editor->timerCallback(ZRKEditorComponent::kTypedKeysTimer);
    // The last case left a file of garbage behind. With it in place the word would delete instead
    // of create.
    PrefsFile().deleteFile();
    m_processor.SetStored(ParamId{5383}, 0.0f);
    Type("quib");
    EXPECT_TRUE(PrefsFile().existsAsFile());
    EXPECT_TRUE(m_runner.Alerts().empty());
    PrefsFile().deleteFile();
}

TEST_F(EditorComponentTest, ALevelReportWritesOnlyChangedValues)
{
    ValueRecorder recorder;
    for (int id = 4539; id <= 4580; ++id)
        m_editor->AddParameterListener(ParamId{id}, &recorder);
    std::array<std::int32_t, 43> words {};
    // The words carry the bits of floats. A numeric conversion would truncate 0.01 to 0 and lose
    // every level.
    for (int i = 0; i < 43; ++i)
        words[static_cast<std::size_t>(i)] = std::bit_cast<std::int32_t>(0.01f * static_cast<float>(i));
    m_editor->DispatchKernelMessage(23, TQGuiMessage({}, std::vector<std::int32_t>(words.begin(), words.end())));
    // Words 1-36 and 41-42: 38 values; the level of word 1 changed from 0.
    ASSERT_EQ(recorder.seen.size(), 38u);
    // Words 1 to 36 go to the id 4540 above their index, so word 1 is 4541 and word 36 is 4576.
    // Words 41 and 42 follow directly as 4577 and 4578, the last two entries recorded.
    EXPECT_EQ(recorder.seen.front(), std::make_pair(4541, 0.01f));
    EXPECT_EQ(recorder.seen[36], std::make_pair(4577, 0.41f));
    EXPECT_EQ(recorder.seen[37], std::make_pair(4578, 0.42f));

    recorder.seen.clear();
    // Only word 5 differs from the report before, 0.9 instead of 0.05, so a single write to 4545
    // is expected. This also shows that both entry points compare against the same stored values.
    words[5] = std::bit_cast<std::int32_t>(0.9f);
    m_editor->OnKernelMessage(23, words.data(), 43);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int, float>> { { 4545, 0.9f } }));

    // A short report is refused whole.
    recorder.seen.clear();
    // Word 6 is changed first so that the refusal can be seen: if the 42 words were read as far as
    // they go, 4546 would be recorded with 0.7.
    words[6] = std::bit_cast<std::int32_t>(0.7f);
    m_editor->OnKernelMessage(23, words.data(), 42);
    EXPECT_TRUE(recorder.seen.empty());
    // The recorder is a local and dies before the fixture's editor, so it has to be taken off the
    // listener lists here.
    for (int id = 4539; id <= 4580; ++id)
        m_editor->RemoveParameterListener(ParamId{id}, &recorder);
}

TEST_F(EditorComponentTest, AControllerGuiChangeRebuildsTheMainPanelOnceKeepingTheOverlay)
{
    m_processor.SetStored(ParamId{3885}, 1.0f);
    m_editor->ParameterChanged(ParamId::ControllerGui, 1.0f);
    // The change only starts the timer, and the rebuild happens in its callback. The callback also
    // stops the timer, so one change gives one rebuild.
    EXPECT_TRUE(m_editor->isTimerRunning(ZRKEditorComponent::kMainPanelTimer));
    EXPECT_EQ(m_editor->GetContentComponent()->GetMainPanelRebuildCount(), 0);
    m_editor->timerCallback(ZRKEditorComponent::kMainPanelTimer);
    EXPECT_EQ(m_editor->GetContentComponent()->GetMainPanelRebuildCount(), 1);
    EXPECT_FALSE(m_editor->isTimerRunning(ZRKEditorComponent::kMainPanelTimer));
    EXPECT_EQ(m_processor.GetParameterValue(ParamId{3885}), 1.0f);
}

TEST_F(EditorComponentTest, LearningAPadNoteDropsTheDrumMap)
{
    // The sixteen pads use ids 3046 to 3061. So 3046 is the first pad, 3050 lies inside the range,
    // and 3062 is the first id past it, which must leave the map at 2.
    for (const auto& [id, expected] : { std::pair { 3050, 0.0f }, std::pair { 3062, 2.0f }, std::pair { 3046, 0.0f } })
    {
        // Set again in each round, because a pad note in an earlier round has already dropped the
        // value to 0.
        m_processor.SetStored(ParamId{3028}, 2.0f);
        m_editor->OnNoteMappingChanged(id, 40);
        EXPECT_EQ(m_processor.GetParameterValue(ParamId{3028}), expected) << id;
    }
}

TEST_F(EditorComponentTest, ClosingResetsTheOverlayTellsTheProcessorAndClearsLearnTargets)
{
    m_processor.SetStored(ParamId{3885}, 1.0f);
    ValueRecorder recorder;
    // Left registered on purpose: the editor has to close with a listener still attached. The
    // recorder outlives it, as the editor is reset inside this test.
    m_editor->AddParameterListener(ParamId{12}, &recorder);
    m_midi.SetControllerLearnTarget(600);
    m_midi.SetNoteLearnTarget(601);
    m_editor.reset();
    EXPECT_EQ(m_processor.GetParameterValue(ParamId{3885}), 0.0f);
    EXPECT_EQ(m_processor.EditorClosedCount(), 1);
    // No target left: a controller and a note learn nothing.
    m_midi.LearnController(20);
    m_midi.LearnNote(40);
    EXPECT_EQ(m_midi.GetControllerOf(600), -1);
    EXPECT_EQ(m_midi.GetNoteOf(601), -1);
}

TEST_F(EditorComponentTest, PadKindsAndCategoriesReachTheProcessorAndCopyModeReloadsTracks)
{
    m_editor->ParameterChanged(ParamId::PadColour1 + 5, 2.0f);
    EXPECT_EQ(m_processor.ControllerOutputRefreshCount(), 1);

    struct Sink : TQGuiMessageListener
    {
        void OnGuiMessage(int kind, TQGuiMessage* message) override
        {
            kinds.push_back(kind);
            // The ints are copied during the callback, so the checks further down do not touch the
            // message itself.
            ints = message->m_ints;
        }
        std::vector<int> kinds;
        std::vector<std::int32_t> ints;
    } sink;
    m_editor->AddGuiMessageListener(0, &sink);
    m_editor->ParameterChanged(ParamId::CopyMode, 1.0f);
    auto delivered = std::make_shared<bool>(false);
    // Posted after the parameter change, so it is delivered after whatever that change posted.
    // Once the flag is true, the sink has had its message. The lambda shares ownership of the
    // flag.
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    EXPECT_EQ(sink.kinds, std::vector<int> { 0 });
    EXPECT_EQ(sink.ints, std::vector<std::int32_t> { 16 });
    m_editor->RemoveGuiMessageListener(0, &sink);
}

} // namespace
} // namespace Morvane::Kelto

namespace Morvane::Kelto {
namespace {

TEST_F(EditorComponentTest, TheProgressPopUpShowsOnlyWhileAJobIsUnderWay)
{
    AudioRendererPopUp& popUp = *m_editor->GetRendererPopUp();
    // Centred in the 880 x 710 editor: (880 - 250) / 2 and (710 - 80) / 2 are both 315.
    EXPECT_EQ(popUp.getBounds(), juce::Rectangle<int>(315, 315, 250, 80));
    struct Row
    {
        int id;
        float value;
        bool shown;
        const char* title;
    };
    // Values between 0 and 1 show the pop-up, while 0 and 1 hide it. NaN must leave it hidden too,
    // and since the row before set "LOADING", the last row also shows that the title changes
    // without the pop-up being shown.
    for (const Row& row : { Row { 3878, 0.5f, true, "RENDERING AUDIO" }, Row { 3878, 1.0f, false, "RENDERING AUDIO" },
                            Row { 4582, 0.25f, true, "LOADING" }, Row { 4582, 0.0f, false, "LOADING" },
                            Row { 3878, std::nanf(""), false, "RENDERING AUDIO" } })
    {
        m_editor->SetParameterValue(ParamId{row.id}, row.value, TQGuiInterface::kRefresh);
        EXPECT_EQ(popUp.isVisible(), row.shown) << row.id << " " << row.value;
        EXPECT_EQ(popUp.GetTitle(), row.title);
    }
    EXPECT_EQ(popUp.GetMessage(), "Hold until rendering is completed.");
}

TEST_F(EditorComponentTest, AFailureReportedWhileConnectingBringsTheMidiConnectionsWarningOnce)
{
    m_processor.SetStored(ParamId{5383}, 1.0f);
    HWConnectPopUp& popUp = m_editor->GetControllerConnection()->GetPopUp();
    EXPECT_EQ(popUp.getBounds(), m_editor->getLocalBounds());
    // One full failed attempt: toggling starts connecting, a 0 in 3849 turns that into a failure,
    // and the pop-up's timer callback hides it. It ends hidden, so the same steps can be run a
    // second time.
    const auto failWhileConnecting = [&] {
        m_editor->ToggleControllerConnection();
        EXPECT_TRUE(popUp.isVisible());
        EXPECT_EQ(popUp.GetState(), HWConnectPopUp::kConnecting);
        m_editor->SetParameterValue(ParamId{3849}, 0.0f, TQGuiInterface::kRefresh);
        EXPECT_EQ(popUp.GetState(), HWConnectPopUp::kFailed);
        popUp.timerCallback();
        EXPECT_FALSE(popUp.isVisible());
    };
    // The answer is scripted before the first failure, so it is ready when the dialog opens. The
    // assertion inside returns from this lambda only, not from the test.
    m_runner.AnswerDialog([](JuceMorvaneLib::MorvaneDialog& dialog) {
        EXPECT_EQ(dialog.GetMessageLabel().getText(), ControllerConnection::kMidiWarningText);
        auto* toggle = dynamic_cast<juce::ToggleButton*>(dialog.GetContent());
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getButtonText(), "Don't show this message again");
        // Ticks the box without notifying its listeners. The choice then shows up as 1 in
        // parameter 3032 after Ok, and that is what keeps the second failure silent.
        toggle->setToggleState(true, juce::dontSendNotification);
        Morvane::Testing::ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    failWhileConnecting();
    ASSERT_EQ(m_runner.Dialogs(), (std::vector<std::string> { "Warning" }));
    EXPECT_EQ(m_processor.GetParameterValue(ParamId{3032}), 1.0f);

    // Turned off: the next failure asks nothing.
    failWhileConnecting();
    EXPECT_EQ(m_runner.Dialogs().size(), 1u);
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(EditorComponentTest, TheGeneralMidiChoiceGivesThePadsSixteenNotesOfItsMapAndTheControllers)
{
    ZRKPreset kit(nullptr, juce::File(), "Kelto");
    m_editor->SetCurrentPreset(&kit);
    m_editor->SetParameterValue(ParamId{3028}, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_midi.GetNoteOf(3046), -1) << "custom changes nothing";

    m_editor->SetParameterValue(ParamId{3028}, 2.0f, TQGuiInterface::kRefresh);
    // A set drops duplicates, so a size of 16 proves that no two pads share a note.
    std::set<int> notes;
    for (int pad = 0; pad < 16; ++pad)
    {
        const int note = m_midi.GetNoteOf(3046 + pad);
        EXPECT_GE(note, 35) << pad;
        EXPECT_LE(note, 83) << pad;
        notes.insert(note);
    }
    EXPECT_EQ(notes.size(), 16u);
    // No pad is the map's instrument 16: pad 16 takes the highest note left, the top of the
    // map's range.
    EXPECT_EQ(m_midi.GetNoteOf(3061), 83);
    EXPECT_EQ(m_midi.GetControllerOf(61), 20);
    EXPECT_EQ(m_midi.GetControllerOf(334), 127);
    // The map's own assignments are no learning: the choice stays.
    auto delivered = std::make_shared<bool>(false);
    // Drains the queue before the check. Had the map's own note assignments counted as learning,
    // parameter 3028 would have fallen back to 0, as it does for a learned pad note.
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    EXPECT_EQ(m_processor.GetParameterValue(ParamId{3028}), 2.0f);
    // The preset is a local and is destroyed before the fixture's editor, so the editor must let
    // go of the pointer first.
    m_editor->SetCurrentPreset(nullptr);
}

} // namespace
} // namespace Morvane::Kelto
