/*
 * Checks two kinds of track row against the fake GUI and the real store: the automation track,
 * with its tools, lane list and graph, and the basic track with its icon, knobs, buttons and
 * steps. Input arrives as mouse clicks, parameter refreshes, direct calls to the click handlers or
 * step data written beforehand. Results are read from the child components, the recorded writes
 * and the recorded messages. Parts of the automation track update through the message loop, so
 * several checks are valid only after DeliverPending.
 */
#include "editor/sequencer/pattern/SequencerTracks.h"

#include "PatternTestSupport.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/widgets/ButtonMIDIAssignable.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"
#include "model/FxSlotCatalogue.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"

namespace Morvane::Kelto {
namespace {

using PatternTesting::DeliverPending;
using PatternTesting::MessageRecorder;

// The first effect type with automatable parameters.
int SomeEffectType()
{
    // Looks for a type whose parameter 0 can be automated, and gives -1 if there is none, which
    // the calling test rejects with an ASSERT.
    for (int type = kEmptyFxType + 1; type < 256; ++type)
        if (GetFxParameterCount(type, true) > 0 && IsFxParameterAutomatable(type, 0))
            return type;
    return -1;
}

// Keeps the menu's order, so comparing the result checks the sequence of the items as well as
// their presence.
std::vector<int> MenuIds(const Morvane::Testing::ScriptedModalRunner::ShownMenu& menu)
{
    std::vector<int> ids;
    for (const auto& item : menu.items)
        ids.push_back(item.id);
    return ids;
}

class AutomationTrackTest : public PatternTesting::PatternEditorTest
{
protected:
    AutomationTrackTest()
    {
        Show(1, 2, 0);
        // The selected instrument is stored as a fraction of 15, so this selects instrument 4, the
        // same index MakeTrack uses by default.
        m_gui.SetStored(ParamId::SelectedInstrument, 4.0f / 15.0f);
        m_root.setSize(900, 120);
        m_root.setVisible(true);
    }

    // Places the track at the root's origin, so track coordinates serve as click positions, and
    // delivers what building it has posted before handing it over. The caller owns the track,
    // which therefore goes before the fixture's root.
    std::unique_ptr<ZRKAutomationSequencerTrack> MakeTrack(int n = 4)
    {
        auto track = std::make_unique<ZRKAutomationSequencerTrack>(m_gui, n, nullptr, &m_store, nullptr);
        m_root.addAndMakeVisible(*track);
        track->setBounds(0, 0, 900, 100);
        track->SetPreset(nullptr);
        DeliverPending();
        return track;
    }

    juce::Component m_root;
    Morvane::Testing::MouseDriver m_mouse { m_root };
    Morvane::Testing::ScriptedModalRunner m_runner;
};

TEST_F(AutomationTrackTest, ToolsWriteAndFollowTheToolParameter)
{
    auto track = MakeTrack();
    // The tool buttons are stacked 19 pixels apart, so y = 46 falls on the third one, whose index
    // 2 is the value written.
    m_mouse.Click({ 20, 19 * 2 + 8 });
    ASSERT_FALSE(m_gui.Writes().empty());
    EXPECT_EQ(m_gui.Writes().back().id, ParamId::AutomationTool);
    EXPECT_EQ(m_gui.Writes().back().value, 2.0f);
    EXPECT_EQ(m_gui.Writes().back().flags, TQGuiInterface::kEchoToViews);
    // 4 lights the last of the five tools. 7 and -1 match no tool, so all five must be off.
    for (const float value : { 4.0f, 7.0f, -1.0f })
    {
        m_gui.SetParameterValue(ParamId::AutomationTool, value, TQGuiInterface::kRefresh);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(track->GetTool(k).GetButtonState(), k == static_cast<int>(value) ? 1 : 0) << value << " " << k;
    }
    // Lay-out: tools, list and graph at their places, list and graph 95 high.
    EXPECT_EQ(track->GetTool(3).getBounds(), juce::Rectangle<int>(13, 60, 19, 18));
    EXPECT_EQ(track->GetLaneList().getBounds(), juce::Rectangle<int>(38, 2, 212, 95));
    EXPECT_EQ(track->GetGraph().getBounds(), juce::Rectangle<int>(258, 0, 608, 95));
}

TEST_F(AutomationTrackTest, TheRightClickMenuAsksToEmptyTheCurrentLaneAtOnce)
{
    auto track = MakeTrack();
    // Makes lane 2 the current one; it is the last integer of the message expected below, after
    // bank 1 and pattern 2.
    track->GetGraph().SetLaneType(2);
    MessageRecorder recorder(m_gui, { 30 });
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    m_runner.AnswerMenu(0);
    // The list ends at x = 250 and the graph begins at 258, so x = 254 hits the track itself
    // between its children. Answer 0 dismisses this first menu, and the single message must come
    // from the second.
    m_mouse.Click({ 254, 50 }, right);
    m_runner.AnswerMenu(4);
    m_mouse.Click({ 254, 50 }, right);
    ASSERT_EQ(m_runner.Menus().size(), 2u);
    EXPECT_EQ(MenuIds(m_runner.Menus()[0]), (std::vector<int> { 2, 3, 4 }));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].ints, (std::vector<std::int32_t> { 4, 4, 1, 2, 2 }));
    // A left click opens nothing.
    m_mouse.Click({ 254, 50 });
    EXPECT_EQ(m_runner.Menus().size(), 2u);
}

TEST_F(AutomationTrackTest, TheSelectedInstrumentsLaneParameterChoosesTheLane)
{
    auto track = MakeTrack(4);
    // The parameter of instrument 5 must not move a track that shows instrument 4, so the graph
    // stays at lane 38.
    m_gui.SetParameterValue(ParamId::MotionEdit1 + 5, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(track->GetGraph().GetLane(), 38);
    m_gui.SetParameterValue(ParamId::MotionEdit1 + 4, 3.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(track->GetGraph().GetLane(), 3);
    EXPECT_TRUE(track->GetLaneList().HasLane(3));
    // 60 is not accepted as a lane, so the graph keeps lane 3.
    m_gui.SetParameterValue(ParamId::MotionEdit1 + 4, 60.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(track->GetGraph().GetLane(), 3);
}

TEST_F(AutomationTrackTest, TheLaneListHoldsVelocityAndTheLanesInUse)
{
    auto empty = MakeTrack();
    EXPECT_EQ(empty->GetLaneList().GetLanes(), (std::vector<int> { 38 }));
    EXPECT_EQ(empty->GetLaneList().GetCurrentLane(), 38);
    // The first track goes before the second is made, so only one of them reacts to the GUI from
    // here on.
    empty.reset();

    // Lane 12 is written before lane 3, yet the list must show 38 first and then 3 and 12 in
    // ascending order. The last of them becomes the current lane.
    m_store.SetStepField(12, 1, 2, 4, 5, 0, 0.4f);
    m_store.SetStepField(3, 1, 2, 4, 7, 0, 0.3f);
    // With the earlier writes gone, the AutomationLane write checked below must come from the new
    // track.
    m_gui.ClearWrites();
    auto track = MakeTrack();
    EXPECT_EQ(track->GetLaneList().GetLanes(), (std::vector<int> { 38, 3, 12 }));
    EXPECT_EQ(track->GetLaneList().GetCurrentLane(), 12);
    EXPECT_EQ(track->GetLaneList().GetListBox().getSelectedRow(), 2);
    ASSERT_FALSE(m_gui.Writes().empty());
    EXPECT_EQ(m_gui.Writes().back().id, ParamId::AutomationLane);
    EXPECT_EQ(m_gui.Writes().back().value, 12.0f);
    DeliverPending();
    EXPECT_EQ(track->GetGraph().GetLane(), 12);

    // The rows: Velocity without buttons, the others with them, "Add Parameter..." last.
    auto& box = track->GetLaneList().GetListBox();
    // Three lanes and the row for adding one make four.
    ASSERT_EQ(box.getModel()->getNumRows(), 4);
    auto* velocity = dynamic_cast<AutomationList::Item*>(box.getComponentForRowNumber(0));
    auto* pan = dynamic_cast<AutomationList::Item*>(box.getComponentForRowNumber(1));
    ASSERT_TRUE(velocity != nullptr && pan != nullptr);
    EXPECT_FALSE(velocity->GetEnableButton().isVisible());
    EXPECT_FALSE(velocity->GetDeleteButton().isVisible());
    EXPECT_TRUE(pan->GetEnableButton().isVisible());
    EXPECT_EQ(juce::String(pan->GetNameComponent().GetText()), "Panning");
    auto* add = box.getComponentForRowNumber(3);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->getName(), AutomationList::kAddRowName);

    // Enable writes the lane's motion switch; delete queues a reset of the lane.
    MessageRecorder recorder(m_gui, { 30 });
    pan->onSmartComponentClicked(&pan->GetEnableButton(), m_mouse.MakeEvent(*pan, {}, {}));
    // An instrument has 39 motion switches, for lanes 0 to 38, so lane 3 of instrument 4 is at
    // offset 39 * 4 + 3 = 159.
    EXPECT_EQ(m_gui.Writes().back().id, ParamId::MotionOn1 + 39 * 4 + 3);
    pan->onSmartComponentClicked(&pan->GetDeleteButton(), m_mouse.MakeEvent(*pan, {}, {}));
    // Nothing may be sent during the click itself; the message appears once the loop has run. Its
    // last integer is the deleted lane.
    EXPECT_TRUE(recorder.messages.empty());
    DeliverPending();
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].ints, (std::vector<std::int32_t> { 4, 4, 1, 2, 3 }));
}

TEST_F(AutomationTrackTest, TheLaneMenuOffersWhatIsNotListed)
{
    const int type = SomeEffectType();
    ASSERT_GT(type, 0);
    auto track = MakeTrack();
    // Turns off the switch of lane 1 and turns on that of lane 0, which is why "Resonance" is
    // marked as disabled in the menu and "Cutoff" is not.
    m_gui.SetStored(ParamId::MotionOn1 + 39 * 4 + 1, 0.0f);
    m_gui.SetStored(ParamId::MotionOn1 + 39 * 4 + 0, 1.0f);

    // No effect: no effect lanes.
    m_runner.AnswerMenu(2);
    AutomationList& list = track->GetLaneList();
    // A click without a component must open no menu: the count of 1 further down would otherwise
    // be 2.
    list.onSmartComponentClicked(nullptr, m_mouse.MakeEvent(list, {}, {}));
    auto add = std::make_unique<JuceMorvaneLib::DeclarativeUI::SmartComponent>(AutomationList::kAddRowName);
    list.onSmartComponentClicked(add.get(), m_mouse.MakeEvent(list, {}, {}));
    EXPECT_TRUE(list.isTimerRunning());
    // The add row opens its menu from a timer. Calling the callback by hand spares the test the
    // wait.
    list.timerCallback();
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    // An item's id is its lane plus 1. Ids 37 and 38, for lanes 36 and 37, come first, followed by
    // 1 to 12; lane 38 is missing because it is already listed.
    std::vector<int> expected { 37, 38 };
    for (int lane = 0; lane < 12; ++lane)
        expected.push_back(lane + 1);
    EXPECT_EQ(MenuIds(m_runner.Menus()[0]), expected);
    EXPECT_EQ(m_runner.Menus()[0].items[2].text, "Cutoff");
    EXPECT_EQ(m_runner.Menus()[0].items[3].text, "Resonance (Disabled)");
    // "Resonance" chosen: listed, shown, selected after the update.
    EXPECT_TRUE(list.HasLane(1));
    EXPECT_EQ(track->GetGraph().GetLane(), 1);
    DeliverPending();
    EXPECT_EQ(list.GetLanes(), (std::vector<int> { 38, 1 }));
    EXPECT_EQ(list.GetListBox().getSelectedRow(), 1);

    // An insert effect with parameters: its dry/wet first, never its on switch.
    m_gui.SetStored(ParamId::FirstEffectType1 + 4, static_cast<float>(type - 22));
    m_runner.AnswerMenu(0);
    // Opens the menu directly, without the timer. The queued 0 dismisses it, so the list must be
    // unchanged at the end.
    track->OpenLaneMenu(nullptr);
    const std::vector<int> ids = MenuIds(m_runner.Menus()[1]);
    // Id 24 is lane 23, the dry/wet, and must be followed directly by id 13, the first effect
    // lane. Id 23, the on switch, must not appear.
    const auto dryWet = std::find(ids.begin(), ids.end(), 24);
    ASSERT_NE(dryWet, ids.end());
    EXPECT_EQ(*(dryWet + 1), 13);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 23), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 2), ids.end()) << "listed lanes are not offered";
    EXPECT_EQ(list.GetLanes(), (std::vector<int> { 38, 1 }));
}

class BasicTrackTest : public PatternTesting::PatternEditorTest
{
protected:
    BasicTrackTest()
    {
        Show(0, 0, 0);
        m_root.setSize(900, 60);
        m_root.setVisible(true);
    }

    std::unique_ptr<ZRKBasicSequencerTrack> MakeTrack(int n)
    {
        auto track = std::make_unique<ZRKBasicSequencerTrack>(m_gui, n, nullptr, &m_store, nullptr, m_builder);
        m_root.addAndMakeVisible(*track);
        track->setBounds(0, 0, 900, 42);
        return track;
    }

    // Handed to the tracks when they are made. As a fixture member it outlives the tracks, which
    // the tests hold as locals.
    KeltoUIBuilder m_builder { m_gui, nullptr };
    juce::Component m_root;
    Morvane::Testing::MouseDriver m_mouse { m_root };
};

TEST_F(BasicTrackTest, ChildrenSitAtTheirPlaces)
{
    // Index 6 is the seventh track, so the label reads "7:" and the mixer parameters are those of
    // track 7.
    auto track = MakeTrack(6);
    EXPECT_EQ(track->getName(), "ZRKBasicSequencerTrack6");
    EXPECT_EQ(track->GetIcon().getBounds(), juce::Rectangle<int>(8, 9, 24, 24));
    EXPECT_EQ(track->GetNumberLabel().getBounds(), juce::Rectangle<int>(36, 10, 20, 20));
    EXPECT_EQ(track->GetNumberLabel().getText(), "7:");
    EXPECT_EQ(track->GetNameLabel().getBounds(), juce::Rectangle<int>(56, 10, 70, 20));
    EXPECT_EQ(track->GetVolumeKnob().getBounds(), juce::Rectangle<int>(160, 11, 22, 24));
    EXPECT_EQ(track->GetPanKnob().getBounds(), juce::Rectangle<int>(180, 11, 22, 24));
    EXPECT_EQ(track->GetMuteButton().getBounds(), juce::Rectangle<int>(202, 13, 19, 21));
    EXPECT_EQ(track->GetSoloButton().getBounds(), juce::Rectangle<int>(221, 13, 19, 21));
    EXPECT_EQ(track->GetSteps().getBounds(), juce::Rectangle<int>(258, 13, 615, 30));
    EXPECT_EQ(track->GetVolumeKnob().GetParamIdAtIndex(0), ParamId::MixerInstTrack7Volume1);
    EXPECT_EQ(track->GetPanKnob().GetParamIdAtIndex(1), ParamId::MixerInstTrack7Pan2);
    EXPECT_EQ(track->GetMuteButton().GetParamIdAtIndex(0), ParamId::MixerInstTrack7Mute);
    EXPECT_EQ(track->GetSoloButton().GetParamIdAtIndex(0), ParamId::MixerInstTrack7Solo);
}

TEST_F(BasicTrackTest, APressSelectsAnUnselectedRowAndTheIconPlaysThePad)
{
    m_gui.SetStored(ParamId::SelectedInstrument, 0.0f);
    auto track = MakeTrack(15);
    EXPECT_FALSE(track->IsSelected());
    // x = 140 lies between the name label, which ends at 126, and the volume knob at 160, so the
    // row itself gets the press. Track 15 is written as 15 / 15 = 1.0. Finding exactly one write
    // also shows that building the track wrote nothing.
    m_mouse.Click({ 140, 20 });
    ASSERT_EQ(m_gui.Writes().size(), 1u);
    EXPECT_EQ(m_gui.Writes()[0].id, ParamId::SelectedInstrument);
    EXPECT_EQ(m_gui.Writes()[0].value, 1.0f);
    EXPECT_EQ(m_gui.Writes()[0].flags, TQGuiInterface::kUserEdit);
    EXPECT_TRUE(track->IsSelected());
    // The row is selected now, so further presses on it or on its name label must not write again.
    m_mouse.Click({ 140, 20 });
    m_mouse.Click({ 80, 20 }); // the name label
    EXPECT_EQ(m_gui.Writes().size(), 1u);

    MessageRecorder recorder(m_gui, { 6 });
    // The icon covers y = 9 to 32, so these clicks hit its top and bottom pixel rows. The expected
    // velocities fit 127 scaled by the height left below the click: 127 at the top, and 127 / 24 =
    // 5.29, cut to 5, at the bottom.
    m_mouse.Click({ 10, 9 });
    m_mouse.Click({ 10, 9 + 23 });
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].ints, (std::vector<std::int32_t> { 15, 127 }));
    EXPECT_EQ(recorder.messages[1].ints, (std::vector<std::int32_t> { 15, 5 }));
}

} // namespace
} // namespace Morvane::Kelto
