// Typed field values and their conversion into typed parameter values, the record area's
// places against the engine's slot table and the default records, and the pin names.

#include "model/ModulePinNames.h"
#include "model/ProgramRecordArea.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "engine/product/ModuleFieldValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {
namespace {

// Copies the first sizeof(T) bytes of the stored value, so T has to match the width that the
// value's kind code stands for. memcpy avoids reading the byte array through a pointer of another
// type.
template <class T>
T ValueOf(const ModuleParamValue& v)
{
    T value;
    std::memcpy(&value, v.value.bytes, sizeof(value));
    return value;
}

TEST(ModuleFieldValue, ConversionsOfEachKind)
{
    std::int64_t i = 0;
    float f = 0;
    double d = 0;
    // The getters return 0 on success and hand the result back through the reference. A bool
    // arrives as 1 or 0 of the requested type.
    const ModuleFieldValue truth = ModuleFieldValue::FromBool(true);
    EXPECT_EQ(truth.GetAsInt(i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(ModuleFieldValue::FromBool(false).GetAsDouble(d), 0);
    EXPECT_EQ(d, 0.0);

    const ModuleFieldValue negative = ModuleFieldValue::FromFloat(-2.7f);
    EXPECT_EQ(negative.GetAsInt(i), 0);
    EXPECT_EQ(i, -2) << "toward zero";
    // 1e300 lies far above the 64-bit range and is clamped to the largest integer, and NaN becomes
    // 0; a bare cast of either would be undefined.
    EXPECT_EQ(ModuleFieldValue::FromDouble(1e300).GetAsInt(i), 0);
    EXPECT_EQ(i, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ModuleFieldValue::FromDouble(std::nan("")).GetAsInt(i), 0);
    EXPECT_EQ(i, 0);
    // 2^40 is a power of two, so a float holds it exactly and plain equality is enough.
    EXPECT_EQ(ModuleFieldValue::FromInt(1LL << 40).GetAsFloat(f), 0);
    EXPECT_EQ(f, 1099511627776.0f);

    ModuleFieldValue none;
    EXPECT_EQ(none.kind, ModuleFieldValue::kNoValue);
    // 77 is a sentinel: a failed conversion returns -1 and has to leave the caller's variable
    // alone.
    i = 77;
    EXPECT_EQ(none.GetAsInt(i), -1);
    EXPECT_EQ(i, 77);
    // A kind outside the known ones fails like an empty value, even though the integer 5 is still
    // stored.
    ModuleFieldValue odd = ModuleFieldValue::FromInt(5);
    odd.kind = 9;
    EXPECT_EQ(odd.GetAsDouble(d), -1);
}

TEST(ModuleFieldValue, ParamValueByValueKind)
{
    const ModuleFieldValue value = ModuleFieldValue::FromFloat(2.7f);
    struct Case
    {
        int valueKind;
        int code;
    };
    // The requested kind and the code written differ in places: 0 and 1 both give code 0, and 4
    // and 5 come out as 6 and 7, which hold 64-bit integers.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 6}, {5, 7}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
    for (const Case& c : cases)
    {
        ModuleParamValue out;
        ASSERT_EQ(value.ToParamValue(c.valueKind, out), 0);
        EXPECT_EQ(out.valueKind, c.code) << c.valueKind;
        // The code written, not the kind asked for, decides how many bytes are read back. Integer
        // targets cut 2.7 to 2.
        switch (c.code)
        {
            case 0: EXPECT_EQ(ValueOf<std::uint8_t>(out), 2); break;
            case 2:
            case 3: EXPECT_EQ(ValueOf<std::int16_t>(out), 2); break;
            case 6:
            case 7: EXPECT_EQ(ValueOf<std::int64_t>(out), 2); break;
            case 8: EXPECT_EQ(ValueOf<float>(out), 2.7f); break;
            // Widening 2.7f does not give the double 2.7, so the expected value takes the same
            // route through float.
            case 9: EXPECT_EQ(ValueOf<double>(out), static_cast<double>(2.7f)); break;
        }
    }
    // Kind 10 returns 0 yet writes nothing, so a zero result alone does not prove that the output
    // was filled. A field without a value returns -1.
    ModuleParamValue untouched;
    untouched.valueKind = 4;
    EXPECT_EQ(value.ToParamValue(10, untouched), 0);
    EXPECT_EQ(untouched.valueKind, 4);
    EXPECT_EQ(ModuleFieldValue().ToParamValue(2, untouched), -1);
    EXPECT_EQ(untouched.valueKind, 4);

    // 300 is 256 + 44, and the low byte is kept instead of clamping to 255.
    ModuleParamValue byte;
    ASSERT_EQ(ModuleFieldValue::FromInt(300).ToParamValue(0, byte), 0);
    EXPECT_EQ(ValueOf<std::uint8_t>(byte), 44) << "one byte of the integer";
}

// Each slot's place follows the engine's slot numbering, holds its kind's default record and
// ends where the next begins.
TEST(ProgramRecordArea, PlacesHoldEverySlotsDefaultRecord)
{
    // Running end of the previous place in bytes; each further place has to start exactly here,
    // which rules out gaps and overlaps.
    int end = 0;
    for (int slot = 0; slot <= kLastProgramRecordSlot; ++slot)
    {
        const RecordPlace place = GetRecordPlace(slot);
        const int kind = GetModuleSlotKind(slot);
        // These two kinds have no place of their own. At the floating coordinates the area holds
        // the position list instead, ten bytes per position, so the running end jumps past it.
        if (kind == ToInt(ModuleKind::Connections) || kind == ToInt(ModuleKind::FloatingCoords))
        {
            EXPECT_EQ(place.offset, -1) << slot;
            if (kind == ToInt(ModuleKind::FloatingCoords))
                end = kPositionListPlace + 10 * kMaxPositions;
            continue;
        }
        ASSERT_EQ(place.offset, end) << slot;
        ASSERT_GT(GetDefaultModuleRecordBytes(kind), 0) << slot;
        EXPECT_LE(GetDefaultModuleRecordBytes(kind), place.capacity) << slot;
        // An even offset keeps the records' 16-bit words aligned within the area.
        EXPECT_EQ(place.offset % 2, 0);
        end = place.offset + place.capacity;
    }
    EXPECT_EQ(end, kRecordAreaBytes);
    // The first slot past the last record, the slot count itself and a negative slot are refused
    // alike.
    for (int slot : {kLastProgramRecordSlot + 1, kModuleSlotCount, -1})
        EXPECT_EQ(GetRecordPlace(slot).offset, -1);
}

TEST(ModulePinNames, NamesAndTheirBounds)
{
    // Inputs of kind 33 come in left and right pairs: index 39 gives channel 39 / 2 + 1 = 20, and
    // odd means right. Index 40 is the first past the end.
    EXPECT_STREQ(GetModuleInputName(33, 39), "INP20_R");
    EXPECT_STREQ(GetModuleInputName(33, 0), "INP01_L");
    EXPECT_STREQ(GetModuleInputName(33, 19), "INP10_R");
    EXPECT_EQ(GetModuleInputName(33, 40), nullptr);
    EXPECT_STREQ(GetModuleOutputName(2, 9), "Trig 4");
    EXPECT_EQ(GetModuleOutputName(2, 10), nullptr);
    EXPECT_EQ(GetModuleInputName(2, 0), nullptr);
    EXPECT_STREQ(GetModuleInputName(62, 0), "AUDIO");
    EXPECT_EQ(GetModuleOutputName(62, 0), nullptr);
    EXPECT_STREQ(GetModuleOutputName(14, 2), "MIX");
    EXPECT_STREQ(GetModuleInputName(96, 1), "Audio 2");
    EXPECT_EQ(GetModuleInputName(93, 0), nullptr);
    EXPECT_EQ(GetModuleInputName(-1, 0), nullptr);
    EXPECT_EQ(GetModuleInputName(3, -1), nullptr);

    // Where the engine connects outputs, every output it has is named (the plate reverb's
    // mono panel names one).
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        if (GetModuleOutputName(kind, 0) == nullptr || kind == ToInt(ModuleKind::PlateReverb))
            continue;
        // The last valid index has a name and the next one has none, so the name list is exactly
        // as long as the engine's output count.
        EXPECT_NE(GetModuleOutputName(kind, GetModuleOutputCount(kind) - 1), nullptr) << kind;
        EXPECT_EQ(GetModuleOutputName(kind, GetModuleOutputCount(kind)), nullptr) << kind;
    }
}

} // namespace
} // namespace Morvane::Kelto
