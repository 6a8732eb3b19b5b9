/*
 * Drives MorvaneMidiManager through its public calls and checks what comes out: parameter and
 * control-event calls on a RecordingProcessor, notifications on a RecordingMidiListener, and the
 * menus handed to the show-menu function. TestMidiManager replaces two outside inputs, the user's
 * menu choice and the millisecond clock, so results depend on neither a screen nor real time.
 * Events accumulate in the fixture's listener, so its expected lists hold everything since the
 * start of a test.
 */
#include "MidiTestSupport.h"

#include "base/messages/TQMessage.h"
#include "base/midi/MorvaneMidiManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace Morvane {
namespace {

using Testing::RecordingMidiListener;
using Testing::RecordingProcessor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers menus with a scripted choice and lets the test set the millisecond clock.
class TestMidiManager : public MorvaneMidiManager
{
public:
    // The item id to answer with. 0 means dismissed and 1 is the first item ("none" or "All"); in
    // the controller and note menus number n has id 2 + n, in the channel menu channel n has id 1
    // + n.
    int menuChoice = 0;
    MenuChoices lastMenu;
    std::uint32_t now = 0;

    // What the editor would pass: records the menu it was asked to show.
    ShowMenuFunction Menu()
    {
        // Captures this, so the manager must outlive the returned function. The choice is read
        // when the menu is shown, and the menu is copied so that a test can inspect it afterwards.
        return [this](const MenuChoices& menu) {
            lastMenu = menu;
            return menuChoice;
        };
    }

protected:
    // Time stands still unless a test changes now, which lets the tempo tests expect exact values.
    std::uint32_t GetMillisecondCounter() const override { return now; }
};

std::vector<int> TickedIds(const MenuChoices& menu)
{
    std::vector<int> ids;
    for (const MenuChoice& item : menu)
        if (item.ticked)
            ids.push_back(item.id);
    return ids;
}

// Registers one listener for five kinds of notification, so a single list shows their relative
// order. Note listeners are registered per note number, so tests that need one add their own.
class MidiManagerTest : public ::testing::Test
{
protected:
    MidiManagerTest()
    {
        m_manager.AddControllerMappingListener(&m_listener);
        m_manager.AddNoteMappingListener(&m_listener);
        m_manager.AddActivityListener(&m_listener);
        m_manager.AddPitchWheelListener(&m_listener);
        m_manager.AddParameterListener(&m_listener);
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    TestMidiManager m_manager;
    RecordingMidiListener m_listener;
    RecordingProcessor m_processor;
};

TEST_F(MidiManagerTest, ControllerMappingReplacesThePreviousParameterOfTheController)
{
    m_manager.SetControllerMapping(7, 39);
    m_manager.SetControllerMapping(7, 40);
    EXPECT_EQ(m_manager.GetControllerOf(39), -1);
    EXPECT_EQ(m_manager.GetControllerOf(40), 7);

    m_manager.ApplyControllerMappings(m_processor, 7, 127);
    m_manager.ApplyControllerMappings(m_processor, 8, 127); // unmapped
    ASSERT_EQ(m_processor.setParameterCalls.size(), 1u);
    EXPECT_EQ(m_processor.setParameterCalls[0].id, 40);
    // Only forceNotify, the sixth flag, is off when a controller moves a parameter.
    EXPECT_THAT(m_processor.setParameterCalls[0].flags,
                ElementsAre(true, true, true, true, true, false, true, true, true, true));
}

TEST_F(MidiManagerTest, ControllerValueScalesToTheUnitRange)
{
    m_manager.SetControllerMapping(1, 12);
    // The divisor is 127, not 128, so that the highest controller value reaches exactly 1.0; 64
    // gives about 0.504.
    for (auto [value, expected] : { std::pair { 127, 1.0f }, { 0, 0.0f }, { 64, 64.0f / 127.0f } })
    {
        m_processor.setParameterCalls.clear();
        m_manager.ApplyControllerMappings(m_processor, 1, value);
        ASSERT_EQ(m_processor.setParameterCalls.size(), 1u);
        EXPECT_FLOAT_EQ(m_processor.setParameterCalls[0].value, expected) << value;
    }
}

TEST_F(MidiManagerTest, ParameterKeepsOneControllerPerMappingButMayHaveSeveral)
{
    m_manager.SetControllerMapping(20, 5);
    m_manager.SetControllerMapping(3, 5);
    EXPECT_EQ(m_manager.GetControllerOf(5), 3); // the lowest
    m_manager.RemoveControllerMappingsOf(5);
    // Both controllers must be gone: had only 3 been removed, this would return 20.
    EXPECT_EQ(m_manager.GetControllerOf(5), -1);
}

TEST_F(MidiManagerTest, NoteMappingKeepsOneNotePerParameterAndSeveralParametersPerNote)
{
    m_manager.SetNoteMapping(36, 3046);
    // Moves the parameter from note 36 to 38; the note-on below then reaches it through 38.
    m_manager.SetNoteMapping(38, 3046);
    EXPECT_EQ(m_manager.GetNoteOf(3046), 38);

    m_manager.SetNoteMapping(38, 3047);
    m_manager.SetNoteMapping(36, 3048); // another note: not played below
    const auto noteOn = juce::MidiMessage::noteOn(1, 38, static_cast<std::uint8_t>(100));
    m_manager.ApplyNoteMappings(m_processor, noteOn, 17, 64);
    ASSERT_EQ(m_processor.controlEventCalls.size(), 2u);
    const auto& first = m_processor.controlEventCalls[0];
    EXPECT_EQ(first.id, 3046);
    // A note-on for channel 1 has status byte 0x90, as the low four bits hold the channel counted
    // from 0.
    EXPECT_EQ(first.status, 0x90);
    EXPECT_EQ(first.note, 38);
    EXPECT_EQ(first.velocity, 100);
    EXPECT_EQ(first.position, 17);
    EXPECT_EQ(first.blockStart, 64);
    EXPECT_EQ(first.source, 3);
    EXPECT_EQ(m_processor.controlEventCalls[1].id, 3047);

    m_manager.RemoveNoteMappingsOf(3046);
    EXPECT_EQ(m_manager.GetNoteOf(3046), -1);
    EXPECT_EQ(m_manager.GetNoteOf(3047), 38);
}

TEST_F(MidiManagerTest, NoteMappingCallbackRunsAfterEverySetNoteMapping)
{
    int calls = 0;
    m_manager.OnNoteMappingChanged = [&] {
        ++calls;
        EXPECT_EQ(m_manager.GetNoteOf(3050), 40); // the change is visible to the callback
    };
    m_manager.SetNoteMapping(40, 3050);
    m_manager.SetControllerMapping(1, 3050);
    // Only the note mapping counts; the controller mapping for the same parameter does not run the
    // callback.
    EXPECT_EQ(calls, 1);
}

TEST_F(MidiManagerTest, LearningTakesTheTargetOnce)
{
    m_manager.LearnController(9); // nothing pending
    m_manager.LearnNote(40);
    EXPECT_THAT(m_listener.events, IsEmpty());
    // -1 stands for no target. Had learning stored a mapping without a target, controller 9 would
    // be found here under parameter -1.
    EXPECT_EQ(m_manager.GetControllerOf(-1), -1);

    m_manager.SetControllerLearnTarget(40);
    m_manager.SetNoteLearnTarget(3046);
    EXPECT_EQ(m_manager.GetMappingTables().GetControllerLearnTarget(), 40);
    EXPECT_EQ(m_manager.GetMappingTables().GetNoteLearnTarget(), 3046);

    m_manager.LearnController(7);
    m_manager.LearnController(8); // latch: the target was used
    m_manager.LearnNote(36);
    m_manager.LearnNote(37);
    EXPECT_EQ(m_manager.GetControllerOf(40), 7);
    EXPECT_EQ(m_manager.GetNoteOf(3046), 36);
    EXPECT_EQ(m_manager.GetMappingTables().GetControllerLearnTarget(), -1);
    EXPECT_EQ(m_manager.GetMappingTables().GetNoteLearnTarget(), -1);
    // One line per learned mapping: the second controller and the second note, 8 and 37, neither
    // map nor notify.
    EXPECT_THAT(m_listener.events, ElementsAre("cc 40 7", "notemap 3046 36"));

    m_manager.SetControllerLearnTarget(41);
    // Clearing the target cancels learning, so the controller that arrives next stays unmapped.
    m_manager.ClearControllerLearnTarget();
    m_manager.LearnController(9);
    EXPECT_EQ(m_manager.GetControllerOf(41), -1);
}

// A controller drives one parameter: mapping it to another takes it from the first, and the
// first's listeners hear of its controller as it now is (another one it keeps, or none).
TEST_F(MidiManagerTest, ParameterThatLosesItsControllerToAnotherIsNotified)
{
    struct Case
    {
        const char* name;
        bool learned; // by learning, else through the menu
        std::vector<int> controllersOf40;
        int parameter;
        std::vector<std::string> events;
    };
    // The parameter that loses controller 7 is told first, then the one that gains it. With
    // controllers 3 and 7 on parameter 40, moving 7 to 41 leaves 3, hence "cc 40 3" before "cc 41
    // 7". When the same parameter learns it again nothing is lost, and a single line remains.
    const Case cases[] = {
        { "learned, its only controller", true, { 7 }, 41, { "cc 40 -1", "cc 41 7" } },
        { "learned, one of two", true, { 3, 7 }, 41, { "cc 40 3", "cc 41 7" } },
        { "menu, its only controller", false, { 7 }, 41, { "cc 40 -1", "cc 41 7" } },
        { "menu, one of two", false, { 7, 9 }, 41, { "cc 40 9", "cc 41 7" } },
        { "learned again by the same parameter", true, { 7 }, 40, { "cc 40 7" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own manager and listener, so mappings and events do not carry over.
        // SetControllerMapping itself notifies no one, which is why the setup below leaves no
        // lines in the expected events.
        TestMidiManager manager;
        RecordingMidiListener listener;
        manager.AddControllerMappingListener(&listener);
        for (int controller : c.controllersOf40)
            manager.SetControllerMapping(controller, 40);
        if (c.learned)
        {
            manager.SetControllerLearnTarget(c.parameter);
            manager.LearnController(7);
        }
        else
        {
            manager.menuChoice = 2 + 7;
            manager.ShowControllerMenu(c.parameter, manager.Menu());
        }
        EXPECT_EQ(listener.events, c.events);
        EXPECT_EQ(manager.GetControllerOf(c.parameter), 7);
    }
}

TEST_F(MidiManagerTest, ControllerMenuTicksTheMappingAndAppliesTheChoice)
{
    m_manager.ShowControllerMenu(-1, m_manager.Menu()); // no parameter: no menu
    EXPECT_THAT(m_manager.lastMenu, IsEmpty());

    m_manager.SetControllerMapping(10, 40);
    m_manager.menuChoice = 0; // dismissed
    m_manager.ShowControllerMenu(40, m_manager.Menu());
    ASSERT_EQ(m_manager.lastMenu.size(), 129u);
    EXPECT_EQ(m_manager.lastMenu[0].text, "none");
    EXPECT_EQ(m_manager.lastMenu[128].text, "127");
    // Controller 10 has item id 2 + 10 = 12.
    EXPECT_THAT(TickedIds(m_manager.lastMenu), ElementsAre(12));
    EXPECT_THAT(m_listener.events, IsEmpty());

    m_manager.menuChoice = 2 + 5; // controller 5: added beside 10
    m_manager.ShowControllerMenu(40, m_manager.Menu());
    EXPECT_EQ(m_manager.GetControllerOf(40), 5);
    // Shows that controller 10 still drives the parameter although GetControllerOf now reports the
    // lower 5. A value of 0 is passed on like any other.
    m_manager.ApplyControllerMappings(m_processor, 10, 0);
    EXPECT_EQ(m_processor.setParameterCalls.size(), 1u);

    m_manager.menuChoice = 1; // "none"
    m_manager.ShowControllerMenu(40, m_manager.Menu());
    // The menu is built before the choice is applied, so it still ticks controller 5 (id 7), and
    // only that one although 10 is mapped too. Choosing "none" then removes both.
    EXPECT_THAT(TickedIds(m_manager.lastMenu), ElementsAre(7));
    EXPECT_EQ(m_manager.GetControllerOf(40), -1);
    EXPECT_THAT(m_listener.events, ElementsAre("cc 40 5", "cc 40 -1"));

    m_manager.ShowControllerMenu(40, m_manager.Menu());
    EXPECT_THAT(TickedIds(m_manager.lastMenu), ElementsAre(1));
}

TEST_F(MidiManagerTest, NoteMenuReplacesTheParametersNote)
{
    m_manager.SetNoteMapping(36, 3046);
    m_manager.menuChoice = 2 + 48;
    m_manager.ShowNoteMenu(3046, m_manager.Menu());
    // The tick shows the note held before the choice: 2 + 36 = 38.
    EXPECT_THAT(TickedIds(m_manager.lastMenu), ElementsAre(38));
    EXPECT_EQ(m_manager.GetNoteOf(3046), 48);
    m_manager.ApplyNoteMappings(m_processor, juce::MidiMessage::noteOn(1, 36, 1.0f), 0, 0);
    // The old note no longer plays the parameter, unlike the controller menu, which adds a
    // controller beside the existing one.
    EXPECT_THAT(m_processor.controlEventCalls, IsEmpty());

    m_manager.menuChoice = 1;
    m_manager.ShowNoteMenu(3046, m_manager.Menu());
    EXPECT_EQ(m_manager.GetNoteOf(3046), -1);
    EXPECT_THAT(m_listener.events, ElementsAre("notemap 3046 48", "notemap 3046 -1"));
}

TEST_F(MidiManagerTest, ChannelMenuSetsTheFilter)
{
    m_manager.menuChoice = 0;
    EXPECT_EQ(m_manager.ShowChannelMenu(m_manager.Menu()), 0);
    ASSERT_EQ(m_manager.lastMenu.size(), 17u);
    EXPECT_EQ(m_manager.lastMenu[0].text, "All");
    EXPECT_EQ(m_manager.lastMenu[16].text, "16");
    EXPECT_THAT(TickedIds(m_manager.lastMenu), ElementsAre(1));

    m_manager.menuChoice = 11;
    EXPECT_EQ(m_manager.ShowChannelMenu(m_manager.Menu()), 10);
    m_manager.menuChoice = 0;
    // Dismissing the menu returns the channel already set and leaves the filter alone.
    EXPECT_EQ(m_manager.ShowChannelMenu(m_manager.Menu()), 10);
    EXPECT_THAT(TickedIds(m_manager.lastMenu), ElementsAre(11)); // rebuilt, not accumulated
    EXPECT_EQ(m_manager.lastMenu.size(), 17u);
}

TEST_F(MidiManagerTest, IncomingMidiNotifiesNotesWheelAndActivity)
{
    RecordingMidiListener noteListener;
    m_manager.AddNoteListener(&noteListener, 36);
    m_manager.AddNoteListener(&noteListener, 36); // duplicates allowed
    m_manager.AddNoteListener(&noteListener, 38);

    // The cast selects the 8-bit velocity overload of noteOn; a plain int would be ambiguous
    // between that and the float one.
    m_manager.HandleIncomingMidi(juce::MidiMessage::noteOn(3, 36, static_cast<std::uint8_t>(90)));
    m_manager.HandleIncomingMidi(juce::MidiMessage::noteOn(3, 36, static_cast<std::uint8_t>(0)));
    m_manager.HandleIncomingMidi(juce::MidiMessage::noteOff(3, 38));
    m_manager.HandleIncomingMidi(juce::MidiMessage::pitchWheel(3, 8192));
    m_manager.HandleIncomingMidi(juce::MidiMessage::controllerEvent(3, 7, 1));
    // A note-on with velocity 0 counts as note off, as MIDI defines it. The listener is registered
    // twice for 36, so it hears each of those events twice.
    EXPECT_THAT(noteListener.events,
                ElementsAre("note 36 on", "note 36 on", "note 36 off", "note 36 off", "note 38 off"));
    // Each of the five messages gives one activity. The wheel value is the 14-bit position divided
    // by 16384, so 8192 becomes 0.5, and it is reported before that message's activity. The
    // incoming controller adds no line of its own.
    EXPECT_THAT(m_listener.events,
                ElementsAre("activity", "activity", "activity", "wheel 0.500000", "activity", "activity"));

    m_manager.RemoveNoteListener(&noteListener, 36); // both pairs
    noteListener.events.clear();
    m_manager.HandleIncomingMidi(juce::MidiMessage::noteOn(3, 36, 1.0f));
    EXPECT_THAT(noteListener.events, IsEmpty());
}

TEST_F(MidiManagerTest, ChannelFilterDropsOtherChannelsAndClock)
{
    RecordingMidiListener noteListener;
    m_manager.AddNoteListener(&noteListener, 36);
    m_manager.SetChannel(10);
    m_manager.HandleIncomingMidi(juce::MidiMessage::noteOn(1, 36, 1.0f));
    m_manager.HandleIncomingMidi(juce::MidiMessage::midiClock());
    EXPECT_THAT(noteListener.events, IsEmpty());
    // A dropped message does not even count as activity.
    EXPECT_THAT(m_listener.events, IsEmpty());

    m_manager.HandleIncomingMidi(juce::MidiMessage::noteOn(10, 36, 1.0f));
    EXPECT_THAT(noteListener.events, ElementsAre("note 36 on"));
    EXPECT_THAT(m_listener.events, ElementsAre("activity"));
}

TEST_F(MidiManagerTest, ClockTempoIsMeasuredOverThreeQuarterNotes)
{
    // 120 bpm: 24 clocks per 500 ms quarter note.
    m_manager.now = 10000;
    std::vector<double> tempoPerQuarter;
    for (int quarter = 1; quarter <= 6; ++quarter)
    {
        for (int clock = 0; clock < 24; ++clock)
        {
            // 500 ms does not divide evenly by 24, so the first 20 clocks take 21 ms and the last
            // 4 take 20 ms: 420 + 80 = 500. Plain 20 ms steps would make 480 ms, which is 125 bpm.
            m_manager.now += 500 / 24 + (clock < 500 % 24 ? 1 : 0);
            m_manager.HandleIncomingMidi(juce::MidiMessage::midiClock());
        }
        tempoPerQuarter.push_back(m_manager.GetMeasuredTempo());
    }
    // Four quarter marks are needed to enclose three intervals, so the tempo stays 0 until the
    // fourth quarter. Then three quarters in 1500 ms give 3 * 60000 / 1500 = 120.
    EXPECT_THAT(tempoPerQuarter, ElementsAre(0.0, 0.0, 0.0, 120.0, 120.0, 120.0));
}

TEST_F(MidiManagerTest, ClockWithoutElapsedTimeMeasuresNothing)
{
    // A burst of clocks within one millisecond: four quarter notes with no time between.
    m_manager.now = 5000;
    for (int clock = 0; clock < 24 * 4; ++clock)
        m_manager.HandleIncomingMidi(juce::MidiMessage::midiClock());
    // With zero elapsed time there is nothing to divide by, so the tempo must stay 0 rather than
    // become infinite.
    EXPECT_EQ(m_manager.GetMeasuredTempo(), 0.0);

    // Measuring resumes once time passes: three quarter notes later at 120 bpm.
    for (int clock = 0; clock < 24 * 3; ++clock)
    {
        // The loop runs over three quarters, so the remainder is spread by the clock's place
        // within its quarter; each quarter again lasts exactly 500 ms.
        m_manager.now += 500 / 24 + (clock % 24 < 500 % 24 ? 1 : 0);
        m_manager.HandleIncomingMidi(juce::MidiMessage::midiClock());
    }
    EXPECT_EQ(m_manager.GetMeasuredTempo(), 120.0);
}

TEST_F(MidiManagerTest, PostedMessagesReachTheListeners)
{
    RecordingMidiListener noteListener;
    m_manager.AddNoteListener(&noteListener, 40);
    // The Ptr array owns the reference-counted messages. They go straight to handleMessage below,
    // so no message loop has to run.
    const juce::Message::Ptr messages[] = {
        new TQMessage(0, 0, 0, nullptr),  new TQMessage(1, 40, 7, nullptr), new TQMessage(2, 41, 36, nullptr),
        new TQMessage(3, 1, 1, nullptr),  new TQMessage(4, 40, 1, nullptr), new TQMessage(5, 4096, 0, nullptr),
        new TQMessage(9, 1, 1, nullptr),  new juce::Message(),
    };
    for (const auto& message : messages)
        m_manager.handleMessage(*message);
    // Types 0, 1, 2 and 5 leave these lines in posting order, and 4096 / 16384 gives 0.25. Types 3
    // and 9 and the plain juce::Message leave none; type 4 goes to the listener of note 40.
    EXPECT_THAT(m_listener.events, ElementsAre("activity", "cc 40 7", "notemap 41 36", "wheel 0.250000"));
    EXPECT_THAT(noteListener.events, ElementsAre("note 40 on"));

    m_manager.NotifyParameterValue(12, 0.5f);
    EXPECT_EQ(m_listener.events.back(), "param 12 0.500000");
}

TEST_F(MidiManagerTest, ListenerMayRemoveItselfWhileNotified)
{
    // Unregisters itself inside the callback, so the manager's listener collection changes while
    // it is being notified.
    struct LeavingListener : MorvaneMidiManagerListener
    {
        MorvaneMidiManager* manager = nullptr;
        int calls = 0;
        void OnActivity() override
        {
            ++calls;
            manager->RemoveActivityListener(this);
        }
    };
    LeavingListener leaving[3];
    for (auto& listener : leaving)
    {
        listener.manager = &m_manager;
        m_manager.AddActivityListener(&listener);
    }
    // Over both rounds each listener must be called exactly once: none is lost when another
    // leaves, and none is called again after leaving.
    m_manager.NotifyActivity();
    m_manager.NotifyActivity();
    for (const auto& listener : leaving)
        EXPECT_EQ(listener.calls, 1);
}

} // namespace
} // namespace Morvane
