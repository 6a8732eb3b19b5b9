#include "dsp/ProgramRecords.h"

#include "ModuleTestSupport.h"

#include "dsp/DspModules.h"
#include "dsp/SamplePlayers.h"
#include "engine/plumbing/EngineRecords.h"

#include <bit>

namespace Morvane::Kelto {
namespace ProgramRecordsTests {

using namespace Testing;

void Load(ModuleKind kind, const std::vector<std::int16_t>& stored, void* record)
{
    GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(stored.size()), record, nullptr);
}

TEST(ProgramHeaderLoader, PacksThePlayWordAndKeepsTheRuntimeBend)
{
    std::vector<std::int16_t> stored(27, 0);
    stored[4] = 3;      // voice mode
    stored[6] = 1;      // bend on
    stored[7] = 12;     // bend range
    stored[8] = 1;      // bit 9
    stored[9] = 1;      // legato
    stored[10] = 0;     // bit 11
    stored[11] = 2;     // stepped glide
    stored[12] = 8128;  // glide time
    stored[13] = 1;     // bit 14
    stored[14] = 0;     // bit 15
    stored[15] = 16256; // drift
    stored[16] = 4;     // voices per note
    stored[17] = 4064;  // character
    stored[18] = 32;    // polyphony
    stored[25] = 36;    // low key
    stored[26] = 84;    // high key
    ProgramHeaderRecord record{};
    record.pitchBend = 0.3f;
    record.byte47 = 9;
    Load(ModuleKind::ProgramHeader, stored, &record);

    EXPECT_EQ(record.playMode, 3u | (1u << 3) | (12u << 4) | (1u << 9) | (1u << 10) | (2u << 12) | (1u << 14) | (4u << 16));
    EXPECT_EQ(PlayModeBits::GlideMode(record.playMode), 2);
    EXPECT_EQ(PlayModeBits::BendRange(record.playMode), 12);
    EXPECT_TRUE(PlayModeBits::IsLegato(record.playMode));
    EXPECT_FLOAT_EQ(record.glideTime, 0.5f);
    EXPECT_FLOAT_EQ(record.drift, 1.0f);
    EXPECT_FLOAT_EQ(record.character, 0.25f);
    EXPECT_EQ(record.polyphony, 32);
    EXPECT_EQ(record.lowKey, 36);
    EXPECT_EQ(record.highKey, 84);
    EXPECT_EQ(record.byte47, 0);
    EXPECT_FLOAT_EQ(record.pitchBend, 0.3f); // the engine's, not the model's

    // Fields wider than their bits keep only their bits; legato needs a mode above 1.
    stored[4] = 1;
    stored[7] = 40;
    Load(ModuleKind::ProgramHeader, stored, &record);
    EXPECT_EQ(PlayModeBits::BendRange(record.playMode), 40 & 0x1F);
    EXPECT_FALSE(PlayModeBits::IsLegato(record.playMode));
}

TEST(GlobalRecordLoaders, ReadTheirWordsWithTheSetterConversions)
{
    std::vector<std::int16_t> settings(26, 0);
    settings[4] = 6166;
    settings[5] = 2;
    settings[6] = 8128;
    settings[7] = 1;
    settings[10] = 5;
    settings[25] = -3;
    GlobalKernelSettingsRecord s{};
    Load(ModuleKind::GlobalKernelSettings, settings, &s);
    EXPECT_NEAR(s.tempo, 120.0f, 0.01f);
    EXPECT_EQ(s.transposition, 2);
    EXPECT_FLOAT_EQ(s.tuning, 440.0f);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.perPart[0], 5);
    EXPECT_EQ(s.perPart[15], -3);

    std::vector<std::int16_t> levels(7, 0);
    levels[4] = 16256;
    levels[5] = 2322; // about 2/14: the third point of the fraction curve
    GlobalKernelLevelsRecord l{};
    Load(ModuleKind::GlobalKernelLevels, levels, &l);
    EXPECT_FLOAT_EQ(l.levels[0], 1.0f);
    EXPECT_NEAR(l.levels[1], 0.0070735f, 1e-6f);
    EXPECT_EQ(l.levels[2], 0.0f);

    // The sample server loader clamps its times to 0..1; the setter does not.
    std::vector<std::int16_t> server(10, 0);
    server[4] = 3;
    server[5] = 20000;
    server[6] = -100;
    server[9] = 8128;
    SampleServerSettingsRecord v{};
    Load(ModuleKind::SampleServerSettings, server, &v);
    EXPECT_EQ(v.setting, 3);
    EXPECT_EQ(v.values[0], 1.0f);
    EXPECT_EQ(v.values[1], 0.0f);
    EXPECT_FLOAT_EQ(v.level, 0.5f);
    CallSetter(ModuleKind::SampleServerSettings, 20000, 5, &v);
    EXPECT_GT(v.values[0], 1.0f);

    std::vector<std::int16_t> top(25, 0);
    top[4] = 4064;
    top[24] = 1;
    ZRKTopSpecRecord t{};
    Load(ModuleKind::ZRKTopSpec, top, &t);
    EXPECT_FLOAT_EQ(t.value, 0.25f);
    EXPECT_EQ(t.limiter, 1);
}

TEST(SampleRecordLoaders, CopyTheBodyUnchanged)
{
    struct Case
    {
        ModuleKind kind;
        int recordBytes;
        int bodyBytes;
    };
    const Case cases[] = {
        {ModuleKind::Sample, 72, 44},          {ModuleKind::SampleZone, 144, 116},
        {ModuleKind::SampleZoneGroup, 192, 168}, {ModuleKind::SampleInstrument, 40, 16},
        {ModuleKind::RexInfo, 64, 36},         {ModuleKind::RexSliceInfo, 40, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToInt(c.kind));
        // Long header (8 bytes), then a body of recognisable bytes.
        std::vector<std::int16_t> stored(static_cast<std::size_t>(4 + c.bodyBytes / 2), 0);
        stored[0] = static_cast<std::int16_t>(0x8100);
        stored[1] = static_cast<std::int16_t>(ToInt(c.kind) | 0x8000);
        stored[3] = static_cast<std::int16_t>(8 + c.bodyBytes);
        auto* body = reinterpret_cast<std::uint8_t*>(stored.data() + 4);
        for (int i = 0; i < c.bodyBytes; ++i)
            body[i] = static_cast<std::uint8_t>(i * 7 + 3);

        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.recordBytes), 0xEE);
        Load(c.kind, stored, record.data());
        EXPECT_EQ(std::memcmp(record.data() + 24, body, static_cast<std::size_t>(c.bodyBytes)), 0);
        EXPECT_EQ(record[0], 0xEE); // the header is the model's
        if (c.kind == ModuleKind::SampleZone)
        {
            EXPECT_EQ(reinterpret_cast<SampleZoneRecord*>(record.data())->terminator, -1);
        }

        // A record cut short: what is missing of the body reads 0.
        stored.resize(stored.size() - 2);
        Load(c.kind, stored, record.data());
        EXPECT_EQ(record[static_cast<std::size_t>(24 + c.bodyBytes - 1)], 0);
        EXPECT_EQ(record[static_cast<std::size_t>(24 + c.bodyBytes - 5)], body[c.bodyBytes - 5]);
    }
}

TEST(SampleRecordLayout, TypedFieldsSitWhereThePlayersReadThem)
{
    std::vector<std::int16_t> stored(4 + 22, 0);
    auto* body = reinterpret_cast<std::uint8_t*>(stored.data() + 4);
    const std::int32_t first = 123456;
    const float second = 0.75f;
    const std::uint64_t wide = 0x0102030405060708ull;
    const float last = -2.5f;
    std::memcpy(body + 0, &first, 4);
    std::memcpy(body + 4, &second, 4);
    body[10] = 42;
    std::memcpy(body + 24, &wide, 8);
    std::memcpy(body + 40, &last, 4);
    SampleRecord record{};
    Load(ModuleKind::Sample, stored, &record);
    EXPECT_EQ(record.word0, first);
    EXPECT_EQ(record.float4, second);
    EXPECT_EQ(record.bytes8[2], 42);
    EXPECT_EQ(record.value24, wide);
    EXPECT_EQ(record.floats32[2], last);
}

// A typed field write lands at header + offset: the model's stored record has an 8-byte header,
// the kernel's record a 24-byte one. Both must hit the byte the players read, or a layer's
// reverse, gain or zone mode would change the model and play unchanged.
TEST(SampleRecordLayout, RegisteredFieldsReachTheStoredAndTheKernelRecordAlike)
{
    ASSERT_TRUE(RegisterDspModules());
    struct Case
    {
        ModuleKind kind;
        int field;
        std::uint64_t raw;
        int bodyBytes;
        int recordBytes;
        int playerByte; // where the players read the field in the kernel record
    };
    const std::uint64_t gain = std::bit_cast<std::uint32_t>(0.375f);
    const Case cases[] = {
        { ModuleKind::Sample, SampleTypedFields::kSampleDirection, 2, 44, 72,
          static_cast<int>(offsetof(SampleRecord, bytes8)) + 1 },
        { ModuleKind::Sample, SampleTypedFields::kSampleGain, gain, 44, 72,
          static_cast<int>(offsetof(SampleRecord, floats32)) + 8 },
        { ModuleKind::SampleZone, SampleTypedFields::kZoneMode, kZoneModeVelocitySplitToo, 116, 144,
          static_cast<int>(offsetof(SampleZoneRecord, bytes)) + SampleZoneBytes::kMode },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        ModuleParamValue value;
        MakeModuleParamValue(value, ToInt(c.kind), c.field, c.raw);
        ASSERT_NE(value.valueKind, kParamValueInvalid);
        const ModuleParamDescriptor* d = GetModuleParamDescriptor(ToInt(c.kind), c.field);
        ASSERT_NE(d, nullptr);

        // The model's write into the stored record, then the kernel's load of it.
        std::vector<std::int16_t> stored(static_cast<std::size_t>(4 + c.bodyBytes / 2), 0);
        auto* storedBytes = reinterpret_cast<std::uint8_t*>(stored.data());
        ASSERT_EQ(value.CopyTo(storedBytes + 8 + d->offset, d->length), 0);
        std::vector<std::uint8_t> loaded(static_cast<std::size_t>(c.recordBytes), 0);
        Load(c.kind, stored, loaded.data());

        // The kernel's own write into a record loaded from zeros.
        std::vector<std::uint8_t> written(static_cast<std::size_t>(c.recordBytes), 0);
        ASSERT_EQ(value.CopyTo(written.data() + 24 + d->offset, d->length), 0);

        for (const auto* record : { &loaded, &written })
            EXPECT_EQ(std::memcmp(record->data() + c.playerByte, value.Data(), static_cast<std::size_t>(d->length)), 0);
    }
    // Fields nobody writes stay undescribed: a write to them changes nothing.
    ModuleParamValue none;
    MakeModuleParamValue(none, ToInt(ModuleKind::Sample), 3, 1);
    EXPECT_EQ(none.valueKind, kParamValueInvalid);
    EXPECT_EQ(GetModuleParamDescriptor(ToInt(ModuleKind::Sample), 3), nullptr);
    EXPECT_EQ(GetModuleParamDescriptor(ToInt(ModuleKind::Sample), 11), nullptr);
}

} // namespace ProgramRecordsTests
} // namespace Morvane::Kelto
