// The two editions' item mappings over a processor with parameters and a pattern store: each
// control change, note and pressure of an edition to its parameter and value (one table per
// edition), and the shared rules: held-step editing, the encoders' selection cycle and its
// throttle, the touch strip and its gate, the Follow Mode pair, the LE's Song Mode chord and
// the events a blocking processor refuses.

#include "ControllerSurfaceSupport.h"

#include "events/ZRKHWItemMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace Morvane::Kelto {
namespace ControllerItemMappingTests {

using Testing::FloatEvent;
using Testing::SurfaceProcessor;
using Testing::SurfaceRecord;
using Records = std::vector<SurfaceRecord>;

constexpr int kDrop = ZRKHWItemMapping::kDrop;

enum class Message
{
    ControlChange,
    NoteOn,
    NoteOff,
    Pressure,
};

// What a mapping answers: the id, and the value (control changes: the value or amount;
// notes: the velocity byte; pressure: the pressure) with its note and whether it is an
// amount.
struct Answer
{
    int id = kDrop;
    float value = 0.0f;
    bool relative = false;
    // -1 leaves the note out of the comparison, as for control changes and pressure, whose answers
    // carry none.
    int note = -1;

    // Ids must match first. Two answers with the same negative id are then equal whatever else
    // they hold, because a dropped message has no meaningful value. Otherwise the value may differ
    // by less than 0.00001, and notes count only when both sides have one. A value that is not a
    // number equals nothing, so a mapping that lets one through fails its row.
    bool operator==(const Answer& other) const
    {
        return id == other.id && (id < 0 || (std::fabs(value - other.value) < 1.0e-5f && relative == other.relative &&
                                             (note < 0 || other.note < 0 || note == other.note)));
    }
};

// GoogleTest prints a failed comparison with this operator. It finds it by argument-dependent
// lookup, so it has to stay in the namespace of Answer.
std::ostream& operator<<(std::ostream& out, const Answer& a)
{
    return out << "{id " << a.id << ", " << a.value << (a.relative ? " (amount)" : "") << ", note " << a.note << "}";
}

Answer Drop()
{
    return {};
}

Answer Value(int id, float value)
{
    return { id, value, false, -1 };
}

Answer Amount(int id, float amount)
{
    return { id, amount, true, -1 };
}

Answer Note(int id, int note, int velocity)
{
    return { id, static_cast<float>(velocity), false, note };
}

// One case of a table: the parameters are laid over the defaults of Reset, then the raw message is
// mapped. Both its direct answer and the records it leaves with the processor are compared, so an
// unexpected record fails a row even when the answer is right.
struct MappingRow
{
    const char* what;
    std::vector<std::pair<int, float>> parameters;
    Message message;
    int number;
    int value;
    Answer answer;
    Records posted;
};

// Both editions' mappings work on one processor and read one test clock, which moves only when a
// test advances it. Reset puts the parameters back but leaves the step store, the clock and
// whatever the mappings remember, so a test that needs a mapping without a past builds its own.
class ItemMappingTest : public ::testing::Test
{
protected:
    ItemMappingTest()
    {
        // The clock is a global shared by the tests, so each one starts it from the same time.
        Testing::gSurfaceNow = 1000;
        full.SetClock(&Testing::SurfaceClock);
        le.SetClock(&Testing::SurfaceClock);
        Reset({});
    }

    // The parameters of a fresh processor (instrument 3 current, no bank or pattern queued,
    // the twelve families' first on every encoder), then these.
    void Reset(const std::vector<std::pair<int, float>>& parameters)
    {
        processor.ClearParameters();
        // Parameter 3122 holds the instrument's index divided by 15, so 2/15 is index 2, the third
        // instrument. That is why volume appears as 41 in the tables: the family's first id, 39,
        // plus 2.
        processor.Set(3122, 2.0f / 15.0f);
        processor.Set(3142, -1.0f);
        processor.Set(3143, -1.0f);
        processor.Set(3894, -1.0f);
        // Three encoders for each of sixteen pads make 48 assignments, stored encoder by encoder:
        // the id is 770 + 16 * encoder + pad, both counted from 0. Pad 10's third encoder is
        // therefore 770 + 32 + 9 = 811.
        for (int id = 770; id <= 817; ++id)
            processor.Set(id, 143.0f);
        for (const auto& [id, value] : parameters)
            processor.Set(id, value);
        // Taking the records empties the list, so the next check sees only what the message under
        // test posted.
        processor.TakeRecords();
    }

    // Sends one message through the matching entry point of the mapping and gathers whatever it
    // returns or writes back into a single Answer, so that the three kinds can be compared alike.
    Answer Map(ZRKHWItemMapping& mapping, Message message, int number, int value)
    {
        Answer answer;
        switch (message)
        {
        case Message::ControlChange:
            answer.id = mapping.MapControlChange(number, static_cast<float>(value), answer.value, answer.relative);
            break;
        case Message::NoteOn:
        case Message::NoteOff:
        {
            int note = number;
            int velocity = value;
            // The mapping may rewrite note and velocity in place, so the answer is read from them
            // after the call. Button 42 of the full controller, for instance, comes back with
            // velocity 1.
            answer.id = mapping.MapNote(message == Message::NoteOn ? 0x90 : 0x80, note, velocity);
            answer.value = static_cast<float>(velocity);
            answer.note = note;
            break;
        }
        case Message::Pressure:
        {
            int pressure = value;
            answer.id = mapping.MapAftertouch(juce::MidiMessage::aftertouchChange(1, number, value), pressure);
            answer.value = static_cast<float>(pressure);
            break;
        }
        }
        return answer;
    }

    // Each row gets fresh parameters but the same mapping object, so state a mapping keeps, such
    // as a held button, passes from one row to the next. Order therefore matters when rows are
    // added.
    void RunTable(ZRKHWItemMapping& mapping, const std::vector<MappingRow>& rows)
    {
        for (const MappingRow& row : rows)
        {
            SCOPED_TRACE(row.what);
            Reset(row.parameters);
            EXPECT_EQ(Map(mapping, row.message, row.number, row.value), row.answer);
            EXPECT_EQ(processor.TakeRecords(), row.posted);
            // The throttles of the next row start afresh.
            Testing::gSurfaceNow += 1000;
        }
    }

    // Byte 0 of a step is its velocity; track 2 is the current instrument that Reset sets.
    int Step(int step, int track = 2) { return processor.store.GetStepByte0(0, 0, step, track); }

    // Declared before the mappings, which are built with its address, so it is also destroyed
    // after them.
    SurfaceProcessor processor;
    KeltoHWItemMapping full { &processor };
    KeltoLEItemMapping le { &processor };
};

// The expected result of turning a send. The stored value is raised to 10/3, the amount is added
// there, and the power 0.3, its inverse, leads back. From 0.5 that is about 0.099 + 0.047 = 0.146,
// which gives about 0.562, while adding directly would give 0.547. The clamp also keeps a negative
// sum away from the fractional power, which would yield a value that is not a number.
float SendCurve(float current, float amount)
{
    return std::pow(std::clamp(std::pow(current, 10.0f / 3.0f) + amount, 0.0f, 1.0f), 0.3f);
}

// Encoders send 64 for no movement, so 70 is six clicks up and 54 ten down, mostly worth 1/127
// each. The full controller answers with the finished value, already added to the parameter and
// clamped: 0.02 with four clicks down ends at 0. Controllers 0 to 23 are pad * 3 + encoder, and
// parameter 3130 moves the eight pads on by eight, so controller 5 then means the third encoder of
// pad 10.
TEST_F(ItemMappingTest, TheFullControllersMessages)
{
    const auto cc = Message::ControlChange;
    const auto on = Message::NoteOn;
    const auto off = Message::NoteOff;
    const auto pressure = Message::Pressure;
    // The loop position is counted in steps of a span. With a span of 7, a position of 0.5 is 3.5,
    // one click makes it 4.5, and the answer is 4.5/7; with 107 set the span is 14, and 7 + 1
    // gives 8/14. Pad ids are a base plus the instrument's index: mute starts at 7 and solo at 23,
    // so pad 3 shifted by eight mutes 7 + 10 = 17. Rows that expect a drop and a record are
    // switches the mapping flips itself: 2993 goes from 1 to 0.
    RunTable(full, {
        // Encoders of the pads: the assignment's parameter of the pad moves over its value.
        { "pad 1's first encoder", { { 143, 0.5f } }, cc, 0, 70, Value(143, 0.5f + 6.0f / 127.0f), {} },
        { "pad 10's third encoder", { { 3130, 1.0f }, { 811, 39.0f }, { 48, 0.02f } }, cc, 5, 60, Value(48, 0.0f), {} },
        { "an effect parameter steps by 12 per pad", { { 788, 340.0f }, { 364, 0.2f } }, cc, 7, 65,
          Value(364, 0.2f + 1.0f / 127.0f), {} },
        { "an assignment past the parameters", { { 771, 5383.0f } }, cc, 3, 70, Drop(), {} },
        { "an assignment that is no number", { { 771, NAN } }, cc, 3, 70, Drop(), {} },
        // The current instrument's encoders.
        { "volume", { { 41, 0.5f } }, cc, 24, 74, Value(41, 0.5f + 10.0f / 127.0f), {} },
        { "pan", { { 59, 0.5f } }, cc, 25, 54, Value(59, 0.5f - 10.0f / 127.0f), {} },
        { "send 2 on its curve", { { 91, 0.5f } }, cc, 26, 70, Value(91, SendCurve(0.5f, 6.0f / 127.0f)), {} },
        { "a send that is no number counts as 0", { { 91, NAN } }, cc, 26, 70, Value(91, SendCurve(0.0f, 6.0f / 127.0f)),
          {} },
        { "send 1 on its curve", { { 75, 0.9f } }, cc, 27, 40, Value(75, SendCurve(0.9f, -24.0f / 127.0f)), {} },
        { "resonance", { { 209, 1.0f } }, cc, 28, 70, Value(209, 1.0f), {} },
        { "cutoff", { { 193, 0.25f } }, cc, 29, 65, Value(193, 0.25f + 1.0f / 127.0f), {} },
        { "no current instrument", { { 3122, 2.0f } }, cc, 24, 70, Drop(), {} },
        { "the jog", {}, cc, 30, 61, Value(3846, -3.0f), {} },
        { "main volume", { { 0, 0.5f } }, cc, 31, 66, Value(0, 0.5f + 2.0f / 127.0f), {} },
        { "parameter 2 in finer steps", { { 2, 0.5f } }, cc, 32, 66, Value(2, 0.5f + 2.0f / 254.0f), {} },
        // The loop: position over a span worked out from the pattern length (16).
        { "loop position, divided", { { 3147, 4.0f }, { 106, 0.3f }, { 108, 0.5f } }, cc, 33, 65,
          Value(108, 4.5f / 7.0f), {} },
        { "loop position, moving", { { 3147, 4.0f }, { 106, 0.3f }, { 107, 1.0f }, { 108, 0.5f } }, cc, 33, 65,
          Value(108, 8.0f / 14.0f), {} },
        { "loop position, a divider of 0 counts as 1", { { 106, 1.0f } }, cc, 33, 65, Value(108, 1.0f / 3.0f), {} },
        { "loop divide", { { 3147, 8.0f }, { 106, 0.25f } }, cc, 34, 65, Value(106, 0.375f), {} },
        { "loop divide by 0 counts as 1", { { 106, 0.25f } }, cc, 34, 63, Value(106, 0.0f), {} },
        { "tempo standalone", { { 3836, 1.0f }, { 3120, 0.5f } }, cc, 35, 70, Value(3120, 0.5f + 6.0f / 3000.0f), {} },
        { "tempo standalone in instrument select", { { 3836, 1.0f }, { 3131, 1.0f }, { 3879, 120.0f } }, cc, 35, 70,
          Value(3879, 120.0f + 6.0f / 3000.0f), {} },
        { "tempo following the host", { { 3836, 3.0f }, { 3021, 1.0f } }, cc, 35, 70, Drop(), {} },
        { "the strip without its gate", {}, cc, 64, 127, Drop(), {} },
        { "the strip", { { 3856, 1.0f } }, cc, 64, 127, Value(3, 1.0f), {} },
        { "controller 36", {}, cc, 36, 64, Drop(), {} },
        // Pads.
        { "a pad", {}, on, 2, 100, Note(3048, 2, 100), {} },
        { "a pad's release", {}, off, 2, 10, Note(3048, 2, 10), {} },
        { "a pad at the set velocity", { { 3029, 1.0f }, { 3030, 0.5f } }, on, 2, 100, Note(3048, 2, 64), {} },
        { "a pad at full velocity", { { 3890, 1.0f } }, on, 2, 100, Note(3048, 2, 127), {} },
        { "a pad selects its instrument", { { 3131, 1.0f }, { 3130, 1.0f } }, on, 2, 100, Note(3122, 10, 100), {} },
        { "a pad mutes", { { 3131, 2.0f }, { 3130, 1.0f } }, on, 2, 100, Note(17, 2, 100), {} },
        { "a pad solos", { { 3131, 3.0f } }, on, 2, 100, Note(25, 2, 100), {} },
        { "note 8", {}, on, 8, 100, Drop(), {} },
        // Buttons: note 17, the velocity names the button.
        { "step button 6", {}, on, 17, 5, Note(3820, 17, 5), {} },
        { "pattern 3", {}, on, 17, 18, Note(3068, 17, 18), {} },
        { "bank B", {}, on, 17, 33, Note(3063, 17, 33), {} },
        { "instrument select", {}, on, 17, 38, Note(3131, 17, 38), {} },
        { "solo mode", {}, on, 17, 39, Note(3131, 17, 39), {} },
        { "performance mode 2", {}, on, 17, 42, Note(3917, 17, 1), {} },
        { "Show Instruments", {}, on, 17, 44, Note(3130, 17, 44), {} },
        { "Song Mode", {}, on, 17, 45, Note(3151, 17, 45), {} },
        { "Loop Mode", {}, on, 17, 46, Note(105, 17, 46), {} },
        { "Accent Mode", {}, on, 17, 47, Note(3145, 17, 47), {} },
        { "erase", {}, on, 17, 48, Note(3837, 17, 1), {} },
        { "copy", { { 3131, 1.0f } }, on, 17, 48, Note(3837, 17, 2), {} },
        { "button 49", {}, on, 17, 49, Note(3848, 17, 49), {} },
        { "button 49 released", {}, off, 17, 49, Drop(), {} },
        { "the metronome in instrument select", { { 3131, 1.0f } }, on, 17, 49, Drop(), { { 1, 3161, 1, 5 } } },
        { "play", {}, on, 17, 50, Note(3156, 17, 50), {} },
        { "stop", {}, on, 17, 51, Note(3157, 17, 51), {} },
        { "Record", {}, on, 17, 52, Note(3154, 17, 52), {} },
        { "Quantize Record in instrument select", { { 3131, 1.0f }, { 2993, 1.0f } }, on, 17, 52, Drop(),
          { { 1, 2993, 0, 5 } } },
        { "button 53", {}, on, 17, 53, Note(3847, 17, 53), {} },
        { "button 54", {}, on, 17, 54, Note(107, 17, 54), {} },
        { "button 55", {}, on, 17, 55, Drop(), {} },
        { "a touch", {}, on, 64, 30, Drop(), {} },
        // Pressure.
        { "pad pressure", {}, pressure, 3, 70, { 3, 70.0f, false, -1 }, {} },
        { "pad pressure with Show Instruments", { { 3130, 1.0f } }, pressure, 3, 70, { 11, 70.0f, false, -1 }, {} },
        { "pressure on note 9", {}, pressure, 9, 70, Drop(), {} },
    });
    // A pattern of no steps counts as one, and its half, nothing, as 1: no division by 0.
    Reset({ { 108, 0.25f } });
    processor.store.SetPatternLength(0, 0, 0);
    ASSERT_EQ(processor.store.GetPatternLength(0, 0), 0);
    // 64 is no movement, so the position must come back unchanged; a division by 0 would not give
    // 0.25.
    EXPECT_EQ(Map(full, cc, 33, 64), Value(108, 0.25f));
}

// Most of the LE's encoders answer with an amount to add rather than a finished value, so these
// rows need no starting value. The loop controls, the jog, the strip and the selection step still
// answer with values.
TEST_F(ItemMappingTest, TheLEsMessages)
{
    const auto cc = Message::ControlChange;
    const auto on = Message::NoteOn;
    const auto off = Message::NoteOff;
    const auto pressure = Message::Pressure;
    // Parameter 3898 decides what notes 0 to 15 mean: steps at 0 and 3, banks from 3062 at 1,
    // patterns from 3066 at 2. Note 5 is thus pattern 3066 + 5 = 3071 but no bank. Instrument
    // select turns them back into steps. Pads start at note 60, so note 62 is index 2. Mode
    // buttons answer with the velocity the full controller uses for the same button: 38 for
    // instrument select, 39 for solo and 40 for mute.
    RunTable(le, {
        { "main volume", {}, cc, 47, 70, Amount(0, 6.0f / 127.0f), {} },
        { "parameter 2 in instrument select", { { 3131, 1.0f } }, cc, 48, 58, Amount(2, -6.0f / 127.0f), {} },
        { "tempo", { { 3836, 1.0f } }, cc, 48, 70, Amount(3120, 6.0f / 3000.0f), {} },
        { "cutoff in its performance mode", { { 3902, 1.0f }, { 3917, 3.0f } }, cc, 49, 70,
          Amount(193, 6.0f / 127.0f), {} },
        { "resonance in its performance mode", { { 3902, 1.0f }, { 3917, 3.0f } }, cc, 50, 70,
          Amount(209, 6.0f / 127.0f), {} },
        { "sends in theirs", { { 3903, 1.0f }, { 3917, 4.0f } }, cc, 50, 70, Amount(91, 6.0f / 127.0f), {} },
        { "volume in its", { { 3904, 1.0f }, { 3917, 5.0f } }, cc, 49, 70, Amount(41, 6.0f / 127.0f), {} },
        { "pan in its", { { 3904, 1.0f }, { 3917, 5.0f } }, cc, 50, 70, Amount(59, 6.0f / 127.0f), {} },
        { "an instrument mode in another mode", { { 3902, 1.0f } }, cc, 49, 70, Drop(), {} },
        { "the first encoder of the instrument", {}, cc, 49, 70, Amount(145, 6.0f / 127.0f), {} },
        { "the third encoder", { { 804, 39.0f } }, cc, 51, 70, Amount(41, 6.0f / 127.0f), {} },
        { "a selection step", { { 3131, 1.0f } }, cc, 49, 70, Value(772, 159.0f), {} },
        { "loop divide", { { 3147, 2.0f }, { 106, 0.25f } }, cc, 52, 65, Value(106, 0.75f), {} },
        { "loop position", { { 106, 1.0f } }, cc, 53, 65, Value(108, 1.0f / 3.0f), {} },
        { "the jog", {}, cc, 54, 70, Value(3846, 6.0f), {} },
        { "strip B", { { 3856, 1.0f } }, cc, 58, 127, Value(4, 1.0f), {} },
        { "strip A", { { 3856, 1.0f } }, cc, 59, 0, Value(3, 0.0f), {} },
        { "strip without its gate", {}, cc, 59, 0, Drop(), {} },
        { "controller 60", {}, cc, 60, 0, Drop(), {} },
        { "a step", {}, on, 5, 100, Note(3820, 5, 5), {} },
        { "a step in song mode", { { 3898, 3.0f } }, on, 5, 100, Note(3820, 5, 5), {} },
        { "a bank", { { 3898, 1.0f } }, on, 2, 100, Note(3064, 2, 100), {} },
        { "no bank 6", { { 3898, 1.0f } }, on, 5, 100, Drop(), {} },
        { "a pattern", { { 3898, 2.0f } }, on, 5, 100, Note(3071, 5, 100), {} },
        { "a step in instrument select", { { 3898, 2.0f }, { 3131, 1.0f } }, on, 5, 100, Note(3820, 5, 5), {} },
        { "step mode 5", { { 3898, 5.0f } }, on, 5, 100, Drop(), {} },
        { "step mode button", {}, on, 17, 100, Note(3898, 17, 17), {} },
        { "its release", {}, off, 17, 0, Drop(), {} },
        { "instrument select", {}, on, 20, 100, Note(3131, 20, 38), {} },
        { "Show Instruments", {}, on, 21, 100, Note(3130, 21, 100), {} },
        { "mute mode", {}, on, 22, 100, Note(3131, 22, 40), {} },
        { "solo mode", {}, on, 23, 100, Note(3131, 23, 39), {} },
        { "Record", {}, on, 24, 100, Note(3154, 24, 100), {} },
        { "Quantize Record", { { 3131, 1.0f } }, on, 24, 100, Drop(), { { 1, 2993, 1, 5 } } },
        { "stop", {}, on, 25, 100, Note(3157, 25, 100), {} },
        { "play", {}, on, 26, 100, Note(3156, 26, 100), {} },
        { "Loop Mode", {}, on, 27, 100, Note(105, 27, 100), {} },
        { "copy", {}, on, 28, 100, Note(3837, 28, 2), {} },
        { "erase", {}, on, 29, 100, Note(3837, 29, 1), {} },
        { "performance mode 2", {}, on, 31, 100, Note(3917, 31, 1), {} },
        { "release velocity 1", {}, on, 39, 100, Note(3042, 39, 1), {} },
        { "button 55", {}, on, 55, 100, Note(107, 55, 100), {} },
        { "button 55 released", {}, off, 55, 0, Drop(), {} },
        { "button 56", {}, on, 56, 100, Note(3847, 56, 100), {} },
        { "a pad", {}, on, 62, 90, Note(3048, 62, 90), {} },
        { "a pad with Show Instruments in solo", { { 3130, 1.0f }, { 3131, 3.0f } }, on, 62, 90, Note(33, 62, 90), {} },
        { "note 70", {}, on, 70, 90, Drop(), {} },
        { "note 76", {}, on, 76, 90, Drop(), {} },
        { "note 127", {}, on, 127, 90, Drop(), {} },
        { "pad pressure", {}, pressure, 62, 70, { 2, 70.0f, false, -1 }, {} },
        { "pad pressure with Show Instruments", { { 3130, 1.0f } }, pressure, 62, 70, { 10, 70.0f, false, -1 }, {} },
        { "pressure on note 59", {}, pressure, 59, 70, Drop(), {} },
    });
}

// Step 6 of A1 (step 5 counting from 0) on instrument 3, held.
class HeldStepTest : public ItemMappingTest
{
protected:
    HeldStepTest()
    {
        // Velocity 60 is the starting point for the figures in the tests below. It survives the
        // Reset inside Hold, which touches parameters only.
        processor.store.SetStepByte0(0, 0, 5, 2, 60);
        Hold();
    }

    void Hold(const std::vector<std::pair<int, float>>& more = {})
    {
        auto parameters = more;
        // Held steps are a bit mask: step 5 counted from 0 is 1 << 5 = 32. It is added last, so it
        // wins over an entry for 3820 in the caller's list.
        parameters.push_back({ 3820, 32.0f });
        Reset(parameters);
    }
};

// While a step is held, pad pressure edits that step instead of being passed on as pressure. The
// answer's id is 3925 plus the pad's index, and its value tells what was edited: 38 for velocity
// here, and in the next test 37 for the nudge, 36 for repeats and 2 for the volume lane.
TEST_F(HeldStepTest, PadPressureMovesTheStepVelocityATenthOfTheWayOrStraightTo127)
{
    // A tenth of the way from 60 to 100 is 4, hence 64.
    EXPECT_EQ(Map(full, Message::Pressure, 2, 100), (Answer { 3927, 38.0f, false, -1 }));
    EXPECT_EQ(Step(5), 64);
    EXPECT_TRUE(processor.TakeRecords().empty());
    EXPECT_EQ(Map(full, Message::Pressure, 2, 127), (Answer { 3927, 38.0f, false, -1 }));
    EXPECT_EQ(Step(5), 127);
    // Pressure falling is held for 200 ms after it rose, then moves a tenth of the way.
    Testing::gSurfaceNow += 199;
    Map(full, Message::Pressure, 2, 77);
    EXPECT_EQ(Step(5), 127);
    Testing::gSurfaceNow += 1;
    Map(full, Message::Pressure, 2, 77);
    EXPECT_EQ(Step(5), 122);
    Map(full, Message::Pressure, 2, 77);
    EXPECT_EQ(Step(5), 117) << "no hold after a fall";

    // Another pad's pressure edits its instrument, which becomes the current one; Record goes
    // off. The LE's pads do the same.
    Hold({ { 3154, 1.0f } });
    // Track 6 belongs to note 66, the LE's seventh pad. Pressure 0 takes a tenth off 100, and the
    // new current instrument is posted as 6/15.
    processor.store.SetStepByte0(0, 0, 5, 6, 100);
    EXPECT_EQ(Map(le, Message::Pressure, 66, 0), (Answer { 3931, 38.0f, false, -1 }));
    EXPECT_EQ(Step(5, 6), 90);
    EXPECT_EQ(processor.TakeRecords(),
              (Records { { 1, 3154, 0, 7 }, FloatEvent(0, 3122, 6.0f / 15.0f, 7) }));
}

// With a step held, the loop controls and button 54 or 55 act on that step: the position encoder
// nudges it, the divide encoder sets its repeats and the button puts the nudge back to the centre,
// 128. Encoders whose parameter has a lane write into the lane.
TEST_F(HeldStepTest, NudgesRepeatsAndLanesOfHeldSteps)
{
    const auto position = [&] { return processor.store.GetStepPosition(0, 0, 5, 2); };
    const auto repeats = [&] { return processor.store.GetStepByte3(0, 0, 5, 2); };
    ASSERT_EQ(position(), 128);
    // Three clicks up move the position by 3; the LE's value 0 below is 64 clicks down, from 131
    // to 67.
    EXPECT_EQ(Map(full, Message::ControlChange, 33, 67), Value(3927, 37.0f));
    EXPECT_EQ(position(), 131);
    Map(le, Message::ControlChange, 53, 0);
    EXPECT_EQ(position(), 67);
    EXPECT_EQ(Map(full, Message::NoteOn, 17, 54), Drop()) << "button 54 resets the nudge";
    EXPECT_EQ(position(), 128);
    // Moved off the centre again, so the LE's reset has something to undo.
    processor.store.SetStepPosition(0, 0, 5, 2, 200);
    EXPECT_EQ(Map(le, Message::NoteOn, 55, 100), Drop());
    EXPECT_EQ(position(), 128);
    // The list covers everything since the last reset, so it also shows that the turns and the
    // full controller's reset posted nothing.
    EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 3927, 37, 5 } })) << "the LE announces the reset";

    // Repeat counts stay within 0-10.
    for (const auto& [value, count] : std::vector<std::pair<int, int>> { { 68, 4 }, { 68, 8 }, { 68, 10 }, { 127, 10 },
                                                                          { 61, 7 }, { 0, 0 } })
    {
        // The counts start at 0 and carry on from turn to turn: 4, 8, then 12 held at 10, three
        // down to 7, and 64 down held at 0.
        EXPECT_EQ(Map(full, Message::ControlChange, 34, value), Value(3927, 36.0f));
        EXPECT_EQ(repeats(), count) << "after " << value;
    }

    // A parameter with a lane: volume's lane (2) takes each empty value from the parameter.
    processor.Set(41, 0.5f);
    EXPECT_EQ(Map(full, Message::ControlChange, 24, 70), Value(3927, 2.0f));
    // All four values of the step's lane were empty, so each starts from the parameter's 0.5 and
    // gains the six clicks.
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(processor.store.GetLaneValueByType(2, 0, 0, 2, 5, k), 0.5f + 6.0f / 127.0f);
    EXPECT_FLOAT_EQ(processor.GetParameter(ParamId::MixerInstTrack3Volume1), 0.5f) << "the parameter stays";
    // A parameter without a lane is not edited: pad 3's first encoder on the master filter.
    processor.Set(770 + 2, 3.0f);
    EXPECT_EQ(Map(full, Message::ControlChange, 6, 70), Drop());

    // Steps of another page are left alone; none held, none edited.
    Hold({ { 3146, 1.0f } });
    Map(full, Message::ControlChange, 33, 70);
    EXPECT_EQ(position(), 128);
    Reset({});
    // With no step held, the same encoder is the loop position again.
    EXPECT_EQ(Map(full, Message::ControlChange, 33, 70).id, 108);
}

TEST_F(ItemMappingTest, TwoTurnsWithin300MillisecondsMakeOneSelectionStep)
{
    Reset({ { 3131, 1.0f } });
    // Controller 10 is encoder 1 of pad 3, both counted from 0, so its assignment is 770 + 16 + 3
    // = 789.
    const int encoder = 3 * 3 + 1; // pad 4, encoder 2
    EXPECT_EQ(Map(full, Message::ControlChange, encoder, 70), Value(789, 159.0f));
    // The mapping only answers with the new selection; the test stores it, as the next step starts
    // from the stored one.
    processor.Set(789, 159.0f);
    Testing::gSurfaceNow += 299;
    EXPECT_EQ(Map(full, Message::ControlChange, encoder, 70), Drop());
    EXPECT_EQ(Map(full, Message::ControlChange, encoder - 1, 70), Value(773, 159.0f)) << "another encoder";
    // Exactly 300 ms after the first step a turn counts again, so the dropped one at 299 did not
    // restart the wait. A turn down leads from 159 back to 143.
    Testing::gSurfaceNow += 1;
    EXPECT_EQ(Map(full, Message::ControlChange, encoder, 10), Value(789, 143.0f));
}

TEST_F(ItemMappingTest, TheSelectionCycleTakesTheFamiliesThenEachEffectsAutomatableParameters)
{
    // These are the ids for the first instrument. An assignment stores such a base, and the pad's
    // index is added when the encoder is used: 143 with index 2 edits 145.
    const std::vector<int> families { 143, 159, 175, 287, 303, 319, 191, 207, 73, 89, 57, 39 };
    // Pad 4: a chorus (24) first, a distortion (32) second; pad 5: no effects.
    Reset({ { 838 + 3, 24.0f - 22.0f }, { 854 + 3, 32.0f - 22.0f } });
    auto withEffects = families;
    for (int value : { 346, 335, 336, 338, 339, 340, 538, 528, 529 })
        withEffects.push_back(value);
    for (const auto& [pad, cycle] : std::vector<std::pair<int, std::vector<int>>> { { 3, withEffects }, { 4, families } })
    {
        SCOPED_TRACE(pad);
        int value = 143;
        // Each answer is fed back in as the current selection. The index runs up to the size
        // itself, so the last round checks the wrap to the first family.
        for (std::size_t i = 1; i <= cycle.size(); ++i)
        {
            value = full.StepParamSelection(pad, 0, true, value);
            EXPECT_EQ(value, cycle[i % cycle.size()]);
        }
        // One step back from the first entry wraps to the last, which differs between the pad with
        // effects and the one without.
        EXPECT_EQ(full.StepParamSelection(pad, 0, false, 143), cycle.back());
        EXPECT_EQ(full.StepParamSelection(pad, 0, true, 5000), 143) << "a value outside the cycle";
    }
}

// Parameter 3917 is the performance mode, and the strip's two halves, A on controller 64 and B on
// 65, edit a pair of parameters that depends on it. Mode 2 takes its pair from 3893: at 0 the
// roller, then in thirds cutoff and resonance, the sends, or pan and volume, the same pairs that
// modes 3 to 5 have.
TEST_F(ItemMappingTest, TheTouchStripByPerformanceMode)
{
    struct Row
    {
        const char* what;
        std::vector<std::pair<int, float>> parameters;
        int number;
        int value;
        Answer answer;
        Records posted;
    };
    // In the rows with 3894 set, a touch chooses a setting and posts its number as 3895, starting
    // from the one already there. With 4 stored, 40 on A leads to 5; with 2 stored, 10 on B leads
    // to 6, four further on. The answer is the effect value of that setting, such as 3/7 for the
    // filter's third. Mode 3 has no such value, so it drops the message but still posts the
    // choice.
    const Row rows[] = {
        { "mode 0 A", {}, 64, 127, Value(3, 1.0f), {} },
        { "mode 0 B", {}, 65, 0, Value(4, 0.0f), {} },
        { "mode 1 A quantised", { { 3917, 1.0f } }, 64, 70, Value(109, 0.2f), {} },
        { "mode 1 A at its end", { { 3917, 1.0f } }, 64, 127, Value(109, 0.4f), {} },
        { "mode 1 B turns it over", { { 3917, 1.0f } }, 65, 10, Value(109, 1.0f), {} },
        { "mode 2 rolls", { { 3917, 2.0f } }, 64, 127, Value(3158, 8.0f), {} },
        { "mode 2 rolls slowly", { { 3917, 2.0f } }, 64, 40, Value(3158, 2.0f), {} },
        { "mode 2 B", { { 3917, 2.0f } }, 65, 127, Value(3159, 0.0f), {} },
        { "mode 2 on cutoff", { { 3917, 2.0f }, { 3893, 1.0f / 3.0f } }, 64, 127, Value(193, 1.0f), {} },
        { "mode 2 on sends", { { 3917, 2.0f }, { 3893, 2.0f / 3.0f } }, 65, 127, Value(91, 1.0f), {} },
        { "mode 2 on pan and volume", { { 3917, 2.0f }, { 3893, 1.0f } }, 65, 127, Value(41, 1.0f), {} },
        { "mode 3", { { 3917, 3.0f } }, 65, 127, Value(209, 1.0f), {} },
        { "mode 4", { { 3917, 4.0f } }, 64, 127, Value(75, 1.0f), {} },
        { "mode 5", { { 3917, 5.0f } }, 64, 127, Value(59, 1.0f), {} },
        { "mode 6", { { 3917, 6.0f } }, 64, 127, Drop(), {} },
        // The held effect button is the mode's: the strip chooses its setting.
        { "select the filter", { { 3894, 0.0f } }, 64, 100, Value(5, 3.0f / 7.0f),
          { { 1, 3895, 3, 10 }, { 1, 3896, 1, 10 } } },
        { "select the filter's upper half", { { 3894, 0.0f }, { 3895, 2.0f } }, 65, 10, Value(5, 6.0f / 7.0f),
          { { 1, 3895, 6, 10 }, { 1, 3896, 1, 10 } } },
        { "select the slicer", { { 3917, 1.0f }, { 3894, 1.0f }, { 3895, 4.0f } }, 64, 40, Value(111, 16.0f / 32.0f),
          { { 1, 3895, 5, 10 }, { 1, 3896, 1, 10 } } },
        { "select the slicer's off", { { 3917, 1.0f }, { 3894, 1.0f } }, 64, 0, Value(111, 0.0f),
          { { 1, 3895, 0, 10 }, { 1, 3896, 1, 10 } } },
        { "select the roller (range 3)", { { 3917, 2.0f }, { 3894, 2.0f } }, 64, 127, Value(3893, 1.0f),
          { { 1, 3895, 3, 10 }, { 1, 3896, 1, 10 } } },
        { "select in mode 3", { { 3917, 3.0f }, { 3894, 3.0f } }, 64, 127, Drop(),
          { { 1, 3895, 3, 10 }, { 1, 3896, 1, 10 } } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto parameters = row.parameters;
        // The gate is open in every row, since without it the strip's messages are dropped.
        parameters.push_back({ 3856, 1.0f });
        Reset(parameters);
        // The clock stands still in this loop, so a new mapping per row keeps touches and times of
        // one row out of the next.
        KeltoHWItemMapping fresh(&processor);
        EXPECT_EQ(Map(fresh, Message::ControlChange, row.number, row.value), row.answer);
        EXPECT_EQ(processor.TakeRecords(), row.posted);
    }
    // The roller's range 1 has no steps.
    Reset({ { 3856, 1.0f }, { 3917, 2.0f }, { 3894, 2.0f } });
    // The touch that answered 1.0 in the roller row above now answers 0.
    processor.ledMode = 1;
    EXPECT_EQ(Map(full, Message::ControlChange, 64, 127), Value(3893, 0.0f));
}

// Notes 64 and 65 say that a finger rests on the strip, and the full controller needs both before
// it opens the gate. Opening posts the gate, the effect's present value and the bypass off;
// closing posts the gate off and the bypass on. Mode 0 uses parameters 5 and 6 for this, mode 1
// uses 111 and 110.
TEST_F(ItemMappingTest, TheFullControllersTouchNotesOpenAndCloseTheStripsGate)
{
    EXPECT_EQ(Map(full, Message::NoteOn, 64, 30), Drop());
    EXPECT_TRUE(processor.TakeRecords().empty()) << "one finger opens nothing";
    // A value other than the default, so the one sent back can be recognised.
    processor.Set(5, 0.25f);
    EXPECT_EQ(Map(full, Message::NoteOn, 65, 30), Drop());
    EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 3856, 1, 3 }, FloatEvent(0, 5, 0.25f, 8), { 1, 6, 0, 10 } }));
    EXPECT_EQ(Map(full, Message::NoteOff, 65, 0), Drop());
    EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 3856, 0, 3 }, { 1, 6, 1, 10 } }));
    // Either release closes it, with the slicer's bypass in mode 1 unless the mode's value
    // holds it.
    processor.Set(3917, 1.0f);
    // Any hold above 0 is meant here: with 0.5 in 3900 the release closes the gate but posts no
    // bypass.
    processor.Set(3900, 0.5f);
    Map(full, Message::NoteOn, 65, 30);
    Map(full, Message::NoteOn, 64, 30);
    processor.TakeRecords();
    EXPECT_EQ(Map(full, Message::NoteOff, 64, 0), Drop());
    EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 3856, 0, 3 } }));
    // The LE's touch note opens and closes at once.
    EXPECT_EQ(Map(le, Message::NoteOn, 57, 100), Drop());
    // A note-on with velocity 0 counts as the release. Mode 1 and its held value are still set, so
    // no bypass follows the gate's closing here either.
    EXPECT_EQ(Map(le, Message::NoteOn, 57, 0), Drop());
    EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 3856, 1, 3 }, FloatEvent(0, 111, 0.0f, 8), { 1, 110, 0, 10 },
                                                  { 1, 3856, 0, 3 } }));
}

// The gate sends the effect's value back to itself: a value the processor holds that is not a
// number (a host may set one) is not passed on; the gate and the bypass still are.
TEST_F(ItemMappingTest, TheStripsGateSendsNoEffectValueThatIsNotANumber)
{
    for (const float bad : { std::nanf(""), INFINITY, -INFINITY })
        for (const auto& [mode, effect, bypass] : { std::tuple { 0.0f, 5, 6 }, std::tuple { 1.0f, 111, 110 } })
        {
            SCOPED_TRACE(testing::Message() << bad << " in mode " << mode);
            Reset({ { 3917, mode }, { effect, bad } });
            // The mapping of the round before still has its gate open, so each round starts with a
            // new one.
            KeltoLEItemMapping fresh(&processor);
            EXPECT_EQ(Map(fresh, Message::NoteOn, 57, 100), Drop());
            // A sound value would put a third record between these two, as in the test above.
            EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 3856, 1, 3 }, { 1, bypass, 0, 10 } }));
        }
}

// A single Follow Mode button answers with velocity 1 when pressed and 0 when released. Pressing
// the second while the first is held answers nothing, and the first release of the pair flips
// 2990. The other button's release is then an ordinary one and must not flip it back.
TEST_F(ItemMappingTest, HoldingBothFollowModeButtonsAndReleasingOneTogglesFollowMode)
{
    for (ZRKHWItemMapping* mapping : { static_cast<ZRKHWItemMapping*>(&full), static_cast<ZRKHWItemMapping*>(&le) })
    {
        const bool isLE = mapping == &le;
        // The full controller sends its buttons as note 17 and names them by velocity, while the
        // LE gives each its own note. The helpers below hide that difference.
        const int note36 = isLE ? 36 : 17;
        const int note37 = isLE ? 37 : 17;
        const auto press = [&](int button) { return Map(*mapping, Message::NoteOn, isLE ? button : 17, button); };
        const auto release = [&](int button) { return Map(*mapping, Message::NoteOff, isLE ? button : 17, button); };
        // Both mappings share the processor, so the switch is put back to 0 and each round expects
        // it to be posted as 1.
        processor.Set(2990, 0.0f);
        EXPECT_EQ(press(36), Note(3859, note36, 1));
        EXPECT_EQ(release(36), Note(3859, note36, 0));
        EXPECT_EQ(press(37), Note(3858, note37, 1));
        EXPECT_EQ(press(36), Drop()) << "the second of the pair";
        EXPECT_EQ(release(36).id, 2990);
        EXPECT_EQ(processor.TakeRecords(), (Records { { 1, 2990, 1, 5 } }));
        EXPECT_EQ(release(37), Note(3858, note37, 0)) << "the pair was let go";
        EXPECT_TRUE(processor.TakeRecords().empty());
    }
}

// Each button answers with its own step mode until the fourth goes down while the other three are
// held; that press answers 3151, the id of the Song Mode button. The order of the presses matters
// here, because nothing is released in between.
TEST_F(ItemMappingTest, TheLEsStepModeButtonsPressedTogetherGiveSongMode)
{
    EXPECT_EQ(Map(le, Message::NoteOn, 16, 100), Note(3898, 16, 16));
    EXPECT_EQ(Map(le, Message::NoteOn, 17, 100), Note(3898, 17, 17));
    EXPECT_EQ(Map(le, Message::NoteOn, 18, 100), Note(3898, 18, 18));
    EXPECT_EQ(Map(le, Message::NoteOn, 19, 100).id, 3151);
    Map(le, Message::NoteOn, 17, 0); // a silent note-on lets go
    // With button 17 let go the four are no longer held together, so the same press is a plain
    // step mode again.
    EXPECT_EQ(Map(le, Message::NoteOn, 19, 100), Note(3898, 19, 19));
}

TEST_F(ItemMappingTest, ABlockingProcessorGetsNoControllerOrFullControllerNote)
{
    processor.blocked = true;
    // Set directly, without a Reset, so there is a held step that the pressure below would
    // otherwise move from 60 to 64.
    processor.Set(3820, 32.0f);
    processor.store.SetStepByte0(0, 0, 5, 2, 60);
    EXPECT_EQ(Map(full, Message::ControlChange, 31, 70), Drop());
    EXPECT_EQ(Map(le, Message::ControlChange, 47, 70), Drop());
    EXPECT_EQ(Map(full, Message::NoteOn, 2, 100), Drop());
    EXPECT_EQ(Map(full, Message::NoteOn, 17, 50), Drop());
    EXPECT_EQ(Map(full, Message::Pressure, 2, 100), Drop()) << "held steps are not edited meanwhile";
    EXPECT_EQ(Step(5), 60);
    // Only the id is compared: the mapping still translates the LE's play button while the
    // processor is blocking.
    EXPECT_EQ(Map(le, Message::NoteOn, 26, 100).id, 3156) << "the processor refuses the LE's notes itself";
}

} // namespace ControllerItemMappingTests
} // namespace Morvane::Kelto
