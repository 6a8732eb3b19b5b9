// The effect kinds' setters and loaders as the engine and the model reach them: word,
// display, unit and changed words per parameter, clamped words, the loaders that agree with
// the setters and the few that differ on purpose.

#include "dsp/ColourAndMotionModules.h"
#include "dsp/DistortionModule.h"
#include "dsp/ValueCurves.h"

#include "AnyKindRig.h"
#include "ModuleTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ColourAndMotionSetterTableTests {

using namespace Testing;

// Raw storage for any kind's parameter record: 120 bytes are 30 four-byte words, enough for the
// highest word the tables name, 27. The 16-byte alignment is there because the bytes are
// reinterpreted as the header and as typed records.
struct alignas(16) RecordBytes
{
    std::uint8_t bytes[120];
};

// Returns a zeroed record with only its kind, section and part filled in. The zeros matter:
// setters that depend on other words, such as the phaser's rates on sync or the Leslie's speeds on
// its mode, start from a known state.
RecordBytes FreshRecord(ModuleKind kind)
{
    RecordBytes r{};
    auto& header = reinterpret_cast<ModuleParamHeader&>(r);
    header.kind = static_cast<std::uint8_t>(kind);
    header.section = 3;
    header.part = 2;
    return r;
}

// One setter call and all it must produce. The stored word goes in raw; the value is what lands in
// the record, while display and unit are what the user is shown, and these often differ, as with a
// gain of 15.85 shown as 24 dB.
struct Row
{
    const char* name;
    ModuleKind kind;
    int parameter;
    std::int32_t stored;
    // The order counts, since it is compared slot by slot with the setter's report, which has room
    // for four words. A setter may touch several: the Leslie's mode reports 7, 8, 9 and 10.
    std::vector<int> changed; // reported words, in order
    int word;                 // the word whose value is checked
    // Tells whether the word is read as a 32-bit integer and compared exactly, or as a float
    // within a tolerance. A wrong flag would read the bits as the other type and compare nonsense.
    bool integer;
    double value;
    double display;
    std::int32_t unit;
    float rate = 0.0f; // the owner's rate; 0: no owner (the model's copy, 44.1 kHz values)
};

// Stored words are scaled so that 16256 is v = 1 and 8128 is 0.5. The Distortion level runs from
// -36 to 24 dB, so its ends store 10^(-36/20) = 0.0158 and 10^(24/20) = 15.85. The compressor
// attack at v = 0.5 has c = 0.125 and stores 0.0001 + 0.125 x 0.9999 = 0.1250875 s. The Leslie's
// high depth grows with the rate, 58.03 x 48000 / 44100 = 63.16, and stops at 100, which 96 kHz
// already reaches. Negative words count as 0 where a range starts there.
const Row kRows[] = {
    // Distortion.
    {"distortion setting 9 by table A", ModuleKind::Distortion, 9, 8128, {6}, 6, false, 0.2, 0.2, 4},
    {"distortion drive", ModuleKind::Distortion, 10, 8128, {7}, 7, false, 0.5, 0.5, 4},
    {"distortion type", ModuleKind::Distortion, 11, 3, {9}, 9, true, 3, 3, 8},
    {"distortion negative type counts as 0", ModuleKind::Distortion, 11, -2, {9}, 9, true, 0, 0, 8},
    {"distortion type above range", ModuleKind::Distortion, 11, 9, {9}, 9, true, 5, 5, 8},
    {"distortion setting 12", ModuleKind::Distortion, 12, 8128, {10}, 10, false, 0.5, 0.5, 4},
    {"distortion setting 13 keeps the integer", ModuleKind::Distortion, 13, 3, {11}, 11, false, 3.0, 3.0, 4},
    {"distortion setting 14", ModuleKind::Distortion, 14, 7, {12}, 12, true, 7, 7, 8},
    {"distortion setting 15", ModuleKind::Distortion, 15, 1, {13}, 13, true, 1, 1, 9},
    {"distortion setting 7", ModuleKind::Distortion, 7, 8128, {14}, 14, false, 0.5, 0.5, 11},
    {"distortion setting 16 by table C", ModuleKind::Distortion, 16, 0, {15}, 15, false, 0.001, 0.001, 4},
    {"distortion setting 17 follows type 0", ModuleKind::Distortion, 17, 16256, {16}, 16, false, 0.3, 0.3, 4},
    {"distortion level top", ModuleKind::Distortion, 8, 16256, {17}, 17, false, 15.848932, 24.0, 0},
    {"distortion level bottom", ModuleKind::Distortion, 8, 0, {17}, 17, false, 0.0158489, -36.0, 0},

    // BitCrusher: B = word + 1 within 1..16, D at least 0.
    {"crusher bits", ModuleKind::BitCrusher, 9, 3, {6}, 6, true, 4, 4, 8},
    {"crusher bits top", ModuleKind::BitCrusher, 9, 15, {6}, 6, true, 16, 16, 8},
    {"crusher bits above range", ModuleKind::BitCrusher, 9, 20, {6}, 6, true, 16, 16, 8},
    {"crusher bits below range", ModuleKind::BitCrusher, 9, -5, {6}, 6, true, 1, 1, 8},
    {"crusher divider", ModuleKind::BitCrusher, 10, 2, {7}, 7, true, 2, 2, 8},
    {"crusher negative divider", ModuleKind::BitCrusher, 10, -3, {7}, 7, true, 0, 0, 8},
    {"crusher setting 7", ModuleKind::BitCrusher, 7, 8128, {8}, 8, false, 0.5, 0.5, 11},
    {"crusher setting 8", ModuleKind::BitCrusher, 8, 8128, {11}, 11, false, 0.5, 0.5, 11},
    {"crusher setting 11", ModuleKind::BitCrusher, 11, 5, {9}, 9, true, 5, 5, 11},

    // MDADegrade.
    {"degrade clip", ModuleKind::MDADegrade, 7, 8128, {6}, 6, false, 0.5, -15.0, 0},
    {"degrade bits", ModuleKind::MDADegrade, 8, 8128, {7}, 7, false, 0.5, 10.0, 8},
    {"degrade rate", ModuleKind::MDADegrade, 9, 8128, {8}, 8, false, 0.25, 489.9066, 1},
    {"degrade rate top", ModuleKind::MDADegrade, 9, 16256, {8}, 8, false, 0.5, 44100.0, 1},
    {"degrade negative rate", ModuleKind::MDADegrade, 9, -100, {8}, 8, false, 0.0, 5.44237, 1},
    {"degrade rate at 48 kHz", ModuleKind::MDADegrade, 9, 16256, {8}, 8, false, 0.5, 48000.0, 1, 48000.0f},
    {"degrade post-filter", ModuleKind::MDADegrade, 10, 0, {9}, 9, false, 0.0, 200.0, 1},
    {"degrade non-linearity", ModuleKind::MDADegrade, 11, 8128, {10}, 10, false, 0.5, 50.0, 11},
    {"degrade level", ModuleKind::MDADegrade, 12, 16256, {11}, 11, false, 1.0, 20.0, 0},

    // Compressor (c = v^3).
    {"compressor input gain", ModuleKind::Compressor, 8, 16256, {10}, 10, false, 3.981072, 12.0, 0},
    {"compressor threshold", ModuleKind::Compressor, 9, 8128, {6}, 6, false, -25.0, -25.0, 0},
    {"compressor ratio top", ModuleKind::Compressor, 10, 16256, {9}, 9, false, 20.0, 20.0, 8},
    {"compressor negative ratio", ModuleKind::Compressor, 10, -500, {9}, 9, false, 1.0, 1.0, 8},
    {"compressor output gain", ModuleKind::Compressor, 11, 0, {11}, 11, false, 0.0630957, -24.0, 0},
    {"compressor attack", ModuleKind::Compressor, 12, 8128, {7}, 7, false, 0.1250875, 125.0875, 5},
    {"compressor negative attack", ModuleKind::Compressor, 12, -1, {7}, 7, false, 0.0001, 0.1, 5},
    {"compressor release top", ModuleKind::Compressor, 13, 16256, {8}, 8, false, 2.0, 2000.0, 5},

    // MDALimiter.
    {"limiter threshold", ModuleKind::MDALimiter, 7, 8128, {6}, 6, false, 0.5, -20.0, 0},
    {"limiter trim", ModuleKind::MDALimiter, 8, 16256, {7}, 7, false, 1.0, 20.0, 0},
    {"limiter attack", ModuleKind::MDALimiter, 9, 8128, {8}, 8, false, 0.5, 149.179, 5},
    {"limiter release", ModuleKind::MDALimiter, 10, 0, {9}, 9, false, 0.0, 1.56389, 5},
    {"limiter negative release", ModuleKind::MDALimiter, 10, -4000, {9}, 9, false, 0.0, 1.56389, 5},
    {"limiter knee", ModuleKind::MDALimiter, 11, 8128, {10}, 10, false, 0.5, 50.0, 11},

    // AnalogDualPhaser (a fresh record: sync off, rates shown in Hz).
    {"phaser output shape", ModuleKind::AnalogDualPhaser, 7, 8128, {25}, 25, false, 0.5, 0.5, 4},
    {"phaser feedback A", ModuleKind::AnalogDualPhaser, 10, 8128, {7}, 7, false, 0.5, 0.5, 4},
    {"phaser depth A", ModuleKind::AnalogDualPhaser, 12, 16256, {9}, 9, false, 1.0, 1.0, 4},
    {"phaser modulation A", ModuleKind::AnalogDualPhaser, 13, 3, {10}, 10, true, 3, 3, 8},
    {"phaser rate A top", ModuleKind::AnalogDualPhaser, 14, 16256, {11, 12}, 11, false, 12.0, 12.0, 1},
    {"phaser sync code A", ModuleKind::AnalogDualPhaser, 14, 16256, {11, 12}, 12, true, 2, 12.0, 1},
    {"phaser feedback B", ModuleKind::AnalogDualPhaser, 15, 4064, {13}, 13, false, 0.25, 0.25, 4},
    {"phaser depth B", ModuleKind::AnalogDualPhaser, 17, 8128, {15}, 15, false, 0.5, 0.5, 4},
    {"phaser modulation B", ModuleKind::AnalogDualPhaser, 18, 2, {16}, 16, true, 2, 2, 4},
    {"phaser rate B", ModuleKind::AnalogDualPhaser, 19, 8128, {17, 18}, 17, false, 1.0, 1.0, 1},
    {"phaser sync", ModuleKind::AnalogDualPhaser, 22, 1, {21}, 21, true, 1, 1, 9},
    {"phaser routing", ModuleKind::AnalogDualPhaser, 23, 1, {22}, 22, true, 1, 1, 9},
    {"phaser setting 25", ModuleKind::AnalogDualPhaser, 25, 8128, {23}, 23, false, 0.5, 0.5, 4},
    {"phaser setting 26", ModuleKind::AnalogDualPhaser, 26, 8128, {24}, 24, false, 0.5, 0.5, 4},
    {"phaser offset B", ModuleKind::AnalogDualPhaser, 27, 4064, {26}, 26, false, 0.25, 0.25, 4},
    {"phaser setting 28", ModuleKind::AnalogDualPhaser, 28, 5, {27}, 27, true, 5, 5, 9},

    // MDAFlanger (the depth reports unit 4).
    {"flanger rate", ModuleKind::MDAFlanger, 7, 8128, {6}, 6, false, 0.5, 316.2278, 5},
    {"flanger depth", ModuleKind::MDAFlanger, 8, 8128, {7}, 7, false, 0.5, 0.5, 4},
    {"flanger feedback", ModuleKind::MDAFlanger, 9, 16256, {8}, 8, false, 1.0, 100.0, 11},
    {"flanger depth modulation", ModuleKind::MDAFlanger, 10, 8128, {9}, 9, false, 0.5, 50.0, 11},

    // MDASubBass.
    {"sub-bass type", ModuleKind::MDASubBass, 7, 8128, {6}, 6, false, 0.5, 2.0, 8},
    {"sub-bass tune", ModuleKind::MDASubBass, 8, 8128, {7}, 7, false, 0.5, 56.0, 1},
    {"sub-bass threshold", ModuleKind::MDASubBass, 9, 8128, {8}, 8, false, 0.5, -30.0, 0},
    {"sub-bass release", ModuleKind::MDASubBass, 10, 0, {9}, 9, false, 0.0, 1.56389, 5},

    // MDARoundPanner.
    {"panner pan", ModuleKind::MDARoundPanner, 7, 16256, {6}, 6, false, 1.0, 64.0, 4},
    {"panner spin up", ModuleKind::MDARoundPanner, 8, 16256, {7}, 7, false, 1.0, 515.664, 12},
    {"panner spin held", ModuleKind::MDARoundPanner, 8, 8128, {7}, 7, false, 0.5, 0.0, 12},
    {"panner spin down", ModuleKind::MDARoundPanner, 8, 0, {7}, 7, false, 0.0, -515.664, 12},

    // MDADetune.
    {"detune three semitones", ModuleKind::MDADetune, 3, 16256, {6}, 6, false, 1.189207, 300.0, 4},
    {"detune mix", ModuleKind::MDADetune, 4, 8128, {7}, 7, false, 0.5, 0.5, 4},
    {"detune level", ModuleKind::MDADetune, 5, 16256, {8}, 8, false, 1.0, 20.0, 0},
    {"detune window", ModuleKind::MDADetune, 6, 8128, {9}, 9, false, 0.5, 0.5, 4},

    // MDALeslie (a fresh record: mode 0, speed 0, gain 0).
    {"leslie mode slow", ModuleKind::MDALeslie, 3, 1, {7, 8, 9, 10}, 9, false, 0.99980666, 1.0, 8},
    {"leslie mode above range", ModuleKind::MDALeslie, 3, 7, {7, 8, 9, 10}, 19, true, 2, 2.0, 8},
    {"leslie mode below range", ModuleKind::MDALeslie, 3, -1, {7, 8, 9, 10}, 10, false, 0.99942003, 0.0, 8},
    {"leslie speed", ModuleKind::MDALeslie, 4, 16256, {7, 8}, 8, false, 0.00182369, 1.0, 4},
    {"leslie low width", ModuleKind::MDALeslie, 5, 8128, {12}, 12, false, 0.25, 0.25, 4},
    {"leslie low throb", ModuleKind::MDALeslie, 6, 16256, {20, 14}, 20, false, 0.9, 0.0, 4},
    {"leslie high width", ModuleKind::MDALeslie, 7, 8128, {13}, 13, false, 0.25, 0.25, 4},
    {"leslie high depth", ModuleKind::MDALeslie, 8, 16256, {16}, 16, false, 58.026316, 58.026316, 4},
    {"leslie high depth at 48 kHz", ModuleKind::MDALeslie, 8, 16256, {16}, 16, false, 63.157895, 63.157895, 4,
     48000.0f},
    {"leslie high depth at 96 kHz", ModuleKind::MDALeslie, 8, 16256, {16}, 16, false, 100.0, 100.0, 4, 96000.0f},
    {"leslie high depth at 192 kHz", ModuleKind::MDALeslie, 8, 16383, {16}, 16, false, 100.0, 100.0, 4,
     192000.0f},
    {"leslie high throb", ModuleKind::MDALeslie, 9, 8128, {21, 15}, 21, false, 0.225, 0.0, 4},
    {"leslie crossover", ModuleKind::MDALeslie, 10, 8128, {6}, 6, false, 0.879774, 0.879774, 4},
    {"leslie output", ModuleKind::MDALeslie, 11, 8128, {11, 14, 15}, 11, false, 0.4, 0.4, 0},

    // BeatRepeater.
    {"repeater amount", ModuleKind::BeatRepeater, 7, 16256, {6}, 6, false, 1.0, 1.0, 11},
    {"repeater pattern", ModuleKind::BeatRepeater, 8, 3, {7}, 7, true, 3, 3, 8},
    {"repeater pattern above range", ModuleKind::BeatRepeater, 8, 9, {7}, 7, true, 5, 5, 8},
    {"repeater pattern below range", ModuleKind::BeatRepeater, 8, -2, {7}, 7, true, 0, 0, 8},
    {"repeater flags", ModuleKind::BeatRepeater, 9, 16, {8}, 8, true, 16, 16, 8},
    {"repeater flags above range", ModuleKind::BeatRepeater, 9, 200, {8}, 8, true, 63, 63, 8},
    {"repeater flags below range", ModuleKind::BeatRepeater, 9, -1, {8}, 8, true, 0, 0, 8},
    {"repeater setting 10", ModuleKind::BeatRepeater, 10, 4, {9}, 9, true, 4, 4, 8},
    {"repeater hold off", ModuleKind::BeatRepeater, 11, 1, {10}, 10, true, 1, 1, 9},
};

// Runs each row on its own fresh record, so no row depends on the one before it and rows can be
// added or moved freely.
TEST(ColourAndMotionSetterTable, ConvertsReportsAndMarksTheChangedWords)
{
    for (const Row& c : kRows)
    {
        SCOPED_TRACE(c.name);
        RecordBytes record = FreshRecord(c.kind);
        KernelGlobals globals;
        // The globals get a rate only for rows that name one. For the others the setter receives a
        // null owner and has to fall back to its 44.1 kHz values.
        if (c.rate > 0.0f)
            globals.SetSampleRate(c.rate);
        const SetterResult r = CallSetter(c.kind, c.stored, c.parameter, &record, c.rate > 0.0f ? &globals : nullptr);
        if (c.integer)
            EXPECT_EQ(ReadWord<std::int32_t>(&record, c.word), static_cast<std::int32_t>(c.value));
        else
            EXPECT_NEAR(ReadWord<float>(&record, c.word), c.value, std::abs(c.value) * 1e-5 + 1e-6);
        // The relative part suits large values, about 4.4 Hz at 44100, and the absolute 1e-3 keeps
        // rows whose display is 0 from needing an exact match.
        EXPECT_NEAR(r.display, c.display, std::abs(c.display) * 1e-4 + 1e-3);
        EXPECT_EQ(r.unit, c.unit);
        for (std::size_t i = 0; i < 4; ++i)
        {
            // Slots past the end of the expected list must be 0, so a setter that reports one word
            // too many fails as surely as one that leaves a word out. For the list {20, 14} the
            // last two slots have to be empty.
            const int expected = i < c.changed.size() ? c.changed[i] : 0;
            EXPECT_EQ(r.indices[i], expected) << i;
            if (expected != 0)
            {
                // The report carries the raw bits of the word, whether float or integer, so it is
                // compared as unsigned bits with what the record now holds. A report taken before
                // the final write would fail here.
                EXPECT_EQ(r.words[i], ReadWord<std::uint32_t>(&record, expected)) << i;
            }
        }
    }
}

// Covers the numbers just outside each kind's range and the gaps inside the phaser's, such as 11
// and 16. When a setter gains a parameter, its number has to leave this list.
TEST(ColourAndMotionSetterTable, UnknownParametersChangeNothing)
{
    struct Case
    {
        ModuleKind kind;
        std::vector<int> parameters;
    };
    const Case cases[] = {
        {ModuleKind::Distortion, {0, 6, 18, 40}}, {ModuleKind::BitCrusher, {0, 6, 12}},
        {ModuleKind::AnalogDualPhaser, {8, 9, 11, 16, 20, 21, 24, 29}},
        {ModuleKind::MDADegrade, {6, 13}},        {ModuleKind::Compressor, {7, 14}},
        {ModuleKind::MDALimiter, {6, 12}},        {ModuleKind::MDAFlanger, {6, 11}},
        {ModuleKind::MDASubBass, {6, 11}},        {ModuleKind::MDARoundPanner, {6, 9}},
        {ModuleKind::MDADetune, {2, 7}},          {ModuleKind::MDALeslie, {2, 12}},
        {ModuleKind::BeatRepeater, {6, 12}},
    };
    for (const Case& c : cases)
        for (const int parameter : c.parameters)
        {
            SCOPED_TRACE(std::to_string(ToInt(c.kind)) + " parameter " + std::to_string(parameter));
            RecordBytes record;
            // A non-zero pattern in every byte makes a stray write of 0 visible, which a cleared
            // record would hide. The comparison covers the whole record, header included.
            std::memset(&record, 0xA5, sizeof(record));
            const RecordBytes before = record;
            const SetterResult r = CallSetter(c.kind, 16256, parameter, &record);
            EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
            // Both 0 and -1 are accepted as saying that no word changed, because the setters do
            // not all report it the same way.
            for (const std::int32_t index : r.indices)
                EXPECT_TRUE(index == 0 || index == -1);
        }
}

// Builds one record with the loader in a single call and another with the setters one parameter at
// a time, then demands the same bits in both, for 40 random word sets per kind.
TEST(ColourAndMotionLoaderTable, LoaderAgreesWithTheSetter)
{
    struct Case
    {
        ModuleKind kind;
        // Order matters where one setter uses what another wrote. The phaser's sync (22) goes
        // before its rates, the Distortion's type (11) before setting 17, which follows the type,
        // and the Leslie's output (11) before the throbs, whose setters also write words 14 and
        // 15.
        std::vector<int> order; // the parameters, in an order that gives the loader's record
        // Words on which loader and setter differ are left out on purpose: the Distortion's word
        // 11, the Leslie's widths in 12 and 13, and the phaser's modulation switches in 10 and 16.
        // Those have a test of their own below.
        std::vector<int> words; // the record words both fill alike
    };
    const Case cases[] = {
        {ModuleKind::Distortion, {7, 8, 9, 10, 11, 12, 14, 15, 16, 17}, {6, 7, 9, 10, 12, 13, 14, 15, 16, 17}},
        {ModuleKind::BitCrusher, {7, 8, 9, 10, 11}, {6, 7, 8, 9, 11}},
        {ModuleKind::MDADegrade, {7, 8, 9, 10, 11, 12}, {6, 7, 8, 9, 10, 11}},
        {ModuleKind::AnalogDualPhaser, {22, 7, 10, 12, 14, 15, 17, 19, 23}, {7, 9, 11, 12, 13, 15, 17, 18, 21, 22, 25}},
        {ModuleKind::Compressor, {8, 9, 10, 11, 12, 13}, {6, 7, 8, 9, 10, 11}},
        {ModuleKind::MDALimiter, {7, 8, 9, 10, 11}, {6, 7, 8, 9, 10}},
        {ModuleKind::MDAFlanger, {7, 8, 9, 10}, {6, 7, 8, 9}},
        {ModuleKind::MDASubBass, {7, 8, 9, 10}, {6, 7, 8, 9}},
        {ModuleKind::MDARoundPanner, {7, 8}, {6, 7}},
        {ModuleKind::MDADetune, {3, 4, 5, 6}, {6, 7, 8, 9}},
        {ModuleKind::MDALeslie, {11, 4, 3, 6, 8, 9, 10}, {6, 7, 8, 9, 10, 11, 14, 15, 16, 18, 19, 20, 21}},
        {ModuleKind::BeatRepeater, {7, 8, 9, 10, 11}, {6, 7, 8, 9, 10}},
    };
    // One seeded generator feeds all the cases in turn, so runs repeat exactly, but adding or
    // moving a case changes the random words of every case after it.
    TestRandom random{777u};
    for (const Case& c : cases)
        for (int round = 0; round < 40; ++round)
        {
            SCOPED_TRACE(std::to_string(ToInt(c.kind)) + " round " + std::to_string(round));
            std::vector<std::int16_t> stored(30, 0);
            // Word 0 is set to 256 and words 1 and 2 stay 0. The random values begin at 3, the
            // lowest parameter number that the cases use.
            stored[0] = 1 << 8;
            for (std::size_t n = 3; n < stored.size(); ++n)
                stored[n] = random.Word();
            RecordBytes loaded = FreshRecord(c.kind);
            GetModuleLoader(ToInt(c.kind))(stored.data(), static_cast<int>(stored.size()), &loaded, nullptr);
            RecordBytes set = FreshRecord(c.kind);
            // Each setter gets the same stored word the loader found at that index, so a mismatch
            // can only come from the conversion or from the order of the calls.
            for (const int parameter : c.order)
                CallSetter(c.kind, stored[static_cast<std::size_t>(parameter)], parameter, &set);
            // Compared as bits without any tolerance: both paths have to do the same arithmetic in
            // the same precision, or a loaded preset would differ slightly from the same values
            // set by hand.
            for (const int word : c.words)
                EXPECT_EQ(ReadWord<std::uint32_t>(&loaded, word), ReadWord<std::uint32_t>(&set, word))
                    << "word " << word;
        }
}

// Pins down the differences that the agreement test leaves out, so that bringing a loader into
// line with its setter shows up as a change in how stored words are read.
TEST(ColourAndMotionLoaderTable, LoadersThatDifferFromTheirSetters)
{
    // One word list serves two loaders. Word 13 at full scale is for the Distortion; words 5 and
    // 7, at 0.5 and 0.25, are the Leslie's low and high widths.
    std::vector<std::int16_t> stored(30, 0);
    stored[0] = 1 << 8;
    stored[5] = 8128;
    stored[7] = 4064;
    stored[13] = 16256;

    // The Distortion's setting 13: the setter keeps the word's integer, the loader reads
    // table B (its last point 5.0).
    RecordBytes distortion = FreshRecord(ModuleKind::Distortion);
    GetModuleLoader(ToInt(ModuleKind::Distortion))(stored.data(), 30, &distortion, nullptr);
    EXPECT_FLOAT_EQ(ReadWord<float>(&distortion, 11), 5.0f);

    // The rotary speaker's loader stores v for the widths (the setter v^2).
    RecordBytes leslie = FreshRecord(ModuleKind::MDALeslie);
    GetModuleLoader(ToInt(ModuleKind::MDALeslie))(stored.data(), 30, &leslie, nullptr);
    // 8128 / 16256 is 0.5 and 4064 / 16256 is 0.25, stored as they are. The setter's square would
    // have given 0.25 and 0.0625, so neither check can pass by accident.
    EXPECT_FLOAT_EQ(ReadWord<float>(&leslie, 12), 0.5f);
    EXPECT_FLOAT_EQ(ReadWord<float>(&leslie, 13), 0.25f);

    // The phaser's loader takes the modulation switches as the integer part of v and leaves
    // words 23, 24 and 27 as they were; with sync on, the rates show their codes.
    RecordBytes phaser = FreshRecord(ModuleKind::AnalogDualPhaser);
    // Plants a recognisable value in the three words the loader must not touch. On a zeroed
    // record, a loader that wrote 0 there would go unnoticed.
    for (const int word : {23, 24, 27})
        RecordWord<std::uint32_t>(phaser.bytes, word) = 0x12345678u;
    std::vector<std::int16_t> phaserWords(30, 0);
    phaserWords[13] = 16256;
    // 16000 / 16256 is 0.984, whose integer part is 0, while full scale in word 13 gives exactly
    // 1. The loader therefore truncates and does not round, unlike the setter, which takes the
    // word itself as the switch.
    phaserWords[18] = 16000;
    // These are the stored words whose setters fill record words 23, 24 and 27. They are non-zero
    // so that a loader which did read them would overwrite the planted value.
    phaserWords[25] = phaserWords[26] = phaserWords[28] = 8128;
    GetModuleLoader(ToInt(ModuleKind::AnalogDualPhaser))(phaserWords.data(), 30, &phaser, nullptr);
    EXPECT_EQ(ReadWord<std::int32_t>(&phaser, 10), 1);
    EXPECT_EQ(ReadWord<std::int32_t>(&phaser, 16), 0);
    for (const int word : {23, 24, 27})
        EXPECT_EQ(ReadWord<std::uint32_t>(&phaser, word), 0x12345678u) << word;
    // Sync is turned on after loading, since the loaded list has 0 for it. The rate call that
    // follows finds sync in the record and changes what it displays.
    CallSetter(ModuleKind::AnalogDualPhaser, 1, 22, &phaser);
    // 14500 / 16256 is 0.892, which maps to sync code 1. With sync on, the setter shows that code
    // with unit 3, where the same parameter showed its rate with unit 1 in the table above. Word
    // 12 receives the code in both cases.
    const SetterResult synced = CallSetter(ModuleKind::AnalogDualPhaser, 14500, 14, &phaser);
    EXPECT_EQ(synced.unit, 3);
    EXPECT_EQ(synced.display, 1.0f);
    EXPECT_EQ(ReadWord<std::int32_t>(&phaser, 12), 1);

    // The sub-bass reads its record with the flanger's loader: v of parameters 7 to 10.
    EXPECT_EQ(GetModuleLoader(ToInt(ModuleKind::MDASubBass)), GetModuleLoader(ToInt(ModuleKind::MDAFlanger)));
    std::vector<std::int16_t> words(30, 0);
    words[7] = 16256;
    words[8] = 8128;
    // The last two words test the clamp at both ends. -20 becomes 0, and 32767 is cut to 16383,
    // not 16256, so the value ends slightly above one: 16383 / 16256 = 1.0078.
    words[9] = -20;
    words[10] = 32767;
    RecordBytes subBass = FreshRecord(ModuleKind::MDASubBass);
    GetModuleLoader(ToInt(ModuleKind::MDASubBass))(words.data(), 30, &subBass, nullptr);
    // Views the raw bytes as the typed record, where values[0] to values[3] hold parameters 7 to
    // 10 in order. This ties the shared loader to the sub-bass's own layout, so a change to either
    // record has to keep the four floats in the same place.
    const auto& values = reinterpret_cast<const SubBassRecord&>(subBass).values;
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
    EXPECT_FLOAT_EQ(values[3], 16383.0f / 16256.0f);
}

} // namespace ColourAndMotionSetterTableTests
} // namespace Morvane::Kelto
