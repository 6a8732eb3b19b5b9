/*
 * Tests the keyboard module from the note that goes in to the pitch, velocity and gate signals
 * that come out, then the loader for its stored words, the KeyTrigg module and the rule that
 * modules leave the shared default output alone. The fixture cases write zone settings into a
 * record, connect the outputs they want to read, set a note and process one block at a time.
 * Connecting comes first because unconnected outputs all point at one shared buffer. Play mode,
 * glide and bend come from the program header of the part, which the tests change directly between
 * blocks.
 */
#include "dsp/EnvelopeModule.h"
#include "dsp/KeyboardModule.h"

#include "ModuleTestSupport.h"

#include <cmath>
#include <functional>
#include <memory>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

class KeyboardTest : public ::testing::Test
{
protected:
    KeyboardTest() : keyboard(harness.Make<KeyboardInstance>(ModuleKind::Keyboard, record))
    {
        harness.Init(&keyboard.common, ModuleKind::Keyboard, &record, 5);
    }

    // Zone z: low, high, base notes, tracking (or slope above), slope below, curve mode.
    void SetZone(int z, int low, int high, int base, float tracking, float slopeBelow = 0.0f, bool curve = false,
                 bool bend = false)
    {
        // Each zone takes eight words from word 8 on, so zone 0 starts at 8, zone 1 at 16 and zone
        // 2 at 24. Word n + 5 is left as it is. The other seven are written on every call, so a
        // second call for the same zone replaces its bend and curve flags too.
        const int n = 8 + 8 * z;
        // The setters change only the record, and they run after the constructor's Init. The tests
        // therefore rely on the keyboard reading its zones from the record while it processes,
        // with no new Init.
        CallSetter(ModuleKind::Keyboard, low, n, &record);
        CallSetter(ModuleKind::Keyboard, high, n + 1, &record);
        CallSetter(ModuleKind::Keyboard, base, n + 2, &record);
        CallSetter(ModuleKind::Keyboard, Word(tracking), n + 3, &record);
        CallSetter(ModuleKind::Keyboard, bend ? 1 : 0, n + 4, &record);
        CallSetter(ModuleKind::Keyboard, Word(slopeBelow), n + 6, &record);
        CallSetter(ModuleKind::Keyboard, curve ? 1 : 0, n + 7, &record);
    }

    void Play(int note)
    {
        // Every call sets the note afresh and then runs a single block. To let a glide run on,
        // call ProcessModule alone for the blocks that follow.
        KeyboardModule::SetNoteAndVelocity(&keyboard.common, note, 100);
        ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
    }

    // Pitch is scaled so that 1.0 is 48 semitones, which is why callers multiply by 48 to get
    // semitones. Connect the zone's output first, or this reads the shared default buffer.
    float Pitch(int z) const { return keyboard.outputs[kKeyboardPitchOutput + z]->data[0]; }

    // Declaration order matters: members are constructed in this order, and the keyboard reference
    // is bound by calling harness.Make with the record, so both must already exist.
    ModuleHarness harness;
    KeyboardRecord record{};
    KeyboardInstance& keyboard;
};

TEST_F(KeyboardTest, LinearZoneTracksBetweenItsNotesAndHoldsOutside)
{
    SetZone(0, 36, 96, 60, 1.0f);
    harness.Connect(&keyboard.common, kKeyboardPitchOutput);
    // The value is (note - base) x tracking / 48, with the note first held within low and high.
    // Note 48 gives (48 - 60) / 48 = -0.25. Note 20 is held at 36, giving -24 / 48 = -0.5, and 127
    // is held at 96, giving 36 / 48 = 0.75.
    const struct
    {
        int note;
        float value;
    } cases[] = {{48, -0.25f}, {20, -0.5f}, {36, -0.5f}, {60, 0.0f}, {96, 0.75f}, {127, 0.75f}};
    for (const auto& c : cases)
    {
        Play(c.note);
        EXPECT_FLOAT_EQ(Pitch(0), c.value) << c.note;
    }

    // Half tracking.
    CallSetter(ModuleKind::Keyboard, 8128, 11, &record);
    Play(84);
    EXPECT_FLOAT_EQ(Pitch(0), 0.25f);
}

TEST_F(KeyboardTest, CurveZoneHasStraightSlopesAndQuadraticKnees)
{
    // Slopes of 0.5 are flat: every note gives 0.
    SetZone(1, 40, 80, 60, 0.5f, 0.5f, true);
    harness.Connect(&keyboard.common, kKeyboardPitchOutput + 1);
    for (int note = 0; note < 128; note += 7)
    {
        Play(note);
        EXPECT_EQ(Pitch(1), 0.0f) << note;
    }

    // Slope above 1 (k = 1), slope below 0 (k = -1).
    SetZone(1, 40, 80, 60, 1.0f, 0.0f, true);
    // Each knee is 18 notes wide, centred on the zone's edge: 71 to 89 around high and 31 to 49
    // around low. At 89 the curve gives 9 x (18 / 18)^2 = 9, the same as the straight line's 89 -
    // 80, so there is no jump where they join. The negative k below low makes the value rise as
    // the notes go down.
    const struct
    {
        int note;
        float semitones;
    } cases[] = {
        {100, 20.0f},  // straight above high + 9
        {89, 9.0f},    // the knee meets the slope
        {80, 2.25f},   // 9 x ((80 - 9 - 80) / 18)^2
        {71, 0.0f},    // flat middle
        {60, 0.0f},
        {40, 2.25f},   // lower knee: -9 x -1 x ((40 - 40 - 9) / 18)^2
        {31, 9.0f},
        {20, 20.0f},   // (20 - 40) x -1
    };
    for (const auto& c : cases)
    {
        Play(c.note);
        EXPECT_NEAR(Pitch(1), c.semitones / 48.0f, 1e-6f) << c.note;
    }
}

TEST_F(KeyboardTest, GlideFollowsThePartsPlayMode)
{
    // With base 0 and full tracking over the whole range, the pitch in semitones is the note
    // number itself, so the glide can be read directly.
    SetZone(0, 0, 127, 0, 1.0f);
    harness.Connect(&keyboard.common, kKeyboardPitchOutput);
    auto semitones = [&] { return Pitch(0) * 48.0f; };
    ProgramHeaderRecord& play = harness.programHeader;

    // No glide: the note is reached at once.
    Play(60);
    EXPECT_FLOAT_EQ(semitones(), 60.0f);

    // Exponential glide: a third of the glide time plus one per block.
    harness.Init(&keyboard.common, ModuleKind::Keyboard, &record, 5); // current note back to 0
    // The glide kind sits in playMode from bit 12 up: 0 is no glide, 1 exponential, 2 stepped.
    play.playMode = 1u << 12;
    play.glideTime = 1.0f;
    Play(60);
    // Each block covers a quarter of the distance left at this glide time: 0 + 60 / 4 = 15, then
    // 15 + 45 / 4 = 26.25.
    EXPECT_FLOAT_EQ(semitones(), 15.0f);
    ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(semitones(), 26.25f);

    // Stepped glide with no glide time jumps.
    play.playMode = 2u << 12;
    play.glideTime = 0.0f;
    Play(72);
    EXPECT_FLOAT_EQ(semitones(), 72.0f);

    // Stepped glide moves in whole semitones toward the target and lands on it.
    play.glideTime = 0.5f;
    // The target is set once, outside the loop, so that the 40 blocks belong to one glide of 24
    // semitones downward. Using Play would set the note again on every block.
    KeyboardModule::SetNote(&keyboard.common, 48);
    float last = 72.0f;
    for (int block = 0; block < 40; ++block)
    {
        ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
        const float now = semitones();
        EXPECT_EQ(now, std::round(now)) << block;
        // Equal values are allowed because a step may be held for several blocks. As the note may
        // never rise, ending on 48 also shows that it did not drop below the target on the way.
        EXPECT_LE(now, last);
        last = now;
    }
    EXPECT_EQ(last, 48.0f);
}

TEST_F(KeyboardTest, BendActsOnlyOnZonesThatTakeIt)
{
    SetZone(0, 0, 127, 60, 1.0f, 0.0f, false, true);
    SetZone(1, 0, 127, 60, 1.0f, 0.0f, false, false);
    harness.Connect(&keyboard.common, kKeyboardPitchOutput);
    harness.Connect(&keyboard.common, kKeyboardPitchOutput + 1);
    ProgramHeaderRecord& play = harness.programHeader;
    play.playMode = (1u << 3) | (12u << 4); // bend on, range 12
    play.pitchBend = 0.25f;                 // a quarter of the way up: 2 x 0.25 x 12 = 6
    Play(60);
    EXPECT_FLOAT_EQ(Pitch(0) * 48.0f, 6.0f);
    EXPECT_FLOAT_EQ(Pitch(1), 0.0f);

    // Bend switched off for the part.
    play.playMode = 12u << 4;
    // The bend amount and the range of 12 are still set. Only bit 3 is cleared, so that bit alone
    // must stop the bend.
    Play(60);
    EXPECT_FLOAT_EQ(Pitch(0), 0.0f);
}

// The part's play fields are those the kernel names for the part at each block: after a
// reload into another state block, a block whose header moved, a record that names another
// part, or a part without a block, the keyboard reads what the lookup gives, never what it
// read the block before.
TEST_F(KeyboardTest, PlayFieldsFollowThePartsBlockEveryBlock)
{
    SetZone(0, 0, 127, 60, 1.0f, 0.0f, false, true);
    harness.Connect(&keyboard.common, kKeyboardPitchOutput);
    constexpr std::uint32_t kBendRange12 = (1u << 3) | (12u << 4); // 2 x bend x 12 semitones
    const auto bent = [&](ProgramHeaderRecord& play, float bend) {
        play.playMode = kBendRange12;
        play.pitchBend = bend;
    };
    // Every header gets its own bend, so the pitch tells which one was read: 0.25 gives 6
    // semitones, -0.125 gives -3, 0.5 gives 12 and 0.375 gives 9.
    bent(harness.programHeader, 0.25f);

    auto reloaded = std::make_unique<ProgramStateBlock>();
    InitProgramStateBlock(*reloaded);
    bent(*reinterpret_cast<ProgramHeaderRecord*>(reloaded->records[kProgramHeaderSlot]), -0.125f);
    ProgramHeaderRecord moved{};
    bent(moved, 0.5f);
    auto otherPart = std::make_unique<ProgramStateBlock>();
    InitProgramStateBlock(*otherPart);
    bent(*reinterpret_cast<ProgramHeaderRecord*>(otherPart->records[kProgramHeaderSlot]), 0.375f);
    constexpr int kOtherPart = ModuleHarness::kPart + 1;
    // Part numbers start at 1 while partRecords is indexed from 0, hence the - 1 here and in the
    // steps below.
    harness.globals->partRecords[kOtherPart - 1].stateBlock = otherPart.get();

    struct Step
    {
        const char* what;
        std::function<void()> change;
        float semitones; // of the bent zone for note 60 at base 60
    };
    // The steps build on each other and their order matters: each change stays in force for the
    // later ones. For instance, the header can only be seen to move in the reloaded block because
    // the step before made that block current. With no block the bend counts as 0, so note 60 at
    // base 60 gives 0.
    const Step steps[] = {
        {"the part's block", [] {}, 6.0f},
        {"the same again", [] {}, 6.0f},
        {"reloaded into another block", [&] { harness.globals->partRecords[ModuleHarness::kPart - 1].stateBlock = reloaded.get(); }, -3.0f},
        {"the block's header moved", [&] { reloaded->records[kProgramHeaderSlot] = reinterpret_cast<std::uint8_t*>(&moved); }, 12.0f},
        {"the record names another part", [&] { record.header.part = kOtherPart; }, 9.0f},
        {"the part has no block", [&] { harness.globals->partRecords[kOtherPart - 1].stateBlock = nullptr; }, 0.0f},
        {"the part's block again", [&] { harness.globals->partRecords[kOtherPart - 1].stateBlock = otherPart.get(); }, 9.0f},
    };
    for (const Step& step : steps)
    {
        step.change();
        // The second block repeats the check with nothing changed, so a value that is right only
        // in the block just after the change still fails.
        for (int block = 0; block < 2; ++block)
        {
            Play(60);
            EXPECT_FLOAT_EQ(Pitch(0) * 48.0f, step.semitones) << step.what << ", block " << block;
        }
    }
}

TEST_F(KeyboardTest, OnlyConnectedOutputsAreComputed)
{
    SetZone(0, 0, 127, 0, 1.0f);
    SignalBuffer* shared = GetSharedDefaultOutput();
    const float before = shared->data[0];
    // Note 100 would give a pitch of 100 / 48 if it were computed, so a write through an
    // unconnected output would show up in the shared buffer.
    Play(100);
    EXPECT_EQ(shared->data[0], before);

    SignalBuffer* velocity = harness.Connect(&keyboard.common, kKeyboardVelocityOutput);
    KeyboardModule::SetNoteAndVelocity(&keyboard.common, 40, 127);
    ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
    // Velocity is centred on zero: 127 gives 0.5 and 0 gives -0.5.
    EXPECT_FLOAT_EQ(velocity->data[0], 0.5f);
    KeyboardModule::SetNoteAndVelocity(&keyboard.common, 40, 0);
    ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(velocity->data[0], -0.5f);
}

TEST_F(KeyboardTest, GatesFollowTheZonesAndReleaseClearsThem)
{
    SetZone(0, 36, 96, 60, 1.0f);
    SetZone(1, 0, 30, 0, 1.0f);
    SignalBuffer* gate = harness.Connect(&keyboard.common, kKeyboardGateOutput);
    SignalBuffer* zone0 = harness.Connect(&keyboard.common, kKeyboardZoneGateOutput);
    SignalBuffer* zone1 = harness.Connect(&keyboard.common, kKeyboardZoneGateOutput + 1);
    zone1->data[0] = 0.25f; // whatever it held before

    // The gates change inside SetGate itself, with no block processed in between. Note 40 lies
    // within zone 0 (36 to 96) but above zone 1 (0 to 30).
    KeyboardModule::SetGate(&keyboard.common, 40, 1.0f);
    EXPECT_EQ(gate->data[0], 1.0f);
    EXPECT_EQ(zone0->data[0], 1.0f);
    EXPECT_EQ(zone1->data[0], 0.25f); // note outside the zone: left where it was

    // Release clears every zone gate whatever the note was, including zone 1, which SetGate had
    // left at 0.25.
    ReleaseModule(&keyboard.common);
    EXPECT_EQ(gate->data[0], 0.0f);
    EXPECT_EQ(zone0->data[0], 0.0f);
    EXPECT_EQ(zone1->data[0], 0.0f);
}

TEST_F(KeyboardTest, EngineReachesTheNoteSetterThroughTheDispatch)
{
    SetKeyboardNoteAndVelocity(&keyboard.common, 64, 90);
    EXPECT_EQ(keyboard.targetNote, 64.0f);
    EXPECT_EQ(keyboard.velocity, 90);
    EXPECT_EQ(keyboard.glideElapsed, 0.0f);
}

TEST(KeyboardLoader, OlderLayoutsHaveSixWordsPerZoneAndCurveModeOn)
{
    // Version 3: zones of six words from word 8.
    std::vector<std::int16_t> old(40, 0);
    // The version is in the high byte of the first word, and it decides how many words the loader
    // takes per zone.
    old[0] = 3 << 8;
    old[7] = 16256;
    for (int z = 0; z < 4; ++z)
    {
        old[static_cast<std::size_t>(8 + 6 * z)] = static_cast<std::int16_t>(10 + z); // low
        old[static_cast<std::size_t>(9 + 6 * z)] = 100;                               // high
        old[static_cast<std::size_t>(11 + 6 * z)] = 8128;                             // slope above
    }
    KeyboardRecord record{};
    // The 32 words are 8 + 4 x 6, the full length of the older layout; the vector's last eight are
    // not counted. Zone 1 starts at word 14 here but at 16 in the newer layout, so reading with
    // the wrong spacing would give wrong low notes.
    GetModuleLoader(ToInt(ModuleKind::Keyboard))(old.data(), 32, &record, nullptr);
    EXPECT_FLOAT_EQ(record.glideRate, 13600.0f);
    for (int z = 0; z < 4; ++z)
    {
        EXPECT_EQ(KeyZoneBits::Low(record.zones[z].packed), 10 + z);
        EXPECT_EQ(KeyZoneBits::High(record.zones[z].packed), 100);
        EXPECT_FLOAT_EQ(record.zones[z].tracking, 0.5f);
        // Six words leave no room for a slope below or a curve flag, so the loader fills these in
        // itself: slope 0 and curve mode on.
        EXPECT_EQ(record.zones[z].slopeBelow, 0.0f);
        EXPECT_NE(record.zones[z].packed & KeyZoneBits::kCurveMode, 0u);
    }

    // Version 5: eight words per zone, curve mode as stored.
    std::vector<std::int16_t> current(40, 0);
    current[0] = 5 << 8;
    current[8 + 8 * 2] = 24;     // zone 2 low
    current[14 + 8 * 2] = 16256; // zone 2 slope below
    KeyboardRecord loaded{};
    GetModuleLoader(ToInt(ModuleKind::Keyboard))(current.data(), 40, &loaded, nullptr);
    EXPECT_EQ(KeyZoneBits::Low(loaded.zones[2].packed), 24);
    EXPECT_FLOAT_EQ(loaded.zones[2].slopeBelow, 1.0f);
    // The flag word of zone 2, word 31, is 0 here. Curve mode must stay off, unlike in the older
    // layout, where the loader turns it on.
    EXPECT_EQ(loaded.zones[2].packed & KeyZoneBits::kCurveMode, 0u);
}

TEST(KeyTrigg, InitCopiesTheTriggerAndReleaseClearsTheOutput)
{
    ModuleHarness harness;
    KeyTriggRecord record{};
    auto& trigger = harness.Make<KeyTriggInstance>(ModuleKind::KeyTrigg, record);
    // Set between Make and Init, so reading 7 back from the instance shows that Init picked it up.
    record.trigger = 7;
    harness.Init(&trigger.common, ModuleKind::KeyTrigg, &record);
    EXPECT_EQ(trigger.trigger, 7);

    SignalBuffer* out = harness.Connect(&trigger.common, 0);
    SetModuleOutputValue(*out, 1.0f, harness.globals->errors); // the engine fires it
    ProcessModule(&trigger.common, nullptr, nullptr, nullptr); // has no Process: nothing changes
    // A control value is held across the buffer, not just in its first entry, so a later entry is
    // checked here and again after the release.
    EXPECT_EQ(out->data[3], 1.0f);
    ReleaseModule(&trigger.common);
    EXPECT_EQ(out->data[0], 0.0f);
    EXPECT_EQ(out->data[3], 0.0f);
}

TEST(SharedDefaultOutput, ModulesNeverWriteIt)
{
    // Every kernel of the process points unconnected control outputs at this one record.
    ModuleHarness harness;
    SignalBuffer* shared = GetSharedDefaultOutput();
    // A full copy, so that the final comparison covers every byte of the record and not only its
    // first value.
    const SignalBuffer before = *shared;

    KeyboardRecord keyboardRecord{};
    auto& keyboard = harness.Make<KeyboardInstance>(ModuleKind::Keyboard, keyboardRecord);
    harness.Init(&keyboard.common, ModuleKind::Keyboard, &keyboardRecord);
    // Nothing is connected in this test, so each write a module attempts through a default output
    // would land in the shared record.
    KeyboardModule::SetGate(&keyboard.common, 0, 1.0f);
    ProcessModule(&keyboard.common, nullptr, nullptr, nullptr);
    ReleaseModule(&keyboard.common);

    EnvelopeRecord envelopeRecord{};
    auto& envelope = harness.Make<EnvelopeInstance>(ModuleKind::Envelope, envelopeRecord);
    harness.Init(&envelope.common, ModuleKind::Envelope, &envelopeRecord);
    ProcessModule(&envelope.common, nullptr, nullptr, nullptr);

    KeyTriggRecord triggerRecord{};
    auto& trigger = harness.Make<KeyTriggInstance>(ModuleKind::KeyTrigg, triggerRecord);
    harness.Init(&trigger.common, ModuleKind::KeyTrigg, &triggerRecord);
    ReleaseModule(&trigger.common);

    std::uint8_t progRecord[32] = {};
    auto& prog = harness.Make<ProgInputsModuleInstance>(ModuleKind::ProgInputs, progRecord);
    harness.Init(&prog.common, ModuleKind::ProgInputs, progRecord);
    UpdateProgInputs(&prog.common);

    EXPECT_EQ(std::memcmp(shared, &before, sizeof(before)), 0);
}

} // namespace
} // namespace Morvane::Kelto
