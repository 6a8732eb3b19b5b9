/*
 * Tests the beat-repeat grid: four-bar event tracks, the detection of crossed bars, and the
 * interpolated read from a ring of recorded samples. The fixture starts each grid test from an
 * initialised state; many of them plant events with a marker in aux5, call a grid function and
 * search the whole cell array for where the marker ended up. Positions are compared as codes from
 * 0 to 63, one per sixteenth of the four bars. The history tests fill float buffers from a known
 * quadratic, so the expected value at a fractional position can be computed.
 */
#include "engine/filters/BeatRepeatGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Morvane::Kelto;

namespace {

class BeatRepeatGridTest : public ::testing::Test
{
protected:
    // Has to be declared before state: members are initialised in order, and the reference binds
    // to the object owned here.
    std::unique_ptr<RepeaterPatternState> owned = std::make_unique<RepeaterPatternState>();
    RepeaterPatternState& state = *owned;

    void SetUp() override { InitRepeaterPatterns(state); }

    // A track of the given resolution with one marked event in cell `cell`.
    static void MakeTrack(RepeaterTrack& track, int resolution, int cell, int marker)
    {
        track.resolution = resolution;
        track.cellCount = 4 * resolution;
        // Clears the array to its end, past cellCount too, so nothing from an earlier case is left
        // for MarkedCell to find. The code stored afterwards is the cell index, enough to make the
        // cell count as filled, not a position code.
        for (RepeatEvent& e : track.cells)
        {
            e = RepeatEvent{};
            e.code = kRepeaterEmptyCode;
        }
        track.cells[cell].code = cell;
        track.cells[cell].aux5 = marker;
    }

    static int CellOf(const RepeaterTrack& track, const RepeatEvent* e)
    {
        return e == nullptr ? -1 : static_cast<int>(e - track.cells);
    }

    static int MarkedCell(const RepeaterTrack& track, int marker)
    {
        int found = -1;
        // Scans all kRepeaterMaxCells slots, not just cellCount, so a copy left behind by a move
        // shows up as a second match.
        for (int i = 0; i < kRepeaterMaxCells; ++i)
            if (track.cells[i].code != kRepeaterEmptyCode && track.cells[i].aux5 == marker)
            {
                EXPECT_EQ(found, -1) << "marker in two cells";
                found = i;
            }
        return found;
    }
};

} // namespace

TEST_F(BeatRepeatGridTest, InitBuildsOneEmptyTrackAndThePresetTable)
{
    EXPECT_EQ(state.trackCount, 1);
    EXPECT_EQ(state.tracks[0].resolution, 16);
    EXPECT_EQ(state.tracks[0].cellCount, 64);
    for (int i = 0; i < kRepeaterMaxCells; ++i)
        EXPECT_EQ(state.tracks[0].cells[i].code, kRepeaterEmptyCode) << i;

    struct Case
    {
        int mode;
        int pad;
        int len;
        int aux5;
    };
    const Case cases[] = {{1, 0, 64, 0},  {2, 5, 2, 0},   {99, 2, 16, 0}, {0, 5, 1, 0},   {8, 1, 12, 0},
                          {4, 3, 8, 0},   {4, 5, 2, 0},   {16, 0, 32, 0}, {16, 2, 12, 0}, {32, 0, 2, 4},
                          {32, 5, 2, 128}};
    for (const Case& c : cases)
    {
        RepeatEvent e;
        GetPresetEvent(state, e, c.pad, c.mode);
        EXPECT_EQ(e.code, 0) << "mode " << c.mode << " pad " << c.pad;
        EXPECT_EQ(e.len, c.len) << "mode " << c.mode << " pad " << c.pad;
        EXPECT_EQ(e.aux5, c.aux5) << "mode " << c.mode << " pad " << c.pad;
        EXPECT_EQ(e.aux1, 0);
        EXPECT_EQ(e.flag1 | e.flag2 | e.flag3, 0);
        EXPECT_EQ(e.aux3, -1);
        EXPECT_EQ(e.aux4, -1.0f);
    }
    // The rows above stay within pads 0 to 5. A pad outside that range must give an empty event
    // and not wrap round to a valid preset.
    for (int pad : {6, -1, -7, 100})
    {
        RepeatEvent e;
        GetPresetEvent(state, e, pad, 4);
        EXPECT_EQ(e.code, kRepeaterEmptyCode) << pad;
    }
}

// Position code (4 bar + beat) x 4 + sixteenth (beat or sixteenth -1 count as 0), cell
// trunc(R x code / 16); resolution 0 counts as half a cell per bar, above 16 as 16.
TEST_F(BeatRepeatGridTest, CellsOfPositionsAtEachResolution)
{
    struct Case
    {
        int resolution;
        int bar, beat, sixteenth;
        int cell; // -1: outside the track
    };
    // Position 3,3,3 has code 63: at resolution 4 that is 4 x 63 / 16 = 15.75, cell 15, and at
    // resolution 0 it is 0.5 x 63 / 16 = 1.97, cell 1. Bar 4 starts at code 64, just past the last
    // cell, and -1,3,3 gives code -1; both must be refused.
    const Case cases[] = {
        {16, 3, 3, 3, 63}, {4, 3, 3, 3, 15},  {16, 1, -1, -1, 16}, {16, 0, 2, -1, 8}, {1, 2, 3, 3, 2},
        {0, 3, 3, 3, 1},   {0, 1, 3, 3, 0},   {-3, 2, 0, 0, 1},    {40, 3, 3, 3, 63}, {16, 4, 0, 0, -1},
        {4, 4, 0, 0, -1},  {16, -1, 3, 3, -1}, {0, 4, 0, 0, -1},
    };
    for (const Case& c : cases)
    {
        RepeaterTrack& track = state.tracks[1];
        MakeTrack(track, 1, 0, 0);
        // Set after MakeTrack, so cellCount stays 4 while cells up to 63 are expected: the valid
        // range has to follow from the resolution, not from cellCount.
        track.resolution = c.resolution;
        RepeatEvent e{};
        e.aux5 = 7;
        const bool stored = SetCell(track, e, c.bar, c.beat, c.sixteenth);
        const RepeatEvent* read = GetCell(track, c.bar, c.beat, c.sixteenth);
        if (c.cell < 0)
        {
            EXPECT_FALSE(stored) << c.resolution << ": " << c.bar << "," << c.beat << "," << c.sixteenth;
            EXPECT_EQ(read, nullptr);
            continue;
        }
        EXPECT_TRUE(stored);
        EXPECT_EQ(CellOf(track, read), c.cell) << c.resolution << ": " << c.bar << "," << c.beat << "," << c.sixteenth;
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->aux5, 7);
        EXPECT_EQ(read->code, (4 * c.bar + std::max(c.beat, 0)) * 4 + std::max(c.sixteenth, 0));
    }
    // An empty cell reads as none.
    EXPECT_EQ(GetCell(state.tracks[0], 1, 1, 1), nullptr);
}

// Growing spreads the cells so each event keeps its time; a half-cell-per-bar track grows
// without dividing by zero, and no growth goes past 16 cells per bar.
TEST_F(BeatRepeatGridTest, GrowTrackKeepsEventsInPlace)
{
    struct Case
    {
        int from;
        int cell;
        int to;
        int expectedResolution;
        int expectedCell;
    };
    // An event moves to cell x to / from, so 2 x 16 / 4 = 8. Resolution 0 counts as 0.5, which
    // takes cell 1 to 1 x 16 / 0.5 = 32. A request for 64 stops at 16, and a request below the
    // present resolution changes nothing.
    const Case cases[] = {{4, 2, 16, 16, 8}, {4, 15, 16, 16, 60}, {1, 3, 4, 4, 12}, {0, 1, 16, 16, 32},
                          {0, 1, 1, 1, 2},   {4, 1, 64, 16, 4},   {8, 5, 4, 8, 5}};
    for (const Case& c : cases)
    {
        state.trackCount = 2;
        MakeTrack(state.tracks[1], c.from, c.cell, 42);
        // MakeTrack gives zero cells for resolution 0; four bars at half a cell each make two.
        if (c.from == 0)
            state.tracks[1].cellCount = 2;
        GrowTrack(state, 1, c.to);
        const RepeaterTrack& track = state.tracks[1];
        EXPECT_EQ(track.resolution, c.expectedResolution) << c.from << " -> " << c.to;
        EXPECT_EQ(track.cellCount, 4 * c.expectedResolution);
        EXPECT_EQ(MarkedCell(track, 42), c.expectedCell) << c.from << " -> " << c.to;
    }

    // A track beyond the count is left alone.
    MakeTrack(state.tracks[3], 4, 2, 9);
    GrowTrack(state, 3, 16);
    EXPECT_EQ(state.tracks[3].resolution, 4);
}

TEST_F(BeatRepeatGridTest, ClearRepeaterTrackGrowsThenEmpties)
{
    state.trackCount = 2;
    MakeTrack(state.tracks[1], 4, 3, 5);
    ClearRepeaterTrack(state, 1, 16);
    EXPECT_EQ(state.tracks[1].resolution, 16);
    EXPECT_EQ(MarkedCell(state.tracks[1], 5), -1);
    for (const RepeatEvent& e : state.tracks[1].cells)
        EXPECT_EQ(e.code, kRepeaterEmptyCode);

    MakeTrack(state.tracks[2], 4, 3, 5);
    ClearRepeaterTrack(state, 2, 16); // not in use
    EXPECT_EQ(MarkedCell(state.tracks[2], 5), 3);
}

// The settings word sets flag2 (bit 0), flag1 (bit 1) and flag4 (bit 4); bit 2 alternates
// flag3 and bit 3 alternates aux3 from one recorded event to the next.
TEST_F(BeatRepeatGridTest, RecordEventNowTakesFlagsFromTheSettings)
{
    state.bar = 2;
    state.beat = 1;
    state.sixteenth = 3;
    state.settings = 0x1F;
    // The alternation starts with 1. The three events share one position and replace each other,
    // so aux5 tells which one is stored.
    const int expectedToggle[] = {1, 0, 1};
    for (int n = 0; n < 3; ++n)
    {
        RepeatEvent e{};
        e.len = 4;
        e.aux5 = n;
        ASSERT_TRUE(RecordEventNow(state, e));
        EXPECT_EQ(e.code, 39);
        EXPECT_EQ(e.flag1, 1);
        EXPECT_EQ(e.flag2, 1);
        EXPECT_EQ(e.flag4, 1);
        EXPECT_EQ(e.flag3, expectedToggle[n]);
        EXPECT_EQ(e.aux3, expectedToggle[n]);
        const RepeatEvent* stored = GetCell(state.tracks[0], 2, 1, 3);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->aux5, n);
        EXPECT_EQ(stored->flag3, expectedToggle[n]);
    }

    state.settings = 0x02;
    RepeatEvent e{};
    ASSERT_TRUE(RecordEventNow(state, e));
    EXPECT_EQ(e.flag1, 1);
    EXPECT_EQ(e.flag2, 0);
    EXPECT_EQ(e.flag3, 0);
    EXPECT_EQ(e.flag4, 0);
    // With bit 3 clear aux3 is -1, distinct from the 0 and 1 of the alternation.
    EXPECT_EQ(e.aux3, -1);
}

// The current track wraps by the track count and is grown to 16 cells per bar first, so
// its coarser events keep their places.
TEST_F(BeatRepeatGridTest, RecordEventNowGrowsTheWrappedCurrentTrack)
{
    state.trackCount = 2;
    MakeTrack(state.tracks[1], 4, 5, 77);
    state.currentTrack = 3;
    state.bar = 0;
    state.beat = 0;
    state.sixteenth = 2;
    RepeatEvent e{};
    e.aux5 = 1;
    ASSERT_TRUE(RecordEventNow(state, e));
    EXPECT_EQ(state.tracks[1].resolution, 16);
    // Track 3 wraps to 3 mod 2 = 1, where marker 77 moves from cell 5 to 5 x 16 / 4 = 20. Without
    // the growth the new event, code 2, would fall into cell 4 x 2 / 16 = 0 instead of cell 2.
    EXPECT_EQ(MarkedCell(state.tracks[1], 77), 20);
    EXPECT_EQ(MarkedCell(state.tracks[1], 1), 2);
}

TEST_F(BeatRepeatGridTest, RecordEventAheadMovesByTheEventLength)
{
    struct Case
    {
        int bar, beat, sixteenth;
        int len;
        bool carry;
        int track, expectedBar, expectedBeat, expectedSixteenth;
    };
    // The length counts sixteenths and is added to the current code. Position 3,3,2 is 62, and 3
    // more make 65: with carry that is code 1 of the next track, without carry code 1 of the same
    // track. From 3,0,0 a length of 80 reaches 128, two whole tracks on, so track 2, code 0.
    const Case cases[] = {
        {1, 0, 0, 16, true, 0, 2, 0, 0},  {3, 0, 0, 32, true, 1, 1, 0, 0},  {3, 0, 0, 32, false, 0, 1, 0, 0},
        {0, 0, 2, 64, true, 1, 0, 0, 2},  {0, 2, 1, 8, true, 0, 1, 0, 1},   {3, 3, 0, 8, true, 1, 0, 1, 0},
        {1, 1, 3, 2, true, 0, 1, 2, 1},   {3, 3, 2, 3, true, 1, 0, 0, 1},   {3, 3, 2, 3, false, 0, 0, 0, 1},
        {2, 1, 1, 0, true, 0, 2, 1, 1},   {2, 3, 0, 12, true, 0, 3, 2, 0},  {3, 0, 0, 80, true, 2, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        InitRepeaterPatterns(state);
        state.trackCount = 3;
        for (int t = 1; t < 3; ++t)
        {
            MakeTrack(state.tracks[t], 16, 0, 0);
            // MakeTrack plants an event in cell 0; emptying it leaves a blank track to receive the
            // recorded one.
            state.tracks[t].cells[0].code = kRepeaterEmptyCode;
        }
        state.bar = c.bar;
        state.beat = c.beat;
        state.sixteenth = c.sixteenth;
        RepeatEvent e{};
        e.len = c.len;
        e.aux5 = 500;
        ASSERT_TRUE(RecordEventAhead(state, e, c.carry));
        const int code = (4 * c.expectedBar + c.expectedBeat) * 4 + c.expectedSixteenth;
        EXPECT_EQ(e.code, code) << c.bar << "," << c.beat << "," << c.sixteenth << " + " << c.len;
        EXPECT_EQ(MarkedCell(state.tracks[c.track], 500), code)
            << c.bar << "," << c.beat << "," << c.sixteenth << " + " << c.len << " carry " << c.carry;
        for (int t = 0; t < 3; ++t)
        {
            if (t == c.track)
                continue;
            EXPECT_EQ(MarkedCell(state.tracks[t], 500), -1) << "track " << t;
        }
    }
}

TEST(BeatRepeatBars, BarCrossed)
{
    struct Case
    {
        double x, y;
        int bar;
    };
    // Read as a move from y to x: 0.99 to 1.0 enters bar 1, 3.9 to 0.1 wraps into bar 0, and 1.2
    // to 1.5 stays inside a bar, giving -1. A y of exactly 1.0 or 2.0 also gives -1 here although
    // x lies in a later bar, while 0.0 to 1.5 still reports bar 1.
    const Case cases[] = {{1.0, 0.99, 1}, {1.5, 0.0, 1},  {0.1, 3.9, 0},  {0.0, 3.5, 0},  {2.0, 1.0, -1},
                          {2.5, 1.5, 2},  {3.2, 2.9, 3},  {4.0, 2.5, 3},  {1.5, 1.2, -1}, {3.0, 3.0, -1},
                          {0.5, 0.2, -1}, {3.5, 2.0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(BarCrossed(c.x, c.y), c.bar) << c.x << ", " << c.y;
}

namespace {

// Holds two channels one after the other in each buffer. The factor -2 on the right exposes
// swapped or doubled sides, and unfilled slots hold 0, which is off the curve because Q is at
// least 0.25.
struct History
{
    double center = 1000.0;
    std::vector<float> left = std::vector<float>(2 * kRepeaterHistoryChannelLength, 0.0f);
    std::vector<float> right = std::vector<float>(2 * kRepeaterHistoryChannelLength, 0.0f);

    // A quadratic around the center (small values, so float rounding stays small).
    double Q(double t) const { return 0.001 * (t - center) * (t - center) + 0.25; }

    // Sample i of channel ch holds Q(t) on the left and -2 Q(t) on the right.
    void Put(int ch, int i, double t)
    {
        const std::size_t at = static_cast<std::size_t>(ch) * kRepeaterHistoryChannelLength + i;
        left[at] = static_cast<float>(Q(t));
        right[at] = static_cast<float>(-2.0 * Q(t));
    }

    RepeaterHistory View(int wrap) const { return {left.data(), right.data(), wrap}; }
};

} // namespace

// The four-point read reproduces a quadratic exactly, also where its points wrap around
// the ring's start and end; a whole position reads the plain sample.
TEST(BeatRepeatHistory, ReadHistoryInterpolatesAcrossTheRing)
{
    History h;
    for (int i = 990; i < 1010; ++i)
        h.Put(1, i, i);
    float l = 0.0f;
    float r = 0.0f;
    for (double x : {1000.25, 1003.5, 995.75})
    {
        ReadHistory(h.View(5000), 0, 1, x, l, r, false);
        EXPECT_NEAR(l, h.Q(x), 1e-5) << x;
        EXPECT_NEAR(r, -2.0 * h.Q(x), 2e-5) << x;
    }
    // At a whole position the stored sample must come back bit for bit when the last argument is
    // false; when it is true a close value is enough.
    ReadHistory(h.View(5000), 0, 1, 1004.0, l, r, false);
    EXPECT_EQ(l, static_cast<float>(h.Q(1004.0)));
    ReadHistory(h.View(5000), 0, 1, 1004.0, l, r, true);
    EXPECT_NEAR(l, h.Q(1004.0), 1e-5);

    // Ring of 1000 samples from 100: the point before 100 is 1099, the points after 1099
    // are 100 and 101.
    History w;
    // Brings the low point of the curve to the positions read. With the center left at 1000,
    // Q(100) would be about 810, where neighbouring floats lie further apart than the 1e-5
    // tolerance.
    w.center = 100.0;
    w.Put(0, 1099, 99.0);
    for (int i = 100; i < 103; ++i)
        w.Put(0, i, i);
    ReadHistory(w.View(1000), 100, 0, 100.5, l, r, false);
    EXPECT_NEAR(l, w.Q(100.5), 1e-5);
    EXPECT_NEAR(r, -2.0 * w.Q(100.5), 2e-5);

    History e;
    e.center = 1098.0;
    for (int i = 1097; i < 1100; ++i)
        e.Put(0, i, i);
    e.Put(0, 100, 1100.0);
    ReadHistory(e.View(1000), 100, 0, 1098.5, l, r, false);
    EXPECT_NEAR(l, e.Q(1098.5), 1e-5);
}

// Start, length and position that point outside the channel still read inside it.
TEST(BeatRepeatHistory, ReadHistoryStaysInsideTheChannel)
{
    History h;
    // Channel 1 is the last in the buffers, so an index past its end would leave the vectors, and
    // one before its start would land in channel 0.
    h.Put(1, 0, 1000.0);
    h.Put(1, kRepeaterHistoryChannelLength - 1, 1000.0);
    float l = -1.0f;
    float r = -1.0f;
    // The rows combine a wrap of 0 or of the full channel with positions near the end, where the
    // four-point read has neighbours past it, and add a start far below zero. The values are only
    // required to be finite.
    const struct
    {
        int start;
        int wrap;
        double x;
    } cases[] = {{0, 0, 0.5}, {0, 0, kRepeaterHistoryChannelLength - 1.5}, {0, 0, kRepeaterHistoryChannelLength - 0.5},
                 {0, kRepeaterHistoryChannelLength, kRepeaterHistoryChannelLength - 0.5}, {-5000, 100, 3.25}};
    for (const auto& c : cases)
    {
        ReadHistory(h.View(c.wrap), c.start, 1, c.x, l, r, false);
        EXPECT_TRUE(std::isfinite(l)) << c.x;
        EXPECT_TRUE(std::isfinite(r)) << c.x;
    }
}
