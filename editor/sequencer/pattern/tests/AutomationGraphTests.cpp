/*
 * Drives the automation graph with mouse gestures and parameter changes, then checks the pattern
 * store, the undo history and the values the graph shows. The fixture places a graph for track 1
 * in a bare root component, and its helpers turn steps and values into pixels, so the expected
 * numbers follow from the geometry. A gesture test picks a tool and a lane first, because both
 * decide what the same press and drag will write. Volume and pan hold four quarters per step,
 * while velocity and position hold one value per step. An empty volume quarter reads as -2.
 */
#include "editor/sequencer/pattern/AutomationGraph.h"

#include "PatternTestSupport.h"

#include "model/preset/ZRKPreset.h"
#include "ui/testing/MouseDriver.h"
#include "interface/MessageKinds.h"

#include <bit>

namespace Morvane::Kelto {
namespace {

using PatternTesting::DeliverPending;
using PatternTesting::MessageRecorder;

// A multiple of 5, so a drag of kHeight / 5 = 19 pixels is exactly 0.2 of the height.
constexpr int kHeight = 95;

class AutomationGraphTest : public PatternTesting::PatternEditorTest
{
protected:
    AutomationGraphTest()
    {
        Show(0, 0, 0);
        m_store.SetPatternLength(0, 0, 64);
        m_root.setSize(700, 120);
        m_root.setVisible(true);
        m_graph = std::make_unique<ZRKSequencerGraphComponent>(m_gui, 1, nullptr, &m_store);
        m_root.addAndMakeVisible(*m_graph);
        m_graph->setBounds(0, 0, ZRKSequencerGraphComponent::kWidth, kHeight);
    }

    // x of quarter q of step i (of the shown half), y of a value.
    static int X(int step, int quarter = 0) { return 19 * step + 5 * quarter + 2; }
    // Truncates to a whole pixel, so a value may come back slightly off: 0.75 gives y = 23, which
    // reads as 72 / 95 = 0.758. The values 0 and 1 land on 95 and 0 and survive exactly.
    static int Y(float value) { return static_cast<int>(kHeight - value * kHeight); }
    static juce::ModifierKeys Mods(bool ctrl)
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | (ctrl ? juce::ModifierKeys::ctrlModifier : 0));
    }

    // The graph's own handlers, for gestures that start on its bottom edge (value 0).
    void Press(juce::Point<int> at, bool ctrl = false) { m_graph->mouseDown(m_mouse.MakeEvent(*m_graph, at, Mods(ctrl))); }
    // Y(0) is 95, one past the last row inside a graph 95 pixels high, so these calls bypass the
    // routing through the root.
    void Drag(juce::Point<int> to, bool ctrl = false) { m_graph->mouseDrag(m_mouse.MakeEvent(*m_graph, to, Mods(ctrl), true)); }
    void Release(juce::Point<int> at) { m_graph->mouseUp(m_mouse.MakeEvent(*m_graph, at, {}, true)); }

    float Volume(int step, int quarter) { return m_store.GetVolumeValue(0, 0, 1, step, quarter); }

    void Tool(int tool) { m_gui.SetParameterValue(ParamId::AutomationTool, static_cast<float>(tool), TQGuiInterface::kRefresh); }
    void Lane(int lane) { m_graph->SetLaneType(lane); }

    // The order matters: m_mouse is built from m_root and so must follow it, and the graph is
    // destroyed before the root that has it as a child.
    juce::Component m_root;
    std::unique_ptr<ZRKSequencerGraphComponent> m_graph;
    Morvane::Testing::MouseDriver m_mouse { m_root };
};

TEST_F(AutomationGraphTest, DrawingWritesWholeStepsOrWithCtrlOneQuarter)
{
    struct Case
    {
        bool ctrl;
        int actions;
    };
    // Without Ctrl the press fills the four quarters of step 3, one undo action each; with Ctrl it
    // writes only quarter 2.
    for (const Case& c : { Case { false, 4 }, Case { true, 1 } })
    {
        m_store.InitPatternStore();
        m_undo.clearUndoHistory();
        Tool(0);
        Lane(2);
        m_mouse.Down({ X(3, 2), Y(0.75f) }, Mods(c.ctrl));
        EXPECT_EQ(m_undo.getNumActionsInCurrentTransaction(), c.actions);
        m_mouse.Up({ X(3, 2), Y(0.75f) });
        EXPECT_EQ(m_undo.getUndoDescription(), "Automation Edit");
        // The tolerance of 0.02 covers the pixel rounding in Y. With Ctrl, the three other
        // quarters must still be empty.
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(Volume(3, q), (!c.ctrl || q == 2) ? 0.75f : -2.0f, 0.02f) << q;
        m_undo.undo();
        EXPECT_EQ(Volume(3, 2), -2.0f);
    }
}

TEST_F(AutomationGraphTest, TheEraserEmptiesEachLaneItsOwnWay)
{
    MessageRecorder recorder(m_gui, { 0 });
    // Three lanes of the same step are filled up front, so each erase below can be seen to change
    // its own lane's data.
    m_store.SetStepByte0(0, 0, 4, 1, 100);
    m_store.SetStepPosition(0, 0, 4, 1, 200);
    m_store.SetVolumeValue(0, 0, 1, 4, 0, 0.3f);
    Tool(2);

    Lane(37);
    m_mouse.Click({ X(4), 10 });
    // Erasing a position does not store 0 but 128, the middle, which the graph shows as 0.5.
    EXPECT_EQ(m_store.GetStepPosition(0, 0, 4, 1), 128);
    EXPECT_FLOAT_EQ(m_graph->GetShownValue(4), 0.5f);

    Lane(38);
    m_mouse.Click({ X(4), 10 });
    EXPECT_EQ(m_store.GetStepByte0(0, 0, 4, 1), 0);
    // The reload message is not expected until pending messages are delivered. Its only integer is
    // the track, 1.
    DeliverPending();
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().ints, (std::vector<std::int32_t> { 1 }));

    Lane(2);
    m_mouse.Click({ X(4), 10 });
    EXPECT_EQ(Volume(4, 0), -2.0f);
    // The erased quarter was the lane's only value, so the lane must now count as having no data.
    EXPECT_FALSE(m_store.TrackLaneHasData(0, 0, 1, 2));
}

TEST_F(AutomationGraphTest, LinesRunFromThePressToThePointer)
{
    Tool(1);
    Lane(2);
    Press({ X(2), Y(0.0f) });
    Drag({ X(5), Y(1.0f) });
    Release({ X(5), Y(1.0f) });
    // Whole steps: the rise is divided by the four steps covered, so step 5 under the pointer gets
    // 0.75 and not 1. Step 6, just past the pointer, must stay empty.
    const float steps[] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int i = 0; i < 4; ++i)
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(Volume(2 + i, q), steps[i], 1e-5f) << i;
    EXPECT_EQ(Volume(6, 0), -2.0f);

    // With Ctrl, slot by slot from slot 8 (step 2) to slot 20 (step 5), ending on the pointer.
    m_store.InitPatternStore();
    Press({ X(2, 0), Y(0.0f) }, true);
    Drag({ X(5, 0), Y(1.0f) }, true);
    Release({ X(5, 0), Y(1.0f) });
    // Slot numbers are step * 4 + quarter. The 13 slots from 8 to 20 have 12 intervals between
    // them, so the last one reaches exactly 1.
    for (int i = 0; i <= 12; ++i)
        EXPECT_NEAR(Volume((8 + i) / 4, (8 + i) % 4), static_cast<float>(i) / 12.0f, 1e-5f) << i;
}

TEST_F(AutomationGraphTest, AMoveShiftsOrScalesTheScopeAndWritesAtTheRelease)
{
    struct Case
    {
        int lane;
        float scope; // ParamId::AutomationScope
        int page;
    };
    // Scope 0 limits the move to the half in view, scope 1 takes the whole pattern. The last case
    // shows page 2, which begins at step 32, so step 40 is in view and step 1 is not.
    for (const Case& c : { Case { 38, 0.0f, 0 }, Case { 38, 1.0f, 0 }, Case { 2, 0.0f, 2 } })
    {
        SCOPED_TRACE(c.lane);
        m_store.InitPatternStore();
        m_store.SetPatternLength(0, 0, 64);
        m_undo.clearUndoHistory();
        Show(0, 0, c.page);
        m_gui.SetStored(ParamId::AutomationScope, c.scope);
        for (int step : { 1, 40 })
        {
            m_store.SetStepByte0(0, 0, step, 1, 50);
            m_store.SetVolumeValue(0, 0, 1, step, 0, 0.5f);
        }
        Tool(3);
        Lane(c.lane);
        // Column 10 holds no value in either half, so the move acts on the whole scope and not on
        // the step under the pointer.
        m_mouse.Down({ X(10), 60 });
        m_mouse.DragTo({ X(10), 60 - kHeight / 5 });
        // Nothing is written before the release.
        EXPECT_EQ(m_store.GetStepByte0(0, 0, 1, 1), 50);
        m_mouse.Up({ X(10), 60 - kHeight / 5 });
        EXPECT_EQ(m_undo.getUndoDescription(), "Automation Edit");
        if (c.lane == 38)
        {
            // Scaled by 1.2; empty steps stay empty.
            EXPECT_EQ(m_store.GetStepByte0(0, 0, 1, 1), 60);
            EXPECT_EQ(m_store.GetStepByte0(0, 0, 2, 1), 0);
            EXPECT_EQ(m_store.GetStepByte0(0, 0, 40, 1), c.scope == 1.0f ? 60 : 50);
        }
        else
        {
            // Shifted by 0.2 in the second half only.
            EXPECT_NEAR(Volume(40, 0), 0.7f, 1e-4f);
            EXPECT_EQ(Volume(40, 1), -2.0f);
            EXPECT_NEAR(Volume(1, 0), 0.5f, 1e-6f);
        }
        m_undo.undo();
        EXPECT_EQ(m_store.GetStepByte0(0, 0, 1, 1), 50);
    }
}

TEST_F(AutomationGraphTest, BubbleTexts)
{
    ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
    // Gives track 1 the drum that the bubble names "BD"; once the preset is cleared, the same
    // track reads "Drum 2", counted from 1.
    kit.SetInstrumentAttribute(1, ZRKPreset::kDrum, "1", false);
    m_gui.SetCurrentPreset(&kit);
    Lane(2);
    EXPECT_EQ(m_graph->BubbleText(0, 0.75f), "BD Volume\nStep 1  Quarter 1\n-12 db");
    struct Case
    {
        int lane;
        float value;
        const char* line3;
    };
    // Pan is measured from the centre and doubled: 0.25 is (0.25 - 0.5) * 2, so "0.5 left". For
    // lane 36 nothing may follow the last line break.
    const Case cases[] = {
        { 2, 0.5f, "-24 db" },    { 4, 0.05f, "-92 db" },  { 5, 0.0f, "-112 db" },   { 3, 0.25f, "0.5 left" },
        { 3, 1.0f, "1 right" },   { 3, 0.5f, "centred" },   { 38, 1.0f, "127" },       { 36, 0.3f, "" },
        { 2, -2.0f, "None" },
    };
    for (const Case& c : cases)
    {
        Lane(c.lane);
        EXPECT_EQ(m_graph->BubbleText(0, c.value).fromLastOccurrenceOf("\n", false, false), c.line3) << c.lane;
    }
    // Other lanes: the parameter's own text; no preset: the drum's number.
    m_gui.SetCurrentPreset(nullptr);
    Lane(38);
    // Velocity is value * 127 with the fraction dropped: 0.5 gives 63.5, shown as 63. The slot is
    // the step itself here, so slot 5 is "Step 6".
    EXPECT_EQ(m_graph->BubbleText(5, 0.5f), "Drum 2 Velocity\nStep 6\n63");

    // The second half: x 0 is step 33, which the bubble calls step 1.
    m_gui.SetParameterValue(ParamId::CurrentSteps, 2.0f, TQGuiInterface::kRefresh);
    m_store.SetStepByte0(0, 0, 32, 1, 127);
    // The store was written directly, so the graph has to be told to read it again.
    m_graph->ReloadValues();
    EXPECT_FLOAT_EQ(m_graph->GetShownValue(0), 1.0f);
    m_mouse.MoveTo({ 0, 40 });
    EXPECT_EQ(m_graph->GetBubbleSlot(), 0);
    EXPECT_TRUE(m_graph->BubbleText(0, 1.0f).contains("\nStep 1\n"));
}

TEST_F(AutomationGraphTest, ReloadsFollowTheirTrackAndTheLaneParameter)
{
    m_store.SetPanValue(0, 0, 1, 2, 1, 0.9f);
    m_gui.SetParameterValue(ParamId::AutomationLane, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_graph->GetLane(), 3);
    EXPECT_TRUE(m_graph->IsBipolar());
    // Slot 9 is step 2, quarter 1: 2 * 4 + 1.
    EXPECT_FLOAT_EQ(m_graph->GetShownValue(9), 0.9f);
    m_store.SetPanValue(0, 0, 1, 2, 1, 0.1f);
    const auto send = [this](int track) {
        m_gui.SendGuiMessage(ToInt(GuiMessageKind::ReloadTracks), std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { track }),
                             true);
    };
    // Neither another track nor a number that is no track may trigger a reload. The graph goes on
    // showing its copy, 0.9, although the store already holds 0.1.
    send(5);
    send(40);
    EXPECT_FLOAT_EQ(m_graph->GetShownValue(9), 0.9f);
    send(1);
    EXPECT_FLOAT_EQ(m_graph->GetShownValue(9), 0.1f);
    // Junk lanes change nothing.
    m_gui.SetParameterValue(ParamId::AutomationLane, 77.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_graph->GetLane(), 3);
    // The first parameter in discrete mode.
    m_gui.SetStored(ParamId::TuneMode1 + 1, 2.0f);
    Lane(6);
    EXPECT_TRUE(m_graph->IsDiscrete());
}

} // namespace
} // namespace Morvane::Kelto
