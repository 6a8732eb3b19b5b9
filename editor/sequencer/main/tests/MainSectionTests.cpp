// The main sections (tempo, TAP, push/pull) and the transport sections (play, stop, record).

#include "editor/sequencer/main/MainSection.h"

#include "MainFixture.h"

#include "editor/shell/widgets/Knob.h"
#include "ui/testing/MouseDriver.h"

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::MouseDriver;

// The tests here build a section on the recording m_gui, change values or click its buttons, and
// then compare what WritesOf recorded with what the buttons show. State a test needs from the
// start goes in through SetStored before the section is built.
class MainSectionTest : public Morvane::Testing::MainFixture
{
protected:
    // Hands a value over with kRefresh, as a change that comes from outside the section. The
    // section reacts within the call, so checks can follow directly.
    void Set(int id, float value) { m_gui.SetParameterValue(Kelto::ParamId{id}, value, TQGuiInterface::kRefresh); }
};

TEST_F(MainSectionTest, InSelectModeTheTempoEncoderPushesAndPullsAndTapSwitchesTheMetronome)
{
    // Stored before the section exists, so the 0.5 checked below shows that the section takes its
    // tempo from the store while it is being set up.
    m_gui.SetStored(ZRKMainSection::kTempo, 0.5f);
    ZRKKeltoMainSection section(&m_gui, nullptr, nullptr);
    section.setBounds(0, 0, 350, 95);
    section.setVisible(true);
    auto& tempo = section.GetTempoEncoder();
    EXPECT_NEAR(tempo.getValue(), 0.5, 1e-4);

    m_gui.SetStored(MainWindow::kPadMode, 1.0f);
    m_gui.SetStored(ZRKMainSection::kPushPull, 0.1f);
    m_gui.ClearWrites();
    // The synchronous notification runs the encoder's listeners inside the call, so the write can
    // be checked on the next line without delivering messages.
    tempo.setValue(0.6, juce::sendNotificationSync);
    ASSERT_EQ(WritesOf(ZRKMainSection::kPushPull).size(), 1u);
    // The value written is the stored push/pull amount 0.1 plus a step of 0.024, not the encoder's
    // own position 0.6.
    EXPECT_NEAR(WritesOf(ZRKMainSection::kPushPull)[0], 0.1f + 0.024f, 1e-5);
    EXPECT_TRUE(WritesOf(ZRKMainSection::kTempo).empty());
    // Leaving the select mode shows the tempo again.
    Set(MainWindow::kPadMode, 0.0f);
    // The turn above left the encoder at 0.6. Its return to 0.5 comes from the stored tempo, which
    // push/pull must not touch.
    EXPECT_NEAR(tempo.getValue(), 0.5, 1e-4);
    tempo.setValue(0.7, juce::sendNotificationSync);
    EXPECT_EQ(WritesOf(ZRKMainSection::kTempo), std::vector<float> { 0.7f });

    MouseDriver mouse(section);
    auto& tap = section.GetTapButton();
    mouse.Click(tap.getBounds().getCentre());
    EXPECT_EQ(WritesOf(ZRKMainSection::kTap), std::vector<float> { 1.0f });
    // The writes are not cleared after the plain tap, so the single kTap write found at the end
    // comes from that tap, and neither of these two clicks adds one. They toggle the metronome
    // instead: 1, then 0.
    m_gui.SetStored(MainWindow::kPadMode, 1.0f);
    mouse.Click(tap.getBounds().getCentre());
    mouse.Click(tap.getBounds().getCentre());
    EXPECT_EQ(WritesOf(ZRKMainSection::kMetronome), (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ(WritesOf(ZRKMainSection::kTap).size(), 1u);
    // The controller's TAP light.
    Led(49, true);
    EXPECT_TRUE(tap.getToggleState());
    Led(49, false);
    EXPECT_FALSE(tap.getToggleState());
}

TEST_F(MainSectionTest, TheHostsTempoDisablesTheEncoderExceptInTheStandaloneApplication)
{
    ZRKKeltoMainSection section(&m_gui, nullptr, nullptr);
    Set(ZRKMainSection::kTempoFromHost, 1.0f);
    EXPECT_FALSE(section.GetTempoEncoder().isEnabled());
    // Cleared after the switch to the host's tempo, so the one kTempo write counted below belongs
    // to the switch back.
    m_gui.ClearWrites();
    Set(ZRKMainSection::kTempoFromHost, 0.0f);
    EXPECT_TRUE(section.GetTempoEncoder().isEnabled());
    EXPECT_EQ(WritesOf(ZRKMainSection::kTempo).size(), 1u); // sent to the engine again

    m_gui.SetStored(ZRKMainSection::kWrapper, 1.0f);
    // The encoder was enabled by the step above, and with kWrapper at 1 the same value that
    // disabled it before must leave it enabled.
    Set(ZRKMainSection::kTempoFromHost, 1.0f);
    EXPECT_TRUE(section.GetTempoEncoder().isEnabled());
}

TEST_F(MainSectionTest, PlayCyclesThroughPlayingAndPausedAndStopStops)
{
    ZRKKeltoTransportSection transport(&m_gui, nullptr, nullptr);
    transport.setBounds(0, 0, 220, 95);
    transport.setVisible(true);
    auto& play = transport.GetPlayButton();
    auto& stop = transport.GetStopButton();
    // No transport value has been stored, so a new section starts out showing stop.
    EXPECT_TRUE(stop.getToggleState());
    MouseDriver mouse(transport);
    // The button's bounds are relative to the transport section the driver was made for, so their
    // centre can be used as it is. Deliver then hands over what the click posted, before the
    // lights are checked.
    const auto click = [&](juce::Component& button) {
        mouse.Click(button.getBounds().getCentre());
        Deliver();
    };
    click(play);
    EXPECT_TRUE(play.getToggleState());
    EXPECT_FALSE(stop.getToggleState());
    // Pausing with the button leaves both lights off, unlike the pause from elsewhere further
    // down, which keeps play lit.
    click(play);
    EXPECT_FALSE(play.getToggleState());
    EXPECT_FALSE(stop.getToggleState());
    click(play);
    EXPECT_TRUE(play.getToggleState());
    // Play alternates between 1 for playing and 2 for paused and does not return to 0. That value
    // is written by stop.
    EXPECT_EQ(WritesOf(ZRKTransportSection::kTransport), (std::vector<float> { 1.0f, 2.0f, 1.0f }));

    Set(ZRKTransportSection::kTransport, 2.0f); // paused from elsewhere: play stays lit
    EXPECT_TRUE(play.getToggleState());
    EXPECT_FALSE(stop.getToggleState());
    click(stop);
    EXPECT_EQ(WritesOf(ZRKTransportSection::kTransport).back(), 0.0f);
    EXPECT_TRUE(stop.getToggleState());
    EXPECT_FALSE(play.getToggleState());

    // Values of no state leave play as it is.
    Set(ZRKTransportSection::kTransport, 1.0f);
    // 7 and -3 lie on either side of the states 0 to 2. NaN compares false with every number and
    // has no defined conversion to int, so it has to be refused before any cast.
    for (const float odd : { 7.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        Set(ZRKTransportSection::kTransport, odd);
        EXPECT_TRUE(play.getToggleState());
    }

    // The controller's play light turns it off without a write.
    m_gui.ClearWrites();
    Led(50, false);
    EXPECT_FALSE(play.getToggleState());
    // A light reports a state. A write here would turn the report into a new transport command.
    EXPECT_TRUE(m_gui.Writes().empty());
}

TEST_F(MainSectionTest, CtrlClickOnPlayLearnsItsNoteAndChangesNothing)
{
    ZRKKeltoTransportSection transport(&m_gui, nullptr, nullptr);
    transport.setBounds(0, 0, 220, 95);
    transport.setVisible(true);
    MouseDriver mouse(transport);
    // The left button flag is given along with Ctrl because the driver is told the full state of
    // the mouse and keys, as JUCE reports it in a real Ctrl-click.
    mouse.Click(transport.GetPlayButton().getBounds().getCentre(),
                juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(m_gui.Bubbles().empty());
    EXPECT_EQ(m_gui.Bubbles().back().what, "ShowMidiNote");
    EXPECT_EQ(m_gui.Bubbles().back().id, 3156);
    EXPECT_TRUE(WritesOf(ZRKTransportSection::kTransport).empty());
}

TEST_F(MainSectionTest, TheRecordMenuChoosesQuantizedOrUnquantizedRecording)
{
    m_gui.SetStored(ZRKTransportSection::kQuantize, 1.0f);
    // The shortcuts are switched on before the section is built so that the record button has a
    // label. Its colour is how the test sees which way of recording is chosen: orange for
    // quantized.
    m_gui.SetStored(MainWindow::kShortcuts, 1.0f);
    ZRKKeltoTransportSection transport(&m_gui, nullptr, nullptr);
    transport.setBounds(0, 0, 220, 95);
    transport.setVisible(true);
    auto& record = transport.GetRecordButton();
    ASSERT_NE(record.GetShortcutLabel(), nullptr);
    const auto orange = ShortcutLabel::HighlightColour();
    EXPECT_EQ(record.GetShortcutLabel()->findColour(juce::Label::textColourId), orange);
    MouseDriver mouse(transport);
    const auto right = juce::ModifierKeys::rightButtonModifier;

    // The answer is set before the click because the menu is opened and answered while the click
    // is handled. Item 1 is the choice already in force and is ticked, so picking it writes no
    // quantize value.
    m_menus.AnswerMenu(1);
    mouse.Click(record.getBounds().getCentre(), right);
    EXPECT_TRUE(m_gui.Writes().empty() || WritesOf(ZRKTransportSection::kQuantize).empty());
    ASSERT_EQ(m_menus.Menus().size(), 1u);
    EXPECT_TRUE(m_menus.Menus()[0].items[0].ticked);

    // The second item writes 0, and the label loses its orange once the messages are delivered.
    m_menus.AnswerMenu(2);
    mouse.Click(record.getBounds().getCentre(), right);
    Deliver();
    EXPECT_EQ(WritesOf(ZRKTransportSection::kQuantize), std::vector<float> { 0.0f });
    EXPECT_NE(record.GetShortcutLabel()->findColour(juce::Label::textColourId), orange);
    // Neither right-click may start a recording, although both landed on the record button.
    EXPECT_TRUE(WritesOf(ZRKTransportSection::kRecord).empty());

    // Shift-click: the record switch stays.
    mouse.Click(record.getBounds().getCentre(), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE(WritesOf(ZRKTransportSection::kRecord).empty());
    mouse.Click(record.getBounds().getCentre());
    // The list was empty up to the Shift-click, so this single 1 belongs to the plain click.
    EXPECT_EQ(WritesOf(ZRKTransportSection::kRecord), std::vector<float> { 1.0f });
}

} // namespace
} // namespace Morvane::Kelto
