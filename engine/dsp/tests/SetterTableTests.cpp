// The setter and loader tables as the engine and the model reach them: conversions,
// display values and units, changed words, clamping, and the no-ops.

#include "ModuleTestSupport.h"

#include <cmath>
#include <string>

namespace Morvane::Kelto {
namespace SetterTableTests {

using namespace Testing;

// Raw storage for one parameter record. 352 bytes is 88 four-byte words, which is what Mixer20
// needs: its metering switch sits in word 87, at bytes 348 to 351. A kind with a longer record
// would need a larger array here.
struct alignas(16) RecordBytes
{
    std::uint8_t bytes[352];
};

// Zeroes the whole record before filling in the header, so a setter that looks at another word,
// such as a type or range, finds 0 there. The filter and frequency shifter rows depend on that.
// The layout version also stays 0 unless the caller sets it.
RecordBytes FreshRecord(ModuleKind kind, std::uint16_t instance = 0)
{
    RecordBytes r{};
    // The header is laid over the first bytes of the same storage, so word numbers count from the
    // start of the header, not from the first parameter.
    auto& header = reinterpret_cast<ModuleParamHeader&>(r);
    header.kind = static_cast<std::uint8_t>(kind);
    header.instance = instance;
    header.part = 2;
    return r;
}

// Gives write access to word n, at byte 4 * n, so that a test can prepare a word before calling a
// setter. T must be a four-byte type and n must stay below 88.
template <typename T>
T& ReadWordRef(RecordBytes& record, int n)
{
    return *reinterpret_cast<T*>(record.bytes + 4 * n);
}

// One setter call on a fresh record, with the result it must give. The value is a double because
// that holds any 32-bit integer exactly, so one field serves both the integer and the float rows.
struct SetterCase
{
    const char* name;
    ModuleKind kind;
    int parameter;
    std::int32_t stored;
    int word;          // record word that changes (first reported)
    bool integer;      // the word holds an integer
    double value;      // its new content
    // What the setter reports for showing, which may differ from what it stores: the VCA gain at
    // 16256 stores the factor 251.188643, which is 10^(48/20), and shows 48.
    double display;
    // Unit code reported with the display value. A row with -1 here and -12345 as display expects
    // the setter to report neither, so both starting values must survive the call.
    std::int32_t unit;
};

// Each row starts from its own fresh record, so rows can be added or reordered freely, but none
// can rely on a type or range set by an earlier one. The Mixer20 rows therefore run as instance 0,
// whose volume curve differs from that of instance 2: the top stores 15.848932, or 24 dB, and
// shows 6.
const SetterCase kSetterCases[] = {
    // Continuous words: 16256 is exactly 1.0, 8128 exactly 0.5, negative words negative.
    {"envelope sustain one", ModuleKind::Envelope, 11, 16256, 10, false, 1.0, 1.0, 4},
    {"envelope sustain half", ModuleKind::Envelope, 11, 8128, 10, false, 0.5, 0.5, 4},
    {"envelope sustain negative", ModuleKind::Envelope, 11, -8128, 10, false, -0.5, -0.5, 4},
    {"vca level", ModuleKind::Vca, 8, 8128, 7, false, 0.5, 0.5, 4},
    {"cv offset shown bipolar", ModuleKind::CVModulator, 8, 16256, 7, false, 1.0, 1.0, 13},
    {"cv depth shown in dB", ModuleKind::CVModulator, 7, 8128, 6, false, 0.5, -24.0, 0},
    {"effect mix shown in percent", ModuleKind::Effect, 9, 8128, 7, false, 0.5, 50.0, 11},
    {"ZRKTopSpec value", ModuleKind::ZRKTopSpec, 4, 8128, 6, false, 0.5, 0.5, 4},

    // Enumerated and switch words clamp to their range.
    {"envelope type above range", ModuleKind::Envelope, 3, 9, 6, true, 7, 7, 8},
    {"envelope type below range", ModuleKind::Envelope, 3, -1, 6, true, 0, 0, 8},
    {"envelope invert switch", ModuleKind::Envelope, 15, 3, 14, true, 1, 1, 9},
    {"envelope one-shot switch", ModuleKind::Envelope, 18, 16256, 17, true, 1, 1, 14},
    {"vca enable switch", ModuleKind::Vca, 224, 40, 13, true, 1, 1, 9},
    {"mixer mute switch", ModuleKind::Mixer20, 5, 16256, 9, true, 1, 1, 9},
    {"mixer solo off", ModuleKind::Mixer20, 10, 0, 12, true, 0, 0, 9},
    {"mixer metering", ModuleKind::Mixer20, 84, 7, 87, true, 1, 1, 9},
    {"ZRKTopSpec limiter switch", ModuleKind::ZRKTopSpec, 24, 5, 7, true, 1, 1, 9},

    // Derived units.
    {"envelope attack full range", ModuleKind::Envelope, 8, 16256, 7, false, 13800.0, 13800.0, 5},
    {"envelope delay full range", ModuleKind::Envelope, 17, 16256, 16, false, 1500.0, 1500.0, 5},
    {"envelope curvature top", ModuleKind::Envelope, 12, 16256, 11, false, 10.0, 10.0, 5},
    {"envelope curvature floor", ModuleKind::Envelope, 19, 0, 18, false, 0.1, 0.1, 5},
    {"vca gain top", ModuleKind::Vca, 9, 16256, 6, false, 251.188643, 48.0, 0},
    {"vca gain centre", ModuleKind::Vca, 9, 8128, 6, false, 1.0, 0.0, 0},
    {"vca pan right", ModuleKind::Vca, 7, 16256, 8, false, 0.5, 0.5, 16},
    {"mini mixer level half", ModuleKind::MiniMixer, 8, 8128, 8, false, 0.5, -24.0, 0},
    {"mini mixer level low", ModuleKind::MiniMixer, 11, 0, 11, false, 0.0, -112.0, 0},
    {"mixer20 main channel top", ModuleKind::Mixer20, 4, 16256, 7, false, 15.848932, 6.0, 0},
    {"mixer20 channel off", ModuleKind::Mixer20, 8, 0, 11, false, 0.0, -108.0, 0},
    {"keyboard glide rate", ModuleKind::Keyboard, 7, 16256, 6, false, 13600.0, 1.0, 5},
    {"keyboard zone tracking", ModuleKind::Keyboard, 19, 8128, 13, false, 0.5, 0.5, 4},
    {"keyboard zone slope below", ModuleKind::Keyboard, 22, 16256, 14, false, 1.0, 1.0, 4},
    {"keyboard zone low note", ModuleKind::Keyboard, 16, 36, 12, true, 36, 0, 14},
    {"tempo", ModuleKind::GlobalKernelSettings, 4, 6166, 6, false, 119.998776, 119.998776, 2},
    {"tuning", ModuleKind::GlobalKernelSettings, 6, 8128, 8, false, 440.0, 440.0, 1},
    {"rate choice 0", ModuleKind::GlobalKernelSettings, 7, 0, 9, true, 44100, 44100, 15},
    {"rate choice 1", ModuleKind::GlobalKernelSettings, 7, 1, 9, true, 48000, 48000, 15},
    {"rate choice other", ModuleKind::GlobalKernelSettings, 7, 5, 9, true, 96000, 96000, 15},
    {"transposition", ModuleKind::GlobalKernelSettings, 5, -7, 7, true, -7, -7, 6},
    {"per-part value", ModuleKind::GlobalKernelSettings, 25, 3, 27, true, 3, 3, 13},
    {"master level in dB", ModuleKind::GlobalKernelLevels, 5, 16256, 7, false, 1.0, 6.0206, 0},
    {"master level silent", ModuleKind::GlobalKernelLevels, 5, 0, 7, false, 0.0, -90.0, 0},
    {"level curve", ModuleKind::GlobalKernelLevels, 4, 2322, 6, false, 0.0070735, 0.0070735, 4},
    {"sample server level", ModuleKind::SampleServerSettings, 9, 8128, 11, false, 0.5, 0.0, 0},
    {"sample server level floor", ModuleKind::SampleServerSettings, 9, 0, 11, false, 0.0, -120.0, 0},
    {"sample server time", ModuleKind::SampleServerSettings, 5, 8128, 7, false, 0.5, 0.5, 5},

    // Oscillator (rows without a display value leave the sentinel).
    {"oscillator model clamped", ModuleKind::Oscillator, 5, 9, 6, true, 7, 7, 8},
    {"oscillator pitch in octaves", ModuleKind::Oscillator, 7, -1, 7, false, -12.0, -1.0, 14},
    {"oscillator pulse width", ModuleKind::Oscillator, 8, 8128, 8, false, 0.5, 50.0, 11},
    {"oscillator fine tune top", ModuleKind::Oscillator, 9, 16256, 9, false, 1.059463, 1.059463, 13},
    {"oscillator transpose an octave down", ModuleKind::Oscillator, 10, 4064, 10, false, 0.5, -12.0, 6},
    {"oscillator waveform", ModuleKind::Oscillator, 12, 2, 12, true, 2, -12345.0, -1},
    {"oscillator setting 16", ModuleKind::Oscillator, 16, 1, 16, true, 1, 1.0, 9},
    {"oscillator setting 17 in word 23", ModuleKind::Oscillator, 17, 5, 23, true, 5, -12345.0, -1},
    {"oscillator lfo switch", ModuleKind::Oscillator, 20, 1, 24, true, 1, 1.0, 9},
    {"oscillator lfo rate top", ModuleKind::Oscillator, 21, 16256, 25, false, 50.0, 50.0, 1},
    {"oscillator lfo depth", ModuleKind::Oscillator, 22, 8128, 26, false, 0.5, 0.5, 4},

    // Lfo.
    {"lfo speed class", ModuleKind::Lfo, 3, 2, 6, true, 2, 2.0, 8},
    {"lfo free rate", ModuleKind::Lfo, 8, 8128, 7, false, 1.121076, 1.121076, 1},
    {"lfo waveform clamped", ModuleKind::Lfo, 9, 9, 9, true, 5, 5.0, 8},
    {"lfo width in percent", ModuleKind::Lfo, 10, 16256, 10, false, 0.5, 50.0, 11},
    {"lfo sync switch", ModuleKind::Lfo, 11, 4, 11, true, 1, 1.0, 9},
    {"lfo delay top", ModuleKind::Lfo, 13, 16256, 13, false, 11173.0, 11173.0, 5},
    {"lfo fade at the point above its neighbour", ModuleKind::Lfo, 14, 8128, 14, false, 4195.0, 4195.0, 5},

    // Filter (a fresh record is type 0).
    {"filter type", ModuleKind::Filter, 5, 2, 6, true, 2, 2.0, 8},
    {"filter cutoff shown in Hz", ModuleKind::Filter, 7, 11379, 7, false, 0.699988, 1278.0, 15},
    {"filter resonance", ModuleKind::Filter, 8, 8128, 8, false, 0.5, 0.5, 4},
    {"filter trim top", ModuleKind::Filter, 9, 16256, 9, false, 1.1, 1.1, 13},
    {"filter mode clamped", ModuleKind::Filter, 11, 12, 11, true, 7, 7.0, 8},
    {"filter variant", ModuleKind::Filter, 12, 1, 12, true, 1, 1.0, 8},

    // Stereo filters: stored types 0, 1, 2 select tap tables 0, 2, 4.
    {"stereo filter cutoff shown in Hz", ModuleKind::StereoFilter, 7, 8128, 6, false, 0.5, 917.0, 15},
    {"stereo filter resonance shown", ModuleKind::StereoFilter, 8, 16256, 7, false, 1.0, 2.45, 4},
    {"stereo filter type one", ModuleKind::StereoFilter, 9, 1, 8, true, 2, 1.0, 8},
    {"stereo filter type seven", ModuleKind::StereoFilter, 9, 7, 8, true, 4, 2.0, 8},
    {"stereo filter level", ModuleKind::StereoFilter, 10, 8128, 10, false, 0.5, 0.5, 4},
    {"stereo filter bypass clamped", ModuleKind::StereoFilter, 11, 5, 9, true, 1, 1.0, 9},
    {"dual filter A cutoff top", ModuleKind::DualStereoFilter, 7, 16256, 12, false, 1.0, 30000.0, 15},
    {"dual filter A bypass clamped", ModuleKind::DualStereoFilter, 11, 5, 15, true, 1, 1.0, 9},
    {"dual filter B type below range", ModuleKind::DualStereoFilter, 16, -3, 26, true, 0, 0.0, 8},
    {"dual filter B level", ModuleKind::DualStereoFilter, 17, 8128, 28, false, 0.5, 0.5, 4},
    {"multimode cutoff in Hz", ModuleKind::MultiModeFilter, 5, 8128, 6, false, 917.0, 917.0, 15},
    {"multimode resonance stored as 0.9 x", ModuleKind::MultiModeFilter, 6, 16256, 7, false, 0.9, 1.0, 4},
    {"multimode morph", ModuleKind::MultiModeFilter, 4, 8128, 8, false, 0.5, 0.5, 13},
    {"multimode band-pass switch", ModuleKind::MultiModeFilter, 3, 9, 9, true, 1, 1.0, 9},
    {"multimode bypass", ModuleKind::MultiModeFilter, 7, 1, 10, true, 1, 1.0, 9},

    // RingMod and BodShift (a fresh record has range 0: 2^(10 x shift) Hz).
    {"ring modulator mix in percent", ModuleKind::RingMod, 7, 8128, 7, false, 0.5, 50.0, 11},
    {"ring modulator carrier top", ModuleKind::RingMod, 13, 16256, 8, false, 6000.0, 6000.0, 15},
    {"frequency shifter range", ModuleKind::BodShift, 9, 3, 6, false, 3.0, 3.0, 8},
    {"frequency shifter shift", ModuleKind::BodShift, 10, 8128, 7, false, 0.5, 32.0, 15},
    {"frequency shifter mix", ModuleKind::BodShift, 11, 8128, 9, false, 0.5, 0.5, 4},

    // KarplusStrong.
    {"string feedback top", ModuleKind::KarplusStrong, 7, 16256, 7, false, 0.99, 99.0, 11},
    {"string feedback half", ModuleKind::KarplusStrong, 7, 8128, 7, false, 0.491, 49.1, 11},
    {"string feedback beyond the stored range", ModuleKind::KarplusStrong, 7, 32767, 7, false, 0.990593, 99.0593, 11},
    {"string noise top", ModuleKind::KarplusStrong, 8, 16256, 6, false, 1.999, 1.999, 13},
    {"string noise bottom", ModuleKind::KarplusStrong, 8, -16256, 6, false, 0.0, 0.0, 13},
    {"string frequency top", ModuleKind::KarplusStrong, 9, 16256, 8, false, 20000.0, 20000.0, 15},
    {"string tap mode clamped", ModuleKind::KarplusStrong, 10, 7, 9, true, 2, 2.0, 13},

    // SpringMass: display v for parameters 10, 12, 13 and 14.
    {"spring excited mass clamped", ModuleKind::SpringMass, 7, 9, 6, true, 4, 4.0, 13},
    {"spring listened mass clamped", ModuleKind::SpringMass, 8, -2, 7, true, 0, 0.0, 13},
    {"spring mass scale", ModuleKind::SpringMass, 9, 16256, 12, false, 12.0, 12.0, 13},
    {"spring stiffness scale", ModuleKind::SpringMass, 10, 0, 11, false, 1e6, 0.0, 13},
    {"spring damping time", ModuleKind::SpringMass, 11, 0, 10, false, 0.0005, 0.0005, 13},
    {"spring excitation gain", ModuleKind::SpringMass, 12, 0, 8, false, 1e7, 0.0, 13},
    {"spring output gain", ModuleKind::SpringMass, 13, 8128, 9, false, 0.5, 0.5, 13},
    {"spring mass of mass 2", ModuleKind::SpringMass, 17, 0, 22, false, 0.1, 0.1, 13},
    {"spring stiffness of spring 5", ModuleKind::SpringMass, 30, 16256, 30, false, 5.0, 5.0, 13},
    {"spring kind of spring 1 clamped", ModuleKind::SpringMass, 23, 5, 15, true, 2, 2.0, 13},
};

// Checks the first reported word only. Parameters that change several words have their full list
// checked in DerivedWordsAreReportedWithTheirParameter.
TEST(SetterTable, ConvertsReportsAndMarksTheChangedWord)
{
    for (const SetterCase& c : kSetterCases)
    {
        // Names the row in a failure message, since the expectations below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        RecordBytes record = FreshRecord(c.kind);
        const SetterResult r = CallSetter(c.kind, c.stored, c.parameter, &record);
        // The word has to be read as the type it was written in: 1 stored as an integer would read
        // as a tiny float. Integers must match exactly. Floats get a relative tolerance plus a
        // small absolute one, so a row expecting 0.0 still has some room and one expecting 13800
        // may be off by about 0.138.
        if (c.integer)
            EXPECT_EQ(ReadWord<std::int32_t>(&record, c.word), static_cast<std::int32_t>(c.value));
        else
            EXPECT_NEAR(ReadWord<float>(&record, c.word), c.value, std::abs(c.value) * 1e-5 + 1e-6);
        // Looser than the check on the stored word, because the table lists display values
        // rounded, such as 6.0206 for the master level.
        EXPECT_NEAR(r.display, c.display, std::abs(c.display) * 1e-4 + 1e-3);
        EXPECT_EQ(r.unit, c.unit);
        EXPECT_EQ(r.indices[0], c.word);
        // Compares raw bits, so the same line serves integer and float words, and the reported
        // copy has to be identical to what the record holds.
        EXPECT_EQ(r.words[0], ReadWord<std::uint32_t>(&record, c.word));
    }
}

// The glide parameter stores a rate in word 6 and a coefficient derived from it in word 7. Both
// must be reported, or a receiver that applies just the reported words would keep an old
// coefficient.
TEST(SetterTable, GlideRateReportsBothWords)
{
    RecordBytes record = FreshRecord(ModuleKind::Keyboard);
    const SetterResult r = CallSetter(ModuleKind::Keyboard, 8128, 7, &record);
    // Half of the stored range gives far less than half of the full-range 13600: 13600 / 128 =
    // 106.25.
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 6), 106.25f);
    // The expected coefficient is the series of 1 - exp(-a) up to the third power. With a = 1 /
    // 106.25, about 0.0094118, it comes to about 0.0093676.
    const float a = 1.0f / 106.25f;
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 7), a - a * a / 2.0f + a * a * a / 6.0f);
    EXPECT_EQ(r.indices[0], 6);
    EXPECT_EQ(r.indices[1], 7);
    // Index 0 marks an unused slot. It cannot be mistaken for a changed word, because word 0
    // belongs to the header.
    EXPECT_EQ(r.indices[2], 0);

    // Uses the same record again, so word 7 still holds the coefficient for 106.25 and the check
    // also proves that the setter rewrites it.
    CallSetter(ModuleKind::Keyboard, 0, 7, &record);
    EXPECT_EQ(ReadWord<float>(&record, 7), 1.0f); // no glide rate: the coefficient is 1
}

// The calls share one record on purpose: the type set by parameter 3 stays in word 6 and decides
// how the later parameters convert. Moving a type change would change the expected numbers after
// it.
TEST(SetterTable, EnvelopeTimesAndLevelsFollowTheType)
{
    RecordBytes record = FreshRecord(ModuleKind::Envelope);
    // Type 3 has its own ranges.
    CallSetter(ModuleKind::Envelope, 3, 3, &record);
    // The same stored value, 16256, gives 41000 for parameter 9 and half of that, 20500, for
    // parameter 10.
    CallSetter(ModuleKind::Envelope, 16256, 9, &record);
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 8), 41000.0f);
    CallSetter(ModuleKind::Envelope, 16256, 10, &record);
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 9), 20500.0f);
    // Break level and break time for unipolar types.
    CallSetter(ModuleKind::Envelope, 8128, 13, &record);
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 12), 0.5f);
    // Under type 3 this parameter is a time with unit 5. Under type 2, below, the same parameter
    // and word hold a level with unit 4.
    SetterResult r = CallSetter(ModuleKind::Envelope, 16256, 14, &record);
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 13), 13800.0f);
    EXPECT_EQ(r.unit, 5);

    // Type 2: peak and start levels are bipolar.
    CallSetter(ModuleKind::Envelope, 2, 3, &record);
    CallSetter(ModuleKind::Envelope, 16256, 13, &record);
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 12), 1.0f);
    // The low end is what shows the bipolar range: stored 0 becomes -1.0. The 1.0 at the top,
    // checked just before, would not by itself tell a bipolar level from a unipolar one.
    r = CallSetter(ModuleKind::Envelope, 0, 14, &record);
    EXPECT_FLOAT_EQ(ReadWord<float>(&record, 13), -1.0f);
    EXPECT_EQ(r.unit, 4);
}

// Two records differ only in the instance number in their headers, 0 and 2, yet the same stored
// volume must convert differently. The setter therefore has to read the instance from the record
// it is given.
TEST(SetterTable, MixerVolumeCurveDependsOnTheInstance)
{
    RecordBytes main = FreshRecord(ModuleKind::Mixer20, 0);
    RecordBytes other = FreshRecord(ModuleKind::Mixer20, 2);
    // x = 5/6 is the curve point 0 dB of the main mixer and -6 dB of the others.
    const std::int32_t point5 = 13547; // 5/6 of 16256, rounded up so x lands on the point
    // Channels are four parameters and four words apart, so this reaches the twentieth one:
    // parameter 4 + 76 = 80 and word 7 + 76 = 83.
    SetterResult r = CallSetter(ModuleKind::Mixer20, point5, 4 + 4 * 19, &main);
    // On instance 0 the stored gain lies 18 dB above the level shown: the display reads 0 while
    // the word holds 10^(18/20), about 7.943.
    EXPECT_NEAR(ReadWord<float>(&main, 7 + 4 * 19), std::pow(10.0f, 18.0f / 20.0f), 1e-3);
    EXPECT_NEAR(r.display, 0.0f, 1e-3);
    r = CallSetter(ModuleKind::Mixer20, point5, 4, &other);
    // Here the stored gain and the display agree: -6 dB is a factor of about 0.501.
    EXPECT_NEAR(ReadWord<float>(&other, 7), std::pow(10.0f, -6.0f / 20.0f), 1e-4);
    EXPECT_NEAR(r.display, -6.0f, 1e-3);
    CallSetter(ModuleKind::Mixer20, 16256, 4, &other);
    // The top of this curve is a factor of exactly 1.0, where instance 0 reaches 15.848932 for the
    // same stored value.
    EXPECT_FLOAT_EQ(ReadWord<float>(&other, 7), 1.0f);
    // Routing keeps the whole integer.
    CallSetter(ModuleKind::Mixer20, 3, 7, &other);
    // A switch parameter such as mute would turn 3 into 1, so this shows that the routing number
    // is not clamped like one.
    EXPECT_EQ(ReadWord<std::int32_t>(&other, 10), 3);
}

// Covers gaps in the parameter numbering, numbers beyond a kind's last parameter, and kinds that
// have no setter at all. In each case the call must leave the record and the list of changed words
// alone.
TEST(SetterTable, UnknownParametersAndKindsWithoutASetterChangeNothing)
{
    struct Case
    {
        ModuleKind kind;
        // Parameter numbers that the kind's setter must ignore.
        std::vector<int> parameters;
    };
    const Case cases[] = {
        {ModuleKind::Keyboard, {0, 6, 13, 40, 1000}},   // 13: the unused word of zone 0
        {ModuleKind::Envelope, {0, 4, 7, 20, 224}},
        {ModuleKind::Vca, {3, 6, 10, 223, 225}},
        {ModuleKind::MiniMixer, {4, 6, 12}},
        {ModuleKind::Mixer20, {0, 3, 85, 200}},
        {ModuleKind::CVModulator, {3, 6, 10}},
        {ModuleKind::Effect, {0, 6, 8, 200}},             // 200 reaches an inner kind without a setter
        {ModuleKind::GlobalKernelLevels, {3, 7}},
        {ModuleKind::GlobalKernelSettings, {3, 26}},
        {ModuleKind::SampleServerSettings, {3, 10}},
        {ModuleKind::ZRKTopSpec, {3, 5, 23, 25}},
        {ModuleKind::KeyTrigg, {6, 7}},
        {ModuleKind::ProgInputs, {4, 7}},
        {ModuleKind::ProgramHeader, {4, 6}},
        {ModuleKind::Bypass, {7}},
        {ModuleKind::AudioIN, {7}},
        {ModuleKind::Oscillator, {4, 6, 18, 19, 23}},
        {ModuleKind::Lfo, {4, 7, 15, 16}},
        {ModuleKind::Filter, {4, 6, 18}},
        {ModuleKind::StereoFilter, {6, 12}},
        {ModuleKind::DualStereoFilter, {6, 12, 13, 19}},
        {ModuleKind::MultiModeFilter, {2, 8}},
        {ModuleKind::RingMod, {6, 8, 12, 14}},
        {ModuleKind::BodShift, {8, 12}},
        {ModuleKind::KarplusStrong, {6, 11}},
        {ModuleKind::SpringMass, {6, 32}},
    };
    for (const Case& c : cases)
    {
        for (const int parameter : c.parameters)
        {
            SCOPED_TRACE(std::to_string(ToInt(c.kind)) + " parameter " + std::to_string(parameter));
            RecordBytes record;
            // A non-zero pattern makes a stray write of 0 visible, which a zeroed record would
            // hide. It also overwrites the header, so the kind the setter works on is the one
            // passed in the call.
            std::memset(&record, 0xA5, sizeof(record));
            const RecordBytes before = record;
            const SetterResult r = CallSetter(c.kind, 16256, parameter, &record);
            // Compares the full 352 bytes, header included, so a write to an unrelated word fails
            // as well.
            EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
            // An entry may be 0 or -1, because a setter that does nothing may either clear the
            // list or leave it as it was. Any other number would tell a receiver to copy a word
            // that did not change.
            for (const std::int32_t index : r.indices)
                EXPECT_TRUE(index == 0 || index == -1) << "a changed word was reported";
        }
    }
}

// Parameters that change more than their own word report every word, in order.
TEST(SetterTable, DerivedWordsAreReportedWithTheirParameter)
{
    struct Case
    {
        const char* name;
        ModuleKind kind;
        int parameter;
        std::int32_t stored;
        // The expected indices in reporting order, four at most. The order is not numeric: the
        // LFO's parameter 12 reports its own word 12 first and then the derived words 7 and 8.
        std::vector<int> words;
        int model = 0; // the Oscillator record's model before the call
    };
    // For the oscillator's parameter 12, the list depends on the model as well as the value:
    // waveform 1 on model 0 changes word 12 alone, while preset 9 on model 3 also sets the width
    // in word 8.
    const Case cases[] = {
        {"oscillator pitch and ratio", ModuleKind::Oscillator, 7, 1, {7, 22}},
        {"oscillator fine tune and ratio", ModuleKind::Oscillator, 9, 100, {9, 22}},
        {"oscillator transpose and ratio", ModuleKind::Oscillator, 10, 100, {10, 22}},
        {"oscillator waveform alone", ModuleKind::Oscillator, 12, 1, {12}},
        {"oscillator model-3 preset sets the width", ModuleKind::Oscillator, 12, 9, {12, 8}, 3},
        {"lfo rate, division and period", ModuleKind::Lfo, 8, 100, {7, 8, 16}},
        {"lfo stored value with rate and division", ModuleKind::Lfo, 12, 100, {12, 7, 8}},
        {"filter type and character", ModuleKind::Filter, 5, 1, {6, 18}},
        {"filter resonance, character and gain", ModuleKind::Filter, 8, 100, {8, 18, 13}},
        {"filter variant and mode", ModuleKind::Filter, 12, 1, {12, 11}},
        {"filter output gain read back", ModuleKind::Filter, 13, 5, {13}},
        {"shifter range and shift", ModuleKind::BodShift, 9, 2, {6, 8}},
        {"shifter shift", ModuleKind::BodShift, 10, 100, {7, 8}},
        {"dual filter B cutoff", ModuleKind::DualStereoFilter, 14, 100, {24}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordBytes record = FreshRecord(c.kind);
        // The model has to be in word 6 before the call, since the setter reads it to decide which
        // words to change. Other kinds keep the zeroes of the fresh record.
        if (c.kind == ModuleKind::Oscillator)
            ReadWordRef<std::int32_t>(record, 6) = c.model;
        const SetterResult r = CallSetter(c.kind, c.stored, c.parameter, &record);
        for (std::size_t i = 0; i < 4; ++i)
        {
            // Slots past the end of the list must be 0, so an extra reported word fails as surely
            // as a missing one. For {7, 22} the four slots must read 7, 22, 0, 0.
            const int expected = i < c.words.size() ? c.words[i] : 0;
            EXPECT_EQ(r.indices[i], expected) << i;
            if (expected != 0)
            {
                // Each derived word must be reported with the bits it has after the call, not with
                // an earlier value.
                EXPECT_EQ(r.words[i], ReadWord<std::uint32_t>(&record, expected)) << i;
            }
        }
    }
}

// A whole stored record through the loader gives the record its parameters give one by
// one through the setter.
TEST(LoaderTable, LoaderAgreesWithTheSetter)
{
    struct Case
    {
        ModuleKind kind;
        // Layout version given to both sides: in the stored data for the loader and in the record
        // header for the setter.
        int version;
        std::vector<int> order; // the parameters, in the order the loader applies them
        std::vector<int> words; // the record words both fill
    };
    // Lists the integers from first to last with both ends included: range(6, 9) gives 6, 7, 8, 9.
    auto range = [](int first, int last) {
        std::vector<int> v;
        for (int i = first; i <= last; ++i)
            v.push_back(i);
        return v;
    };
    // Appends b to its own copy of a, so neither argument changes.
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order of parameters matters because some conversions read words set by others. BodShift
    // sets the range with parameter 9 before the shift with 10, since word 8 is derived from both.
    // The word lists include such derived words, so a loader that forgets to refresh one is
    // caught.
    const Case cases[] = {
        {ModuleKind::Oscillator, 3, {5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22},
         join(range(6, 16), range(22, 26))},
        {ModuleKind::Lfo, 1, {3, 11, 8, 9, 10, 12, 13, 14}, range(6, 16)},
        // The loader sets the type last, as a type change.
        {ModuleKind::Filter, 2, {7, 8, 9, 10, 11, 12, 5}, join(range(6, 13), {18})},
        {ModuleKind::StereoFilter, 1, {7, 8, 9}, range(6, 8)},
        {ModuleKind::DualStereoFilter, 1, join(range(7, 11), range(14, 18)), join(range(12, 16), range(24, 28))},
        {ModuleKind::MultiModeFilter, 1, {5, 6, 4, 3, 7}, range(6, 10)},
        {ModuleKind::RingMod, 1, {7, 13}, {7, 8}},
        {ModuleKind::BodShift, 1, {9, 10, 11}, range(6, 9)},
        {ModuleKind::KarplusStrong, 1, {7, 8, 9, 10}, range(6, 9)},
        {ModuleKind::SpringMass, 1, range(7, 31), range(6, 30)},
    };
    // A fixed seed makes each run use the same data, so a failing round can be repeated. The
    // sequence carries on from case to case, which means that inserting a case changes the values
    // the later ones get.
    std::uint32_t seed = 12345;
    // A linear congruential generator on 32 bits, where the unsigned overflow is the intended
    // modulo. The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped and 24 remain.
    auto next = [&] {
        seed = seed * 196314165u + 907633515u;
        return seed >> 8;
    };
    for (const Case& c : cases)
    {
        for (int round = 0; round < 40; ++round)
        {
            SCOPED_TRACE(std::to_string(ToInt(c.kind)) + " round " + std::to_string(round));
            // Parameter n is stored at index n, so 40 words leave room beyond the highest
            // parameter used here, 31 of SpringMass.
            std::vector<std::int16_t> stored(40, 0);
            // The version goes in the high byte of word 0: version 3 becomes 0x0300.
            stored[0] = static_cast<std::int16_t>(c.version << 8);
            for (std::size_t n = 3; n < stored.size(); ++n)
            {
                // Small integers reach every enumeration and preset; any word is fair.
                const std::uint32_t r = next();
                // About a third of the words become small numbers from -4 to 12, the rest any
                // 16-bit value. For r = 24 the result is 24 % 17 - 4 = 3; for r = 32768, which 3
                // does not divide, the low 16 bits give -32768. The cast to int before the
                // subtraction keeps the negative results from wrapping as unsigned.
                stored[n] = (r % 3) == 0 ? static_cast<std::int16_t>(static_cast<int>(r % 17) - 4)
                                         : static_cast<std::int16_t>(r & 0xFFFF);
            }
            RecordBytes loaded = FreshRecord(c.kind);
            GetModuleLoader(ToInt(c.kind))(stored.data(), static_cast<int>(stored.size()), &loaded, nullptr);
            RecordBytes set = FreshRecord(c.kind);
            // The setter never sees stored word 0, so the version must be put in the header by
            // hand; otherwise it would stay 0 and the two sides could convert by different rules.
            reinterpret_cast<ModuleParamHeader&>(set).layoutVersion = static_cast<std::uint8_t>(c.version);
            for (const int parameter : c.order)
                CallSetter(c.kind, stored[static_cast<std::size_t>(parameter)], parameter, &set);
            // Compares bits with no tolerance: both paths must do the same arithmetic, so even a
            // rounding difference in the last place fails.
            for (const int word : c.words)
                EXPECT_EQ(ReadWord<std::uint32_t>(&loaded, word), ReadWord<std::uint32_t>(&set, word)) << "word " << word;
        }
    }
}

// These kinds must still have a loader entry that can be called. The stored words hold plausible
// non-zero values, so a loader that did copy something would disturb the 0x5A pattern.
TEST(LoaderTable, KindsWithoutALoaderChangeNothing)
{
    const std::int16_t stored[40] = {0x100, 0, 40, 0, 16256, 16256, 16256, 16256, 16256, 16256};
    for (const ModuleKind kind : {ModuleKind::KeyTrigg, ModuleKind::Bypass, ModuleKind::ProgInputs, ModuleKind::AudioIN})
    {
        RecordBytes record;
        std::memset(&record, 0x5A, sizeof(record));
        const RecordBytes before = record;
        GetModuleLoader(ToInt(kind))(stored, 40, &record, nullptr);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0) << ToInt(kind);
    }
}

TEST(LoaderTable, ShortRecordsAreNeverReadPastTheirEnd)
{
    // Records cut short after their header: every loader must stay inside (the sanitizer
    // sees a read past the heap block) and leave a usable record.
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        // Parameters start at index 3, so 0 is an empty record, 3 has no parameters, and 5 and 11
        // end partway through them.
        for (const int count : {0, 3, 5, 11})
        {
            // The block holds exactly count words, so reading one too many leaves the allocation.
            // An empty record still gets one word, because the next line writes the version; the
            // loader is told 0 all the same.
            std::vector<std::int16_t> stored(static_cast<std::size_t>(std::max(count, 1)), 16256);
            stored[0] = 0x0400; // layout version 4
            RecordBytes record = FreshRecord(static_cast<ModuleKind>(kind));
            GetModuleLoader(kind)(stored.data(), count, &record, nullptr);
        }
    }
}

} // namespace SetterTableTests
} // namespace Morvane::Kelto

namespace Morvane::Kelto {
namespace SetterTableTests {

using namespace Testing;

// A heap record of exactly `bytes` (the sanitizer sees a write past its end) with the
// header the model gives it.
std::vector<std::uint8_t> ExactRecord(int kind, int bytes, KernelGlobals* globals)
{
    // A vector rather than RecordBytes, because its size can follow the kind: spare bytes behind a
    // short record would hide a write past its end.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(bytes), 0);
    // A record shorter than the header stays zeroed, since filling in the header would itself
    // write past the end.
    if (bytes >= static_cast<int>(sizeof(ModuleParamHeader)))
    {
        auto& header = reinterpret_cast<ModuleParamHeader&>(*record.data());
        header.owner = globals;
        header.kind = static_cast<std::uint8_t>(kind);
        header.part = ModuleHarness::kPart;
    }
    return record;
}

TEST(RecordBounds, EveryKindWritesOnlyInsideItsRecord)
{
    // Every setter and loader the tables hold (whatever kinds are registered) runs on a
    // record of exactly its kind's size, with stored values at the ends of their range; the
    // Effect also with every inner kind a stored record can name.
    ModuleHarness harness;
    // The records keep this pointer as their owner, so the harness has to live as long as they do.
    // It is declared outside the loops for that reason.
    KernelGlobals* globals = harness.globals.get();
    const std::int16_t values[] = {-32768, -1, 0, 1, 8128, 16256, 32767};
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        // A size of 0 means there is no record to test for this kind, so it is skipped.
        const int bytes = ModuleRecordBytes(kind);
        if (bytes == 0)
            continue;
        SCOPED_TRACE(kind);
        for (const std::int16_t value : values)
        {
            // The inner kind is a single byte in the stored record, which allows 256 values,
            // including numbers that name no kind. Other kinds need just one pass.
            const int innerKinds = kind == ToInt(ModuleKind::Effect) ? 256 : 1;
            for (int inner = 0; inner < innerKinds; ++inner)
            {
                std::vector<std::int16_t> stored(300, value);
                // The high byte names the inner kind and the low byte keeps that of the value:
                // inner 5 with value -1 gives 0x05FF. Kinds other than Effect run this line too,
                // with inner 0, so for them word 11 differs from the rest: 16256, or 0x3F80,
                // becomes 0x0080.
                stored[11] = static_cast<std::int16_t>(inner << 8 | (value & 0xFF));
                auto record = ExactRecord(kind, bytes, globals);
                EXPECT_TRUE(ApplyModuleLoader(kind, stored.data(), static_cast<int>(stored.size()), record.data(),
                                              bytes, globals));
            }
            // One record serves all 300 parameters, so types and modes set by early calls are
            // still in force for later ones. This tests combinations that a fresh record for each
            // parameter would miss.
            auto record = ExactRecord(kind, bytes, globals);
            for (int parameter = 0; parameter < 300; ++parameter)
            {
                float display = 0.0f;
                std::int32_t unit = 0;
                // Cleared for each parameter, so an index left by the previous call cannot be
                // taken for one reported by this call.
                std::int32_t indices[4] = {};
                std::uint32_t words[4] = {};
                ApplyModuleSetter(kind, value, parameter, &display, &unit, indices, words, record.data(), bytes,
                                  globals);
                // An index is valid while its word starts inside the record. With 56 bytes, word
                // 13 starts at 52 and passes, while word 14 starts at 56 and fails. Unused entries
                // of 0 or -1 pass as well.
                for (const std::int32_t index : indices)
                    EXPECT_LT(4 * index, bytes) << "a changed word outside the record, parameter " << parameter;
            }
        }
    }
}

// The caller states how many bytes the record has, and both the loader and the setter must return
// false and write nothing when the kind needs more.
TEST(RecordBounds, RecordsTooSmallForTheKindAreRefused)
{
    struct Case
    {
        ModuleKind kind;
        int bytes;
        // True means that the size was accepted, not that anything was written: Bypass is applied
        // at 120 bytes although its loader changes nothing.
        bool applied;
    };
    // The two Vca rows pin the limit to the byte: its last word is 13, so the record needs 14 * 4
    // = 56 bytes and 55 must be refused.
    const Case cases[] = {
        {ModuleKind::Vca, 56, true},          {ModuleKind::Vca, 55, false},
        {ModuleKind::Mixer20, 352, true},     {ModuleKind::Mixer20, 120, false},
        {ModuleKind::SampleZone, 120, false}, {ModuleKind::Effect, 120, false},
        {ModuleKind::Bypass, 120, true},      {ModuleKind::BitCrusher, 119, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToInt(c.kind));
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.bytes), 0x5A);
        const auto before = record;
        const std::vector<std::int16_t> stored(200, 16256);
        EXPECT_EQ(ApplyModuleLoader(ToInt(c.kind), stored.data(), 200, record.data(), c.bytes, nullptr), c.applied);
        float display = 0.0f;
        std::int32_t unit = 0;
        // The index and word lists are null here, so an accepted call, such as parameter 7 of Vca,
        // must also work for a caller that does not ask for the changed words.
        EXPECT_EQ(ApplyModuleSetter(ToInt(c.kind), 16256, 7, &display, &unit, nullptr, nullptr, record.data(),
                                    c.bytes, nullptr),
                  c.applied);
        if (!c.applied)
        {
            // Checked after both calls, so one comparison covers the loader and the setter.
            // Accepted records are left out because their contents may change.
            EXPECT_EQ(record, before);
        }
    }
}

} // namespace SetterTableTests
} // namespace Morvane::Kelto
