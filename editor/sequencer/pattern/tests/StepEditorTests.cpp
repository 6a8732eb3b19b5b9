/*
 * Drives single step rows with a simulated mouse, parameter changes, GUI messages and file drops,
 * and checks the result in the pattern store, the buttons and the undo history. A full row shows
 * 32 steps, so the current page picks a half: pages 0 and 1 show steps 0 to 31, pages 2 and 3 show
 * 32 to 63. The section form shows a single page of 16 instead. Tests choose the page first and
 * build the row afterwards, so that it starts on the right steps.
 */
#include "editor/sequencer/pattern/StepEditor.h"

#include "PatternTestSupport.h"

#include "editor/sequencer/steps/StepButtons.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/testing/MouseDriver.h"
#include "interface/MessageKinds.h"

namespace Morvane::Kelto {
namespace {

using PatternTesting::DeliverPending;
using PatternTesting::MessageRecorder;

class StepEditorTest : public PatternTesting::PatternEditorTest
{
protected:
    StepEditorTest()
    {
        m_root.setSize(700, 200);
        m_root.setVisible(true);
    }

    // The caller owns the row and the root merely shows it; a JUCE component leaves its parent
    // when destroyed, so a row may go before the root. The y lets two rows stand side by side in
    // the root without covering each other.
    std::unique_ptr<ZRKTrackStepComp> MakeRow(int track, int y = 0)
    {
        auto row = std::make_unique<ZRKTrackStepComp>(m_gui, track, nullptr, &m_store);
        m_root.addAndMakeVisible(*row);
        row->setBounds(0, y, 615, 30);
        return row;
    }

    // The middle of button i of a row at y 0.
    static juce::Point<int> Button(int i) { return { 19 * i + 9, 12 }; }

    // Takes the absolute step in the pattern, not the button index: on page 3, button 0 is step
    // 32.
    int Trig(int step, int track = 0) { return m_store.GetStepByte0(0, 0, step, track); }

    juce::Component m_root;
    // Declared after the root it is bound to, because members are initialised in order of
    // declaration.
    Morvane::Testing::MouseDriver m_mouse { m_root };
};

TEST_F(StepEditorTest, APressTogglesOneStepOfTheShownHalfAsOneUndoableEdit)
{
    struct Case
    {
        int page;
        float velocity;
        int button;
        int step;
        int stored;
    };
    // Pad velocity 1 stores 127 and 0.5 stores 64, but 0 stores 1, since a byte of 0 would mean an
    // unlit step. In the last case page 2 starts at step 32, so button 31 is step 63.
    const Case cases[] = {
        { 3, 1.0f, 0, 32, 127 }, { 3, 0.0f, 0, 32, 1 }, { 1, 1.0f, 5, 5, 127 }, { 2, 0.5f, 31, 63, 64 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        m_store.InitPatternStore();
        m_store.SetPatternLength(0, 0, 64);
        // Cleared after the store has been prepared, so that whatever can be undone later comes
        // from the click alone.
        m_undo.clearUndoHistory();
        Show(0, 0, c.page);
        m_gui.SetStored(ParamId::PadVelocity, c.velocity);
        auto row = MakeRow(0);
        m_mouse.Click(Button(c.button));
        EXPECT_EQ(Trig(c.step), c.stored);
        EXPECT_TRUE(row->GetButton(c.button).IsOn());
        EXPECT_EQ(m_undo.getUndoDescription(), "Pattern Edit");
        ASSERT_TRUE(m_undo.undo());
        EXPECT_EQ(Trig(c.step), 0);
        // Nothing is left after one undo: the press made a single transaction.
        EXPECT_FALSE(m_undo.canUndo());
    }
}

TEST_F(StepEditorTest, ADragPaintsTheStartStatesOverTheStepsItCrosses)
{
    Show(0, 0, 0);
    m_store.SetStepByte0(0, 0, 4, 0, 90);
    auto row = MakeRow(0);
    m_mouse.Down(Button(2));
    for (int i = 3; i <= 6; ++i)
        m_mouse.DragTo(Button(i));
    // Step 4 was lit already: three steps and the start make four actions.
    EXPECT_EQ(m_undo.getNumActionsInCurrentTransaction(), 4);
    // Crossing painted steps again must neither toggle them back nor record more actions, so the
    // count stays at 4.
    m_mouse.DragTo(Button(2));
    m_mouse.DragTo(Button(5));
    EXPECT_EQ(m_undo.getNumActionsInCurrentTransaction(), 4);
    m_mouse.Up(Button(5));
    for (int step : { 2, 3, 5, 6 })
        EXPECT_EQ(Trig(step), 127) << step;
    // A step that was already lit keeps its own velocity instead of taking the one being painted.
    EXPECT_EQ(Trig(4), 90);
    // The whole drag is one transaction, so a single undo clears all four painted steps.
    ASSERT_TRUE(m_undo.undo());
    for (int step : { 2, 3, 5, 6 })
        EXPECT_EQ(Trig(step), 0) << step;
    EXPECT_FALSE(m_undo.canUndo());
}

TEST_F(StepEditorTest, StepsBeyondTheLengthAreDisabledAndTakeNoPress)
{
    Show(0, 0, 0);
    m_store.SetPatternLength(0, 0, 12);
    auto row = MakeRow(0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(row->GetButton(i).isEnabled(), i < 12) << i;
    m_mouse.Click(Button(20));
    EXPECT_EQ(Trig(20), 0);
    EXPECT_FALSE(m_undo.canUndo());

    // Unlike the normalised instrument selection, this parameter carries the page number itself.
    // Page 2 starts at step 32, beyond the length of 12, which leaves no button enabled.
    m_gui.SetParameterValue(ParamId::CurrentSteps, 2.0f, TQGuiInterface::kRefresh);
    for (int i = 0; i < 32; ++i)
        EXPECT_FALSE(row->GetButton(i).isEnabled()) << i;
}

TEST_F(StepEditorTest, ThePlayingStepLightsOnlyInsideTheShownHalf)
{
    struct Case
    {
        int page;
        int lit; // -1: none
    };
    // Position 40 lies in the second half, at button 40 - 32 = 8. For pages 0 and 1 the -1 matches
    // no index, so all 32 buttons have to be dark.
    for (const Case& c : { Case { 2, 8 }, Case { 3, 8 }, Case { 0, -1 }, Case { 1, -1 } })
    {
        Show(0, 0, c.page);
        // The row is built at position 0, so 40 is a real move when the timer callback polls the
        // stored value.
        m_gui.SetStored(ParamId::Step, 0.0f);
        auto row = MakeRow(0);
        m_gui.SetStored(ParamId::Step, 40.0f);
        row->timerCallback();
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(row->GetButton(i).IsCurrentStep(), i == c.lit) << c.page << " " << i;
        // Junk positions light nothing new.
        m_gui.SetStored(ParamId::Step, 900.0f);
        row->timerCallback();
        // 900 is beyond any step, and the row holds on to the last valid position.
        EXPECT_EQ(row->GetPlayPosition(), 40);
    }
}

TEST_F(StepEditorTest, ReloadMessagesRefreshTheirTrackOrAll)
{
    Show(0, 0, 0);
    auto three = MakeRow(3, 0);
    auto five = MakeRow(5, 40);
    m_store.SetStepByte0(0, 0, 1, 3, 100);
    m_store.SetStepByte0(0, 0, 1, 5, 100);
    const auto send = [this](int track) {
        m_gui.SendGuiMessage(ToInt(GuiMessageKind::ReloadTracks), std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { track }),
                             true);
    };
    // No pending messages are delivered in this test, so the rows have to react within the send
    // itself.
    send(3);
    EXPECT_TRUE(three->GetButton(1).IsOn());
    EXPECT_FALSE(five->GetButton(1).IsOn());
    // 17 and -1 lie just outside the accepted range of 0 to 16 and refresh nothing; 16 stands for
    // all tracks.
    send(17);
    send(-1);
    EXPECT_FALSE(five->GetButton(1).IsOn());
    send(16);
    EXPECT_TRUE(five->GetButton(1).IsOn());
}

TEST_F(StepEditorTest, DroppedFilesGoToTheRexOrTheMidiPath)
{
    Show(0, 0, 0);
    auto row = MakeRow(2);
    MessageRecorder recorder(m_gui, { 0, 18 });
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelto-drops");
    folder.createDirectory();
    const juce::File text = folder.getChildFile("notes.txt");
    text.replaceWithText("not a MIDI file");

    // Written behind the row's back: button 0 can light only if the drop makes the row read the
    // store again.
    m_store.SetStepByte0(0, 0, 0, 2, 50);
    row->fileDragEnter({ "x.RX2" }, 0, 0);
    EXPECT_TRUE(row->IsDropHighlighted());
    // This file is never created. The extension alone, in either case, sends the drop down the REX
    // path, and the message carries the row's track, 2.
    row->filesDropped({ folder.getChildFile("loop.RX2").getFullPathName() }, 0, 0);
    EXPECT_FALSE(row->IsDropHighlighted());
    DeliverPending();
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].kind, 0);
    EXPECT_EQ(recorder.messages[0].ints, (std::vector<std::int32_t> { 2 }));
    EXPECT_TRUE(row->GetButton(0).IsOn());

    recorder.messages.clear();
    // The .rex in second place does not keep the drop from the MIDI path. The text file exists but
    // holds no MIDI data, and the import message then carries -1 followed by zeros.
    row->filesDropped({ text.getFullPathName(), folder.getChildFile("b.rex").getFullPathName() }, 0, 0);
    DeliverPending();
    const auto imported = recorder.OfKind(18);
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].ints, (std::vector<std::int32_t> { -1, 0, 0, 0 }));
    EXPECT_TRUE(ZRKMidiAndRexFileDragAndDropTarget::IsRexFile("a/B.RcY"));
    EXPECT_FALSE(ZRKMidiAndRexFileDragAndDropTarget::IsRexFile("a/b.mid"));
    folder.deleteRecursively();
}

// The section's form: 16 hardware-like buttons of one page.
class SectionRow : public ZRKSequencerStepsComponent
{
public:
    SectionRow(TQGuiInterface& gui, ZRKPatternRecallInfoReader& store)
        : ZRKSequencerStepsComponent(gui, 0, nullptr, &store, true, false)
    {
    }

protected:
    void LayOutButtons() override
    {
        // Going by the step count keeps to the 16 buttons this form has; the last one ends at 30 *
        // 15 + 20 = 470, inside the 500 the test gives the row.
        for (int i = 0; i < GetStepCount(); ++i)
            GetButton(i).setBounds(30 * i, 20, 20, 12);
    }
};

TEST_F(StepEditorTest, SectionModeShowsOnePageWithShortcutCaptions)
{
    struct Case
    {
        int kind, state;
        const char* label12;
        const char* label13;
    };
    // Neither parameter decides alone: state 0 gives "Tune" for kind 0 but "Metro" for kind 1.
    // Exactly one of buttons 12 and 13 has a caption in each case.
    const Case cases[] = {
        { 0, 0, "Tune", "" }, { 0, 3, "", "Metro" }, { 1, 0, "", "Metro" }, { 1, 1, "Tune", "" },
    };
    Show(0, 0, 1);
    m_store.SetPatternLength(0, 0, 64);
    m_store.SetStepByte0(0, 0, 17, 0, 100);
    SectionRow row(m_gui, m_store);
    row.setBounds(0, 0, 500, 40);
    EXPECT_EQ(row.GetStepCount(), 16);
    // Page 1 starts at step 16, so the step 17 set above appears on button 1.
    EXPECT_TRUE(row.GetButton(1).IsOn());
    EXPECT_EQ(row.WindowStart(1), 16);
    for (const Case& c : cases)
    {
        m_gui.SetParameterValue(ParamId::ControllerGui, static_cast<float>(c.kind), TQGuiInterface::kRefresh);
        m_gui.SetParameterValue(ParamId::ControllerModel, static_cast<float>(c.state), TQGuiInterface::kRefresh);
        const auto text = [&row](int i) {
            // The reference cast throws if a button is not of the hardware kind, while a missing
            // label yields "(none)", which fails the comparison instead of crashing.
            auto* label = dynamic_cast<ZRKHWSeqStepButton&>(row.GetButton(i)).GetShortcutLabel();
            return label != nullptr ? label->getText() : juce::String("(none)");
        };
        EXPECT_EQ(text(12), c.label12) << c.kind << " " << c.state;
        EXPECT_EQ(text(13), c.label13) << c.kind << " " << c.state;
        EXPECT_EQ(text(0), "Main");
        EXPECT_EQ(text(15), "F.Velo");
    }
    // The hardware buttons' embedded images are cached process-wide.
    JuceMorvaneLib::EmbeddedResources::Destroy();
}

} // namespace
} // namespace Morvane::Kelto
