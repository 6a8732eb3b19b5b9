/*
 * Feeds parameter ids with host values to the translation and checks what comes back: the module
 * writes, the display entry, the display value and its unit. Plain ids are listed in tables of
 * rows that one fixture method runs, while knobs, slices and typed fields have tests of their own
 * that first put assignments or record bytes into the model. Each test starts from a fresh
 * fixture, but within a test its display state, model and list of recorded edits carry over from
 * one call to the next, so the order of steps counts. Edits of sample fields appear as calls
 * recorded by the fixture's editor instead of as writes.
 */
#include "DisplayTestSupport.h"

#include "model/ParameterMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

namespace Morvane::Kelto {
namespace ParameterTranslationTests {

// One expected entry: kind, program, value, slot, parameter (destinations -1).
struct W
{
    int kind;
    int program;
    int value;
    int slot;
    int parameter;
};

// Marks a row whose display must equal the value passed in. It lies far outside the displays these
// tables expect, so it can't be mistaken for one of them.
constexpr float kSameAsValue = -1000.0f;

// A row that gives just id, value and writes expects entry 0, the value itself as the display,
// unit 13 and nothing stored. The fields are filled by position, so a row that needs a later field
// must spell out those before it, as the filter rows do to reach masterFilter.
struct Row
{
    int id;
    float v;
    std::vector<W> writes;
    // Pan, filter type and display-only rows expect -1 here; rows whose display goes with a write
    // expect that write's index, 0 in these tables.
    int entry = 0;
    float display = kSameAsValue;
    int unit = 13;
    // True demands that the state holds the returned display and unit afterwards. False demands
    // that the sentinel pair is still there.
    bool stored = false;
    float masterFilter = 0.0f; // parameter 5 before the change
};

// The sentinel pair a row's id holds before the change, to see whether the change stored.
constexpr float kSentinelValue = -7.0f;
// No row expects this unit (they use 9, 13 and 16), so a store shows up even if the value stored
// happened to match.
constexpr int kSentinelUnit = 77;

// Walks all the writes and not just the expected ones, so a surplus write fails too: what lies
// beyond the expected list must be invalid with program -1. Both destination fields must be -1
// because table rows describe no connections; those are checked in the knob tests.
void ExpectEntries(const ModuleParamWrites& writes, const std::vector<W>& expected)
{
    for (std::size_t k = 0; k < writes.size(); ++k)
    {
        SCOPED_TRACE(k);
        const ModuleParamWrite& e = writes[k];
        if (k < expected.size())
        {
            const W& w = expected[k];
            EXPECT_EQ(e.kind, w.kind);
            EXPECT_EQ(e.program, w.program);
            EXPECT_EQ(e.value, w.value);
            EXPECT_EQ(e.slot, w.slot);
            EXPECT_EQ(e.parameter, w.parameter);
            EXPECT_EQ(e.destinationSlot, -1);
            EXPECT_EQ(e.destinationInput, -1);
            EXPECT_TRUE(e.IsValid());
        }
        else
        {
            EXPECT_FALSE(e.IsValid());
            EXPECT_EQ(e.program, -1);
        }
    }
}

// All rows of one test share a single DisplayFixture, and a new one is built for the next test. A
// selected instrument or effect kind set before Check therefore holds for all of its rows.
class TranslationTest : public ::testing::Test
{
protected:
    void Check(const std::vector<Row>& rows)
    {
        for (const Row& row : rows)
        {
            SCOPED_TRACE(testing::Message() << "id " << row.id << " v " << row.v);
            // Set for each row, also where masterFilter is the default 0, so that no row inherits
            // the filter type of the row before it.
            f.handler->SetParameter(ParamId::MasterFilterType, row.masterFilter);
            // Must come after the line above and right before the translation: for id 5 both
            // address the same parameter, and the sentinel has to be the last thing written to it.
            f.state->StoreValue(ParamId{row.id}, kSentinelValue, kSentinelUnit);
            const TranslationResult r = f.Translate(row.id, row.v);
            ExpectEntries(r.writes, row.writes);
            EXPECT_EQ(r.entry, row.entry);
            EXPECT_FLOAT_EQ(r.display, row.display == kSameAsValue ? row.v : row.display);
            EXPECT_EQ(r.unit, row.unit);
            if (row.stored)
            {
                EXPECT_FLOAT_EQ(f.state->GetDisplayValue(ParamId{row.id}), r.display);
                EXPECT_EQ(f.state->GetUnit(ParamId{row.id}), r.unit);
            }
            else if (row.id < ValueDisplayState::kEntryCount)
            {
                // Compared exactly, since an untouched entry returns the very same bits. Ids at or
                // past kEntryCount skip this check because they have no entry to read.
                EXPECT_EQ(f.state->GetDisplayValue(ParamId{row.id}), kSentinelValue);
                EXPECT_EQ(f.state->GetUnit(ParamId{row.id}), kSentinelUnit);
            }
        }
    }

    DisplayFixture f;
};

TEST_F(TranslationTest, MixerAndFilterRanges)
{
    // Rows mostly take the first and last id of a range. Full scale is 16256, so 0.5 gives 8128.
    // Tracks lie four parameters apart: id 3227 is parameter 4 and id 3242, fifteen further on, is
    // 4 + 15 x 4 = 64. On/off values are truncated, so 0.9 still gives 0 on id 22, and the
    // three-way id 223 gives 1 at 0.5.
    Check({
        {7, 1.0f, {{1, 0, 1, 1291, 5}, {1, 0, 1, 1292, 5}, {1, 0, 1, 1293, 5}}},
        {10, 1.0f, {{1, 0, 1, 1291, 17}, {1, 0, 1, 1292, 17}, {1, 0, 1, 1293, 17}}},
        {22, 0.9f, {{1, 0, 0, 1291, 65}, {1, 0, 0, 1292, 65}, {1, 0, 0, 1293, 65}}},
        {23, 1.0f, {{1, 0, 1, 1291, 6}, {1, 0, 1, 1292, 6}, {1, 0, 1, 1293, 6}}},
        {38, 1.0f, {{1, 0, 1, 1291, 66}, {1, 0, 1, 1292, 66}, {1, 0, 1, 1293, 66}}},
        {39, 0.5f, {{1, 0, 8128, 1291, 4}}},
        {56, 0.5f, {{1, 0, 8128, 1291, 72}}},
        {3227, 0.5f, {{1, 0, 8128, 1291, 4}}},
        {3242, 1.0f, {{1, 0, 16256, 1291, 64}}},
        {73, 0.5f, {{1, 0, 8128, 1292, 4}}},
        {88, 0.5f, {{1, 0, 8128, 1292, 64}}},
        {3259, 0.5f, {{1, 0, 8128, 1292, 4}}},
        {3274, 0.5f, {{1, 0, 8128, 1292, 64}}},
        {89, 0.5f, {{1, 0, 8128, 1293, 4}}},
        {104, 0.5f, {{1, 0, 8128, 1293, 64}}},
        {3275, 0.5f, {{1, 0, 8128, 1293, 4}}},
        {3290, 0.5f, {{1, 0, 8128, 1293, 64}}},
        {191, 0.5f, {{1, 0, 8128, 1283, 7}}},
        {206, 0.5f, {{1, 0, 8128, 1290, 14}}},
        {3195, 0.5f, {{1, 0, 8128, 1283, 7}}},
        {3210, 0.5f, {{1, 0, 8128, 1290, 14}}},
        {207, 0.5f, {{1, 0, 8128, 1283, 8}}},
        {222, 0.5f, {{1, 0, 8128, 1290, 15}}},
        {3211, 0.5f, {{1, 0, 8128, 1283, 8}}},
        {3226, 0.5f, {{1, 0, 8128, 1290, 15}}},
        {223, 0.5f, {{1, 0, 1, 1283, 9}}},
        {238, 1.0f, {{1, 0, 2, 1290, 16}}},
        {239, 0.5f, {}},
        {286, 0.5f, {}},
        {1735, 1.0f, {{1, 0, 1, 1291, 7}}},
        {1750, 1.0f, {{1, 0, 1, 1291, 67}}},
        {2983, 1.0f, {{1, 0, 1, 1291, 71}}},
        {2984, 1.0f, {{1, 0, 1, 1291, 75}}},
    });
}

TEST_F(TranslationTest, PanShapesTheValueAndStoresItsDisplay)
{
    // 0.5 stays in the middle: 1 - 0.25 of full scale on both gains.
    Check({
        {57, 0.5f, {{1, 1, 12192, 20, 8}, {1, 1, 12192, 21, 8}}, -1, 0.5f, 16, true},
        {72, 0.5f, {{1, 16, 12192, 20, 8}, {1, 16, 12192, 21, 8}}, -1, 0.5f, 16, true},
        {3243, 0.5f, {{1, 1, 12192, 20, 8}, {1, 1, 12192, 21, 8}}, -1, 0.5f, 16, true},
        {3258, 0.5f, {{1, 16, 12192, 20, 8}, {1, 16, 12192, 21, 8}}, -1, 0.5f, 16, true},
    });
    // Off the middle the curve is steeper than the value: 0.75 shows 0.893.
    const TranslationResult r = f.Translate(57, 0.75f);
    // The factor is 0.5 / atan(3), which scales the curve so that an argument of 3 reaches exactly
    // half the range. Here atan(1.5) is about 0.983, which puts m at about 0.893.
    const double m = 0.5 + 0.4003056 * std::atan(1.5);
    EXPECT_NEAR(r.display, m, 1e-6);
    // The first gain falls as the pan rises: 1 - 0.893 squared is about 0.202, or roughly 3280 of
    // 16256. The product is cut, not rounded, to match the translation.
    EXPECT_EQ(r.writes[0].value, static_cast<int>((1.0 - m * m) * 16256.0));
    // The second gain mirrors the first around the middle: 1 - 0.107 squared is about 0.989,
    // roughly 16071 of 16256. With m = 0.5 both formulas give 0.75 x 16256 = 12192, the number in
    // the rows above.
    EXPECT_EQ(r.writes[1].value, static_cast<int>((1.0 - (m - 1.0) * (m - 1.0)) * 16256.0));
    // The ends stay inside 0..1.
    EXPECT_NEAR(f.Translate(57, 0.0f).display, 0.0, 0.002);
    EXPECT_NEAR(f.Translate(57, 1.0f).display, 1.0, 0.002);
}

TEST_F(TranslationTest, EffectParametersByTheEffectInTheirSlot)
{
    // The vocal filter has a second block, so both id forms address something.
    f.SetEveryEffectKind(98);
    // Ids run through the parameters of one program before the next program starts: 335 + 15 x 12
    // + 11 = 526 is program 16, parameter 11. In the second block it is 2407 + 15 x 16 + 15 =
    // 2662. Unlike the mixer switches, the raw switch turns on at 0.5. The four program 0 ranges
    // address slots 1296, 1297, 1294 and 1295, in that order.
    Check({
        // Twelve-per-effect ranges: main parameter 0 is the LFO switch (raw), 11 the dry/wet.
        {335, 0.5f, {{1, 1, 1, 50, 15}}},
        {526, 0.5f, {{1, 16, 8128, 50, 9}}},
        {3387, 0.5f, {{1, 1, 1, 50, 15}}},
        {3578, 0.5f, {{1, 16, 8128, 50, 9}}},
        {527, 0.5f, {{1, 1, 1, 51, 15}}},
        {718, 0.5f, {{1, 16, 8128, 51, 9}}},
        {3615, 0.5f, {{1, 1, 1, 51, 15}}},
        {3806, 0.5f, {{1, 16, 8128, 51, 9}}},
        {719, 0.5f, {{1, 0, 1, 1296, 15}}},
        {730, 0.5f, {{1, 0, 8128, 1296, 9}}},
        {731, 0.5f, {{1, 0, 1, 1297, 15}}},
        {742, 0.5f, {{1, 0, 8128, 1297, 9}}},
        {743, 0.5f, {{1, 0, 1, 1294, 15}}},
        {754, 0.5f, {{1, 0, 8128, 1294, 9}}},
        {755, 0.5f, {{1, 0, 1, 1295, 15}}},
        {766, 0.5f, {{1, 0, 8128, 1295, 9}}},
        // Sixteen-per-effect ranges: the second block; its sixteenth parameter does not exist.
        {2407, 0.5f, {{1, 1, 1, 50, 20}}},
        {2662, 0.5f, {}},
        {2663, 0.5f, {{1, 1, 1, 51, 20}}},
        {2918, 0.5f, {}},
        {2919, 0.5f, {{1, 0, 1, 1296, 20}}},
        {2934, 0.5f, {}},
        {2935, 0.5f, {{1, 0, 1, 1297, 20}}},
        {2950, 0.5f, {}},
        {2951, 0.5f, {{1, 0, 1, 1294, 20}}},
        {2966, 0.5f, {}},
        {2967, 0.5f, {{1, 0, 1, 1295, 20}}},
        {2982, 0.5f, {}},
    });
    // The enable (10) and the dry/wet (11) are module parameters 7 and 9 whatever the kind.
    for (int kind : {22, 23, 24, 28, 63, 98, 99})
    {
        SCOPED_TRACE(kind);
        // Changes the kind in all slots of the shared fixture, so the rows of the table above,
        // which rely on kind 98, have to run before this loop.
        f.SetEveryEffectKind(kind);
        const TranslationResult enable = f.Translate(335 + 10, 1.0f);
        EXPECT_EQ(enable.writes[0].parameter, 7);
        EXPECT_EQ(enable.writes[0].value, 1);
        const TranslationResult mix = f.Translate(743 + 11, 0.25f);
        EXPECT_EQ(mix.writes[0].slot, 1294);
        EXPECT_EQ(mix.writes[0].parameter, 9);
        // A quarter of full scale: 0.25 x 16256 = 4064.
        EXPECT_EQ(mix.writes[0].value, 4064);
    }
}

TEST_F(TranslationTest, EffectKindsAndSampleData)
{
    // Kind choices are written as the plain number, 2.0 as 2, without scaling. For the masks, 3.0
    // gives 1 << 2 = 4, and 0.5 truncates to a shift of 0, giving 1. 16.0 gives 1 << 15, which is
    // negative as a signed 16-bit word. 0.0 gives a shift of -1 that wraps to 31, whose bit lies
    // above the low 16, so 0 is left.
    Check({
        {834, 1.0f, {{1, 0, 1, 1294, 11}}},
        {837, 2.0f, {{1, 0, 2, 1297, 11}}},
        {838, 1.0f, {{1, 1, 1, 50, 11}}},
        {853, 1.0f, {{1, 16, 1, 50, 11}}},
        {854, 1.0f, {{1, 1, 1, 51, 11}}},
        {869, 1.0f, {{1, 16, 1, 51, 11}}},
        {1602, 1.0f, {{1, 1, 1, 41, 11}}},
        {1617, 1.0f, {{1, 16, 1, 41, 11}}},
        {1618, 1.0f, {{1, 1, 1, 41, 12}}},
        {1633, 1.0f, {{1, 16, 1, 41, 12}}},
        // The switch masks: 1 shifted by (int)(v - 1), wrapped into 0-31 when v is below 1.
        {2375, 3.0f, {{1, 0, 4, 1301, 10}}},
        {2390, 3.0f, {{1, 0, 4, 1301, 25}}},
        {2375, 1.0f, {{1, 0, 1, 1301, 10}}},
        {2375, 0.5f, {{1, 0, 1, 1301, 10}}},
        {2375, 16.0f, {{1, 0, static_cast<std::int16_t>(0x8000), 1301, 10}}},
        {2375, 0.0f, {{1, 0, 0, 1301, 10}}},
    });
    // Typed fields carry their data in fieldValue and leave the value word at -1, which the table
    // of plain writes can't express.
    struct FieldRow
    {
        int id;
        float v;
        int program;
        int slot;
        int parameter;
        int valueKind;
    };
    // First and last ids again, here with six slots to a program: 1010 + 15 x 6 + 5 = 1105 is
    // program 16, slot 62.
    const FieldRow fields[] = {
        {1010, 2.0f, 1, 57, 4, 0},   {1105, 2.0f, 16, 62, 4, 0},  {1506, 0.5f, 1, 57, 10, 8},
        {1601, 0.5f, 16, 62, 10, 8}, {2391, 2.0f, 1, 1081, 6, 0}, {2406, 2.0f, 16, 1081, 6, 0},
    };
    for (const FieldRow& row : fields)
    {
        SCOPED_TRACE(row.id);
        const TranslationResult r = f.Translate(row.id, row.v);
        const ModuleParamWrite& e = r.writes[0];
        EXPECT_EQ(e.kind, kWriteTypedField);
        EXPECT_EQ(e.program, row.program);
        EXPECT_EQ(e.value, -1);
        EXPECT_EQ(e.slot, row.slot);
        EXPECT_EQ(e.parameter, row.parameter);
        EXPECT_EQ(e.fieldValue.valueKind, row.valueKind);
        // Kind 0 keeps its number in the first byte, while kind 8 holds the four bytes of a float.
        if (row.valueKind == 0)
            EXPECT_EQ(e.fieldValue.value.bytes[0], 2);
        else
        {
            float stored = 0.0f;
            // The payload is a raw byte array, so the float is copied out instead of being read
            // through a cast pointer.
            std::memcpy(&stored, e.fieldValue.value.bytes, sizeof(stored));
            EXPECT_EQ(stored, 0.5f);
        }
        EXPECT_FALSE(r.writes[1].IsValid());
        EXPECT_EQ(r.entry, 0);
    }
}

// Ids without a program of their own act on the selected instrument. The rows pair the first and
// last parameter of each module range; kind picks the scaling and slot picks the place.
TEST_F(TranslationTest, VoiceModulesOfTheCurrentInstrument)
{
    struct VoiceRow
    {
        int id;
        int kind;
        int slot;
        int parameter;
    };
    const VoiceRow rows[] = {
        {4583, 3, 1, 0},   {4789, 3, 9, 22},   {4791, 9, 24, 0},  {4838, 9, 27, 11},  {4840, 8, 22, 0},
        {4877, 8, 23, 18}, {4879, 13, 28, 0},  {4914, 13, 29, 17}, {4916, 14, 30, 0}, {4939, 14, 31, 11},
        {4941, 73, 38, 0}, {4960, 73, 39, 9},  {4962, 82, 42, 0}, {4983, 82, 43, 10}, {4985, 4, 10, 0},
        {5056, 4, 13, 17}, {5058, 74, 40, 0},  {5071, 74, 40, 13}, {5073, 6, 14, 0},  {5192, 6, 19, 19},
        {5194, 83, 44, 0}, {5225, 83, 44, 31},
    };
    for (const float current : {0.0f, 1.0f})
    {
        f.state->StoreValue(ParamId::SelectedInstrument, current, 13);
        // The selection is stored as 0..1 over the sixteen instruments, whose programs count from
        // 1; the shared modules use program 0.
        const int program = current == 0.0f ? 1 : 16;
        for (const VoiceRow& row : rows)
        {
            SCOPED_TRACE(row.id);
            const float v = 0.4f;
            // The expected number comes from the model's own quantizer, so these rows pin down
            // slot, parameter and program; the scale itself is pinned by the literal values in the
            // other tests.
            Check({{row.id, v, {{1, program, QuantizeModuleParameter(row.kind, row.parameter, v), row.slot,
                                 row.parameter}}}});
        }
    }
}

TEST_F(TranslationTest, SingleIds)
{
    // The filter type is a number n passed as n / 7. Types 0 to 2 write to slot 1302 and types 3
    // to 7 to slot 1298, and cutoff and resonance must go to the same slot as the type. Under type
    // 7 the second resonance write runs the other way: 0.25 gives 4064 on parameter 6 and 16256 -
    // 4064 = 12192 on parameter 4.
    Check({
        {0, 0.5f, {{1, 0, 8128, 1299, 5}}},
        {2, 0.5f, {{1, 0, 4064, 1303, 4}}},
        // Cutoff and resonance follow the master filter type (parameter 5).
        {3, 0.5f, {{1, 0, 8128, 1302, 7}}, 0, kSameAsValue, 13, false, 2.0f / 7},
        {3, 0.5f, {{1, 0, 8128, 1298, 5}}, 0, kSameAsValue, 13, false, 4.0f / 7},
        {4, 0.5f, {{1, 0, 8128, 1302, 8}}, 0, kSameAsValue, 13, false, 1.0f / 7},
        {4, 0.5f, {{1, 0, 8128, 1298, 6}}, 0, kSameAsValue, 13, false, 4.0f / 7},
        {4, 0.5f, {{1, 0, 8128, 1298, 6}, {1, 0, 8128, 1298, 4}}, 0, kSameAsValue, 13, false, 6.0f / 7},
        {4, 0.25f, {{1, 0, 4064, 1298, 6}, {1, 0, 12192, 1298, 4}}, 0, kSameAsValue, 13, false, 1.0f},
        // The type itself: its number is the display, stored at once.
        {5, 0.0f, {{1, 0, 0, 1302, 9}}, -1, 0.0f, 13, true},
        {5, 2.0f / 7, {{1, 0, 2, 1302, 9}}, -1, 2.0f, 13, true},
        {5, 3.0f / 7, {{1, 0, 1, 1298, 3}, {1, 0, 0, 1298, 4}}, -1, 3.0f, 13, true},
        {5, 4.0f / 7, {{1, 0, 0, 1298, 3}}, -1, 4.0f, 13, true},
        {5, 5.0f / 7, {{1, 0, 1, 1298, 3}, {1, 0, 16256, 1298, 4}}, -1, 5.0f, 13, true},
        {5, 6.0f / 7, {{1, 0, 1, 1298, 3}}, -1, 6.0f, 13, true},
        {6, 1.0f, {{1, 0, 1, 1302, 11}, {1, 0, 1, 1298, 7}}},
        {109, 0.5f, {{1, 0, 2, 1304, 8}}},
        {110, 1.0f, {{1, 0, 1, 1304, 11}}},
        {111, 0.5f, {{1, 0, 16, 1304, 9}}},
        {1637, 1.0f, {{1, 0, 1, 1303, 24}}},
        {3120, 0.5f, {{1, 0, 8128, 1301, 4}}},
        {3886, 1.0f, {{1, 0, 1, 1301, 8}}},
        {3124, 0.5f, {{1, 0, 8128, 1291, 4}}},
        // The current pan is not shaped and not stored.
        {3125, 0.0f, {{1, 1, 16256, 20, 8}, {1, 1, 0, 21, 8}}, -1, 0.0f, 16, false},
        {3126, 0.5f, {{1, 0, 8128, 1283, 7}}},
        {3127, 0.5f, {{1, 0, 8128, 1283, 8}}},
        {3128, 0.5f, {{1, 0, 8128, 1292, 4}}},
        {3129, 0.5f, {{1, 0, 8128, 1293, 4}}},
        // Field edits go to the sample editor; no entry.
        {2985, 0.5f, {}},
        {2986, 0.5f, {}},
        {4536, 0.5f, {}},
        {4538, 0.5f, {}},
    });
}

TEST_F(TranslationTest, CurrentInstrumentIdsFollowParameter3122)
{
    // Selects the last instrument through the translation itself rather than by a direct store.
    // Check never touches this selection, so it stays in force for the rows below.
    f.Translate(3122, 1.0f);
    EXPECT_EQ(f.state->GetCurrentInstrument(), 15);
    // Instrument 15 moves each target to its last place: parameter 4 + 15 x 4 = 64 on the mixer
    // slots, and program 15 + 1 = 16 for pan and voice modules.
    Check({
        {3124, 0.5f, {{1, 0, 8128, 1291, 64}}},
        {3125, 0.0f, {{1, 16, 16256, 20, 8}, {1, 16, 0, 21, 8}}, -1, 0.0f, 16, false},
        {3126, 0.5f, {{1, 0, 8128, 1290, 14}}},
        {3127, 0.5f, {{1, 0, 8128, 1290, 15}}},
        {3128, 0.5f, {{1, 0, 8128, 1292, 64}}},
        {3129, 0.5f, {{1, 0, 8128, 1293, 64}}},
        {4583, 0.5f, {{1, 16, 8128, 1, 0}}},
        {5225, 0.0f, {{1, 16, 0, 44, 31}}},
    });
}

TEST_F(TranslationTest, DisplayOnlyIdsStoreTheirValue)
{
    Check({
        {105, 1.0f, {}, -1, 1.0f, 9, true},
        {2990, 0.0f, {}, -1, 0.0f, 9, true},
        {3890, 1.0f, {}, -1, 1.0f, 9, true},
        {3000, 0.3f, {}, -1, 0.3f, 13, true},
        {4790, 0.3f, {}, -1, 0.3f, 13, true},
        {5383, 0.3f, {}, -1, 0.3f, 13, true},
        // Past the valid ids: no entry and nothing stored, not even in the table's last entry.
        {5384, 0.3f, {}},
        {65535, 0.3f, {}},
    });
    // 0.5 x 15 = 7.5 becomes 8, so the instrument number is rounded, not truncated.
    f.Translate(3122, 0.5f);
    EXPECT_EQ(f.state->GetCurrentInstrument(), 8);
    f.Translate(3122, 0.0f);
    EXPECT_EQ(f.state->GetCurrentInstrument(), 0);
}

TEST_F(TranslationTest, QueriesStoreNothingAndEditNothing)
{
    f.state->StoreValue(ParamId{57}, kSentinelValue, kSentinelUnit);
    f.state->StoreValue(ParamId{105}, kSentinelValue, kSentinelUnit);
    // The three ids cover the three side effects a translation can have here: storing a shaped
    // pan, storing a display-only value and sending a field edit. With this flag none of them may
    // happen.
    f.Translate(57, 0.9f, kTranslationNoEffects);
    f.Translate(105, 1.0f, kTranslationNoEffects);
    f.Translate(2985, 1.0f, kTranslationNoEffects);
    EXPECT_EQ(f.state->GetDisplayValue(ParamId::MixerInstTrack1Pan1), kSentinelValue);
    EXPECT_EQ(f.state->GetUnit(ParamId::LoopMode), kSentinelUnit);
    EXPECT_TRUE(f.editor.edits.empty());
}

TEST_F(TranslationTest, ValuesOutsideTheRangeSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 100 x 16256 = 1625600 doesn't fit a signed 16-bit word and must end at its limit instead of
    // wrapping around. NaN must become 0, because converting it to an integer directly is
    // undefined in C++.
    EXPECT_EQ(f.Translate(39, 100.0f).writes[0].value, 32767);
    EXPECT_EQ(f.Translate(39, -100.0f).writes[0].value, -32768);
    EXPECT_EQ(f.Translate(39, nan).writes[0].value, 0);
    EXPECT_EQ(f.Translate(7, inf).writes[0].value, 32767);
    EXPECT_EQ(f.Translate(5, inf).writes[0].slot, 1298);
    EXPECT_EQ(f.Translate(2375, -inf).writes[0].slot, 1301);
    // Byte fields saturate to their own range of 0 to 255, independent of the 16-bit limits above.
    EXPECT_EQ(f.Translate(1010, 1e9f).writes[0].fieldValue.value.bytes[0], 0xFF);
    EXPECT_EQ(f.Translate(2391, -3.0f).writes[0].fieldValue.value.bytes[0], 0);
    // The shaped pan of a value that is not a number has no gains to speak of, but is bounded.
    const TranslationResult pan = f.Translate(57, nan);
    EXPECT_EQ(pan.writes[0].value, 0);
}

// --- macro knobs ---------------------------------------------------------------------------

KnobAssignment Assignment(std::initializer_list<std::pair<int, int>> words)
{
    // Words that aren't listed keep the defaults of KnobAssignment. The tests rely on that: an
    // assignment without kRelative acts as an absolute one.
    KnobAssignment a;
    for (const auto& [index, value] : words)
        a.words[index] = static_cast<std::int16_t>(value);
    return a;
}

using namespace ControlEntryWords;

// Destination k of a knob produces writes[k], so the indexes in the tests below are those of the
// assignments made here. Replacing one destination leaves the writes of the others alone.
class KnobTest : public TranslationTest
{
protected:
    KnobTest()
    {
        // Program 1, knob 0: an absolute parameter, a relative one, a connection amount and a
        // zone group field shown as a 1-based index.
        f.SetKnobAssignment(1, 0, 0,
                            Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 3}, {kInstance, 0}, {kWord, 10},
                                        {kRangeStart, 1000}, {kRangeEnd, 3000}}));
        f.SetKnobAssignment(1, 0, 1,
                            Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 4}, {kInstance, 1}, {kWord, 7},
                                        {kRelative, 1}}));
        f.SetKnobAssignment(1, 0, 2,
                            Assignment({{kTargetKind, 2}, {kProgramKind, 0}, {kKind, 8}, {kInstance, 0},
                                        {kDestinationProgramKind, 0}, {kDestinationKind, 3}, {kDestinationInstance, 0},
                                        {kSourceOutput, 0}, {kDestinationInput, 2}, {kRangeEnd, 16256}}));
        f.SetKnobAssignment(1, 0, 3,
                            Assignment({{kTargetKind, 1}, {kProgramKind, 1}, {kKind, 102}, {kInstance, 0}, {kWord, 1}}));
        // The zone's count behind parameter 1 of the group.
        reinterpret_cast<std::uint8_t*>(f.Record(1, 1081))[13] = 4;
    }
};

TEST_F(KnobTest, AssignmentsOfBothTypesAndModes)
{
    // Chooses destination 3 as the one whose value is shown, which is why the display below is the
    // zone index and the entry is 3.
    f.handler->SetParameter(ParamId::Instrument1Knob1Destination, 3.0f);
    const TranslationResult r = f.Translate(143, 0.5f);
    const ModuleParamWrite& absolute = r.writes[0];
    EXPECT_EQ(absolute.kind, kWriteParameterWord);
    EXPECT_EQ(absolute.program, 1);
    EXPECT_EQ(absolute.slot, GetModuleSlotIndex(0, 3, 0));
    EXPECT_EQ(absolute.parameter, 10);
    // Half way between the ends of the range: 1000 + 0.5 x (3000 - 1000).
    EXPECT_EQ(absolute.value, 2000);

    // Relative to the cached assigned value (0 here): half way is no change.
    const ModuleParamWrite& relative = r.writes[1];
    EXPECT_EQ(relative.slot, GetModuleSlotIndex(0, 4, 1));
    EXPECT_EQ(relative.parameter, 7);
    EXPECT_EQ(relative.value, 0);

    // A connection amount needs both ends: slot and parameter name the source module and its
    // output, and the destination pair names the receiving module and its input.
    const ModuleParamWrite& amount = r.writes[2];
    EXPECT_EQ(amount.kind, kWriteConnectionAmount);
    EXPECT_EQ(amount.program, 1);
    EXPECT_EQ(amount.slot, GetModuleSlotIndex(0, 8, 0));
    EXPECT_EQ(amount.parameter, 0);
    EXPECT_EQ(amount.destinationSlot, GetModuleSlotIndex(0, 3, 0));
    EXPECT_EQ(amount.destinationInput, 2);
    EXPECT_EQ(amount.value, 8128);
    EXPECT_TRUE(amount.IsValid());

    const ModuleParamWrite& zone = r.writes[3];
    EXPECT_EQ(zone.kind, kWriteTypedField);
    EXPECT_EQ(zone.value, -1);
    EXPECT_EQ(zone.slot, GetModuleSlotIndex(1, 102, 0));
    EXPECT_EQ(zone.parameter, 1);
    EXPECT_EQ(zone.fieldValue.valueKind, 8);
    // trunc(0.5 x 4) = 2, shown 1-based.
    EXPECT_EQ(r.display, 3.0f);
    EXPECT_EQ(r.entry, 3);
    // At the top the index stays inside the zone's count.
    EXPECT_EQ(f.Translate(143, 1.0f).display, 4.0f);
}

TEST_F(KnobTest, RelativeValuesAreNotClampedButFitSixteenBits)
{
    // The change is (v - 0.5) x 16256 on top of the cached 0. The -8127 fits adding a half and
    // then cutting toward zero: -8127.5 becomes -8127. For 1.5 the full 16256 comes through, while
    // 5.0 would give 73152 and stops at 32767.
    EXPECT_EQ(f.Translate(143, 0.0f).writes[1].value, -8127);
    EXPECT_EQ(f.Translate(143, 1.5f).writes[1].value, 16256);
    EXPECT_EQ(f.Translate(143, 5.0f).writes[1].value, 32767);
}

TEST_F(KnobTest, TheKnobsDisplayEntryOutsideTheFourCountsAsTheFirst)
{
    // 1e10 doesn't fit an int, so the choice has to be checked as a float before it is converted.
    for (const auto& [chosen, entry] : {std::pair{2.0f, 2}, {4.0f, 0}, {-1.0f, 0}, {1e10f, 0}})
    {
        f.handler->SetParameter(ParamId::Instrument1Knob1Destination, chosen);
        EXPECT_EQ(f.Translate(143, 0.5f).entry, entry) << chosen;
    }
}

TEST_F(KnobTest, BadOrMissingTargetsGiveTheInvalidEntry)
{
    // After the missing instance come an unknown program kind, an unknown module kind, a parameter
    // past the module's last, a negative one, and a connection whose source exists but whose
    // destination doesn't.
    const KnobAssignment bad[] = {
        // No ninth-and-one oscillator: the module is missing.
        Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 3}, {kInstance, 9}, {kWord, 1}}),
        Assignment({{kTargetKind, 1}, {kProgramKind, 3}, {kKind, 3}, {kInstance, 0}, {kWord, 1}}),
        Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 200}, {kInstance, 0}, {kWord, 1}}),
        Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 3}, {kInstance, 0}, {kWord, 9999}}),
        Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 3}, {kInstance, 0}, {kWord, -1}}),
        Assignment({{kTargetKind, 2}, {kProgramKind, 0}, {kKind, 8}, {kInstance, 0}, {kDestinationProgramKind, 0},
                    {kDestinationKind, 3}, {kDestinationInstance, 40}}),
    };
    for (const KnobAssignment& a : bad)
    {
        f.SetKnobAssignment(1, 0, 1, a);
        const TranslationResult r = f.Translate(143, 0.5f);
        // One bad destination must not stop its neighbours from being written.
        EXPECT_TRUE(r.writes[0].IsValid());
        const ModuleParamWrite& e = r.writes[1];
        // The kind is that of a plain parameter word even for the failed connection; the -1 fields
        // are what make the entry invalid.
        EXPECT_EQ(e.kind, kWriteParameterWord);
        EXPECT_EQ(e.program, -1);
        EXPECT_EQ(e.slot, -1);
        EXPECT_EQ(e.parameter, -1);
        EXPECT_EQ(e.value, -1);
        EXPECT_EQ(e.destinationSlot, -1);
        EXPECT_FALSE(e.IsValid());
    }
    // Types and modes outside theirs produce nothing: the entry stays as the caller left it.
    for (const KnobAssignment& a :
         {Assignment({{kTargetKind, 3}, {kProgramKind, 0}, {kKind, 3}, {kWord, 1}}),
          Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 3}, {kWord, 1}, {kRelative, 2}})})
    {
        f.SetKnobAssignment(1, 0, 1, a);
        EXPECT_FALSE(f.Translate(143, 0.5f).writes[1].IsValid());
    }
}

TEST_F(KnobTest, EveryKnobRangeReadsItsOwnRecords)
{
    struct KnobRow
    {
        int id;
        int knob;
        int program;
    };
    // Each knob is reached through two id ranges of sixteen programs, and the rows take both ends
    // of each: 143 to 158 and 3291 to 3306 are both knob 0.
    const KnobRow rows[] = {
        {143, 0, 1}, {158, 0, 16}, {3291, 0, 1}, {3306, 0, 16}, {159, 1, 1}, {174, 1, 16}, {3307, 1, 1},
        {3322, 1, 16}, {175, 2, 1}, {190, 2, 16}, {3323, 2, 1}, {3338, 2, 16}, {287, 3, 1}, {302, 3, 16},
        {3339, 3, 1}, {3354, 3, 16}, {303, 4, 1}, {318, 4, 16}, {3355, 4, 1}, {3370, 4, 16}, {319, 5, 1},
        {334, 5, 16}, {3371, 5, 1}, {3386, 5, 16},
    };
    for (const KnobRow& row : rows)
    {
        SCOPED_TRACE(row.id);
        // Destination 2 of the knob names the knob in its word: the entry shows it was read.
        f.SetKnobAssignment(row.program, row.knob, 2,
                            Assignment({{kTargetKind, 1}, {kProgramKind, 0}, {kKind, 3}, {kInstance, 0},
                                        {kWord, 11 + row.knob}}));
        // The display choices lie six to a program, one for each knob: program 16, knob 5 is 1638
        // + 6 x 15 + 5 = 1733.
        f.handler->SetParameter(ParamId{1638 + 6 * (row.program - 1) + row.knob}, 2.0f);
        const TranslationResult r = f.Translate(row.id, 1.0f);
        EXPECT_EQ(r.writes[2].program, row.program);
        EXPECT_EQ(r.writes[2].parameter, 11 + row.knob);
        EXPECT_EQ(r.entry, 2);
        // Choice and assignment are taken back because the fixture lives on: a later row that read
        // the wrong records could otherwise find this row's leftovers.
        f.handler->SetParameter(ParamId{1638 + 6 * (row.program - 1) + row.knob}, 0.0f);
        f.SetKnobAssignment(row.program, row.knob, 2, KnobAssignment{});
    }
}

// --- field edits ---------------------------------------------------------------------------

TEST_F(TranslationTest, LayerEditsGoToTheSampleEditor)
{
    f.state->StoreValue(ParamId::SelectedInstrument, 2.0f / 15, 13);
    // The sample slots begin at module slot 57, so sample slot 2 is the 59 expected below.
    f.handler->SetParameter(ParamId::CurrentSampleSlot, 2.0f);
    f.Translate(2985, 0.25f);
    f.Translate(2986, 0.75f);
    ASSERT_EQ(f.editor.edits.size(), 2u);
    for (const auto& [edit, field, percent] : {std::tuple{f.editor.edits[0], 8, 25.0f}, {f.editor.edits[1], 9, 75.0f}})
    {
        EXPECT_EQ(edit.type, kSampleItemSample);
        EXPECT_EQ(edit.item.instrument, 2);
        EXPECT_EQ(edit.item.sampleSlot, 59);
        EXPECT_EQ(edit.index, field);
        float value = 0.0f;
        ASSERT_EQ(edit.value.GetAsFloat(value), 0);
        EXPECT_EQ(value, percent);
    }
}

// The slice edited is found from the slice count and the play position in the records of program
// 1, the default instrument. The constructor sets five slices and the position at full scale,
// which selects the last one, slot 57 + 4 = 61.
class RexSliceTest : public TranslationTest
{
protected:
    RexSliceTest()
    {
        SetSliceCount(5);
        SetPosition(16256);
    }

    void SetSliceCount(std::int32_t count)
    {
        int words = 0;
        auto* info = reinterpret_cast<std::uint8_t*>(f.Record(1, 1154, &words));
        // The count takes bytes 16 to 19, and Record measures in 16-bit words, so at least ten
        // words are needed before the copy may be made.
        ASSERT_GE(words, 10);
        std::memcpy(info + 16, &count, sizeof(count));
    }

    void SetPosition(std::uint16_t position)
    {
        int words = 0;
        std::int16_t* player = f.Record(1, 46, &words);
        ASSERT_GE(words, 6);
        // Copied as raw bits, so that a position above 32767 can be planted in a signed word.
        std::memcpy(player + 5, &position, sizeof(position));
    }
};

TEST_F(RexSliceTest, PitchAndDirectionOfTheSliceUnderThePosition)
{
    f.Translate(4536, 1.0f);
    f.Translate(4536, 0.0f);
    f.Translate(4538, 0.0f);
    f.Translate(4538, 0.3f);
    ASSERT_EQ(f.editor.edits.size(), 4u);
    // Pairs of field index and value: pitch runs from -24 to 24 over the host range, and direction
    // gives 1 at 0.0 and 2 at 0.3.
    const std::pair<int, float> expected[] = {{2, 24.0f}, {2, -24.0f}, {4, 1.0f}, {4, 2.0f}};
    for (std::size_t k = 0; k < 4; ++k)
    {
        const RecordedFieldEdit& edit = f.editor.edits[k];
        EXPECT_EQ(edit.item.instrument, 0);
        EXPECT_EQ(edit.item.sampleSlot, 61) << "the last of five slices";
        EXPECT_EQ(edit.index, expected[k].first);
        float value = 0.0f;
        ASSERT_EQ(edit.value.GetAsFloat(value), 0);
        EXPECT_EQ(value, expected[k].second);
    }
    EXPECT_EQ(f.editor.edits[2].value.kind, ModuleFieldValue::kInt);

    // A host value far outside the range saturates instead of overflowing.
    f.Translate(4536, -1e30f);
    f.Translate(4536, 1e30f);
    ASSERT_EQ(f.editor.edits.size(), 6u);
    float low = 0.0f;
    float high = 0.0f;
    ASSERT_EQ(f.editor.edits[4].value.GetAsFloat(low), 0);
    ASSERT_EQ(f.editor.edits[5].value.GetAsFloat(high), 0);
    // The bounds lie just inside the limits of a 32-bit integer, about 2.147e9 either way.
    EXPECT_LT(low, -2e9f);
    EXPECT_GT(high, 2e9f);
}

TEST_F(RexSliceTest, BoundedByTheSliceCountAndTheSampleSlots)
{
    SetPosition(8128);
    f.Translate(4536, 0.5f);
    ASSERT_EQ(f.editor.edits.size(), 1u);
    // Half of five slices is 2.5, cut to slice 2, and 57 + 2 = 59.
    EXPECT_EQ(f.editor.edits[0].item.sampleSlot, 59);
    // A position word beyond full scale still names the last slice.
    SetPosition(65535);
    f.Translate(4536, 0.5f);
    EXPECT_EQ(f.editor.edits.back().item.sampleSlot, 61);
    // More slices than sample slots: the slot stays inside them.
    SetSliceCount(5000);
    f.Translate(4536, 0.5f);
    // The last sample slot is 1080, which leaves 1024 slots counted from 57.
    EXPECT_EQ(f.editor.edits.back().item.sampleSlot, 1080);
    // No slices (or a damaged negative count): nothing to edit.
    const std::size_t before = f.editor.edits.size();
    for (std::int32_t count : {0, -3})
    {
        SetSliceCount(count);
        f.Translate(4536, 0.5f);
        f.Translate(4538, 0.5f);
    }
    EXPECT_EQ(f.editor.edits.size(), before);
}

TEST_F(RexSliceTest, WithoutASinkNothingIsSent)
{
    // The slice records are still valid here, so the missing sink is all that keeps the edits from
    // being sent.
    f.state->SetModelEditSink(nullptr);
    f.Translate(4536, 0.5f);
    f.Translate(2985, 0.5f);
    EXPECT_TRUE(f.editor.edits.empty());
}

TEST(TranslationWithoutModelTest, ReadsNothingAndFailsNothing)
{
    ValueDisplayState state(nullptr);
    // Runs one id past the last translated parameter on purpose, to include the first invalid id.
    for (int id = 0; id <= kTranslatedParameterCount; ++id)
    {
        ModuleParamWrites writes;
        // Needed for each id, since a translation that produces nothing leaves the entries as they
        // were.
        ResetModuleParamWrites(writes);
        int entry = 0;
        float display = 0.0f;
        int unit = 0;
        MapParameterToModuleWrites(state, ParameterChange{ParamId{id}, 0.5f}, writes, entry,
                                   display, unit);
        for (const ModuleParamWrite& e : writes)
            if (e.IsValid())
            {
                // Writes may still be produced without a model, but they must stay inside programs
                // 0 to 16 and below slot 1305.
                EXPECT_TRUE(e.program >= 0 && e.program <= 16 && e.slot < 1305) << id;
            }
    }
}

} // namespace ParameterTranslationTests
} // namespace Morvane::Kelto
