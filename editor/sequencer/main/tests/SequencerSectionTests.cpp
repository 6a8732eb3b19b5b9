// The sequencer strip and its step row as a user drives them: the loop controls' ranges for a
// pattern, the page and accent buttons, the copy/erase mode, and what a click or drag on the
// steps writes in each KeltoLE step mode.

#include "editor/sequencer/main/SequencerSection.h"

#include "MainFixture.h"

#include "base/song/Song.h"
#include "editor/sequencer/steps/StepButtons.h"
#include "editor/shell/widgets/Knob.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"

#include <cmath>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::MouseDriver;

// A click on a step writes the step's index here, so step 3 writes 3.0f.
constexpr ParamId kStepPress = ParamId::StepButtons;

// A store whose current pattern has the given length.
class FixedLengthStore : public ZRKPatternRecallInfoReader
{
public:
    using ZRKPatternRecallInfoReader::GetPatternLength;
    // Gives the same length for any bank and pattern. The using declaration above keeps the base
    // class's other overloads visible, which this override would otherwise hide.
    int GetPatternLength(int, int) override { return m_length; }
    int m_length = 16;
};

// The modifier keys JUCE reports as held, for one scope.
class HeldModifiers
{
public:
    // The modifiers are a static of JUCE that all components share, so the old value is saved here
    // and put back by the destructor. It is restored even when a failed assertion leaves the scope
    // early.
    explicit HeldModifiers(juce::ModifierKeys keys) : m_saved(juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = keys;
    }
    ~HeldModifiers() { juce::ModifierKeys::currentModifiers = m_saved; }

private:
    juce::ModifierKeys m_saved;
};

class SequencerSectionTest : public Morvane::Testing::MainFixture
{
protected:
    // Builds either edition's section. The edition is stored before construction, and the size has
    // to match it because the hit points of the mouse tests depend on the layout. The section
    // keeps a pointer to m_store, which outlives it as a member of the fixture.
    template <class Section>
    std::unique_ptr<Section> Make(int edition)
    {
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        auto section = std::make_unique<Section>(&m_gui, nullptr, nullptr, &m_store);
        section->setBounds(0, 0, edition == 0 ? 260 : 878, edition == 0 ? 66 : 147);
        section->setVisible(true);
        return section;
    }

    // Delivers a value as a change from outside the section. The tests also use it to make a
    // section read its other stored values again.
    void Echo(int id, float value) { m_gui.SetParameterValue(ParamId{id}, value, TQGuiInterface::kRefresh); }

    // Tests change m_length directly and then echo a parameter, because the store itself tells the
    // section nothing.
    FixedLengthStore m_store;
};

TEST_F(SequencerSectionTest, LoopSizeAndPositionRangesFollowThePatternAndTheDivideRange)
{
    struct Case
    {
        int length;
        float levels;
        float divide;
        float move;
        double divideInterval; // 0: forced to 0 with an empty range
        // With n places for the loop the interval is 1 / (n - 1). A loop moved by its own size has
        // length / size places: 16 / 4 = 4, so 1/3. Moved by steps it has length - size + 1: 16 -
        // 4 + 1 = 13, so 1/12. A single place would divide by zero and gets an interval of 1.
        double positionInterval;
    };
    // The divide value picks one of levels + 1 sizes, starting at half the pattern: for 16 steps,
    // 0 gives 8, 1/3 gives 4, 2/3 gives 2 and 1 gives 1. In the last row the levels are held at 5,
    // so the interval is 1/5, and the smallest size is 64 / 2^6 = 1, which leaves 64 places.
    const Case cases[] = {
        { 16, 3, 0.0f, 0, 1.0 / 3, 1.0 },            // size 8: two places
        { 16, 3, 1.0f / 3, 0, 1.0 / 3, 1.0 / 3 },    // size 4: four places
        { 16, 3, 2.0f / 3, 0, 1.0 / 3, 1.0 / 7 },    // size 2
        { 16, 3, 1.0f, 0, 1.0 / 3, 1.0 / 15 },       // size 1
        { 16, 3, 1.0f / 3, 1, 1.0 / 3, 1.0 / 12 },   // size 4 moved by steps: 13 places
        { 16, 3, 1.0f, 1, 1.0 / 3, 1.0 / 15 },
        { 3, 1, 0.0f, 0, 0.0, 1.0 / 2 },             // too short to divide
        { 1, 0, 0.0f, 1, 0.0, 1.0 },                 // a loop as long as the pattern
        { 64, 1.0e9f, 1.0f, 0, 0.2, 1.0 / 63 },      // a stored range beyond the engine's: 5
    };
    const auto section = Make<ZRKKeltoSequencerSection>(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.levels << " " << c.divide << " " << c.move);
        m_store.m_length = c.length;
        m_gui.SetStored(ParamId::LoopMoveMode, c.move);
        m_gui.SetStored(ParamId::LoopDivide, c.divide);
        // Moves the knob off 0 without a notification, so the cases that expect 0 show that the
        // section forced it there.
        section->GetLoopDivide().setValue(0.5, juce::dontSendNotification);
        // Sent last, because it makes the section work out both ranges from the length, move mode
        // and divide value set just before.
        Echo(ParamId::LoopLevels, c.levels);
        auto& divide = section->GetLoopDivide();
        EXPECT_EQ(divide.isEnabled(), c.divideInterval != 0.0);
        if (c.divideInterval == 0.0)
            EXPECT_EQ(divide.getValue(), 0.0);
        else
            EXPECT_NEAR(divide.getInterval(), c.divideInterval, 1e-6);
        EXPECT_NEAR(section->GetLoopPosition().getInterval(), c.positionInterval, 1e-6);
    }
    // A pattern of no length leaves the position's range as it was.
    m_store.m_length = 0;
    Echo(ParamId::LoopLevels, 3.0f);
    // 1/63 is left from the last case, with its 64 places. A length of 0 has no places to compute
    // an interval from.
    EXPECT_NEAR(section->GetLoopPosition().getInterval(), 1.0 / 63, 1e-6);
}

TEST_F(SequencerSectionTest, PageButtonsShowInvertedUnderFollowModeButNotTheControllersLights)
{
    const auto section = Make<ZRKKeltoSequencerSection>(0);
    auto& back = section->GetPageBack();
    auto& forward = section->GetPageForward();
    Echo(ParamId::FollowMode, 1.0f);
    EXPECT_TRUE(back.getToggleState());
    // Under follow mode the buttons show the opposite of their value: 0 is lit and 1 is dark.
    Echo(ParamId::PageDown, 0.0f);
    Echo(ParamId::PageUp, 0.0f);
    EXPECT_TRUE(back.getToggleState());
    EXPECT_TRUE(forward.getToggleState());
    Echo(ParamId::PageDown, 1.0f);
    EXPECT_FALSE(back.getToggleState());
    // Light 37 belongs to the back button and 36 to the forward button. Follow mode is still on,
    // yet the lights are shown as sent: on is lit, off is dark.
    Led(37, true);
    EXPECT_TRUE(back.getToggleState());
    Led(36, false);
    EXPECT_FALSE(forward.getToggleState());
    // With follow mode off the values are shown directly again, so 1 lights the button.
    Echo(ParamId::FollowMode, 0.0f);
    Echo(ParamId::PageUp, 1.0f);
    EXPECT_TRUE(forward.getToggleState());
    Led(48, true);
    EXPECT_TRUE(section->GetEraseButton().getToggleState());
}

TEST_F(SequencerSectionTest, PageButtonsAreMomentaryAndTheirRightClickOnlyTogglesFollowMode)
{
    const auto section = Make<ZRKKeltoSequencerSection>(0);
    MouseDriver mouse(*section);
    auto& back = section->GetPageBack();
    mouse.Click(HitPoint(back));
    // One click makes two writes, 1 for the press and 0 for the release.
    EXPECT_EQ(WritesOf(ParamId::PageDown), (std::vector<float> { 1.0f, 0.0f }));
    for (const float follow : { 0.0f, 1.0f })
    {
        // Both states are tried because the menu item has to do two things: show the stored state
        // as its tick and write the opposite one.
        m_gui.SetStored(ParamId::FollowMode, follow);
        m_menus.AnswerMenu(1);
        mouse.Click(HitPoint(section->GetPageForward()), juce::ModifierKeys::rightButtonModifier);
        ASSERT_FALSE(m_menus.Menus().empty());
        EXPECT_EQ(m_menus.Menus().back().items.at(0).text, "Follow current step");
        EXPECT_EQ(m_menus.Menus().back().items.at(0).ticked, follow != 0.0f);
        EXPECT_EQ(m_gui.LastWrite(ParamId::FollowMode)->value, follow != 0.0f ? 0.0f : 1.0f);
    }
    // The right-clicks were on the forward button, which must not turn a page. The two writes for
    // the back button are those of the first click.
    EXPECT_TRUE(WritesOf(ParamId::PageUp).empty());
    EXPECT_EQ(WritesOf(ParamId::PageDown).size(), 2u);
}

TEST_F(SequencerSectionTest, TheLoopPositionsRightClickMenuChoosesHowTheLoopMoves)
{
    const auto section = Make<ZRKKeltoSequencerSection>(0);
    auto& position = section->GetLoopPosition();
    // The centre is in the knob's own coordinates, as hitTest expects. The events below add the
    // knob's position to get the same point in the section.
    const juce::Point<int> centre(position.getWidth() / 2, position.getHeight() / 2);
    ASSERT_TRUE(position.hitTest(centre.x, centre.y));
    MouseDriver mouse(*section);
    m_menus.AnswerMenu(1);
    // The handler is called directly with an event that names the knob as its component, since the
    // menu belongs to the section and not to the knob.
    section->mouseDown(mouse.MakeEvent(position, position.getPosition() + centre, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ(m_menus.Menus().size(), 1u);
    EXPECT_EQ(m_menus.Menus()[0].items.at(0).text, "Shift by one step");
    // The move mode is still 0, where the loop moves by its own size, so the second item carries
    // the tick. Choosing the first writes 1.
    EXPECT_TRUE(m_menus.Menus()[0].items.at(1).ticked);
    EXPECT_EQ(WritesOf(ParamId::LoopMoveMode), std::vector<float> { 1.0f });
    // An answer of 0 is a menu closed without a choice. The count of one write shows that it
    // changes nothing.
    m_menus.AnswerMenu(0);
    section->mouseDown(mouse.MakeEvent(position, position.getPosition() + centre, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(WritesOf(ParamId::LoopMoveMode).size(), 1u);
}

TEST_F(SequencerSectionTest, SongModeCancelsCopyOrEraseAndAccentReturnsToSeqMode)
{
    const auto section = Make<ZRKKeltoLESequencerSection>(1);
    Morvane::Testing::RecordedGuiMessages sent(m_gui, { 0, 33 });
    // Erase and copy are each ended by a single write of 0. With the mode already off there must
    // be no write at all.
    for (const float mode : { 1.0f, 2.0f, 0.0f })
    {
        m_gui.SetStored(ParamId::CopyMode, mode);
        m_gui.ClearWrites();
        Echo(ParamId::SongOnOff, 1.0f);
        EXPECT_EQ(WritesOf(ParamId::CopyMode), mode != 0.0f ? std::vector<float> { 0.0f } : std::vector<float> {});
        // Song mode goes off again so that the next pass switches it on from the same starting
        // point.
        Echo(ParamId::SongOnOff, 0.0f);
    }
    m_gui.SetStored(ParamId::CopyMode, 0.0f);

    // Outside Seq step mode the accent switch hides; switching accent on brings Seq back.
    Echo(ParamId::StepMode, 2.0f);
    EXPECT_FALSE(section->GetAccent().isVisible());
    EXPECT_FALSE(section->GetAccentBackground().isVisible());
    sent.Clear();
    m_gui.ClearWrites();
    Echo(ParamId::AccentMode, 1.0f);
    EXPECT_EQ(WritesOf(ParamId::StepMode), std::vector<float> { 0.0f });
    // The step mode is written at once, but the accent switch reappears and the messages arrive
    // only after delivery. They come in a fixed order: kind 33, then kind 0.
    Deliver();
    EXPECT_TRUE(section->GetAccent().isVisible());
    ASSERT_EQ(sent.All().size(), 2u);
    EXPECT_EQ(sent.All()[0].kind, 33);
    EXPECT_EQ(sent.All()[1].kind, 0);
    EXPECT_EQ(sent.All()[1].ints, std::vector<std::int32_t> { 16 });

    // With Shift held: no refresh, no step mode, the switch shows the other state.
    m_gui.ClearWrites();
    sent.Clear();
    {
        // Shift is held just while the value arrives and is released before Deliver, so the
        // section has to look at the key when the change comes in.
        HeldModifiers shift(juce::ModifierKeys::shiftModifier);
        Echo(ParamId::AccentMode, 0.0f);
    }
    Deliver();
    EXPECT_TRUE(WritesOf(ParamId::StepMode).empty());
    ASSERT_EQ(sent.All().size(), 1u);
    EXPECT_EQ(sent.All()[0].kind, 33);
    // The value that arrived was 0, yet the switch is lit: with Shift held it shows the opposite.
    EXPECT_TRUE(section->GetAccent().getToggleState());
}

TEST_F(SequencerSectionTest, TheKeltoLEIndicatorsShowTheStepPageAndItsCopyButtonTogglesCopy)
{
    const auto section = Make<ZRKKeltoLESequencerSection>(1);
    EXPECT_TRUE(section->GetIndicator(0).getToggleState());
    Echo(ParamId::CurrentSteps, 2.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(section->GetIndicator(i).getToggleState(), i == 2) << i;
    // There are four pages, so 9 matches none. All indicators go dark instead of keeping the last
    // page lit.
    Echo(ParamId::CurrentSteps, 9.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(section->GetIndicator(i).getToggleState()) << i;

    auto& copy = section->GetCopyButton();
    // The button switches copy alone: from erase it goes straight to copy, and from copy to off.
    for (const auto& [before, after] : std::vector<std::pair<float, float>> { { 0, 2 }, { 1, 2 }, { 2, 0 } })
    {
        m_gui.SetStored(ParamId::CopyMode, before);
        m_gui.ClearWrites();
        copy.buttonClicked(&copy);
        EXPECT_EQ(WritesOf(ParamId::CopyMode), std::vector<float> { after });
    }
    Echo(ParamId::CopyMode, 2.0f);
    EXPECT_TRUE(copy.getToggleState());
    Echo(ParamId::CopyMode, 1.0f);
    EXPECT_FALSE(copy.getToggleState());
}

// --- the step row ---

class StepRowTest : public SequencerSectionTest
{
protected:
    // Builds the row for either edition behind the base class pointer, so the tests can share
    // their mouse code. As in Make, the edition is stored first.
    std::unique_ptr<ZRKSeqSectionStepComp> MakeRow(int edition)
    {
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        std::unique_ptr<ZRKSeqSectionStepComp> row;
        if (edition == 0)
            row = std::make_unique<ZRKKeltoSeqSectionStepComp>(m_gui, nullptr, 0, nullptr, &m_store);
        else
            row = std::make_unique<ZRKKeltoLESeqSectionStepComp>(m_gui, nullptr, 0, nullptr, &m_store);
        row->setBounds(0, 0, 900, 70);
        row->setVisible(true);
        return row;
    }

    // The button's bounds are relative to the row, which is also the component the mouse driver is
    // made for.
    static juce::Point<int> Centre(ZRKSeqSectionStepComp& row, int i) { return row.GetButton(i).getBounds().getCentre(); }
};

TEST_F(StepRowTest, AClickWritesTheStepPressEvenOnAStepInThatState)
{
    const auto row = MakeRow(0);
    // The left edge is 8 + 3 * 39 = 125. The buttons are 47 wide but 39 apart, so neighbours
    // overlap by 8 pixels.
    EXPECT_EQ(row->GetButton(3).getBounds(), juce::Rectangle<int>(8 + 3 * 39, 14, 47, 54));
    MouseDriver mouse(*row);
    mouse.Click(Centre(*row, 3));
    Led(3, true); // the engine set it
    EXPECT_TRUE(row->GetButton(3).IsOn());
    mouse.Click(Centre(*row, 3));
    // The second click repeats the value 3. A row that skipped unchanged values would lose that
    // press.
    EXPECT_EQ(WritesOf(kStepPress), (std::vector<float> { 3.0f, 3.0f }));
    // The row never edits the pattern itself.
    EXPECT_TRUE(row->GetButton(3).IsOn());
}

TEST_F(StepRowTest, ADragWritesOncePerStepEnteredAndNeverForTheStartAgain)
{
    const auto row = MakeRow(0);
    MouseDriver mouse(*row);
    mouse.Down(Centre(*row, 2));
    Led(2, true); // the engine's answer to the press
    // The drag enters 3, stays on it, goes to 4, back over 3 and the start 2, and ends on 5. Steps
    // already written in this drag are passed over, which leaves 2, 3, 4, 5.
    for (const int i : { 3, 3, 4, 3, 2, 5 })
    {
        mouse.DragTo(Centre(*row, i) + juce::Point<int>(i == 3 ? 4 : 0, 0));
        // Answers as the engine would, so the way back over 3 meets a step that is already lit.
        // Step 2 was lit after the press.
        if (i != 2)
            Led(i, true);
    }
    mouse.Up(Centre(*row, 5));
    EXPECT_EQ(WritesOf(kStepPress), (std::vector<float> { 2.0f, 3.0f, 4.0f, 5.0f }));
}

TEST_F(StepRowTest, StoppingOutsideSongModeRewindsTheSongAndSongModeFreezesTheLights)
{
    const auto row = MakeRow(0);
    Echo(ParamId::PlayState, 0.0f);
    EXPECT_EQ(WritesOf(ParamId::SongEntry), std::vector<float> { 0.0f });
    // In song mode the same stop must leave the song where it is, so no entry is written.
    m_gui.SetStored(ParamId::SongOnOff, 1.0f);
    m_gui.ClearWrites();
    Echo(ParamId::PlayState, 0.0f);
    EXPECT_TRUE(WritesOf(ParamId::SongEntry).empty());
    // The track follows the selected instrument, song mode or not; values of no pad are ignored.
    Echo(MainWindow::kSelectedInstrument, 5.0f / 15.0f);
    EXPECT_EQ(row->GetTrack(), 5);
    Echo(MainWindow::kSelectedInstrument, 2.0f);
    // 2.0 lies beyond the range of 0 to 1 that selects an instrument, so the track keeps its last
    // valid value.
    EXPECT_EQ(row->GetTrack(), 5);
}

TEST_F(StepRowTest, KeltoLEStepModesChooseBanksPatternsAndSongGroups)
{
    Song song;
    // Group 6 has one pattern, 3, beside an empty entry of -1. Group 7 has only empty entries, and
    // group 0 is left as a new song has it.
    song.SetGroupPatterns(6, { -1, 3 });
    song.SetGroupPatterns(7, { -1, -1 });
    m_gui.SetSong(&song);
    const auto row = MakeRow(1);
    EXPECT_EQ(row->GetStepPitch(), 47);
    Morvane::Testing::RecordedGuiMessages sent(m_gui, { 2 });
    MouseDriver mouse(*row);
    // A bank click has to name a pattern too. It sends the current one, 9, which is where the 9 in
    // the message below comes from.
    m_gui.SetStored(ParamId::Pattern, 9.0f);

    Echo(ParamId::StepMode, 1.0f);
    mouse.Click(Centre(*row, 2));
    Deliver();
    EXPECT_EQ(WritesOf(ParamId::QueuedBank), std::vector<float> { 2.0f });
    ASSERT_EQ(sent.All().size(), 1u);
    EXPECT_EQ(sent.All()[0].ints, (std::vector<std::int32_t> { 9, 2 }));
    // Steps 4 to 15 stand for no bank, so the count of messages stays at one. None of the clicks
    // in this mode presses a step either.
    for (int i = 4; i < 16; ++i)
        mouse.Click(Centre(*row, i));
    Deliver();
    EXPECT_EQ(sent.All().size(), 1u);
    EXPECT_TRUE(WritesOf(kStepPress).empty());
    {
        m_gui.SetStored(MainWindow::kPadMode, 1.0f); // Shift
        // With Shift the click is a normal step press again, although the row is still in Bank
        // mode.
        mouse.Click(Centre(*row, 2));
        m_gui.SetStored(MainWindow::kPadMode, 0.0f);
    }
    EXPECT_EQ(WritesOf(kStepPress), std::vector<float> { 2.0f });

    // Pattern mode: the queued bank when it is one, else the current.
    Echo(ParamId::StepMode, 2.0f);
    sent.Clear();
    // 9 is no bank, so the row falls back to the current bank 1, and the message reads pattern 12,
    // bank 1.
    m_gui.SetStored(ParamId::QueuedBank, 9.0f);
    m_gui.SetStored(ParamId::Bank, 1.0f);
    mouse.Click(Centre(*row, 12));
    Deliver();
    ASSERT_EQ(sent.All().size(), 1u);
    EXPECT_EQ(sent.All()[0].ints, (std::vector<std::int32_t> { 12, 1 }));

    Echo(ParamId::StepMode, 3.0f);
    m_gui.ClearWrites();
    // A group without patterns cannot be chosen: 7 holds only -1 and 0 was never filled, so
    // neither click writes anything.
    for (const int group : { 7, 0 })
        mouse.Click(Centre(*row, group));
    EXPECT_TRUE(m_gui.Writes().empty());
    mouse.Click(Centre(*row, 6));
    EXPECT_EQ(WritesOf(ParamId::SongGroup), std::vector<float> { 6.0f });
    // Choosing a group also sets the song entry back to 0, so the group starts from its first
    // entry.
    EXPECT_EQ(WritesOf(ParamId::SongEntry), std::vector<float> { 0.0f });
    // m_gui holds a plain pointer to the local song, so it is taken back before the song goes out
    // of scope.
    m_gui.SetSong(nullptr);
}

TEST_F(StepRowTest, KeltoLEModesLightAndLabelTheirButtons)
{
    const auto row = MakeRow(1);
    // LabelOf belongs to the KeltoLE row. MakeRow(1) builds exactly that type, so the cast
    // succeeds.
    auto* le = dynamic_cast<ZRKKeltoLESeqSectionStepComp*>(row.get());
    const auto lit = [&] {
        std::vector<int> on;
        for (int i = 0; i < 16; ++i)
            if (row->GetButton(i).IsOn())
                on.push_back(i);
        return on;
    };
    m_gui.SetStored(ParamId::Bank, 1.0f);
    m_gui.SetStored(ParamId::Pattern, 4.0f);
    Echo(ParamId::StepMode, 1.0f);
    EXPECT_EQ(lit(), std::vector<int> { 1 });
    EXPECT_EQ(le->LabelOf(3), "D");
    EXPECT_EQ(le->LabelOf(4), "");
    m_gui.SetStored(ParamId::CopyMode, 2.0f);
    // Storing the copy mode does not redraw the row. Sending the same step mode again makes it
    // read the mode and relight its buttons.
    Echo(ParamId::StepMode, 1.0f);
    // In Bank mode copy lights the four steps that stand for banks, while in Pattern mode below it
    // lights all 16.
    EXPECT_EQ(lit(), (std::vector<int> { 0, 1, 2, 3 }));
    Echo(ParamId::StepMode, 2.0f);
    EXPECT_EQ(lit().size(), 16u);
    // The letter is the current bank, 1 being B, and the number counts patterns from one.
    EXPECT_EQ(le->LabelOf(0), "B1");
    EXPECT_EQ(le->LabelOf(15), "B16");
    m_gui.SetStored(ParamId::CopyMode, 0.0f);
    Echo(ParamId::StepMode, 2.0f);
    EXPECT_EQ(lit(), std::vector<int> { 4 });
    // The controller's pattern lights in Pattern mode, its bank lights only in Bank mode.
    Led(16 + 9, true);
    // Ignored in Pattern mode. If it were not, step 2 would be lit as well.
    Led(32 + 2, true);
    EXPECT_EQ(lit(), (std::vector<int> { 4, 9 }));

    Echo(ParamId::StepMode, 4.0f);
    EXPECT_TRUE(lit().empty());
    // In mode 4 the steps stand for tuning, so the controller's step lights must not show.
    Led(5, true);
    EXPECT_TRUE(lit().empty());
    // The labels run from -8 on step 0 through 0 on step 8 to +7 on step 15. The plus sign is
    // added by hand, as juce::String gives a sign to negative numbers only.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(le->LabelOf(i), (i < 8 ? "" : i > 8 ? "+" : "") + juce::String(i - 8)) << i;
    Echo(ParamId::TuneOffset, 3.0f);
    // The offset is added to each label: step 0 gives 0 - 8 + 3 = -5, and the 0 moves to step 5.
    EXPECT_EQ(le->LabelOf(0), "-5");
    EXPECT_EQ(le->LabelOf(5), "0");
}

} // namespace
} // namespace Morvane::Kelto
