// The effect kinds' setters and loaders: each parameter's words, display value and unit,
// and where the loaders differ from the setters.

#include "dsp/ChorusModules.h"
#include "dsp/DelayModules.h"
#include "dsp/EqualiserModules.h"
#include "dsp/PlateReverbModule.h"
#include "dsp/ReverbModules.h"
#include "dsp/VocalFilterModule.h"

#include "ModuleTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace EffectSetterTableTests {

using namespace Testing;

// Checks how the effect kinds turn stored words into the fields of their inner records. Setters
// and loaders write into a zeroed InnerRecord unless a test puts something there first, and words
// are then read back by index as float or integer. kCases holds the expected result of one setter
// call per row; the loader tests compare with the setters for the words both fill alike, and with
// fixed numbers where the two part. Continuous values scale so that a stored 16256 is 1.0 and 8128
// is 0.5, while switches and other whole numbers are not scaled.
struct alignas(16) InnerRecord
{
    // 120 bytes hold 30 words of four bytes, so 29, the word a VocalFilter pad move changes, is
    // the last valid index.
    std::uint8_t bytes[120];
};

struct ChangedWord
{
    int word = 0; // 0: none
    double value = 0.0;
    // Picks how the four bytes are read. An integer 1 read as a float is about 1.4e-45, so a wrong
    // flag makes a row fail unless its value is 0.
    bool integer = false;
};

struct SetterCase
{
    const char* name;
    ModuleKind kind;
    int parameter;
    std::int32_t stored;
    // What the setter reports for showing, which can differ from the word: the PlateReverb
    // low-pass shows 75.0 while word 10 holds 0.25.
    double display;
    std::int32_t unit;
    // Order counts, since entry k is compared with the setter's report k. Entries a row leaves out
    // are word 0, and the setter must report 0 there too.
    ChangedWord changed[4];
};

// Tone frequencies follow 110 x 1.059^(80x): a stored 8128 gives x = 0.5 and so the exponent 40.
constexpr double kToneMiddle = 1089.509670639412; // 110 x 1.059^40
constexpr double kToneTop = 10791.193840152726;   // 110 x 1.059^80

// Rows are independent, each starting from a zeroed record. That is why the Delay's link row
// expects 0.0 in words 7, 11 and 13: it copies a left side that is still empty. ParamEQ gains are
// amplitudes shown in dB, so 10 dB is 10^(10/20) = 3.16227766, and its frequencies run as 20 x
// 1000^x, which is 20 x 31.6228 = 632.456 at the middle. A negative dub feedback keeps its size in
// word 8 and shows in word 13, 0.8 against 0.9997.
const SetterCase kCases[] = {
    // Reverb2
    {"reverb2 stored word", ModuleKind::Reverb2, 4, 8128, 0.5, 11, {{10, 0.5}}},
    {"reverb2 level", ModuleKind::Reverb2, 5, 16256, 1.0, 4, {{6, 1.0}}},
    {"reverb2 damping", ModuleKind::Reverb2, 6, 8128, 0.5, 4, {{7, 0.5}}},
    {"reverb2 bandwidth", ModuleKind::Reverb2, 7, 8128, 0.5, 4, {{8, 0.5}}},
    {"reverb2 decay", ModuleKind::Reverb2, 8, 8128, 50.0, 11, {{9, 0.325}}},
    {"reverb2 pre-delay length", ModuleKind::Reverb2, 9, 8128, 25.0, 11, {{13, 0.25}}},
    {"reverb2 pre-delay mix", ModuleKind::Reverb2, 10, 8128, 0.25, 4, {{12, 0.25}}},
    {"reverb2 pre-delay feedback", ModuleKind::Reverb2, 11, 8128, 50.0, 11, {{11, 0.2025}}},
    // Reverb
    {"reverb stored 12", ModuleKind::Reverb, 7, 8128, 0.5, 11, {{12, 0.5}}},
    {"reverb size", ModuleKind::Reverb, 9, 16256, 0.95, 4, {{6, 0.95}}},
    {"reverb stored 7", ModuleKind::Reverb, 10, 16256, 0.95, 4, {{7, 0.95}}},
    {"reverb tone bottom", ModuleKind::Reverb, 11, 0, 110.0, 15, {{8, 110.0}}},
    {"reverb tone top", ModuleKind::Reverb, 11, 16256, kToneTop, 15, {{8, kToneTop}}},
    {"reverb stored 9", ModuleKind::Reverb, 12, 8128, kToneMiddle, 15, {{9, kToneMiddle}}},
    {"reverb stored 10", ModuleKind::Reverb, 13, 8128, 1250.0, 1, {{10, 1250.0}}},
    {"reverb stored 11", ModuleKind::Reverb, 14, 8128, 87.5, 5, {{11, 87.5}}},
    {"reverb raw word", ModuleKind::Reverb, 15, 3, 3.0, 9, {{14, 3.0, true}}},
    // PlateReverb: the value itself, displays differ
    {"plate decay", ModuleKind::PlateReverb, 7, 8128, 50.0, 11, {{6, 0.5}}},
    {"plate pre-delay", ModuleKind::PlateReverb, 8, 8128, 250.0, 5, {{7, 0.5}}},
    {"plate damping", ModuleKind::PlateReverb, 9, 8128, 50.0, 11, {{8, 0.5}}},
    {"plate high-pass", ModuleKind::PlateReverb, 10, 4064, 25.0, 11, {{9, 0.25}}},
    {"plate low-pass", ModuleKind::PlateReverb, 11, 4064, 75.0, 11, {{10, 0.25}}},
    {"plate width", ModuleKind::PlateReverb, 12, 16256, 100.0, 11, {{11, 1.0}}},
    {"plate wet", ModuleKind::PlateReverb, 13, 8128, 50.0, 11, {{13, 0.5}}},
    {"plate dry", ModuleKind::PlateReverb, 14, 4064, 25.0, 11, {{12, 0.25}}},
    // Chorus
    {"chorus shape", ModuleKind::Chorus, 7, 8128, 0.5, 11, {{19, 0.5}}},
    {"chorus rate", ModuleKind::Chorus, 9, 8128, 0.7, 1, {{8, 0.7}, {9, -7.0, true}}},
    {"chorus depth", ModuleKind::Chorus, 10, 16256, 0.75, 4, {{10, 0.75}}},
    {"chorus modulation", ModuleKind::Chorus, 11, 1, 1.0, 8, {{11, 1.0, true}}},
    {"chorus spread", ModuleKind::Chorus, 12, 16256, 1.0, 4, {{14, 1.0}}},
    {"chorus base delay", ModuleKind::Chorus, 13, 0, 230.0, 5, {{21, 230.0}}},
    {"chorus base delay top", ModuleKind::Chorus, 13, 16256, 2580.0, 5, {{21, 2580.0}}},
    {"chorus feedback", ModuleKind::Chorus, 14, 8128, 0.5, 4, {{12, 0.5}}},
    {"chorus sync", ModuleKind::Chorus, 15, 1, 1.0, 9, {{22, 1.0, true}}},
    // MMChorus
    {"mmchorus voices", ModuleKind::MMChorus, 3, 1, 2.0, 8, {{6, 1.0, true}}},
    {"mmchorus rate", ModuleKind::MMChorus, 4, 16256, 8.5, 1, {{7, 1.0}}},
    {"mmchorus depth", ModuleKind::MMChorus, 5, 16256, 1.0, 4, {{8, 0.4}}},
    {"mmchorus spread rate", ModuleKind::MMChorus, 6, 16256, 1.5, 1, {{9, 1.5}}},
    {"mmchorus spread", ModuleKind::MMChorus, 7, 8128, 0.5, 4, {{10, 0.5}}},
    {"mmchorus delay scale", ModuleKind::MMChorus, 8, 16256, 25.0, 5, {{11, 0.025}}},
    {"mmchorus level", ModuleKind::MMChorus, 9, 8128, -20.0, 0, {{12, 0.5}}},
    // Delay (no sync: times shown in ms at 44.1 kHz)
    {"delay stored 20", ModuleKind::Delay, 7, 16256, 1.0, 9, {{20, 1.0}}},
    {"delay left time bottom", ModuleKind::Delay, 9, 0, 1000.0 * 400.0 / 44100.0, 5, {{6, 400.0}, {8, 32.0}}},
    {"delay left time top", ModuleKind::Delay, 9, 16256, 1000.0, 5, {{6, 44100.0}, {8, 0.25}}},
    {"delay right time", ModuleKind::Delay, 10, 8128, 1000.0 * 6400.0 / 44100.0, 5, {{7, 6400.0}, {9, 1.5}}},
    {"delay left feedback", ModuleKind::Delay, 11, 8128, 0.5, 4, {{10, 0.5}}},
    {"delay right feedback", ModuleKind::Delay, 12, 8128, 0.5, 4, {{11, 0.5}}},
    {"delay stored 12", ModuleKind::Delay, 13, 8128, 0.5, 4, {{12, 0.5}}},
    {"delay stored 13", ModuleKind::Delay, 14, 8128, 0.5, 4, {{13, 0.5}}},
    {"delay stored 14", ModuleKind::Delay, 15, 5, 5.0, 8, {{14, 5.0, true}}},
    {"delay colour", ModuleKind::Delay, 16, 8128, 50.0, 11, {{15, 0.5}}},
    {"delay stored 16", ModuleKind::Delay, 17, 8128, 0.5, 4, {{16, 0.5}}},
    {"delay link", ModuleKind::Delay, 18, 1, 1.0, 9, {{17, 1.0, true}, {7, 0.0}, {11, 0.0}, {13, 0.0}}},
    {"delay sync", ModuleKind::Delay, 19, 1, 1.0, 9, {{18, 1.0}}},
    {"delay ping-pong", ModuleKind::Delay, 20, 1, 1.0, 9, {{19, 1.0}}},
    // DubDelay
    {"dub level", ModuleKind::MDADubDelay, 3, 8128, -20.0, 0, {{6, 0.5}}},
    {"dub time", ModuleKind::MDADubDelay, 4, 8128, 506.0, 5, {{7, 0.506}}},
    {"dub feedback", ModuleKind::MDADubDelay, 5, 8128, 0.5, 4, {{8, 0.5}, {13, 0.9997}}},
    {"dub negative feedback", ModuleKind::MDADubDelay, 5, -8128, -0.5, 4, {{8, 0.5}, {13, 0.8}}},
    {"dub tone bright", ModuleKind::MDADubDelay, 6, 16256, 100.0, 4, {{9, 0.7399881}, {14, 1.0}, {15, -0.5}}},
    {"dub tone dark", ModuleKind::MDADubDelay, 6, 0, -100.0, 4, {{9, 0.9776721}, {14, 0.0}, {15, 1.0}}},
    {"dub depth", ModuleKind::MDADubDelay, 7, 8128, 0.5, 4, {{10, 0.5}}},
    {"dub rate", ModuleKind::MDADubDelay, 8, 16256, 10.0, 1, {{11, 10.0}}},
    {"dub mix", ModuleKind::MDADubDelay, 9, 8128, 0.5, 4, {{12, 0.5}}},
    // ParamEQ
    {"eq low shelf frequency", ModuleKind::ParamEQ, 9, 8128, 632.455532, 15, {{6, 632.455532}}},
    {"eq low shelf gain top", ModuleKind::ParamEQ, 10, 16256, 10.0, 0, {{7, 3.16227766}}},
    {"eq low shelf gain bottom", ModuleKind::ParamEQ, 10, 0, -20.0, 0, {{7, 0.1}}},
    {"eq peak 1 frequency", ModuleKind::ParamEQ, 11, 16256, 20000.0, 15, {{8, 20000.0}}},
    {"eq peak 1 gain", ModuleKind::ParamEQ, 12, 8128, 0.0, 0, {{9, 1.0}}},
    {"eq peak 1 bandwidth", ModuleKind::ParamEQ, 13, 0, 0.7, 4, {{10, 0.7}}},
    {"eq peak 2 frequency", ModuleKind::ParamEQ, 14, 0, 20.0, 15, {{11, 20.0}}},
    {"eq peak 2 gain", ModuleKind::ParamEQ, 15, 4064, -10.0, 0, {{12, 0.316227766}}},
    {"eq peak 2 bandwidth", ModuleKind::ParamEQ, 16, 16256, 4.0, 4, {{13, 4.0}}},
    {"eq high shelf frequency", ModuleKind::ParamEQ, 17, 8128, 632.455532, 15, {{14, 632.455532}}},
    {"eq high shelf gain", ModuleKind::ParamEQ, 18, 16256, 10.0, 0, {{15, 3.16227766}}},
    {"eq switch clamped", ModuleKind::ParamEQ, 19, 5, 1.0, 15, {{18, 1.0, true}}},
    {"eq switch off", ModuleKind::ParamEQ, 22, -3, 0.0, 15, {{21, 0.0, true}}},
    // ParamEq10
    {"eq10 band 0", ModuleKind::ParamEq10, 5, 16256, 40.0, 0, {{6, 2.0}}},
    {"eq10 band 9", ModuleKind::ParamEq10, 6, 0, -40.0, 0, {{15, 0.0}}},
    {"eq10 band 1", ModuleKind::ParamEq10, 7, 16256, 6.0206, 0, {{7, 2.0}}},
    {"eq10 band 5 centred", ModuleKind::ParamEq10, 11, 8128, 0.0, 0, {{11, 1.0}}},
    {"eq10 band 8 cut", ModuleKind::ParamEq10, 14, 0, -70.0, 0, {{14, 0.0}}},
    {"eq10 stored 16", ModuleKind::ParamEq10, 3, 8128, 0.5, 4, {{16, 0.5}}},
    {"eq10 stored 17", ModuleKind::ParamEq10, 4, 8128, 1.0, 4, {{17, 1.0}}},
    // VocalFilter
    {"vocal mix", ModuleKind::VocalFilter, 3, 8128, 0.5, 4, {{6, 0.5}}},
    {"vocal sharpness", ModuleKind::VocalFilter, 4, 8128, 0.5, 13, {{7, 0.5}}},
    {"vocal lfo on", ModuleKind::VocalFilter, 5, 1, 1.0, 9, {{8, 1.0, true}}},
    {"vocal lfo rate", ModuleKind::VocalFilter, 6, 16256, 10.0, 1, {{9, 1.0}, {10, 0.99998961}, {11, 0.00455921}}},
    {"vocal pad x", ModuleKind::VocalFilter, 7, 8128, 0.5, 13, {{12, 0.5}, {29, 1.0, true}}},
    {"vocal pad y", ModuleKind::VocalFilter, 8, 4064, 0.25, 13, {{13, 0.25}, {29, 1.0, true}}},
    {"vocal point 0 flag", ModuleKind::VocalFilter, 9, 1, 1.0, 9, {{14, 1.0, true}}},
    {"vocal point 0 x", ModuleKind::VocalFilter, 10, 8128, 0.5, 13, {{15, 0.5}}},
    {"vocal point 4 y", ModuleKind::VocalFilter, 23, 4064, 0.25, 13, {{28, 0.25}}},
};

// Stored words of any value, small integers (switches, enumerations) well represented.
struct TestRandomWords
{
    std::uint32_t state;
    std::int16_t Next()
    {
        state = state * 196314165u + 907633515u;
        // About one draw in three is a small integer from -2 to 6: a remainder of 0 to 8, less 2.
        // The rest take the top 16 bits, so any signed word can come up, negative ones included.
        // The shifts also pass over the lowest bits, which repeat quickly in a generator of this
        // form.
        return (state >> 8) % 3 == 0 ? static_cast<std::int16_t>(static_cast<int>((state >> 12) % 9) - 2)
                                     : static_cast<std::int16_t>(state >> 16);
    }
};

double Read(const InnerRecord& r, const ChangedWord& c)
{
    return c.integer ? static_cast<double>(ReadWord<std::int32_t>(&r, c.word)) : ReadWord<float>(&r, c.word);
}

TEST(EffectSetterTable, EachParameterConvertsReportsAndNamesItsWords)
{
    for (const SetterCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        InnerRecord record{};
        const SetterResult r = CallSetter(c.kind, c.stored, c.parameter, &record);
        // The tolerance is relative plus a small fixed part for displays at 0: a display of 506
        // may be off by about 0.0507, one of 0 by 0.0001.
        EXPECT_NEAR(r.display, c.display, std::abs(c.display) * 1e-4 + 1e-4);
        EXPECT_EQ(r.unit, c.unit);
        for (int k = 0; k < 4; ++k)
        {
            const ChangedWord& w = c.changed[k];
            EXPECT_EQ(r.indices[k], w.word) << k;
            if (w.word == 0)
                continue;
            EXPECT_NEAR(Read(record, w), w.value, std::abs(w.value) * 1e-5 + 1e-6) << "word " << w.word;
            EXPECT_EQ(r.words[k], ReadWord<std::uint32_t>(&record, w.word)) << "word " << w.word;
        }
    }
}

TEST(EffectSetterTable, DisplaysThatDependOnOtherWords)
{
    // With sync on, the chorus and the delay show their division instead of their rate.
    InnerRecord chorus{};
    // The sync switch has to be set first, because the rate setter looks at the record to choose
    // what to show. The same 8128 shows 0.7 in the table, where sync is off; here it shows -7, the
    // value the table expects in word 9.
    CallSetter(ModuleKind::Chorus, 1, 15, &chorus);
    SetterResult r = CallSetter(ModuleKind::Chorus, 8128, 9, &chorus);
    EXPECT_EQ(r.display, -7.0f);
    EXPECT_EQ(r.unit, kUnitTempoDivision);

    InnerRecord delay{};
    CallSetter(ModuleKind::Delay, 1, 19, &delay);
    r = CallSetter(ModuleKind::Delay, 8128, 9, &delay);
    EXPECT_EQ(r.display, 1.5f);
    EXPECT_EQ(r.unit, kUnitTempoDivision);

    // Delay times in ms follow the kernel's rate.
    KernelGlobals globals;
    // The display at full scale is 44100 samples turned into ms: 459.375 at 96000 Hz, against 1000
    // in the table.
    globals.SetSampleRate(96000.0f);
    InnerRecord atRate{};
    r = CallSetter(ModuleKind::Delay, 16256, 9, &atRate, &globals);
    EXPECT_NEAR(r.display, 1000.0f * 44100.0f / 96000.0f, 1e-3f);
}

TEST(EffectSetterTable, DelayDivisionsByRow)
{
    struct Case
    {
        float v;
        float notes;
    };
    // The result falls in steps from 32 to 0.25 as v rises. Values below 0 and above 1 get the end
    // steps, and NaN gets 32 like the lowest input. The Delay rows of the setter table expect the
    // same steps: 32 for a stored 0, 1.5 for 8128 and 0.25 for 16256.
    const Case cases[] = {{-0.5f, 32.0f}, {0.0f, 32.0f},      {0.03f, 16.0f},     {0.0625f, 12.0f}, {0.15f, 8.0f}, {0.2f, 6.0f},
                          {0.3f, 4.0f},   {0.4f, 2.6666667f}, {0.5f, 1.5f},       {0.6f, 1.3333334f},
                          {0.65f, 1.0f},  {0.7f, 0.75f},      {0.8f, 0.6666667f}, {0.85f, 0.5f},    {0.9f, 0.33333334f},
                          {0.95f, 0.25f}, {1.5f, 0.25f},      {std::nanf(""), 32.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(DelayModule::Division(c.v), c.notes) << c.v;
}

// The loader through the engine's table on stored words (parameter n = word n).
InnerRecord Loaded(ModuleKind kind, const std::vector<std::int16_t>& stored, InnerRecord record = {})
{
    // record came in by value, so the caller's copy stays as it was while its earlier contents
    // still reach the loader; the tests on Reverb word 13 and VocalFilter word 29 need that. The
    // globals are null, so the loaders must work without them here.
    GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(stored.size()), record.bytes, nullptr);
    return record;
}

TEST(EffectLoaderTable, LoadersAgreeWithTheSettersButWhereTheyDiffer)
{
    struct Case
    {
        ModuleKind kind;
        // The order matters where a setter acts on words already in the record: with the Delay's
        // link set last, it would copy the left words over the right ones, which the loader does
        // not do.
        std::vector<int> parameters; // in the order the setter is applied
        std::vector<int> words;      // the record words both fill alike
    };
    const Case cases[] = {
        {ModuleKind::Reverb2, {4, 5, 6, 7, 8, 9, 10, 11}, {6, 7, 8, 9, 10, 11, 12, 13}},
        // Reverb: words 6, 7, 13 and 14 differ (below).
        {ModuleKind::Reverb, {7, 11, 12, 13, 14}, {8, 9, 10, 11, 12}},
        {ModuleKind::PlateReverb, {7, 8, 9, 10, 11, 12, 13, 14}, {6, 7, 8, 9, 10, 11, 12, 13}},
        {ModuleKind::Chorus, {15, 7, 9, 10, 11, 12, 13, 14}, {8, 9, 10, 11, 12, 14, 19, 21, 22}},
        {ModuleKind::MMChorus, {3, 4, 5, 6, 7, 8, 9}, {6, 7, 8, 9, 10, 11, 12}},
        // Delay: words 14 and 16 (parameters 15, 17) are the setter's only.
        // (the link first: the setter's copying then finds nothing to copy).
        {ModuleKind::Delay, {18, 19, 7, 9, 10, 11, 12, 13, 14, 16, 20}, {6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 18, 19, 20}},
        // DubDelay: word 11 differs (below).
        {ModuleKind::MDADubDelay, {3, 4, 5, 6, 7, 9}, {6, 7, 8, 9, 10, 12, 13, 14, 15}},
        {ModuleKind::ParamEQ, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22},
         {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21}},
        // ParamEq10: word 17 differs (below).
        {ModuleKind::ParamEq10, {3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {ModuleKind::VocalFilter, {3, 4, 5, 6, 7, 8}, {6, 7, 8, 9, 10, 11, 12, 13}},
    };
    TestRandomWords words{4242u};
    for (const Case& c : cases)
    {
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(std::to_string(ToInt(c.kind)) + " round " + std::to_string(round));
            std::vector<std::int16_t> stored(24, 0);
            stored[0] = 1 << 8;
            stored[2] = 24;
            for (std::size_t n = 3; n < stored.size(); ++n)
                stored[n] = words.Next();
            // Times and delays stay positive here (the loader makes a tiny dub time 0).
            stored[4] = static_cast<std::int16_t>(stored[4] & 0x3FFF);
            const InnerRecord loaded = Loaded(c.kind, stored);
            InnerRecord set{};
            for (const int parameter : c.parameters)
                CallSetter(c.kind, stored[static_cast<std::size_t>(parameter)], parameter, &set);
            for (const int word : c.words)
                EXPECT_EQ(ReadWord<std::uint32_t>(&loaded, word), ReadWord<std::uint32_t>(&set, word)) << "word " << word;
        }
    }
}

TEST(EffectLoaderTable, WhereTheLoadersDifferFromTheSetters)
{
    // Full scale nearly everywhere, x = 1, so a scaled and an unscaled value are easy to tell
    // apart: the Reverb size setter gives 0.95 for this word, the loader 1.0.
    std::vector<std::int16_t> stored(24, 16256);
    stored[0] = 1 << 8;

    // Reverb: size and word 7 unscaled, word 14 always 1, word 13 rewritten from what it held.
    InnerRecord before{};
    // Word 13 is computed from its old value, so it must be set before loading: 0.5 becomes
    // exp(-2.7631), about 0.063. A second load would transform that result again.
    RecordWord<float>(before.bytes, 13) = 0.5f;
    const InnerRecord reverb = Loaded(ModuleKind::Reverb, stored, before);
    EXPECT_EQ(ReadWord<float>(&reverb, 6), 1.0f);
    EXPECT_EQ(ReadWord<float>(&reverb, 7), 1.0f);
    EXPECT_EQ(ReadWord<std::int32_t>(&reverb, 14), 1);
    EXPECT_FLOAT_EQ(ReadWord<float>(&reverb, 13), std::exp(5.5262046f * 0.5f - 5.5262046f));
    struct Previous
    {
        float p;
        double g;
    };
    // The exponent is made of three straight pieces in p. Those with slopes 46.05 and 17.40 meet
    // at p = 0.05, and the latter meets the 5.53 piece used above at p = 0.5, so changing one
    // constant alone would open a jump. Worked for p = 0.2: 3.479462 - 11.461758 = -7.982296, and
    // exp of that is about 0.00034. At 1.0 the exponent is 0 and the word stays 1.
    for (const Previous c : {Previous{0.0f, -12.894477}, Previous{0.04f, 46.051704 * 0.04 - 12.894477},
                             Previous{0.2f, 17.39731 * 0.2 - 11.461758}, Previous{1.0f, 0.0}})
    {
        InnerRecord held{};
        RecordWord<float>(held.bytes, 13) = c.p;
        const InnerRecord again = Loaded(ModuleKind::Reverb, stored, held);
        // The tolerance is relative only: at p = 0 the expected value is about 2.5e-6, small
        // enough to vanish inside a fixed tolerance such as 1e-5.
        EXPECT_NEAR(ReadWord<float>(&again, 13), std::exp(c.g), std::exp(c.g) * 1e-5) << c.p;
    }

    // DubDelay: the rate word as stored, and a time below 0.0001 s becomes 0.
    const InnerRecord dub = Loaded(ModuleKind::MDADubDelay, stored);
    EXPECT_EQ(ReadWord<float>(&dub, 11), 1.0f);
    std::vector<std::int16_t> negative = stored;
    negative[4] = -8128;
    const InnerRecord noTime = Loaded(ModuleKind::MDADubDelay, negative);
    EXPECT_EQ(ReadWord<float>(&noTime, 7), 0.0f);

    // ParamEq10: word 17 is x, not 2x.
    const InnerRecord eq10 = Loaded(ModuleKind::ParamEq10, stored);
    EXPECT_EQ(ReadWord<float>(&eq10, 17), 1.0f);

    // Delay: the loader does not copy the left side when link is on.
    std::vector<std::int16_t> linked = stored;
    // Left and right get opposite ends, 400 and 44100 samples. Were link to copy during a load,
    // word 7 would read 400 as well.
    linked[9] = 0;
    linked[10] = 16256;
    linked[18] = 1;
    const InnerRecord delay = Loaded(ModuleKind::Delay, linked);
    EXPECT_EQ(ReadWord<float>(&delay, 6), 400.0f);
    EXPECT_EQ(ReadWord<float>(&delay, 7), 44100.0f);

    // VocalFilter: every load counts as a pad move.
    InnerRecord vocal{};
    // Starting from 41 shows that the loader adds 1 to what is there; a loader that just wrote 1
    // would look the same from a zeroed record.
    RecordWord<std::int32_t>(vocal.bytes, 29) = 41;
    const InnerRecord moved = Loaded(ModuleKind::VocalFilter, stored, vocal);
    EXPECT_EQ(ReadWord<std::int32_t>(&moved, 29), 42);
}

} // namespace EffectSetterTableTests
} // namespace Morvane::Kelto
