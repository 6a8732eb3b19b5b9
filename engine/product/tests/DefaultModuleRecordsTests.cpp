// Default stored records: exact bytes where the record is small enough to spell out, the
// header of every kind in both forms, the Effect record's embedded defaults, and the reset
// of a program's sample records in memory, whose bodies are those of the stored defaults.

#include "engine/product/DefaultModuleRecords.h"
#include "engine/product/SampleRecords.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleKindNames.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/EngineRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Checks the default-record fillers by writing into buffers preset to a marker byte, then
// comparing the result word by word or byte by byte, so a byte that was never written stands out
// as clearly as a wrong one. Default() supplies stored records to most tests and Word() reads
// their 16-bit fields. The same stored records then act as the reference for two other writers:
// the effect filler, which embeds one at byte 20, and the in-memory sample reset, which must
// reproduce their bodies behind a different header. The buffer size has to stay above the longest
// record, because one test reads the byte just past the end.
constexpr std::size_t kRoom = 800;

// The index counts 16-bit words, not bytes, so word 3 is bytes 6 and 7. Copying with memcpy avoids
// alignment and aliasing trouble, and the signed result makes 0xFFFF read as -1.
std::int16_t Word(const std::uint8_t* record, int word)
{
    std::int16_t value;
    std::memcpy(&value, record + 2 * word, sizeof(value));
    return value;
}

// Returns the record trimmed to its reported length. Bytes the filler skipped keep 0xAB, but the
// trim discards anything written beyond the end, so overruns have to be checked on an untrimmed
// buffer.
std::vector<std::uint8_t> Default(int kind, int instance, int programKind)
{
    std::vector<std::uint8_t> record(kRoom, 0xAB);
    EXPECT_EQ(FillDefaultModuleRecord(record.data(), kind, instance, programKind), 1) << kind;
    record.resize(static_cast<std::size_t>(GetDefaultModuleRecordBytes(kind)));
    return record;
}

TEST(DefaultModuleRecords, KeyTriggIsTwelveBytesWithTheCallersInstanceAndProgramKind)
{
    std::array<std::uint8_t, 16> record;
    record.fill(0xAB);
    ASSERT_EQ(FillDefaultModuleRecord(record.data(), "KeyTrigg", 3, 1), 1);
    // Short form: program kind 1, a byte with the top bit clear, instance 3, kind 1, then length 6
    // counted in words, which gives 12 bytes. The four trailing 0xAB bytes show that nothing was
    // written after them.
    const std::array<std::uint8_t, 16> expected = {0x01, 0x01, 0x03, 0x01, 0x06, 0x00, 0xFF, 0xFF,
                                                   0x00, 0x00, 0xFF, 0xFF, 0xAB, 0xAB, 0xAB, 0xAB};
    EXPECT_EQ(record, expected);
}

TEST(DefaultModuleRecords, SampleHasALongHeaderAndItsPlaybackDefaults)
{
    const auto record = Default(ToInt(ModuleKind::Sample), 7, 1);
    ASSERT_EQ(record.size(), 52u);
    // The low byte is program kind 1, and the top bit of the high byte marks the long form. The
    // cast is needed because Word() returns this value as a negative number.
    EXPECT_EQ(static_cast<std::uint16_t>(Word(record.data(), 0)), 0x8101);
    EXPECT_EQ(Word(record.data(), 1), 100) << "in use clear";
    EXPECT_EQ(Word(record.data(), 2), 7);
    // The long form stores its length in bytes, whereas the short form counts words.
    EXPECT_EQ(Word(record.data(), 3), 52);
    EXPECT_EQ(record[16], 1);
    EXPECT_EQ(record[17], 1);
    float level, gain;
    std::memcpy(&level, record.data() + 44, 4);
    std::memcpy(&gain, record.data() + 48, 4);
    EXPECT_EQ(level, 100.0f);
    EXPECT_EQ(gain, 1.0f);
    for (int byte : {8, 15, 18, 43})
        EXPECT_EQ(record[static_cast<std::size_t>(byte)], 0) << byte;
}

TEST(DefaultModuleRecords, NamesWithoutADefaultWriteNothing)
{
    // Lookup is exact: a change of case, a trailing space or an empty name must return 0 and leave
    // the whole buffer alone.
    for (const char* name : {"keytrigg", "KEYBOARD", "Noise", "Connections", "FloatingCoords", "", "Sample "})
    {
        std::array<std::uint8_t, kRoom> record;
        record.fill(0xAB);
        EXPECT_EQ(FillDefaultModuleRecord(record.data(), name, 0, 0), 0) << name;
        EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0xAB; })) << name;
    }
}

// The header of every default record names its kind, instance and program kind, in the short
// form (instance and program kind as bytes) or the long one; the length field covers exactly
// the bytes written, and the name form writes the same bytes as the kind form.
TEST(DefaultModuleRecords, EveryDefaultHeaderDescribesItsRecord)
{
    int kinds = 0;
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        // A length of zero means the kind has no stored default, so it is skipped and not counted.
        const int bytes = GetDefaultModuleRecordBytes(kind);
        if (bytes == 0)
            continue;
        ++kinds;
        std::vector<std::uint8_t> record(kRoom, 0xAB);
        ASSERT_EQ(FillDefaultModuleRecord(record.data(), kind, 5, 2), 1) << kind;
        EXPECT_EQ(record[static_cast<std::size_t>(bytes)], 0xAB) << kind << ": wrote past its length";
        const bool longForm = (record[1] & 0x80) != 0;
        // Kinds from 100 up use the long form, except these two players, whose kind must therefore
        // fit in the single byte at offset 3.
        EXPECT_EQ(longForm, kind >= 100 && kind != ToInt(ModuleKind::SamplePlayer) &&
                                kind != ToInt(ModuleKind::RexPlayer))
            << kind;
        EXPECT_EQ(record[0], 2) << kind;
        if (longForm)
        {
            EXPECT_EQ(Word(record.data(), 1), kind);
            EXPECT_EQ(Word(record.data(), 2), 5);
            EXPECT_EQ(Word(record.data(), 3), bytes);
        }
        else
        {
            EXPECT_EQ(record[2], 5) << kind;
            EXPECT_EQ(record[3], kind);
            EXPECT_EQ(Word(record.data(), 2) * 2, bytes) << kind;
        }
        std::vector<std::uint8_t> byName(kRoom, 0xAB);
        ASSERT_EQ(FillDefaultModuleRecord(byName.data(), GetModuleKindName(kind), 5, 2), 1) << kind;
        // Compares all 800 bytes, so the untouched tail must match as well as the record.
        EXPECT_EQ(byName, record) << kind;
    }
    // Pins how many kinds have a default; adding or removing one means changing this number.
    EXPECT_EQ(kinds, 59);
}

TEST(DefaultModuleRecords, RecordsBuiltByTheirOwnRoutines)
{
    const auto mixer = Default(ToInt(ModuleKind::Mixer20), 1, 2);
    EXPECT_EQ(Word(mixer.data(), 3), -1);
    // Each channel takes four words, 12000 followed by three zeros. Channel 19 fills words 80 to
    // 83, which leaves word 84 as the single word after the table.
    for (int channel = 0; channel < 20; ++channel)
    {
        EXPECT_EQ(Word(mixer.data(), 4 + 4 * channel), 12000) << channel;
        for (int w = 5; w < 8; ++w)
            EXPECT_EQ(Word(mixer.data(), w + 4 * channel), 0) << channel;
    }
    EXPECT_EQ(Word(mixer.data(), 84), 0);

    const auto controls = Default(ToInt(ModuleKind::ZRKProgSpec), 0, 1);
    EXPECT_EQ(Word(controls.data(), 3), -1);
    for (int w = 4; w < 364; ++w)
    {
        // Picks the first word of each of eight 15-word groups starting at word 12: 12, 27, 42 and
        // so on up to 117.
        const bool led = w >= 12 && w < 12 + 8 * 15 && (w - 12) % 15 == 0;
        EXPECT_EQ(Word(controls.data(), w), led ? 16256 : 0) << w;
    }

    const auto spring = Default(ToInt(ModuleKind::SpringMass), 0, 0);
    EXPECT_EQ(Word(spring.data(), 8), 4);
    EXPECT_EQ(Word(spring.data(), 9), 8128);
    EXPECT_EQ(Word(spring.data(), 20), 8128);
    EXPECT_EQ(Word(spring.data(), 21), 0);
    EXPECT_EQ(Word(spring.data(), 30), 8128);
    EXPECT_EQ(Word(spring.data(), 31), 0);

    const auto zone = Default(ToInt(ModuleKind::SampleZone), 3, 1);
    const std::uint8_t head[8] = {0, 127, 0, 127, 0, 6, 6, 6};
    EXPECT_EQ(std::memcmp(zone.data() + 8, head, 8), 0);
    // Byte 51 is the one exception in the 0xFF run; it is body byte 43 once the 8-byte header is
    // taken off.
    for (int b = 16; b < 124; ++b)
        EXPECT_EQ(zone[static_cast<std::size_t>(b)], b == 51 ? 0 : 0xFF) << b;
}

TEST(DefaultModuleRecords, EffectRecordEmbedsTheDefaultOfItsEffectKind)
{
    const auto effect = Default(ToInt(ModuleKind::Effect), 1, 2);
    // Words 3 to 13. The embedded record starts at word 10 with its own short header: 259 is
    // 0x0103, so program kind 3; 22 * 256 + 1 is instance 1 and kind 22; 7 is its length in words.
    const std::int16_t lead[] = {1, 0, 0, 0, 0, -1, 0, 259, 22 * 256 + 1, 7, -1};
    for (int w = 0; w < 11; ++w)
        EXPECT_EQ(Word(effect.data(), 3 + w), lead[w]) << 3 + w;
    for (int w = 14; w < 40; ++w)
        EXPECT_EQ(Word(effect.data(), w), 0) << w;
    EXPECT_EQ(effect[0], 2);
    EXPECT_EQ(effect[2], 1);

    for (int type : {10, 22, 23, 24, 28, 29, 30, 32, 34, 40, 63, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99})
    {
        std::array<std::uint8_t, kEffectRecordBytes> record;
        ASSERT_EQ(FillEffectRecordDefaults(record.data(), type, 3, 1), 1) << type;
        // The embedded record carries the caller's instance but program kind 3, even though the
        // filler was called with 1.
        const auto inner = Default(type, 3, 3);
        EXPECT_EQ(std::memcmp(record.data() + 20, inner.data(), inner.size()), 0) << type;
        EXPECT_EQ(Word(record.data(), 9), 0) << "dry/wet";
        EXPECT_EQ(Word(record.data(), 2), 40);
    }
    std::array<std::uint8_t, kEffectRecordBytes> record{};
    // Unsupported types are refused with 0, including a negative one.
    for (int type : {2, 33, 49, 93, 12, 107, -1, 200})
        EXPECT_EQ(FillEffectRecordDefaults(record.data(), type, 0, 1), 0) << type;
}

class SampleRecordReset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitProgramStateBlock(*m_block);
        // Runs after the block is initialised, so any 0x5A found later is a byte the reset did not
        // write.
        std::memset(m_block->storage, 0x5A, sizeof(m_block->storage));
    }

    std::unique_ptr<ProgramStateBlock> m_block = std::make_unique<ProgramStateBlock>();
};

TEST_F(SampleRecordReset, HeadersNameTheSlotAndBodiesAreTheStoredDefaults)
{
    // The block's address only serves as a recognisable owner value; the test compares it and
    // never reads through it.
    auto* owner = reinterpret_cast<KernelGlobals*>(m_block.get());
    ResetSampleRecords(*m_block, owner, 9);

    struct Case
    {
        int slot;
        ModuleKind kind;
        int instance;
        int bodyBytes;
    };
    // First and last slot of each range, where slot is the range's base plus the instance: zones
    // start at 1081, so instance 63 is slot 1144. Body sizes are the stored lengths less the
    // 8-byte header, such as 52 - 8 = 44 for a sample.
    const Case cases[] = {
        {57, ModuleKind::Sample, 0, 44},          {1080, ModuleKind::Sample, 1023, 44},
        {1081, ModuleKind::SampleZone, 0, 116},   {1144, ModuleKind::SampleZone, 63, 116},
        {1145, ModuleKind::SampleZoneGroup, 0, 168}, {1152, ModuleKind::SampleZoneGroup, 7, 168},
        {1153, ModuleKind::SampleInstrument, 0, 16},
    };
    for (const Case& c : cases)
    {
        const std::uint8_t* record = m_block->records[c.slot];
        ModuleParamHeader header;
        std::memcpy(&header, record, sizeof(header));
        EXPECT_EQ(header.owner, owner);
        EXPECT_EQ(header.kind, ToInt(c.kind)) << c.slot;
        EXPECT_EQ(header.instance, c.instance) << c.slot;
        EXPECT_EQ(header.section, kSectionProgram);
        EXPECT_EQ(header.part, 9);
        EXPECT_EQ(header.slot, c.slot);
        EXPECT_EQ(header.inCount + header.outCount + header.layoutVersion + header.group, 0) << c.slot;

        const auto stored = Default(ToInt(c.kind), c.instance, 1);
        for (int b = 0; b < c.bodyBytes; ++b)
        {
            // The body starts at byte 24 in memory but byte 8 in the stored record. The reset
            // leaves zone body byte 43 as it was, so the fill value is expected there instead of
            // the stored 0.
            const std::uint8_t expected = c.kind == ModuleKind::SampleZone && b == 43 ? 0x5A : stored[8 + b];
            EXPECT_EQ(record[24 + b], expected) << c.slot << " body byte " << b;
        }
    }
    // Records around the sample section are not touched.
    EXPECT_EQ(m_block->records[56][0], 0x5A);
    EXPECT_EQ(m_block->records[1154][0], 0x5A);
}

TEST(SlotReferenceRecord, LeadingBytesZeroAndSixteenReferencesNone)
{
    std::array<std::uint8_t, 180> body;
    body.fill(0x11);
    ResetSlotReferenceRecord(body.data());
    for (int b = 0; b < 40; ++b)
        EXPECT_EQ(body[static_cast<std::size_t>(b)], 0);
    for (int i = 0; i < 16; ++i)
    {
        std::int64_t reference;
        std::memcpy(&reference, body.data() + 40 + 8 * i, 8);
        EXPECT_EQ(reference, -1);
    }
    // The references end at 40 + 16 * 8 = 168, so this is the first byte that must survive.
    EXPECT_EQ(body[168], 0x11);
}

} // namespace
} // namespace Morvane::Kelto
