// The model's record accessors and setters, checked at the bytes they write; a write that
// would leave its record changes nothing.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/product/ModuleFieldValue.h"
#include "model/ModuleRecordHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Morvane::Kelto {
namespace ModelAccessTests {

// Two numberings meet in these tests. The field setters take the instrument, 0 to 15; record
// access by program counts from 1 and keeps 0 for the project. So a write to kPad is read back at
// kPad + 1.
constexpr int kPad = 3;                    // program 4
constexpr int kSample = 100;               // a Sample record's slot
// The first zone record, directly after the last sample record at 1080. The default program
// already uses it, as it does the first group at 1145.
constexpr int kZone = 1081;
constexpr int kGroup = 1145;
constexpr int kFilterSlot = 10;
constexpr int kEffectMasterSlot = 1294;

using Bytes = std::vector<std::uint8_t>;

class ModelAccess : public ::testing::Test
{
protected:
    // The length is counted in 16-bit words, hence 2 * length bytes. The result is a copy, so a
    // snapshot taken before a call can be compared with the record afterwards. A missing record
    // gives an empty vector.
    Bytes RecordBytes(int program, int slot)
    {
        int length = 0;
        const auto* record = reinterpret_cast<const std::uint8_t*>(m_model.GetModuleData(program, slot, &length));
        return record != nullptr ? Bytes(record, record + 2 * length) : Bytes{};
    }

    // Reads by memcpy, so any byte offset works for any type. The offset is not checked: the
    // record must exist and reach byte + sizeof(T).
    template <typename T> T At(int program, int slot, int byte)
    {
        T value{};
        std::memcpy(&value, RecordBytes(program, slot).data() + byte, sizeof(T));
        return value;
    }

    std::int16_t Word(int program, int slot, int word) { return At<std::int16_t>(program, slot, 2 * word); }

    ZRKPresetChunkManager m_model{nullptr};
};

TEST_F(ModelAccess, SampleFieldsLandAtTheirBytes)
{
    const int program = kPad;
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 1, ModuleFieldValue::FromInt(2301)), 0);
    EXPECT_EQ(At<std::int32_t>(kPad + 1, kSample, 8), 2301);
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 2, ModuleFieldValue::FromDouble(0.25)), 0);
    EXPECT_EQ(At<float>(kPad + 1, kSample, 12), 0.25f);
    // Fields 3 to 5 are single bytes at 16 to 18. The value 0x103 for field 3 is wider than its
    // byte, and 3 must remain without spilling into the next field.
    for (int field = 3; field <= 5; ++field)
    {
        EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, field, ModuleFieldValue::FromInt(0x100 + field)), 0);
        EXPECT_EQ(At<std::uint8_t>(kPad + 1, kSample, 13 + field), field) << "low byte of field " << field;
    }
    // The record decides the stored type, not the caller: a float and an int both arrive as
    // doubles at bytes 24 and 32.
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 6, ModuleFieldValue::FromFloat(1.5f)), 0);
    EXPECT_EQ(At<double>(kPad + 1, kSample, 24), 1.5);
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 7, ModuleFieldValue::FromInt(-3)), 0);
    EXPECT_EQ(At<double>(kPad + 1, kSample, 32), -3.0);
    const int floatBytes[] = { 40, 44, 48 };
    for (int field = 8; field <= 10; ++field)
    {
        EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, field, ModuleFieldValue::FromFloat(field + 0.5f)), 0);
        EXPECT_EQ(At<float>(kPad + 1, kSample, floatBytes[field - 8]), field + 0.5f);
    }

    // Refused, nothing changed: other kinds' records, the project, unknown fields, no value.
    const Bytes before = RecordBytes(kPad + 1, kSample);
    const Bytes zone = RecordBytes(kPad + 1, kZone);
    const Bytes effect = RecordBytes(kPad + 1, 50);
    const auto one = ModuleFieldValue::FromInt(1);
    EXPECT_EQ(m_model.SetModuleRecordField(program, kZone, 1, one), -1);
    EXPECT_EQ(m_model.SetModuleRecordField(program, 50, 10, one), -1);
    // Instrument -1 would be program 0 after adding 1, that is the project, so it must be refused
    // before the shift. 16 is the first number past the last instrument.
    EXPECT_EQ(m_model.SetModuleRecordField(-1, kSample, 1, one), -1);
    EXPECT_EQ(m_model.SetModuleRecordField(16, kSample, 1, one), -1);
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 0, one), -1);
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 11, one), -1);
    EXPECT_EQ(m_model.SetModuleRecordField(program, kSample, 1, ModuleFieldValue{}), -1);
    EXPECT_EQ(RecordBytes(kPad + 1, kSample), before);
    EXPECT_EQ(RecordBytes(kPad + 1, kZone), zone);
    EXPECT_EQ(RecordBytes(kPad + 1, 50), effect);
}

// The tables hold the first and last field of each run and the numbers just outside, so an
// off-by-one at any edge shows. Comparing the whole record also proves that the neighbouring bytes
// stay as they were.
TEST_F(ModelAccess, ZoneAndGroupFieldsLandAtTheirBytes)
{
    struct Case
    {
        int field;
        int byte; // -1: refused
        int width;
    };
    // Fields 2 to 9 are bytes from 8 on, 11 to 45 bytes from 16 on, and 47 to 82 are the 36 sample
    // words from byte 52 on: field 82 lies at 52 + 2 * 35 = 122. Fields 10 and 46 sit between the
    // runs and belong to none.
    const Case zoneCases[] = { { 2, 8, 1 },    { 9, 15, 1 },  { 11, 16, 1 }, { 45, 50, 1 }, { 47, 52, 2 },
                               { 82, 122, 2 }, { 1, -1, 0 },  { 10, -1, 0 }, { 46, -1, 0 }, { 83, -1, 0 } };
    for (const Case& c : zoneCases)
    {
        const Bytes before = RecordBytes(kPad + 1, kZone);
        const int result = m_model.SetModuleRecordWord(kPad, kZone, c.field, ModuleFieldValue::FromInt(0x1234));
        Bytes expected = before;
        if (c.byte >= 0)
        {
            // 0x1234 tells the widths apart: a one-byte field keeps 0x34, a word stores 0x34 and
            // then 0x12. For a refused field the expectation stays the untouched copy.
            expected[static_cast<std::size_t>(c.byte)] = 0x34;
            if (c.width == 2)
                expected[static_cast<std::size_t>(c.byte) + 1] = 0x12;
        }
        EXPECT_EQ(result, c.byte >= 0 ? 0 : -1) << "zone field " << c.field;
        EXPECT_EQ(RecordBytes(kPad + 1, kZone), expected) << "zone field " << c.field;
    }
    EXPECT_EQ(m_model.SetModuleRecordWord(kPad, kGroup, 2, ModuleFieldValue::FromInt(1)), -1) << "not a zone";
    EXPECT_EQ(m_model.SetModuleRecordWord(kPad, kZone, 2, ModuleFieldValue{}), -1);

    // Fields 4 and 13 both reach byte 48: the runs 4 to 11 and 13 to 76 address the same words
    // from there on, the second one further, up to 48 + 2 * 63 = 174.
    const Case groupCases[] = { { 4, 48, 2 },   { 11, 62, 2 }, { 13, 48, 2 }, { 76, 174, 2 },
                                { 3, -1, 0 },   { 12, -1, 0 }, { 77, -1, 0 }, { 0, -1, 0 } };
    for (const Case& c : groupCases)
    {
        const Bytes before = RecordBytes(kPad + 1, kGroup);
        const int result = m_model.SetZoneGroupField(kPad, kGroup, c.field, ModuleFieldValue::FromInt(0x1234));
        Bytes expected = before;
        if (c.byte >= 0)
        {
            expected[static_cast<std::size_t>(c.byte)] = 0x34;
            expected[static_cast<std::size_t>(c.byte) + 1] = 0x12;
        }
        EXPECT_EQ(result, c.byte >= 0 ? 0 : -1) << "group field " << c.field;
        EXPECT_EQ(RecordBytes(kPad + 1, kGroup), expected) << "group field " << c.field;
    }
    EXPECT_EQ(m_model.SetZoneGroupField(kPad, kGroup, 1, ModuleFieldValue::FromFloat(0.5f)), 0);
    EXPECT_EQ(m_model.SetZoneGroupField(kPad, kGroup, 2, ModuleFieldValue::FromFloat(2.5f)), 0);
    EXPECT_EQ(At<float>(kPad + 1, kGroup, 8), 0.5f);
    EXPECT_EQ(At<float>(kPad + 1, kGroup, 12), 2.5f);
    EXPECT_EQ(m_model.SetZoneGroupField(kPad, kZone, 1, ModuleFieldValue::FromFloat(1.0f)), -1) << "not a group";
}

// Registers its own descriptors, whose offsets count from the end of the short header, and checks
// that a value is written only if it fits both the descriptor's width and the record.
TEST_F(ModelAccess, ParameterValuesStayInsideTheirRecord)
{
    int filterWords = 0;
    ASSERT_NE(m_model.GetModuleData(kPad + 1, kFilterSlot, &filterWords), nullptr);
    int effectWords = 0;
    ASSERT_NE(m_model.GetModuleData(0, kEffectMasterSlot, &effectWords), nullptr);
    // The offset of the last whole word: the record's bytes less the header and the word itself.
    // For a record of 40 words and a header of 6 bytes that is 80 - 6 - 2 = 72, so the value fills
    // bytes 78 and 79. One byte further would end outside.
    const int lastFilterOffset = 2 * filterWords - kShortRecordHeaderBytes - 2;
    const ModuleParamDescriptor filter[] = {
        { 2, 2, 0 },                                                        // the first word
        { 2, 2, static_cast<std::uint16_t>(lastFilterOffset) },             // the last word
        { 2, 2, static_cast<std::uint16_t>(lastFilterOffset + 1) },         // one byte past the end
        { 6, 8, 600 },                                                      // far outside
    };
    const ModuleParamDescriptor effect[] = { { 2, 2, 4 } };
    RegisterModuleParamDescriptors(static_cast<int>(ModuleKind::Filter), filter, 4);
    RegisterModuleParamDescriptors(static_cast<int>(ModuleKind::Effect), effect, 1);

    ModuleParamValue word;
    MakeModuleParamValue(word, static_cast<int>(ModuleKind::Filter), 0, 0xBEEF);
    EXPECT_EQ(m_model.SetModuleParamValue(kPad + 1, kFilterSlot, 0, word), 0);
    // Offset 0 is word 3 of the record, right after the 6 header bytes.
    EXPECT_EQ(static_cast<std::uint16_t>(Word(kPad + 1, kFilterSlot, 3)), 0xBEEF);
    EXPECT_EQ(m_model.SetModuleParamValue(kPad + 1, kFilterSlot, 1, word), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(Word(kPad + 1, kFilterSlot, filterWords - 1)), 0xBEEF);

    const Bytes before = RecordBytes(kPad + 1, kFilterSlot);
    // The following record is kept as well, because a write past the end could leave this one
    // intact and damage the next.
    const Bytes next = RecordBytes(kPad + 1, kFilterSlot + 1);
    ModuleParamValue wide;
    MakeModuleParamValue(wide, static_cast<int>(ModuleKind::Filter), 3, 1);
    EXPECT_EQ(m_model.SetModuleParamValue(kPad + 1, kFilterSlot, 2, word), -1);
    EXPECT_EQ(m_model.SetModuleParamValue(kPad + 1, kFilterSlot, 3, wide), -1);
    EXPECT_EQ(m_model.SetModuleParamValue(kPad + 1, kFilterSlot, 0, wide), -1) << "8 bytes into 2";
    EXPECT_EQ(m_model.SetModuleParamValue(kPad + 1, kFilterSlot, 4, word), -1) << "no descriptor";
    EXPECT_EQ(m_model.SetModuleParamValue(0, kFilterSlot, 0, word), -1) << "not a project record";
    EXPECT_EQ(m_model.SetModuleParamValue(17, kFilterSlot, 0, word), -1);
    EXPECT_EQ(RecordBytes(kPad + 1, kFilterSlot), before);
    EXPECT_EQ(RecordBytes(kPad + 1, kFilterSlot + 1), next);

    // The value was made for a Filter, yet the Effect record takes it, as the widths agree.
    EXPECT_EQ(m_model.SetModuleParamValue(0, kEffectMasterSlot, 0, word), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(Word(0, kEffectMasterSlot, 5)), 0xBEEF) << "short header, then byte 4";

    // The registration belongs to the module kind and not to this test's model, and the arrays are
    // local, so both kinds are cleared before they go out of scope. The checks after registering
    // are all EXPECT, so a failure among them does not skip this.
    RegisterModuleParamDescriptors(static_cast<int>(ModuleKind::Filter), nullptr, 0);
    RegisterModuleParamDescriptors(static_cast<int>(ModuleKind::Effect), nullptr, 0);
}

TEST_F(ModelAccess, RecordWordsAndModuleWords)
{
    EXPECT_EQ(m_model.SetRecordWord(kPad + 1, kFilterSlot, 5, 777), 0);
    EXPECT_EQ(Word(kPad + 1, kFilterSlot, 5), 777);
    // Written through the second Vca's slot, and expected in both records: setting one alone would
    // let the two drift apart.
    EXPECT_EQ(m_model.SetRecordWord(kPad + 1, 21, 9, 55), 0);
    EXPECT_EQ(Word(kPad + 1, 20, 9), 55) << "word 9 is one setting of both Vcas";
    EXPECT_EQ(Word(kPad + 1, 21, 9), 55);
    EXPECT_EQ(m_model.SetRecordWord(0, 1301, 10, 3), 0);
    EXPECT_EQ(m_model.GetModuleWord(0, 1301, 10), 3);

    int filterWords = 0;
    m_model.GetModuleData(kPad + 1, kFilterSlot, &filterWords);
    const Bytes before = RecordBytes(kPad + 1, kFilterSlot);
    // The word count itself is the first index past the end, so this is the tightest refusal; the
    // far ones follow.
    EXPECT_EQ(m_model.SetRecordWord(kPad + 1, kFilterSlot, filterWords, 1), -1);
    EXPECT_EQ(m_model.SetRecordWord(kPad + 1, kFilterSlot, -1, 1), -1);
    EXPECT_EQ(m_model.SetRecordWord(0, 1298, 3, 1), -1) << "no master record there";
    EXPECT_EQ(m_model.SetRecordWord(0, 1301, 4096, 1), -1);
    EXPECT_EQ(m_model.SetRecordWord(17, kFilterSlot, 5, 1), -1);
    EXPECT_EQ(RecordBytes(kPad + 1, kFilterSlot), before);

    // Entries and values form pairs: 11 goes to entry 1 and 33 to entry 3. The 0 ends the list, so
    // neither 99 nor 22 is written. Entry 0 can therefore not be set this way.
    const int entries[4] = { 1, 3, 0, 2 };
    const std::uint32_t values[4] = { 11, 33, 99, 22 };
    ASSERT_EQ(m_model.SetModuleWords(kPad + 1, kFilterSlot, 4, 12, entries, values), 0);
    std::uint32_t module[4] = {};
    std::memcpy(module, m_model.GetModulePointer(kPad + 1, kFilterSlot), sizeof(module));
    EXPECT_EQ(Word(kPad + 1, kFilterSlot, 4), 12);
    EXPECT_EQ(module[1], 11u);
    EXPECT_EQ(module[3], 33u);
    EXPECT_EQ(module[2], 0u) << "the pairs stop at the first index 0";

    // The first pair is valid and the second is far outside. That entry 2 stays 0 and word 4 stays
    // 12 shows that all pairs are checked before the first write; otherwise a refused call would
    // leave the module half changed.
    const int beyond[4] = { 2, 100000, 0, 0 };
    EXPECT_EQ(m_model.SetModuleWords(kPad + 1, kFilterSlot, 4, 13, beyond, values), -1);
    EXPECT_EQ(Word(kPad + 1, kFilterSlot, 4), 12) << "nothing written";
    std::memcpy(module, m_model.GetModulePointer(kPad + 1, kFilterSlot), sizeof(module));
    EXPECT_EQ(module[2], 0u);

    const int one[4] = { 1, 0, 0, 0 };
    ASSERT_EQ(m_model.SetModuleWords(0, 1301, 11, 5, one, values), 0);
    EXPECT_EQ(m_model.GetModuleWord(0, 1301, 11), 5);
    std::uint32_t master = 0;
    // Entries are 32 bits wide and the pointer counts bytes, so entry 1 lies 4 bytes in.
    std::memcpy(&master, m_model.GetModulePointer(0, 1301) + 4, 4);
    EXPECT_EQ(master, 11u);
    EXPECT_EQ(m_model.GetModulePointer(17, kFilterSlot), nullptr);
}

TEST_F(ModelAccess, FreeRecordsAreTakenAndEnteredInTheirParent)
{
    // The default program plays one group, one zone and no sample yet.
    const int p = kPad + 1;
    ASSERT_TRUE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 1145, nullptr)));
    ASSERT_FALSE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 1146, nullptr)));

    // One call does three things: it picks the first free group, marks it and the parent as used,
    // and enters it in the parent. The entry is relative to the first group: 1146 - 1145 = 1, in
    // word 4 + 1.
    EXPECT_EQ(m_model.FindFreeZoneGroup(p, 1153, 1), 1146);
    EXPECT_EQ(Word(p, 1153, 5), 1);
    EXPECT_TRUE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 1146, nullptr)));
    EXPECT_TRUE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 1153, nullptr)));
    EXPECT_EQ(m_model.FindFreeZone(p, 1146, 0), 1082);
    EXPECT_EQ(Word(p, 1146, 24), 1);
    EXPECT_EQ(m_model.FindFreeSample(p, 1081, 0), 57);
    // 35 is the last sample reference of a zone and lands in word 26 + 35 = 61. The next free
    // record, 58, is entered as 58 - 57 = 1.
    EXPECT_EQ(m_model.FindFreeSample(p, 1082, 35), 58);
    EXPECT_EQ(Word(p, 1081, 26), 0);
    EXPECT_EQ(Word(p, 1082, 61), 1);
    EXPECT_TRUE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 58, nullptr)));

    // A reference outside the parent, a parent of another kind or no program: nothing taken.
    EXPECT_EQ(m_model.FindFreeZoneGroup(p, 1153, 8), -1);
    EXPECT_EQ(m_model.FindFreeZoneGroup(p, 1153, -1), -1);
    EXPECT_EQ(m_model.FindFreeSample(p, 1081, 36), -1);
    EXPECT_EQ(m_model.FindFreeZone(p, 1146, 64), -1);
    EXPECT_EQ(m_model.FindFreeSample(p, 1145, 0), -1);
    EXPECT_EQ(m_model.FindFreeZone(p, 1081, 0), -1);
    EXPECT_EQ(m_model.FindFreeZoneGroup(0, 1153, 0), -1);
    EXPECT_EQ(m_model.FindFreeZoneGroup(17, 1153, 0), -1);
    // The next free group, sample and zone are still free after the refused calls.
    EXPECT_FALSE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 1147, nullptr)));
    EXPECT_FALSE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 59, nullptr)));
    EXPECT_FALSE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, 1083, nullptr)));

    // All groups taken: -1, and the parent's word stays.
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(m_model.FindFreeZoneGroup(p, 1153, k), 1145 + k);
    EXPECT_EQ(m_model.FindFreeZoneGroup(p, 1153, 0), -1);
    EXPECT_EQ(Word(p, 1153, 4), 0);
}

// Layer l of the pad's zone takes record 57 + l while it is free: the layer's parameters and
// its editor address it there. Taken, the first free one; other zones take the first free one.
TEST_F(ModelAccess, APadLayerTakesTheRecordItsParametersAddressWhileItIsFree)
{
    const int p = kPad + 1;
    // 57 and 58 are free, but layer 2 belongs at 57 + 2. Taking the first free record would put
    // the sample where the layer's parameters do not reach.
    EXPECT_EQ(m_model.FindFreeSample(p, 1081, 2), 59) << "loaded above two empty layers";
    EXPECT_EQ(Word(p, 1081, 28), 2);
    EXPECT_EQ(m_model.FindFreeSample(p, 1082, 1), 57) << "another zone";
    // Layer 0 would take 57, which the other zone now holds, so the search falls back to the first
    // free record. The zone's word carries the real position, 58 - 57 = 1.
    EXPECT_EQ(m_model.FindFreeSample(p, 1081, 0), 58) << "57 is taken";
    EXPECT_EQ(Word(p, 1081, 26), 1);
    EXPECT_EQ(m_model.FindFreeSample(p, 1081, 3), 60);
    for (int slot : { 57, 58, 59, 60 })
        EXPECT_TRUE(ModuleRecordHeader::IsUsed(m_model.GetModuleData(p, slot, nullptr))) << slot;
}

TEST_F(ModelAccess, LayerSamplesComeFromTheLayerRecordAndTheActivePathList)
{
    std::int16_t* zone = m_model.GetModuleData(kPad + 1, kZone, nullptr);
    ASSERT_NE(zone, nullptr);
    // Layer words are relative to sample slot 57. 0 gives 57 and 1023 gives 1080, the last one; -1
    // means no sample. 1024 would already be the first zone record and must count as no sample,
    // like 32767.
    const std::int16_t stored[6] = { 0, -1, 1023, 1024, 5, 32767 };
    // The pointer leads into the live record, so the six words are in place for the queries below
    // without going through a setter.
    std::memcpy(reinterpret_cast<std::uint8_t*>(zone) + 52, stored, sizeof(stored));
    ZRKProgramPreset& program = *m_model.GetProgramPreset(kPad + 1);
    SamplePathList& active = program.GetSamplePathList(program.GetSamplePathSelector());
    active[57].path = "/kit/a.wav";
    active[1080].path = "/kit/z.wav";
    // Slot 62 gets a path in the other list alone. Layer 4 names that slot, so a lookup that
    // ignored the selector would return this path instead of an empty one.
    program.GetSamplePathList(program.GetSamplePathSelector() + 1)[62].path = "/kit/inactive.wav";

    struct Case
    {
        int layer;
        int slot;
        const char* path;
    };
    const Case cases[] = {
        { 0, 57, "/kit/a.wav" }, { 1, -1, "" },   { 2, 1080, "/kit/z.wav" }, // last sample record
        { 3, -1, "" },           { 4, 62, "" }, // no entry in the active list
        { 5, -1, "" },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_model.GetLayerSampleSlot(kPad, c.layer), c.slot) << c.layer;
        EXPECT_EQ(m_model.GetLayerSamplePath(kPad, c.layer), juce::String(c.path)) << c.layer;
    }
    for (const auto& [instrument, layer] : { std::pair { -1, 0 }, { 16, 0 }, { kPad, -1 }, { kPad, 6 } })
    {
        EXPECT_EQ(m_model.GetLayerSampleSlot(instrument, layer), -1);
        EXPECT_TRUE(m_model.GetLayerSamplePath(instrument, layer).isEmpty());
    }
}

// The answer is the instance of the Vca an envelope feeds: 0 for slot 20, 1 for slot 21, -1 if
// neither is connected. The connections are taken away step by step to reach each answer.
TEST_F(ModelAccess, EnvelopeToVcaInstance)
{
    m_model.ResetInstrument(1, kPad);
    EXPECT_EQ(m_model.FindEnvelopeToVcaInstance(kPad), 0);
    // Without the connection into the first Vca, the second one's counts.
    ZRKProgramPreset& program = *m_model.GetProgramAt(kPad);
    const ConnectionManager& connections = program.GetConnectionManager();
    // Counts down because each removal shortens the list the reference looks at; counting up would
    // skip the entry that moves into the gap. The word is copied first, so its parts stay valid
    // during the removal.
    for (int i = connections.ConnectionCount() - 1; i >= 0; --i)
    {
        const ConnectionWord w = connections.Connection(i).word;
        if (ConnectionWordBits::DestinationSlot(w) == 20)
            program.RemoveConnection(static_cast<int>(ConnectionWordBits::SourceSlot(w)),
                                     static_cast<int>(ConnectionWordBits::SourceOutput(w)), 20,
                                     static_cast<int>(ConnectionWordBits::DestinationInput(w)));
    }
    EXPECT_EQ(m_model.FindEnvelopeToVcaInstance(kPad), 1);
    for (int i = connections.ConnectionCount() - 1; i >= 0; --i)
    {
        const ConnectionWord w = connections.Connection(i).word;
        if (ConnectionWordBits::DestinationSlot(w) == 21)
            program.RemoveConnection(static_cast<int>(ConnectionWordBits::SourceSlot(w)),
                                     static_cast<int>(ConnectionWordBits::SourceOutput(w)), 21,
                                     static_cast<int>(ConnectionWordBits::DestinationInput(w)));
    }
    EXPECT_EQ(m_model.FindEnvelopeToVcaInstance(kPad), -1);
    EXPECT_EQ(m_model.FindEnvelopeToVcaInstance(16), -1);
    EXPECT_EQ(m_model.FindEnvelopeToVcaInstance(-1), -1);
}

} // namespace ModelAccessTests
} // namespace Morvane::Kelto
