/*
 * Pins the values the kernel-wide state must hold after construction, after a change of sample
 * rate and after voices and parts are registered. Settings records, random seeds and stage skips
 * are checked through free functions beside it. The fixed seed and the two environment variables
 * belong to the whole process, so the tests that set them clear them before they end; otherwise a
 * later test would inherit them.
 */
#include "engine/plumbing/KernelGlobals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace Morvane::Kelto;

TEST(KernelGlobals, SampleRateSelectsItsRowAndOtherRatesRunAt44100)
{
    struct Case
    {
        float rate;
        std::int32_t expectedRate, rateCode;
    };
    // The first five rates have rows of their own, with codes 0 to 4 in order. The last four match
    // no row and fall back to 44100 with code 0; -48000 must not match by its magnitude.
    const Case cases[] = {
        {44100.0f, 44100, 0}, {48000.0f, 48000, 1}, {88200.0f, 88200, 2}, {96000.0f, 96000, 3},
        {192000.0f, 192000, 4}, {22050.0f, 44100, 0}, {44100.5f, 44100, 0}, {0.0f, 44100, 0}, {-48000.0f, 44100, 0},
    };
    // One object serves all the cases, so a call must replace whatever the previous rate left:
    // 22050 comes right after 192000 and still expects the 44100 values.
    auto globals = std::make_unique<KernelGlobals>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const float blocksPerMs = globals->SetSampleRate(c.rate);
        // The derived values follow the rate chosen, not the one asked for: for 22050 the sample
        // period is 1/44100.
        const auto r = static_cast<float>(c.expectedRate);
        EXPECT_EQ(globals->sampleRate, c.expectedRate);
        EXPECT_EQ(globals->rateCode, c.rateCode);
        EXPECT_FLOAT_EQ(globals->samplePeriod, 1.0f / r);
        EXPECT_FLOAT_EQ(globals->doubleRate, 2.0f * r);
        EXPECT_FLOAT_EQ(globals->halfPeriod, 1.0f / (2.0f * r));
        EXPECT_FLOAT_EQ(globals->samplesPerMs, r / 1000.0f);
        EXPECT_FLOAT_EQ(globals->msPerSample, 1000.0f / r);
        // A block is 32 samples. At 48000 that makes 1500 blocks a second, or 1.5 a millisecond.
        EXPECT_FLOAT_EQ(globals->blockSeconds, 32.0f / r);
        EXPECT_FLOAT_EQ(globals->blocksPerSecond, r / 32.0f);
        EXPECT_FLOAT_EQ(globals->blockMs, 32000.0f / r);
        EXPECT_FLOAT_EQ(blocksPerMs, r / 32000.0f);
        EXPECT_EQ(globals->blocksPerMs, blocksPerMs);
    }

    // 96000 / 32 is 3000 blocks a second, which checks the formulas above against plain numbers.
    globals->SetSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(globals->blockSeconds, 1.0f / 3000.0f);
    EXPECT_FLOAT_EQ(globals->blocksPerMs, 3.0f);
}

TEST(KernelGlobals, StartsAt44100And120WithItsOwnWorkBuffer)
{
    auto globals = std::make_unique<KernelGlobals>();
    EXPECT_EQ(globals->sampleRate, 44100);
    EXPECT_EQ(globals->tempo[0], 120.0f);
    EXPECT_EQ(globals->tempo[1], 120.0f);
    EXPECT_EQ(globals->programMode, 1);
    EXPECT_EQ(globals->minusOneWord, -1);
    EXPECT_EQ(globals->voiceListTable.first, 1);
    EXPECT_GT(globals->counterFrequency, 0);
    ASSERT_NE(globals->workBuffer, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(globals->workBuffer) % 16, 0u);
    // The length counts floats, not bytes: 262144 * 4 = 1048576 bytes.
    EXPECT_EQ(globals->workLength, 262144);
    globals->workBuffer[globals->workLength - 1] = 1.0f; // the whole megabyte is ours
    EXPECT_FALSE(globals->errors.IsRaised());
}

TEST(KernelGlobals, VoiceTablesAndPartRecords)
{
    auto globals = std::make_unique<KernelGlobals>();
    globals->ResetVoiceTable();
    for (const auto& entry : globals->voiceToPart)
    {
        EXPECT_EQ(entry[0], 31);
        EXPECT_EQ(entry[1], 1);
    }

    // State word: voice 3, note 64, velocity 100, part 2, state PLAYING.
    const std::uint32_t state = 3u | 64u << 5 | 100u << 12 | 2u << 19 | 6u << 25;
    // The table keeps a pointer to the word, so the word must outlive the lookups. Its shifts put
    // the voice in bits 0 to 4, the note in 5 to 11 and the velocity in 12 to 18.
    globals->voiceStateWords[3] = &state;
    int note = -1, velocity = -1;
    EXPECT_TRUE(GetVoiceNoteAndVelocity(*globals, 3, note, velocity));
    EXPECT_EQ(note, 64);
    EXPECT_EQ(velocity, 100);
    EXPECT_FALSE(GetVoiceNoteAndVelocity(*globals, 4, note, velocity));
    EXPECT_FALSE(GetVoiceNoteAndVelocity(*globals, 16, note, velocity));
    // A failed lookup overwrites the note, here 64 before, so callers must test the result before
    // using it.
    EXPECT_EQ(note, 0);

    // The sample players' records: slots 1153, 1145, 1081 and 57 of each part.
    static std::uint8_t records[16][2000];
    // The callback returns a distinct address for each part and slot, so a pointer below proves
    // which pair was asked for.
    globals->RegisterPartSampleRecords(
        [](void*, int part, int slot) -> void* { return &records[part][slot]; }, nullptr);
    EXPECT_EQ(globals->partRecords[15].instrument, &records[15][1153]);
    EXPECT_EQ(globals->partRecords[0].zoneGroup, &records[0][1145]);
    EXPECT_EQ(globals->partRecords[7].zone, &records[7][1081]);
    EXPECT_EQ(globals->partRecords[3].sample, &records[3][57]);
}

TEST(KernelGlobals, SettingsRecordsStartWithTheirDefaults)
{
    KernelSettingsRecords records{};
    InitKernelSettingsRecords(records);
    EXPECT_EQ(records.first[0], 0.0f);
    EXPECT_EQ(records.first[1], 1.0f);
    EXPECT_EQ(records.first[2], 1.0f);
    EXPECT_EQ(records.second[0], 120.0f);
    EXPECT_EQ(records.second[1], 440.0f);
    EXPECT_EQ(records.second[2], 44100.0f);
}

// A fixed seed, set directly or from the environment, replaces the counter's for every
// caller until it is cleared.
TEST(KernelGlobals, AFixedSeedReplacesTheCountersUntilCleared)
{
    KernelGlobals globals;
    FixRandomSeeds(1234);
    EXPECT_EQ(RandomSeed(&globals), 1234u);
    // A null globals pointer is accepted while a seed is fixed.
    EXPECT_EQ(RandomSeed(nullptr), 1234u);
    setenv(kFixedSeedsVariable, "99", 1);
    FixRandomSeedsFromEnvironment();
    EXPECT_EQ(RandomSeed(&globals), 99u);
    unsetenv(kFixedSeedsVariable);
    // With the variable unset, this call clears the fixed seed.
    FixRandomSeedsFromEnvironment();
    const std::uint32_t a = RandomSeed(&globals);
    bool varies = false;
    // Two seeds in a row may be equal, so up to 1000 draws are allowed before the seed counts as
    // stuck.
    for (int i = 0; i < 1000 && !varies; ++i)
        varies = RandomSeed(&globals) != a;
    EXPECT_TRUE(varies);
}

// The song benchmark turns skips off by name through the environment; unknown names and
// empty items change nothing, "all" turns every one off.
TEST(KernelGlobals, StageSkipsTheEnvironmentNamesAreTurnedOff)
{
    struct Case
    {
        const char* text; // null: the variable unset
        std::uint32_t skips;
    };
    const Case cases[] = {
        {nullptr, StageSkip::kAll},
        {"", StageSkip::kAll},
        {"sends", StageSkip::kAll & ~StageSkip::kSendAtRest},
        {"meters,inserts", StageSkip::kAll & ~(StageSkip::kMeterAtRest | StageSkip::kInsertClears)},
        {"repeater,,nonsense", StageSkip::kAll & ~StageSkip::kRepeaterGridClear},
        {"motion", StageSkip::kAll & ~StageSkip::kMotionMarks},
        {"all", 0u},
    };
    for (const Case& c : cases)
    {
        if (c.text != nullptr)
            setenv(kStageSkipsOffVariable, c.text, 1);
        else
            unsetenv(kStageSkipsOffVariable);
        // The variable is read afresh on each call, as the changing answers within one process
        // require.
        EXPECT_EQ(StageSkipsFromEnvironment(), c.skips) << (c.text != nullptr ? c.text : "unset");
    }
    unsetenv(kStageSkipsOffVariable);
    EXPECT_EQ(KernelGlobals().stageSkips, StageSkip::kAll);
}
