/*
 * Checks the pattern store through its own interface: where bytes lie, what each setter leaves in
 * the lane mask, how older streams are read, and which memory a write touches. The
 * PatternStoreTest cases share one store and rely on SetUp making every pattern new, while the
 * PatternStoreMemory cases build their own store, since they look at patterns from before their
 * first write. Two conventions run through the expectations: -2.0 stands for an empty lane value,
 * and a new pattern reads as resolution 5, length 16, time 4/4 and position 128. The step-byte and
 * position calls take step before track, whereas the lane calls take track before step.
 */
#include "model/ZRKPatternRecallInfoReader.h"

#include "engine/product/PatternRecord.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace {

// The store is 38.5 MB: one per test binary, reset by each test.
class PatternStoreTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the fixture, so the large block is allocated a single
    // time rather than for each test.
    static void SetUpTestSuite() { s_store = new ZRKPatternRecallInfoReader(); }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }
    // Since the store outlives each test, this reset is what keeps one test's writes out of the
    // next. Without it, checks such as AreAllPatternsEmpty would depend on the order the tests run
    // in.
    void SetUp() override { s_store->InitPatternStore(); }

    ZRKPatternRecallInfoReader& Store() { return *s_store; }

    // Static because googletest builds a new fixture object for every test; an ordinary member
    // would not carry the store from one test to the next.
    static ZRKPatternRecallInfoReader* s_store;
};

ZRKPatternRecallInfoReader* PatternStoreTest::s_store = nullptr;

TEST_F(PatternStoreTest, StepsLieWhereTheEngineLooksForThem)
{
    // No pattern has been written since SetUp when the addresses are taken, so GetStep is expected
    // to point into the block even for patterns that are still new.
    const std::uint8_t* first = Store().GetPatternBanks();
    for (auto [bank, pattern, track, step] : {std::array{0, 0, 0, 0}, std::array{2, 7, 5, 9}, std::array{3, 15, 15, 63}})
    {
        const auto* address = reinterpret_cast<const std::uint8_t*>(Store().GetStep(bank, pattern, track, step));
        // The sizes nest: a step is 4 bytes, an 8-byte mask and 36 lanes of four floats, 588 in
        // all; a pattern is a 5-byte header and 16 * 64 steps, 602117; a bank is 16 patterns,
        // 9633872. For 3, 15, 15, 63 this gives 28901616 + 9031755 + 5 + 1023 * 588 = 38534900,
        // exactly one step before the end of the four banks.
        const std::size_t expected = static_cast<std::size_t>(bank) * 9633872 + static_cast<std::size_t>(pattern) * 602117 +
                                     5 + (static_cast<std::size_t>(track) * 64 + static_cast<std::size_t>(step)) * 588;
        EXPECT_EQ(static_cast<std::size_t>(address - first), expected);
    }
    // The mask and the values of an odd step sit unaligned; a write through the store is
    // found at its byte place.
    Store().SetStepField(35, 1, 3, 2, 5, 3, 0.75f);
    const std::uint8_t* step = reinterpret_cast<const std::uint8_t*>(Store().GetStep(1, 3, 2, 5));
    float value;
    // Lane 35, value 3 lies at 12 + 560 + 12 = 584, the last four bytes of the 588-byte step.
    // Copying with memcpy avoids reading a float through a misaligned pointer.
    std::memcpy(&value, step + 12 + 16 * 35 + 4 * 3, sizeof(value));
    EXPECT_EQ(value, 0.75f);
    std::uint64_t mask;
    std::memcpy(&mask, step + 4, sizeof(mask));
    EXPECT_EQ(mask, std::uint64_t{1} << 35);
}

TEST_F(PatternStoreTest, NewStoreHoldsDefaultPatterns)
{
    for (int bank = 0; bank < 4; ++bank)
        for (int pattern = 0; pattern < 16; ++pattern)
        {
            EXPECT_EQ(Store().GetPatternResolution(bank, pattern), 5);
            EXPECT_EQ(Store().GetPatternLength(bank, pattern), 16);
            int numerator = 0;
            int denominator = 0;
            Store().GetPatternTimeBytes(bank, pattern, numerator, denominator);
            EXPECT_EQ(numerator, 4);
            EXPECT_EQ(denominator, 4);
            EXPECT_TRUE(Store().IsPatternEmpty(bank, pattern));
        }
    // Types 36 to 38 are not lanes but step bytes scaled to a fraction, so a new step's position
    // reads 128 / 255 and its trig 0. Type 12 is a real lane and reads empty; 39 lies past the
    // last type and gives the same -2.0 instead of failing.
    EXPECT_FLOAT_EQ(Store().GetLaneValueByType(37, 2, 3, 4, 5, 0), 128.0f / 255.0f);
    EXPECT_EQ(Store().GetLaneValueByType(38, 2, 3, 4, 5, 0), 0.0f);
    EXPECT_EQ(Store().GetLaneValueByType(12, 2, 3, 4, 5, 1), -2.0f);
    EXPECT_EQ(Store().GetLaneValueByType(39, 2, 3, 4, 5, 0), -2.0f);
    EXPECT_TRUE(Store().AreAllPatternsEmpty());
    ASSERT_NE(Store().GetSongImage(), nullptr);
    EXPECT_EQ(Store().GetSongImage()->groupCount, 16);
}

TEST_F(PatternStoreTest, SetStepFieldKeepsTheLaneMask)
{
    // Lane 31: a value sets bit 31 alone; -2.0 clears it once the other three values are
    // empty, and keeps it while one of them holds 0.3.
    Store().SetStepField(31, 0, 1, 2, 3, 0, 0.5f);
    EXPECT_EQ(Store().GetStepLaneMask(0, 1, 2, 3), std::uint64_t{1} << 31);
    Store().SetStepField(31, 0, 1, 2, 3, 0, -2.0f);
    EXPECT_EQ(Store().GetStepLaneMask(0, 1, 2, 3), 0u);

    // The mask has one bit per lane, not per value, so emptying value 0 may clear bit 31 only
    // after the other three have been looked at. Here value 2 still holds 0.3 and the bit has to
    // stay.
    Store().SetStepField(31, 0, 1, 2, 3, 0, 0.5f);
    Store().SetStepField(31, 0, 1, 2, 3, 2, 0.3f);
    Store().SetStepField(31, 0, 1, 2, 3, 0, -2.0f);
    EXPECT_EQ(Store().GetStepLaneMask(0, 1, 2, 3), std::uint64_t{1} << 31);

    // Lane 35 (the top lane) and a lane through the instrument-parameter path.
    Store().SetStepField(35, 0, 1, 2, 4, 1, 0.25f);
    Store().SetStepField(7, 0, 1, 2, 4, 3, 0.5f);
    EXPECT_EQ(Store().GetStepLaneMask(0, 1, 2, 4), (std::uint64_t{1} << 35) | (std::uint64_t{1} << 7));
    // GetLaneValue numbers its lanes differently from SetStepField: its index 1 finds the value
    // written as type 7.
    EXPECT_EQ(Store().GetLaneValue(1, 0, 1, 2, 4, 3), 0.5f);
    // Lane 34 holds nothing, so clearing it must leave both neighbours' bits alone. It is the next
    // call, on lane 35, that takes away the top bit and leaves bit 7.
    Store().ClearTrackLane(0, 1, 2, 34);
    EXPECT_EQ(Store().GetStepLaneMask(0, 1, 2, 4), (std::uint64_t{1} << 35) | (std::uint64_t{1} << 7));
    Store().ClearTrackLane(0, 1, 2, 35);
    EXPECT_EQ(Store().GetStepLaneMask(0, 1, 2, 4), std::uint64_t{1} << 7);
    EXPECT_EQ(Store().GetLaneValueByType(35, 0, 1, 2, 4, 1), -2.0f);

    // Types 36-38 store the truncated value in the step bytes, held to a byte.
    const struct
    {
        // The rows build on each other, since all of them write the same step and each type
        // changes one byte. Position 200 from the second row is therefore expected in every later
        // row, and repeat 3 lasts until the final row's -4.0 is held to 0. At the upper end 1000.0
        // becomes 255, and NaN becomes 0.
        int type;
        float value;
        int repeat, position, trig;
    } bytes[] = {{36, 3.9f, 3, 128, 0}, {37, 200.0f, 3, 200, 0}, {38, 100.7f, 3, 200, 100}, {38, 1000.0f, 3, 200, 255},
                 {38, std::numeric_limits<float>::quiet_NaN(), 3, 200, 0}, {36, -4.0f, 0, 200, 0}};
    for (const auto& row : bytes)
    {
        Store().SetStepField(row.type, 1, 0, 5, 6, 0, row.value);
        // The value was written to track 5, step 6; these getters take the step first, hence 6, 5.
        EXPECT_EQ(Store().GetStepByte3(1, 0, 6, 5), row.repeat) << row.type << " " << row.value;
        EXPECT_EQ(Store().GetStepPosition(1, 0, 6, 5), row.position) << row.type << " " << row.value;
        EXPECT_EQ(Store().GetStepByte0(1, 0, 6, 5), row.trig) << row.type << " " << row.value;
    }
    // Types 36 to 38 have no bit in the mask, so six writes through SetStepField leave it at zero.
    EXPECT_EQ(Store().GetStepLaneMask(1, 0, 5, 6), 0u);
}

TEST_F(PatternStoreTest, OperationsMarkThePatternButClearPatternAutomation)
{
    const auto clearMark = [this](int bank, int pattern) { Store().ClearModifiedFlag(bank, pattern); };
    clearMark(0, 0);
    // Type 38 clears nothing in the steps, yet the call still sets the modified flag; the flag
    // records that the operation ran, not that bytes changed.
    Store().ClearTrackLane(0, 0, 3, 38);
    EXPECT_EQ(Store().GetModifiedFlag(0, 0), 1);

    // Puts something in each part of step 4 on track 3 that a clear could touch: trig 90, position
    // 140, a value in lane 2 and that lane's bit.
    Store().SetStepTrigAndPosition(0, 0, 4, 3, 90, 140);
    Store().SetVolumeValue(0, 0, 3, 4, 1, 0.5f);
    Store().UpdateLanePresence(0, 0, 3, 4, std::uint64_t{1} << 2, 0.5f);
    // Taken as a copy, because a pointer into the store would show the step after the clear and
    // the comparison would hold whatever happened.
    const PatternStep before = *Store().GetStep(0, 0, 3, 4);
    clearMark(0, 0);
    Store().ClearTrackLane(0, 0, 3, 38);
    EXPECT_EQ(std::memcmp(&before, Store().GetStep(0, 0, 3, 4), sizeof(PatternStep)), 0) << "type 38 changes no step";

    clearMark(0, 0);
    // Clears the mask and the values and puts the position back to 128, but keeps the trig. Unlike
    // ClearTrackAutomation below, it leaves the modified flag at 0, so a caller that wants the
    // pattern marked has to do so itself.
    Store().ClearPatternAutomation(0, 0);
    EXPECT_EQ(Store().GetModifiedFlag(0, 0), 0);
    const PatternStep& cleared = *Store().GetStep(0, 0, 3, 4);
    EXPECT_EQ(cleared.trig, 90);
    EXPECT_EQ(cleared.position, 128);
    EXPECT_EQ(GetLaneMask(cleared), 0u);
    EXPECT_EQ(GetStepValue(cleared, 2, 1), -2.0f);

    Store().ClearTrackAutomation(0, 0, 3);
    EXPECT_EQ(Store().GetModifiedFlag(0, 0), 1);
    EXPECT_FALSE(Store().IsPatternEmpty(0, 0));

    // Automation without trig or accent leaves a pattern empty.
    Store().ResetPattern(2, 2, true);
    // The pair 1, 11 lands on lane 35, the last one, as the read by type two lines down confirms.
    Store().SetFxLaneValue(2, 2, 0, 1, 11, 0, 0, 0.4f);
    EXPECT_EQ(Store().GetStepLaneValue(2, 2, 0, 1, 11, 0, 0), 0.4f);
    EXPECT_EQ(Store().GetLaneValueByType(35, 2, 2, 0, 0, 0), 0.4f);
    EXPECT_TRUE(Store().IsPatternEmpty(2, 2));
    Store().SetStepByte1(2, 2, 0, 0, 1);
    EXPECT_FALSE(Store().IsPatternEmpty(2, 2));
}

TEST_F(PatternStoreTest, IndexesOutsideTheStoreChangeNothing)
{
    // Each call has a single index just outside its range: bank 4, pattern 16, step 64, track -1,
    // value 4, effect index 2 and lane index 6. A setter that skipped one check would write into a
    // neighbouring step or pattern, or outside the block.
    Store().SetStepByte0(4, 0, 0, 0, 100);
    Store().SetStepByte0(0, 16, 0, 0, 100);
    Store().SetStepByte0(0, 0, 64, 0, 100);
    Store().SetStepByte0(0, 0, 0, -1, 100);
    Store().SetStepField(3, 0, 0, 0, 0, 4, 0.5f);
    Store().SetFxLaneValue(0, 0, 0, 2, 0, 0, 0, 0.5f);
    Store().SetLaneValue(6, 0, 0, 0, 0, 0, 0.5f);
    EXPECT_TRUE(Store().AreAllPatternsEmpty());
    EXPECT_EQ(Store().GetStepLaneMask(0, 0, 0, 0), 0u);
    // Getters answer a bad index with a neutral result: 0 for a length, -2.0 for a lane value.
    EXPECT_EQ(Store().GetPatternLength(-1, 0), 0);
    EXPECT_EQ(Store().GetVolumeValue(0, 0, 16, 0, 0), -2.0f);
}

TEST_F(PatternStoreTest, SanitizeStepRepairsValuesAndRebuildsTheMask)
{
    PatternStep step;
    ZRKPatternRecallInfoReader::ResetStep(step);
    // Starts with every bit set, so a bit that is right afterwards was worked out from the values
    // and not merely left over.
    SetLaneMask(step, ~std::uint64_t{0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int lane, k;
        // A value is kept when it is exactly 0.0 or lies from 0.00001 to 1.0; all else here, NaN
        // included, becomes -2.0. Thus 0.000005 is dropped while 0.00001 stays, and lanes 0 and 1
        // end with no value and lose their bits.
        float value, after;
    } values[] = {{0, 0, 1.5f, -2.0f},   {0, 1, -0.5f, -2.0f},     {1, 0, nan, -2.0f},   {1, 1, 0.000005f, -2.0f},
                  {2, 0, 0.0f, 0.0f},    {3, 3, 0.00001f, 0.00001f}, {4, 2, 1.0f, 1.0f}, {35, 3, 0.5f, 0.5f}};
    for (const auto& row : values)
        SetStepValue(step, row.lane, row.k, row.value);
    ZRKPatternRecallInfoReader::SanitizeStep(step, false);
    for (const auto& row : values)
        EXPECT_EQ(GetStepValue(step, row.lane, row.k), row.after) << row.lane << "/" << row.k;
    EXPECT_EQ(GetLaneMask(step), (std::uint64_t{1} << 2) | (std::uint64_t{1} << 3) | (std::uint64_t{1} << 4) |
                                     (std::uint64_t{1} << 35));

    // Lane 6 on its first value alone: the others are neither changed nor counted.
    PatternStep lane6;
    ZRKPatternRecallInfoReader::ResetStep(lane6);
    SetStepValue(lane6, 6, 2, 0.5f);
    SetStepValue(lane6, 6, 3, 7.0f);
    ZRKPatternRecallInfoReader::SanitizeStep(lane6, true);
    EXPECT_EQ(GetLaneMask(lane6), 0u);
    EXPECT_EQ(GetStepValue(lane6, 6, 3), 7.0f);
    // Zero counts as a value; only -2.0 is empty. Once the first value is 0.0, bit 6 is set,
    // although 0.5 in value 2 did not set it before.
    SetStepValue(lane6, 6, 0, 0.0f);
    ZRKPatternRecallInfoReader::SanitizeStep(lane6, true);
    EXPECT_EQ(GetLaneMask(lane6), std::uint64_t{1} << 6);

    // The setter stores 2.0 unchecked, so the repair is left to SanitizeTrack. That call names
    // only a track and has to reach the last step of the last pattern.
    Store().SetPanValue(3, 15, 9, 63, 0, 2.0f);
    Store().SanitizeTrack(9, false);
    EXPECT_EQ(Store().GetPanValue(3, 15, 9, 63, 0), -2.0f);
}

TEST_F(PatternStoreTest, TrackLaneHasDataByType)
{
    Store().SetStepField(20, 1, 1, 4, 10, 0, 0.2f);
    Store().SetStepByte3(1, 1, 11, 4, 2);
    Store().SetStepPosition(1, 1, 12, 4, 100);
    Store().SetStepByte0(1, 1, 13, 4, 64);
    for (int type : {20, 36, 37, 38})
    {
        // Each type has its own idea of data: a lane value for 20, a non-zero byte for 36 and 38,
        // and a position other than 128 for 37. Track 5 was not written and must report nothing
        // for the same types.
        EXPECT_TRUE(Store().TrackLaneHasData(1, 1, 4, type)) << type;
        EXPECT_FALSE(Store().TrackLaneHasData(1, 1, 5, type)) << type;
    }
    EXPECT_FALSE(Store().TrackLaneHasData(1, 1, 4, 21));
    EXPECT_FALSE(Store().TrackLaneHasData(1, 1, 4, 40));
    // The stored repeat 2 reads as 0.2 and the stored trig 64 as 64 / 127, so the two bytes have
    // different scales.
    EXPECT_FLOAT_EQ(Store().GetLaneValueByType(36, 1, 1, 4, 11, 0), 0.2f);
    EXPECT_FLOAT_EQ(Store().GetLaneValueByType(38, 1, 1, 4, 13, 0), 64.0f / 127.0f);
}

// A version-4 pattern stored no time signature; it follows from resolution and length.
TEST(PatternStreamForms, OlderPatternsDeriveTheirTimeSignature)
{
    const struct
    {
        // The signature is not always a musical one: length 1 gives 0/64, so code that reads the
        // numerator must cope with zero.
        int resolution, length, numerator, denominator;
    } rows[] = {{5, 16, 4, 4}, {5, 12, 12, 1}, {5, 64, 4, 16}, {7, 24, 24, 1}, {5, 1, 0, 64}};
    const PatternStreamForm form = GetPatternStreamForm(4);
    ASSERT_EQ(form.headerBytes, 2u);
    ASSERT_EQ(form.stepBytes, 200u);
    std::vector<std::uint8_t> stored(form.PatternBytes(), 0);
    auto pattern = std::make_unique<PatternRecord>();
    for (const auto& row : rows)
    {
        stored[0] = static_cast<std::uint8_t>(row.resolution);
        stored[1] = static_cast<std::uint8_t>(row.length);
        ZRKPatternRecallInfoReader::ReadPattern(4, stored.data(), *pattern);
        EXPECT_EQ(pattern->numerator, row.numerator) << row.resolution << "/" << row.length;
        EXPECT_EQ(pattern->denominator, row.denominator) << row.resolution << "/" << row.length;
        // The two-byte header has no place for a modified flag; reading an older pattern sets it.
        EXPECT_EQ(pattern->modified, 1);
    }
}

TEST(PatternStreamForms, StepsOfEachVersionFillTheLanesTheyStore)
{
    const struct
    {
        int version;
        std::size_t bytes;
        // The step sizes follow from the lanes: 8 + 9 * 16 = 152 and 8 + 12 * 16 = 200 with a
        // 32-bit mask, and 12 + 36 * 16 = 588 with a 64-bit one. Version 8 is unknown and has size
        // 0; ReadStep then gives an empty step with trig 0.
        int lanes;
    } rows[] = {{1, 152, 9}, {3, 152, 9}, {4, 200, 12}, {6, 200, 12}, {7, 588, 36}, {8, 0, 0}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(GetPatternStreamForm(row.version).stepBytes, row.bytes) << row.version;
        // The buffer has the largest size for every version and is filled to its end, so reading
        // beyond a version's own lanes would show up as 0.5 where -2.0 is expected.
        std::vector<std::uint8_t> stored(588, 0);
        stored[0] = 99;
        stored[2] = 140;
        const std::uint32_t mask = 0x5;
        std::memcpy(stored.data() + 4, &mask, sizeof(mask));
        // Every stored value 0.5.
        const float half = 0.5f;
        // Values begin after the mask, at byte 12 in version 7 and at byte 8 in the older forms.
        for (std::size_t at = row.version == 7 ? 12 : 8; at + 4 <= stored.size(); at += 4)
            std::memcpy(stored.data() + at, &half, sizeof(half));
        PatternStep step;
        ZRKPatternRecallInfoReader::ReadStep(row.version, stored.data(), step);
        EXPECT_EQ(step.trig, row.version <= 7 ? 99 : 0) << row.version;
        for (int lane = 0; lane < kStepLanes; ++lane)
            EXPECT_EQ(GetStepValue(step, lane, 3), lane < row.lanes ? 0.5f : -2.0f) << row.version << " lane " << lane;
        if (row.version >= 1 && row.version < 7)
        {
            // All stored lanes hold 0.5, yet only bits 0 and 2 come out: the mask is taken as
            // stored and not rebuilt from the values.
            EXPECT_EQ(GetLaneMask(step), 0x5u) << row.version;
        }
    }
}

// --- patterns never written -----------------------------------------------------------

// Pages of the store's block the process holds, in whole pages strictly inside [from, to).
std::size_t ResidentPages(const std::uint8_t* block, std::size_t from, std::size_t to)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(block);
    // The start is rounded up and the end down, because mincore needs a page-aligned address and a
    // page shared with bytes outside the range would be counted wrongly. With 4096-byte pages, a
    // start at 4097 becomes 8192.
    const std::uintptr_t first = (base + from + page - 1) / page * page;
    const std::uintptr_t last = (base + to) / page * page;
    // A range without one whole page ends here, before the unsigned subtraction below could wrap.
    if (last <= first)
        return 0;
    std::vector<unsigned char> flags((last - first) / page);
    if (::mincore(reinterpret_cast<void*>(first), last - first, flags.data()) != 0)
        return static_cast<std::size_t>(-1);
    std::size_t resident = 0;
    // mincore writes one byte per page, and only its lowest bit says whether the page is resident.
    for (unsigned char f : flags)
        resident += f & 1u;
    return resident;
}

TEST(PatternStoreMemory, NeverWrittenPatternsReadAsNewThroughEveryPath)
{
    const auto made = std::make_unique<PatternRecord>();
    FillDefaultPattern(*made);
    ZRKPatternRecallInfoReader store;
    // A written pattern in the middle, so the others are read around it.
    store.SetStepTrigAndPosition(1, 1, 0, 0, 100, 128);
    // The first pattern, the one right after the written 1/1, and the last.
    for (auto [bank, pattern] : {std::array{0, 0}, std::array{1, 2}, std::array{3, 15}})
    {
        EXPECT_FALSE(store.IsPatternWritten(bank, pattern));
        // The engine's path: the bytes of a new pattern, flag included.
        const std::uint8_t* bytes = store.GetPatternBytes(bank, pattern);
        ASSERT_NE(bytes, nullptr);
        // Compares the whole record, header, modified flag and all steps, with a freshly filled
        // default.
        EXPECT_EQ(std::memcmp(bytes, made.get(), kPatternRecordBytes), 0) << bank << "/" << pattern;
        EXPECT_EQ(store.GetPatternLength(bank, pattern, true), 16);
        // The model's getters.
        EXPECT_EQ(store.GetPatternResolution(bank, pattern), 5);
        int numerator = 0;
        int denominator = 0;
        store.GetPatternTimeBytes(bank, pattern, numerator, denominator);
        EXPECT_EQ(numerator * 100 + denominator, 404);
        EXPECT_EQ(store.GetModifiedFlag(bank, pattern), 1);
        EXPECT_EQ(store.GetStepPosition(bank, pattern, 63, 15), 128);
        EXPECT_EQ(store.GetLaneValueByType(35, bank, pattern, 15, 63, 3), -2.0f);
        EXPECT_EQ(store.GetStepLaneMask(bank, pattern, 15, 63), 0u);
        EXPECT_TRUE(store.IsPatternEmpty(bank, pattern));
        EXPECT_FALSE(store.TrackLaneHasData(bank, pattern, 0, kLaneTypePosition));
        // Reading never writes.
        EXPECT_FALSE(store.IsPatternWritten(bank, pattern));
    }
    EXPECT_EQ(store.GetPatternBytes(4, 0), nullptr);
    EXPECT_EQ(store.GetPatternBytes(0, 16), nullptr);

    // The stream: with the written pattern's content new again, as new patterns are written.
    store.SetStepTrigAndPosition(1, 1, 0, 0, 0, 128);
    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> expected;
    store.WritePatternBlock(written);
    ZRKPatternRecallInfoReader::WriteDefaultPatternBlock(expected);
    EXPECT_TRUE(written == expected);
}

TEST(PatternStoreMemory, AWriteMapsOnlyThePagesOfItsPattern)
{
    ZRKPatternRecallInfoReader store;
    const std::uint8_t* block = store.GetPatternBanks();
    // Steps of a pattern, leaving out the pages its and the next pattern's flags share.
    const auto stepPages = [&](int bank, int pattern) {
        // A pattern's size is no multiple of a page, so neighbours share the pages at their
        // borders. Leaving 4096 bytes off each end keeps 593920 bytes, which hold 144 or 145 whole
        // pages of 4096.
        const std::size_t at = PatternLayout::PatternOffset(bank, pattern);
        return ResidentPages(block, at + 4096 + kPatternTracksOffset, at + kPatternRecordBytes - 4096);
    };
    // At most the pages of the flags the store looked at (read pages map the shared zero page).
    EXPECT_LE(ResidentPages(block, 0, kPatternStoreBytes), static_cast<std::size_t>(kPatternCount));
    store.SetCutoffValue(2, 5, 15, 63, 3, 0.5f);
    // One value was set, but the first write fills the whole pattern with defaults, so nearly all
    // its step pages become resident.
    EXPECT_GT(stepPages(2, 5), 100u);
    for (int i = 0; i < kPatternCount; ++i)
        if (i != 2 * kPatternsPerBank + 5)
        {
            EXPECT_EQ(stepPages(i / kPatternsPerBank, i % kPatternsPerBank), 0u) << i;
        }
    // Neither does making every pattern new, reading them all or writing the stream.
    store.InitPatternStore();
    std::vector<std::uint8_t> stream;
    store.WritePatternBlock(stream);
    EXPECT_TRUE(store.AreAllPatternsEmpty());
    // Both calls would normally write to steps; on never-written patterns they must leave the
    // memory untouched, as the last check shows for the first and last pattern.
    store.SanitizeTrack(3, false);
    store.ClearPatternAutomation(0, 0);
    EXPECT_EQ(stepPages(0, 0) + stepPages(3, 15), 0u);
}

TEST(PatternStoreMemory, APatternMadeNewKeepsNothingOfItsOldSteps)
{
    std::vector<std::uint8_t> newPatterns;
    ZRKPatternRecallInfoReader::WriteDefaultPatternBlock(newPatterns);
    const std::size_t patternBytes = GetPatternStreamForm(kPatternStreamVersion).PatternBytes();
    // Each way a written pattern becomes new again, then a write elsewhere in it.
    const std::function<void(ZRKPatternRecallInfoReader&)> ways[] = {
        [](ZRKPatternRecallInfoReader& s) { s.ResetPattern(0, 1, true); },
        [](ZRKPatternRecallInfoReader& s) { s.InitPatternStore(); },
        [&](ZRKPatternRecallInfoReader& s) { s.ReadPatternAt(kPatternStreamVersion, newPatterns.data(), 3, 3, 0, 1); },
        [&](ZRKPatternRecallInfoReader& s) { s.ReadPatternBlock(kPatternStreamVersion, newPatterns.data()); },
    };
    ZRKPatternRecallInfoReader store;
    for (std::size_t way = 0; way < std::size(ways); ++way)
    {
        store.SetStepTrigAndPosition(0, 1, 5, 2, 90, 140);
        store.SetPatternLength(0, 1, 48);
        store.SetVolumeValue(0, 1, 2, 5, 1, 0.5f);
        ways[way](store);
        EXPECT_FALSE(store.IsPatternWritten(0, 1)) << way;
        EXPECT_EQ(store.GetStepByte0(0, 1, 5, 2), 0) << way;
        // This write is the real test. It makes pattern 0/1 written again, and if the fill did not
        // replace every byte, the old trig 90, position 140, length 48 or volume 0.5 would come
        // back.
        store.SetStepByte0(0, 1, 6, 2, 1);
        EXPECT_EQ(store.GetStepByte0(0, 1, 5, 2), 0) << way;
        EXPECT_EQ(store.GetStepPosition(0, 1, 5, 2), 128) << way;
        EXPECT_EQ(store.GetVolumeValue(0, 1, 2, 5, 1), -2.0f) << way;
        EXPECT_EQ(store.GetPatternLength(0, 1), 16) << way;
    }
    // A stored pattern that is not new is read as it lies.
    store.InitPatternStore();
    // Byte 1 of a stored pattern is its length, so this changes the second pattern in the stream,
    // 0/1, from 16 to 32. That one difference from the default is enough for it to be read as
    // written, while 0/0 stays new.
    newPatterns[patternBytes + 1] = 32;
    store.ReadPatternBlock(kPatternStreamVersion, newPatterns.data());
    EXPECT_TRUE(store.IsPatternWritten(0, 1));
    EXPECT_FALSE(store.IsPatternWritten(0, 0));
    EXPECT_EQ(store.GetPatternLength(0, 1), 32);
}

TEST(PatternStoreMemory, AWholeBlockImagePutBackRestoresNeverWrittenPatterns)
{
    ZRKPatternRecallInfoReader store;
    store.SetStepByte0(0, 0, 0, 0, 60);
    std::uint8_t* banks = store.GetRecordingBanks();
    const std::vector<std::uint8_t> before(banks, banks + kPatternStoreBytes);
    // A recording pass into a pattern never written, then its undo puts the old image back.
    std::uint8_t* recorded = store.GetRecordingPattern(2, 2);
    ASSERT_NE(recorded, nullptr);
    recorded[kPatternTracksOffset + PatternLayout::kTrigByte] = 77;
    EXPECT_EQ(store.GetStepByte0(2, 2, 0, 0), 77);
    // A plain copy, with no call to the store, is enough to make 2/2 never written again. Whether
    // a pattern is written must therefore be kept inside the block; state held beside it would
    // miss this undo.
    std::memcpy(banks, before.data(), kPatternStoreBytes);
    EXPECT_FALSE(store.IsPatternWritten(2, 2));
    EXPECT_EQ(store.GetStepByte0(2, 2, 0, 0), 0);
    EXPECT_EQ(store.GetStepPosition(2, 2, 0, 0), 128);
    EXPECT_EQ(store.GetStepByte0(0, 0, 0, 0), 60);
}

TEST(PatternStoreMemory, TheAudioThreadsPathsTakeNoMemory)
{
    ZRKPatternRecallInfoReader store;
    PatternInfoReader& engineSide = store;
    // Counting covers the three calls below, and Stop comes before any other check so that
    // allocations by the test framework are not counted.
    Morvane::Testing::AllocationWatch watch;
    const std::uint8_t* read = engineSide.GetPatternBytes(3, 7);
    // The first write to this pattern, so the default fill happens inside this call and must take
    // no memory either.
    std::uint8_t* recorded = engineSide.GetRecordingPattern(3, 7);
    const int length = engineSide.GetPatternLength(1, 1, false);
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    ASSERT_NE(read, nullptr);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(recorded[PatternLayout::kLengthByte], 16);
    EXPECT_EQ(recorded[kPatternTracksOffset + PatternLayout::kPositionByte], 128);
    // The address in read was taken before the fill. A reader has to ask again after the first
    // write to get the store's own bytes.
    EXPECT_EQ(engineSide.GetPatternBytes(3, 7), recorded) << "once written, the store's own bytes";
    EXPECT_EQ(engineSide.GetRecordingPattern(-1, 0), nullptr);
}

} // namespace
} // namespace Morvane::Kelto
