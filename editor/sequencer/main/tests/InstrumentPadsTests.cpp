// The instrument pads and the instrument select sections: playing, selecting, muting and
// soloing, what lights them, their flashes and icon, dropped files, names and the instrument
// menu.

#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/testing/SkinText.h"
#include "editor/sequencer/main/KnobParameters.h"

#include "MainFixture.h"

#include "editor/shell/widgets/DrumSetIcon.h"
#include "model/preset/ZRKPreset.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "testing/AllocationWatch.h"
#include "interface/MessageKinds.h"

#include "LogCapture.h"

#include <fstream>
#include <iterator>
#include <thread>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::MouseDriver;

class InstrumentPadsTest : public Morvane::Testing::MainFixture
{
protected:
    // A section of the edition (its knob blocks hear the selections' echoes).
    std::unique_ptr<ZRKInstrumentSelectSection> Section(int edition) { return MakeSelectSection(edition); }

    // Writes with kRefresh, for tests where an existing section has to react. The tests use
    // SetStored for values that are read later, on a click or when a section is built.
    void Set(int id, float value) { m_gui.SetParameterValue(Kelto::ParamId{id}, value, TQGuiInterface::kRefresh); }

    std::vector<bool> Lit(const ZRKInstrumentSelectSection& section) const
    {
        // Entry i is pad i's toggle state, so one comparison covers all sixteen pads.
        std::vector<bool> lit;
        for (int i = 0; i < 16; ++i)
            lit.push_back(section.GetPad(i).getToggleState());
        return lit;
    }

    // Keeps just the listed kinds. The tests below read 6 as a pad played, 23 as pressure, 21 as
    // the release, 11 as the edit request and 7 as an effect change.
    Morvane::Testing::RecordedGuiMessages m_messages { m_gui, { 6, 7, 11, 16, 21, 23, 32 } };
};

TEST_F(InstrumentPadsTest, APadPlaysSelectsMutesOrSolosByThePadMode)
{
    const auto section = Section(0);
    auto& pad = section->GetPad(1);
    MouseDriver mouse(*section);
    // The mouse drives the section, not the pad, so the point is given in section coordinates: the
    // pad's middle column, y pixels below its top edge.
    const auto at = [&](int y) { return pad.getPosition() + juce::Point<int>(pad.getWidth() / 2, y); };
    // The pad is as tall as its picture; the drum icon (5 px down, 60 high) fits inside it.
    ASSERT_GE(pad.getHeight(), 66);
    const int nearBottom = pad.getHeight() - 5;

    // Play: velocity by the height, loudest near the top; full velocity always 127.
    mouse.Click(at(2));
    mouse.Click(at(nearBottom));
    // Switched between two clicks on the same spot near the bottom, so the velocity there goes
    // from 0 to 127 through this parameter alone.
    m_gui.SetStored(Kelto::ParamId{3890}, 1.0f);
    mouse.Click(at(nearBottom));
    std::vector<std::vector<std::int32_t>> plays;
    for (const auto& m : m_messages.All())
        if (m.kind == 6)
            plays.push_back(m.ints);
    EXPECT_EQ(plays, (std::vector<std::vector<std::int32_t>> { { 1, 127 }, { 1, 0 }, { 1, 127 } }));
    // Three clicks but one write: the first selects pad 1, and the others find it selected
    // already.
    EXPECT_EQ(WritesOf(MainWindow::kSelectedInstrument), std::vector<float> { MainWindow::kInstrumentStep });

    // Mute: a click writes the pad's mute.
    m_gui.SetStored(MainWindow::kPadMode, 2.0f);
    // Drops the play messages from above, so the check for kind 6 below sees only what the mute
    // and solo clicks send.
    m_messages.Clear();
    mouse.Click(at(20));
    // Mute ids start at 7 and solo ids at 23, one per pad, so pad 1 writes 8 here and 24 in the
    // solo mode below.
    EXPECT_EQ(WritesOf(7 + 1), std::vector<float> { 1.0f });
    m_gui.SetStored(MainWindow::kPadMode, 3.0f);
    mouse.Click(at(20));
    EXPECT_EQ(WritesOf(23 + 1), std::vector<float> { 1.0f });
    for (const auto& m : m_messages.All())
        EXPECT_NE(m.kind, 6);

    // Select: no release message either.
    m_gui.SetStored(MainWindow::kPadMode, 1.0f);
    m_messages.Clear();
    mouse.Click(section->GetPad(4).getBounds().getCentre());
    // A selection is stored as the pad's index times the step, so pad 4 gives four steps.
    EXPECT_EQ(m_gui.GetParameterValue(MainWindow::kSelectedInstrument), 4 * MainWindow::kInstrumentStep);
    for (const auto& m : m_messages.All())
        EXPECT_NE(m.kind, 21);
}

TEST_F(InstrumentPadsTest, CtrlClickLearnsThePadsNoteAndADragSendsFallingPressure)
{
    const auto section = Section(0);
    auto& pad = section->GetPad(4);
    MouseDriver mouse(*section);
    // The click must open the bubble for the pad's note instead of playing the pad, hence no
    // message of kind 6 afterwards.
    mouse.Click(pad.getBounds().getCentre(), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    ASSERT_FALSE(m_gui.Bubbles().empty());
    EXPECT_EQ(m_gui.Bubbles().back().what, "ShowMidiNote");
    EXPECT_EQ(m_gui.Bubbles().back().id, 3050);
    for (const auto& m : m_messages.All())
        EXPECT_NE(m.kind, 6);

    m_messages.Clear();
    const auto top = pad.getPosition() + juce::Point<int>(30, 0);
    mouse.Down(top);
    // Fifteen moves, from the pad's top edge to 70 px below it, take the pressure through its
    // whole range from 127 to 0.
    for (int y = 0; y <= 70; y += 5)
        mouse.DragTo(top.translated(0, y));
    mouse.Up(top.translated(0, 70));
    std::vector<int> pressures;
    for (const auto& m : m_messages.All())
        if (m.kind == 23)
        {
            // A pressure message carries the pad first and the pressure second.
            EXPECT_EQ(m.ints[0], 4);
            pressures.push_back(m.ints[1]);
        }
    ASSERT_FALSE(pressures.empty());
    EXPECT_EQ(pressures.front(), 127);
    EXPECT_EQ(pressures.back(), 0);
    // Read backwards the values must rise or stay equal, so the pressure never goes up while the
    // mouse moves down. Repeated values are allowed.
    EXPECT_TRUE(std::is_sorted(pressures.rbegin(), pressures.rend()));
    // The release has to come after the last pressure message.
    EXPECT_EQ(m_messages.All().back().kind, 21);
}

TEST_F(InstrumentPadsTest, InPlayModeOnlyAudiblePadsAreEnabled)
{
    // Both solos are stored before the section is built, so it has to take them into account from
    // the start, without a change being reported.
    m_gui.SetStored(Kelto::ParamId{23 + 3}, 1.0f);
    m_gui.SetStored(Kelto::ParamId{23 + 12}, 1.0f);
    const auto section = Section(1);
    for (int i = 0; i < 16; ++i)
    {
        const bool soloed = i == 3 || i == 12;
        EXPECT_EQ(section->GetPad(i).isEnabled(), soloed) << i;
        // Being audible only enables a pad in play mode; it doesn't light it.
        if (soloed)
            EXPECT_FALSE(section->GetPad(i).getToggleState());
    }
    // Select mode: the controller's selection lights its pad.
    Set(MainWindow::kPadMode, 1.0f);
    // The selection is the index in fifteenths: 12/15 is pad 12, the one pad expected to light.
    Set(MainWindow::kSelectedInstrument, 12.0f / 15.0f);
    EXPECT_EQ(Lit(*section), [] {
        std::vector<bool> lit(16, false);
        lit[12] = true;
        return lit;
    }());
}

TEST_F(InstrumentPadsTest, TheControllersLedsAndTheEraseSwitchLightThePads)
{
    const auto section = Section(0);
    // These eight elements belong to the first eight pads; the other eight must stay dark.
    for (int element = 53; element <= 60; ++element)
        Led(element, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(section->GetPad(i).getToggleState(), i < 8) << i;
    Led(200, true); // no pad's
    Led(40, true);  // the mute mode's light
    EXPECT_TRUE(section->GetMuteModeButton().getToggleState());

    Set(MainWindow::kPadMode, 2.0f);
    // With the erase switch on, all the pads are lit whatever the mode, and a flash must not turn
    // one off. Without it, a flash in mute mode does just that, as the next test shows.
    Set(3837, 1.0f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_TRUE(section->GetPad(i).getToggleState());
        section->GetPad(i).Flash(true);
        EXPECT_TRUE(section->GetPad(i).getToggleState());
    }
}

TEST_F(InstrumentPadsTest, AFlashTurnsALitPadOffForOneTickInMuteMode)
{
    // Pad 2's mute (7 + 2) and the mute mode are stored before the section is built, so the pad
    // starts out lit.
    m_gui.SetStored(Kelto::ParamId{7 + 2}, 1.0f);
    m_gui.SetStored(MainWindow::kPadMode, 2.0f);
    const auto section = Section(0);
    auto& pad = section->GetPad(2);
    ASSERT_TRUE(pad.getToggleState());
    // A pad played from anywhere: the message names it.
    m_gui.SendGuiMessage(ToInt(GuiMessageKind::PlayPad), std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { 2, 100 }), true);
    EXPECT_FALSE(pad.getToggleState());
    // The tests call the timer by hand instead of waiting for it. This tick ends the flash and
    // gives the pad its resting light back.
    pad.timerCallback(ZRKInstrumentButton::kFlashTimer);
    EXPECT_TRUE(pad.getToggleState());
    // In play mode the flash lights it for the tick.
    Set(MainWindow::kPadMode, 0.0f);
    // With the mute off in play mode the pad rests dark, so the same flash now has to light it: a
    // flash shows the opposite of the resting state.
    Set(7 + 2, 0.0f);
    pad.Flash(false);
    EXPECT_TRUE(pad.getToggleState());
    pad.timerCallback(ZRKInstrumentButton::kFlashTimer);
    EXPECT_FALSE(pad.getToggleState());
    // Pads of no instrument are ignored.
    for (const int wrong : { -1, 16, 1000 })
        m_gui.SendGuiMessage(ToInt(GuiMessageKind::PlayPad), std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { wrong, 1 }),
                             true);
    // This message holds no integers at all, so there is no pad number to read from it.
    m_gui.SendGuiMessage(ToInt(GuiMessageKind::PlayPad), std::make_unique<TQGuiMessage>(), true);
}

TEST_F(InstrumentPadsTest, ANoteFromAnotherThreadFlashesItsPadOnTheMessageThread)
{
    const auto section = Section(0);
    auto& pad = section->GetPad(7);
    // Pad 0 answers to note 60, so 67 is pad 7. The sixteen pads span notes 60 to 75, and 59 and
    // 76 further down are the nearest notes outside.
    std::thread midi([&] { section->OnNote(67, true); });
    // Joined before the check, so OnNote has returned and an unlit pad proves that the flash was
    // left for the message thread.
    midi.join();
    EXPECT_FALSE(pad.getToggleState()); // nothing done on the MIDI thread
    Deliver();
    EXPECT_TRUE(pad.getToggleState());
    // The running timer is what will end the flash.
    EXPECT_TRUE(pad.isTimerRunning(ZRKInstrumentButton::kFlashTimer));
    // Notes of no pad are ignored.
    section->OnNote(59, true);
    section->OnNote(76, true);
    section->OnNote(-1000, true);
}

TEST_F(InstrumentPadsTest, APadTakesOneSoundFileOfItsKinds)
{
    const auto section = Section(0);
    auto& pad = section->GetPad(5);
    // Two files are refused although each alone would be of a fitting kind: a pad holds one sound.
    EXPECT_FALSE(pad.isInterestedInFileDrag({ "/a.wav", "/b.wav" }));
    EXPECT_TRUE(pad.isInterestedInFileDrag({ "/a.wav" }));
    struct Case
    {
        const char* file;
        bool loads;
    };
    // The ending is compared with its case for loops: .rex loads and .REX doesn't. A name without
    // an ending loads nothing.
    for (const Case c : { Case { "/x/loop.rex", true }, Case { "/x/loop.rx2", true }, Case { "/x/loop.REX", false },
                          Case { "/x/kick.wav", true }, Case { "/x/kick.aif", true }, Case { "/x/notes.txt", false },
                          Case { "/x/noext", false } })
    {
        m_gui.ClearWrites();
        // Put back to the first instrument each round. Otherwise pad 5 would still be selected
        // from the previous drop and a loading file would write no selection.
        m_gui.SetStored(MainWindow::kSelectedInstrument, 0.0f);
        pad.filesDropped({ c.file }, 1, 1);
        // A file that loads selects the pad and writes 3921, once each; a refused one writes
        // neither.
        EXPECT_EQ(WritesOf(MainWindow::kSelectedInstrument).size(), c.loads ? 1u : 0u) << c.file;
        EXPECT_EQ(WritesOf(3921).size(), c.loads ? 1u : 0u) << c.file;
    }
    // An empty list has no first file to look at and must do no harm.
    pad.filesDropped({}, 1, 1);
    // While erasing, nothing loads.
    Set(3837, 1.0f);
    // Cleared after the switch is set, so whatever the record holds later comes from the drop.
    m_gui.ClearWrites();
    pad.filesDropped({ "/x/kick.wav" }, 1, 1);
    EXPECT_TRUE(m_gui.Writes().empty());
    // A sound dropped from elsewhere names the pad second.
    Set(3837, 0.0f);
    pad.SoundDropped(7, 2);
    // The drop's message is queued and reaches the record only once it is delivered. The pad puts
    // its own number, 5, between the two values it was given.
    Deliver();
    EXPECT_EQ(m_messages.All().back().ints, (std::vector<std::int32_t> { 7, 5, 2 }));
}

TEST_F(InstrumentPadsTest, TheIconFadesInThenOutThenHides)
{
    const auto section = Section(0);
    auto& pad = section->GetPad(0);
    // Starts the fade-in, whose timer the test then ticks by hand.
    pad.RefreshIcon();
    auto& icon = pad.GetIcon();
    for (int tick = 1; tick <= 9; ++tick)
    {
        pad.timerCallback(ZRKInstrumentButton::kFadeInTimer);
        EXPECT_TRUE(icon.isVisible());
        EXPECT_EQ(pad.GetIconStep(), tick);
    }
    EXPECT_TRUE(pad.isTimerRunning(ZRKInstrumentButton::kFadeInTimer));
    // The tenth tick ends the fade-in and hands over to the fade-out timer, which runs every 100
    // ms.
    pad.timerCallback(ZRKInstrumentButton::kFadeInTimer);
    EXPECT_FALSE(pad.isTimerRunning(ZRKInstrumentButton::kFadeInTimer));
    EXPECT_EQ(pad.getTimerInterval(ZRKInstrumentButton::kFadeOutTimer), 100);
    // The fade-out mirrors the fade-in: the icon can be seen through nine ticks, and the tenth
    // hides it and stops the timer.
    for (int tick = 1; tick <= 9; ++tick)
    {
        pad.timerCallback(ZRKInstrumentButton::kFadeOutTimer);
        EXPECT_TRUE(icon.isVisible()) << tick;
    }
    pad.timerCallback(ZRKInstrumentButton::kFadeOutTimer);
    EXPECT_FALSE(icon.isVisible());
    EXPECT_FALSE(pad.isTimerRunning(ZRKInstrumentButton::kFadeOutTimer));
}

TEST_F(InstrumentPadsTest, FlashAndIconTicksAllocateNothing)
{
    const auto section = Section(0);
    auto& pad = section->GetPad(3);
    pad.RefreshIcon();
    pad.Flash(false);
    // One round first: the timers are made on their first start.
    pad.timerCallback(ZRKInstrumentButton::kFlashTimer);
    pad.timerCallback(ZRKInstrumentButton::kFadeInTimer);
    // Started again outside the watch, so the flash tick measured below has a flash to end.
    pad.Flash(false);
    Morvane::Testing::AllocationWatch watch;
    pad.timerCallback(ZRKInstrumentButton::kFlashTimer);
    // With the tick of the first round these make nine, one short of the tenth that would end the
    // fade-in, so starting the next timer isn't part of what is measured.
    for (int tick = 0; tick < 8; ++tick)
        pad.timerCallback(ZRKInstrumentButton::kFadeInTimer);
    for (int tick = 0; tick < 8; ++tick)
        pad.timerCallback(ZRKInstrumentButton::kFadeOutTimer);
    // Read before the expectation, whose own work could allocate.
    const auto seen = watch.Seen();
    EXPECT_EQ(seen.allocations, 0) << seen;
}

TEST_F(InstrumentPadsTest, NamesShowTheDrumWithoutTheKitsName)
{
    struct Case
    {
        const char* drum;
        const char* shown;
    };
    // The kit's name is taken off the front, then an underscore: "Kit_Snare" becomes "_Snare",
    // then "Snare". Either part may be missing, and an empty name stays empty.
    for (const Case c : { Case { "Kit_Snare", "Snare" }, Case { "KitSnare", "Snare" }, Case { "Snare", "Snare" },
                          Case { "_Hat", "Hat" }, Case { "", "" } })
        EXPECT_EQ(ZRKInstrumentSelectSection::ShownName(c.drum, "Kit"), juce::String(c.shown)) << c.drum;

    // Declared before the section, which gets its address, so the section is destroyed first.
    ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
    kit.SetName("Kit");
    // Instruments count from 0 here, so the name belongs to the label with the same index, 2.
    kit.SetInstrumentAttribute(2, "Drum_name", "Kit_Snare", false);
    m_gui.SetCurrentPreset(&kit);
    const auto section = Section(0);
    section->SetPreset(&kit);
    EXPECT_EQ(section->GetUpperLabel(2).getText(), "Snare");
}

// The names stand out from what is behind them: dark on the small edition's light panel and
// pads, light on the larger edition's dark ones.
TEST_F(InstrumentPadsTest, PadAndKnobNamesContrastWithTheirEditionsPanel)
{
    ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
    kit.SetName("Kit");
    kit.SetInstrumentAttribute(2, "Drum_name", "Snare", false);
    m_gui.SetCurrentPreset(&kit);
    for (const int edition : { 0, 1 })
    {
        SCOPED_TRACE(edition);
        // This is about the text, not the panel: edition 0, the larger one, needs names brighter
        // than 0.6, and edition 1 needs darker ones.
        const bool light = edition == 0;
        const auto section = Section(edition);
        section->SetPreset(&kit);
        const juce::Colour pad = section->GetUpperLabel(2).findColour(juce::Label::textColourId);
        EXPECT_EQ(pad.getBrightness() > 0.6f, light) << pad.toDisplayString(true);
        // The arguments are the same in both rounds, so they don't tell the button its edition.
        const ZRKParameterNameButton knob(2, 1, "Pitch", &m_gui);
        EXPECT_EQ(knob.NameColour().getBrightness() > 0.6f, light) << knob.NameColour().toDisplayString(true);
    }
}

TEST_F(InstrumentPadsTest, TheSecondBankNumbersTheSelectButtonsAndShowsItsPads)
{
    const auto section = Section(0);
    // A cast to a reference throws if the section is of another type, so a wrong edition fails the
    // test at this line.
    auto& kelto = dynamic_cast<ZRKKeltoInstrumentSelectSection&>(*section);
    Set(MainWindow::kBank, 1.0f);
    for (int c = 0; c < 8; ++c)
    {
        // Buttons show numbers counted from 1: column 0 of the second bank is instrument index 8,
        // shown as 9.
        EXPECT_EQ(kelto.GetSelectButton(c).getButtonText(), juce::String(c + 9));
        EXPECT_TRUE(section->GetPad(c + 8).isVisible());
        EXPECT_FALSE(section->GetPad(c).isVisible());
    }
    // Index 10 is in the second bank, so its column is 10 - 8 = 2, and both buttons of that column
    // light.
    Set(MainWindow::kSelectedInstrument, 10 * MainWindow::kInstrumentStep);
    EXPECT_TRUE(section->GetColumnButton(2).getToggleState());
    EXPECT_TRUE(kelto.GetSelectButton(2).getToggleState());
}

TEST_F(InstrumentPadsTest, TheInstrumentMenuEditsSelectsAndChangesEffects)
{
    m_gui.SetStored(Kelto::ParamId{838 + 3}, 18.0f); // insert 1 holds an effect
    const auto section = Section(0);
    auto& button = dynamic_cast<ZRKKeltoInstrumentSelectSection&>(*section).GetSelectButton(3);
    // "Edit": the instrument itself is selected, and the edit request queued.
    m_menus.AnswerMenu(1);
    button.ShowInstrumentMenu();
    EXPECT_EQ(WritesOf(MainWindow::kSelectedInstrument), std::vector<float> { 3 * MainWindow::kInstrumentStep });
    // Converting the written value back must give the same instrument, so rounding in the step
    // can't shift the selection.
    EXPECT_EQ(MainWindow::InstrumentFromValue(WritesOf(MainWindow::kSelectedInstrument)[0]), 3);
    Deliver();
    ASSERT_FALSE(m_messages.All().empty());
    EXPECT_EQ(m_messages.All().back().kind, 11);
    EXPECT_EQ(m_messages.All().back().ints, std::vector<std::int32_t> { 3 });
    // "Disable" of insert 1 (the slot is on while its parameter is 0).
    m_menus.AnswerMenu(1001);
    button.ShowInstrumentMenu();
    // Each instrument's switches lie 12 ids after the previous one's: 345 + 36 = 381 for
    // instrument 3. Writing 1 turns the slot off.
    EXPECT_EQ(WritesOf(345 + 12 * 3), std::vector<float> { 1.0f });
    // A type of insert 1, then of insert 2.
    m_messages.Clear();
    m_menus.AnswerMenu(1000 + 40);
    button.ShowInstrumentMenu();
    m_menus.AnswerMenu(2000 + 41);
    button.ShowInstrumentMenu();
    // Answer 0 is a menu closed without a choice. It must add no third message to the list below.
    m_menus.AnswerMenu(0);
    button.ShowInstrumentMenu();
    Deliver();
    std::vector<std::vector<std::int32_t>> sevens;
    for (const auto& m : m_messages.All())
        if (m.kind == 7)
            sevens.push_back(m.ints);
    // The integers are the instrument, the insert counted from 0, and the type left after taking
    // off the insert's thousand: 2041 gives 3, 1, 41.
    EXPECT_EQ(sevens, (std::vector<std::vector<std::int32_t>> { { 3, 0, 40 }, { 3, 1, 41 } }));
    // The second menu shown, the one answered with "Disable".
    const auto& items = m_menus.Menus()[1].items;
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& item) { return item.text == "Disable"; }));
}

// The sections' children go where the main page skin says: the shipped places without a
// file, an edited value moves its child (the hover gap too), a removed key keeps the shipped
// value with a message.
TEST_F(InstrumentPadsTest, TheSectionsChildrenFollowTheMainSkinsPlaces)
{
    {
        // The inner block ends this capture before the second one starts, so the warning expected
        // below isn't mixed with the shipped skin's run.
        Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
        const auto full = Section(0);
        EXPECT_EQ(full->GetPad(1).getPosition(), juce::Point<int>(166, 250));
        EXPECT_EQ(full->GetLowerLabel(1).getBounds(), juce::Rectangle<int>(166, 345, full->GetPad(1).getWidth(), 10));
        const auto small = Section(1);
        EXPECT_EQ(small->GetPad(9).getPosition(), juce::Point<int>(130, 521));
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("Places"), std::string::npos) << line;
    }
    std::string skin = Morvane::Testing::ReadShippedSkin("main.xml");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="padCOL" x="70+)x", R"x(<place key="padCOL" x="72+)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="gapCOL" x="148+)x", R"x(<place key="gapCOL" x="100+)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="lower-label" x="0" y="160")x", R"x(<place key="lower-label" x="0" y="150")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="surround" x="-3" y="-3")x", R"x(<place key="surround" x="-5" y="-3")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="knobs" x="782" y="50" w="100" h="200"/>)x", "");
    // Written before the next sections are built, as they take their places from the skin when
    // made.
    m_resources.Write("Resources/GUI/main.xml", skin);
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    const auto full = Section(0);
    // The column's start moved from 70 to 72, so pad 1 moves from 166 to 168 and its label goes
    // with it.
    EXPECT_EQ(full->GetPad(1).getPosition(), juce::Point<int>(168, 250));
    // The full edition's two banks share their places: pad 9 lies exactly where pad 1 does.
    EXPECT_EQ(full->GetPad(9).getPosition(), juce::Point<int>(168, 250));
    EXPECT_EQ(full->GetUpperLabel(1).getPosition(), juce::Point<int>(168, 330));
    // The hover gap moved: the old one marks and selects nothing, the new one its column.
    MouseDriver mouse(*full);
    // The event is handed straight to the section's handlers. 155 lies in the shipped gap, which
    // starts at 148, and 105 in the edited one, which starts at 100.
    const auto at = [&](int x) { return mouse.MakeEvent(*full, juce::Point<int>(x, 150), {}); };
    full->mouseMove(at(155));
    // -1 means that no column is hovered.
    EXPECT_EQ(full->GetHoverColumn(), -1);
    full->mouseDown(at(155));
    EXPECT_TRUE(WritesOf(MainWindow::kSelectedInstrument).empty());
    full->mouseMove(at(105));
    EXPECT_EQ(full->GetHoverColumn(), 0);
    full->mouseDown(at(105));
    EXPECT_EQ(WritesOf(MainWindow::kSelectedInstrument), std::vector<float> { 0.0f });

    const auto small = Section(1);
    // The pad row's top plus the label's edited offset, 150 instead of 160.
    EXPECT_EQ(small->GetLowerLabel(2).getY(), 422 + 150);
    m_gui.SetParameterValue(MainWindow::kSelectedInstrument, 2 * MainWindow::kInstrumentStep, TQGuiInterface::kRefresh);
    // A cast to a pointer gives null for another type, which the assertion catches before it is
    // used.
    auto* smallEdition = dynamic_cast<ZRKKeltoLEInstrumentSelectSection*>(small.get());
    ASSERT_NE(smallEdition, nullptr);
    EXPECT_EQ(smallEdition->GetSurround().getPosition(), small->GetPad(2).getPosition() + juce::Point<int>(-5, -3));
    // The key was removed from the skin, so these numbers are the shipped ones, and the warning
    // below has to name the key.
    EXPECT_EQ(small->GetKnobParameters().getBounds(), juce::Rectangle<int>(782, 50, 100, 200));
    EXPECT_NE(log.LineWith("has no place knobs: the shipped one is used"), "");
}

} // namespace
} // namespace Morvane::Kelto
