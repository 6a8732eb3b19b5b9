/*
 * Keeps repeat events in four-bar tracks of cells, records them at the transport position or one
 * event length after it, and reads short stretches of audio history. A bar, beat and sixteenth
 * become one position code, which the track's resolution scales to a cell. Both recording calls
 * first stamp the settings on the event, then refine the target track to sixteenths before
 * storing. The pattern state must go through InitRepeaterPatterns first, since recording needs a
 * track count above zero.
 */
#include "engine/filters/BeatRepeatGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Morvane::Kelto {

namespace {

// With 16 cells per bar each sixteenth has a cell of its own, so events recorded on neighbouring
// sixteenths don't overwrite each other.
constexpr int kRecordResolution = 16;

// A stored resolution as the grid uses it: at most 16 cells per bar (four bars in 64
// cells), and anything below 1 kept as 0, which stands for half a cell per bar.
inline std::int32_t NormalResolution(std::int32_t resolution)
{
    return resolution <= 0 ? 0 : std::min(resolution, kRepeaterMaxResolution);
}

inline double CellsPerBar(std::int32_t normalResolution)
{
    return normalResolution == 0 ? 0.5 : static_cast<double>(normalResolution);
}

// Four bars' worth of cells: resolution 16 gives 64, and resolution 0 gives 4 x 0.5 = 2, each
// covering two bars.
inline int CellCountOf(std::int32_t normalResolution)
{
    return static_cast<int>(4.0 * CellsPerBar(normalResolution));
}

inline RepeatEvent EmptyEvent()
{
    RepeatEvent e{};
    e.code = kRepeaterEmptyCode;
    return e;
}

// Sixteenths counted from the start of the track: bar 1, beat 2, sixteenth 3 gives (4 + 2) x 4 + 3
// = 27. A beat or sixteenth of -1 counts as 0.
inline int PositionCode(int bar, int beat, int sixteenth)
{
    if (beat == -1)
        beat = 0;
    if (sixteenth == -1)
        sixteenth = 0;
    return (4 * bar + beat) * 4 + sixteenth;
}

// The cell of a position code, or -1 when it lies outside the track's cells.
inline int CellIndex(const RepeaterTrack& track, int code)
{
    // Must come before the scaling, which truncates toward zero: at resolution 4, code -1 would
    // become -0.25 and land in cell 0.
    if (code < 0)
        return -1;
    const std::int32_t resolution = NormalResolution(track.resolution);
    // At resolution 4, code 27 gives 6.75 and so cell 6, shared by codes 24 to 27.
    const int index = static_cast<int>(CellsPerBar(resolution) * code / 16.0);
    return index < CellCountOf(resolution) ? index : -1;
}

// Brings any track number into 0 to count - 1, also a negative one (-1 of 8 becomes 7). The count
// must be above zero.
inline int WrapTrack(int track, int count)
{
    const int t = track % count;
    return t < 0 ? t + count : t;
}

// Overwrites the event's flags and aux3 from the settings bits. The two alternating values live in
// the state and advance on each call, even when the recording that follows fails; while their bit
// is off they hold still.
void ApplySettings(RepeaterPatternState& state, RepeatEvent& event)
{
    const std::uint32_t s = state.settings;
    event.flag2 = (s & kRepeaterSettingFlag2) ? 1 : 0;
    event.flag1 = (s & kRepeaterSettingFlag1) ? 1 : 0;
    event.flag4 = (s & kRepeaterSettingFlag4) ? 1 : 0;
    if (s & kRepeaterSettingToggleFlag3)
    {
        state.flag3Toggle = state.flag3Toggle ? 0 : 1;
        event.flag3 = state.flag3Toggle;
    }
    else
        event.flag3 = 0;
    if (s & kRepeaterSettingAlternateAux3)
    {
        // From the cleared state the first event gets 1, the next 0; -1 marks the setting as off.
        state.aux3Alternate = state.aux3Alternate == 1 ? 0 : 1;
        event.aux3 = state.aux3Alternate;
    }
    else
        event.aux3 = -1;
}

bool RecordAt(RepeaterPatternState& state, RepeatEvent& event, int track, int bar, int beat, int sixteenth)
{
    if (state.trackCount <= 0)
        return false;
    const int t = WrapTrack(track, std::min(state.trackCount, kRepeaterTrackCount));
    // Refining has to precede SetCell, or several sixteenths of a coarse track would fall into the
    // same cell.
    GrowTrack(state, t, kRecordResolution);
    if (!SetCell(state.tracks[t], event, bar, beat, sixteenth))
        return false;
    event.code = PositionCode(bar, beat, sixteenth);
    return true;
}

struct PresetRow
{
    std::int32_t length[kRepeaterPresetPads];
    std::int32_t aux5[kRepeaterPresetPads];
};

constexpr PresetRow kPresetRows[kRepeaterPresetRows] = {
    {{64, 32, 16, 8, 4, 2}, {0, 0, 0, 0, 0, 0}},
    {{16, 12, 8, 4, 2, 1}, {0, 0, 0, 0, 0, 0}},
    {{16, 12, 8, 8, 4, 2}, {0, 0, 0, 0, 0, 0}},
    {{32, 16, 12, 8, 4, 2}, {0, 0, 0, 0, 0, 0}},
    {{2, 2, 2, 2, 2, 2}, {4, 8, 16, 32, 64, 128}},
};

inline int PresetRowOfMode(int effectMode)
{
    switch (effectMode)
    {
    case 0:
    case 8:
        return 1;
    case 4:
        return 2;
    case 16:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

} // namespace

void InitRepeaterPatterns(RepeaterPatternState& state)
{
    std::memset(&state, 0, sizeof(state));
    // Only the first track gets a resolution and empty cells here; the others stay zeroed and
    // outside the track count.
    RepeaterTrack& first = state.tracks[0];
    first.resolution = kRecordResolution;
    first.cellCount = CellCountOf(kRecordResolution);
    std::fill(std::begin(first.cells), std::end(first.cells), EmptyEvent());
    state.trackCount = 1;

    for (int row = 0; row < kRepeaterPresetRows; ++row)
        for (int pad = 0; pad < kRepeaterPresetPads; ++pad)
        {
            RepeatEvent& e = state.presets[row][pad];
            e = RepeatEvent{};
            e.len = kPresetRows[row].length[pad];
            e.aux3 = -1;
            e.aux4 = -1.0f;
            e.aux5 = kPresetRows[row].aux5[pad];
        }
}

// The destination takes the source's resolution, raised to the minimum if that is finer. The two
// must be separate objects, because the destination may be cleared before the source is read.
void CopyTrack(RepeaterTrack& destination, const RepeaterTrack& source, int minimumResolution)
{
    const std::int32_t minimum = NormalResolution(minimumResolution);
    const std::int32_t from = NormalResolution(source.resolution);
    std::int32_t to = NormalResolution(destination.resolution);
    if (from != to || from < minimum)
    {
        to = std::max(from, minimum);
        // When the copy spreads out, only every stride-th cell is written, so the cells between
        // must already be empty.
        std::fill(std::begin(destination.cells), std::end(destination.cells), EmptyEvent());
    }
    destination.resolution = to;
    destination.cellCount = CellCountOf(to);

    // A half-cell-per-bar source spreads by twice the minimum (no division by zero).
    const int stride = from < minimum ? static_cast<int>(minimum / CellsPerBar(from)) : 1;
    // From resolution 4 to 16 the stride is 4: source cells 0, 1, 2 go to 0, 4, 8. From resolution
    // 0 it is 32, filling cells 0 and 32.
    for (int i = 0; i * stride < destination.cellCount; ++i)
        destination.cells[i * stride] = source.cells[i];
}

void GrowTrack(RepeaterPatternState& state, int index, int minimumResolution)
{
    if (index < 0 || index >= std::min(state.trackCount, kRepeaterTrackCount))
        return;
    RepeaterTrack& track = state.tracks[index];
    if (NormalResolution(track.resolution) >= NormalResolution(minimumResolution))
        return;
    // CopyTrack clears its destination before reading, so the old cells need a copy of their own.
    const RepeaterTrack scratch = track;
    CopyTrack(track, scratch, minimumResolution);
}

void ClearRepeaterTrack(RepeaterPatternState& state, int index, int minimumResolution)
{
    if (index < 0 || index >= std::min(state.trackCount, kRepeaterTrackCount))
        return;
    GrowTrack(state, index, minimumResolution);
    RepeaterTrack& track = state.tracks[index];
    std::fill(std::begin(track.cells), std::end(track.cells), EmptyEvent());
}

// Null means either an empty cell or a position outside the track. On a coarse track every
// position within a cell finds the same event, whose code tells where it was set. The pointer goes
// into the track, so later writes change what it shows.
const RepeatEvent* GetCell(const RepeaterTrack& track, int bar, int beat, int sixteenth)
{
    const int index = CellIndex(track, PositionCode(bar, beat, sixteenth));
    if (index < 0 || track.cells[index].code == kRepeaterEmptyCode)
        return nullptr;
    return &track.cells[index];
}

bool SetCell(RepeaterTrack& track, const RepeatEvent& event, int bar, int beat, int sixteenth)
{
    const int code = PositionCode(bar, beat, sixteenth);
    const int index = CellIndex(track, code);
    if (index < 0)
        return false;
    track.cells[index] = event;
    // Set after the copy, which would otherwise bring in the caller's code.
    track.cells[index].code = code;
    return true;
}

void GetPresetEvent(const RepeaterPatternState& state, RepeatEvent& out, int pad, int effectMode)
{
    if (pad < 0 || pad >= kRepeaterPresetPads)
    {
        out = EmptyEvent();
        return;
    }
    out = state.presets[PresetRowOfMode(effectMode)][pad];
}

bool RecordEventNow(RepeaterPatternState& state, RepeatEvent& event)
{
    ApplySettings(state, event);
    return RecordAt(state, event, state.currentTrack, state.bar, state.beat, state.sixteenth);
}

// Records at the current position plus the event's length in sixteenths. Only the largest whole
// unit counts: 24 moves one bar, 6 one beat. Past bar 3 the position wraps to the start, on a
// later track if carry is set, else on the same one.
bool RecordEventAhead(RepeaterPatternState& state, RepeatEvent& event, bool carry)
{
    const int e = event.len;
    int a = state.bar;
    int b = state.beat;
    int c = state.sixteenth;
    int t = 0;
    if (e >= 16)
    {
        const int next = a + e / 16;
        if (next < 4)
            a = next;
        else
        {
            a = next % 4;
            t = next / 4;
        }
    }
    else if (e >= 4)
    {
        b += e / 4;
        if (b >= 4)
        {
            // From bar 0, beat 2, a length of 12 gives beat 5, which becomes bar 1, beat 1.
            if (a + b / 4 < 4)
                a += b / 4;
            else
            {
                a = 0;
                t = 1;
            }
            b %= 4;
        }
    }
    else if (e > 0)
    {
        c += e;
        if (c >= 4)
        {
            if (++b > 3)
            {
                b = 0;
                if (++a > 3)
                {
                    a = 0;
                    t = 1;
                }
            }
            c -= 4;
        }
    }

    ApplySettings(state, event);
    return RecordAt(state, event, state.currentTrack + (carry ? t : 0), a, b, c);
}

// Returns the bar holding x when y lies in the bar before it, with bar 3 coming before bar 0: x =
// 1.02 and y = 0.98 give 1. Staying in a bar or skipping one gives -1.
int BarCrossed(double x, double y)
{
    if (x >= 1.0 && x < 2.0 && y >= 0.0 && y < 1.0)
        return 1;
    if (x >= 2.0 && x < 3.0 && y > 1.0 && y < 2.0)
        return 2;
    if (x >= 3.0 && y > 2.0 && y < 3.0)
        return 3;
    if (x >= 0.0 && x < 1.0 && y > 3.0)
        return 0;
    return -1;
}

void ReadHistory(const RepeaterHistory& history, int start, int channel, double position, float& left,
                 float& right, bool exact)
{
    constexpr std::int64_t n = kRepeaterHistoryChannelLength;
    const std::int64_t base = static_cast<std::int64_t>(channel) * n;
    const std::int64_t wrap = history.wrapLength;
    // Every index ends inside the channel, whatever start, length and position say.
    const auto at = [&](std::int64_t index) {
        index %= n;
        return base + (index < 0 ? index + n : index);
    };

    const double whole = std::trunc(position);
    const auto d = static_cast<std::int64_t>(whole);
    // A whole position is read straight from its sample unless exact asks for the interpolation
    // there too.
    if (position == whole && !exact)
    {
        left = history.left[at(d)];
        right = history.right[at(d)];
        return;
    }

    // Neighbours wrap within the ring that begins at start: with start 0 and length 1000, position
    // 999.5 reads samples 998, 999, 0 and 1.
    std::int64_t before = d - 1;
    if (before < start)
        before = (before + wrap) % n;
    std::int64_t next = d + 1;
    if (next >= start + wrap)
        next -= wrap;
    std::int64_t after = d + 2;
    if (after >= start + wrap)
        after -= wrap;

    const std::int64_t index[4] = {at(before), at(d), at(next), at(after)};
    const float r = static_cast<float>(position - whole);
    const float u = r + 1.0f;
    const auto interpolate = [&](const float* data) {
        const float ym1 = data[index[0]];
        const float y0 = data[index[1]];
        const float y1 = data[index[2]];
        const float y2 = data[index[3]];
        const float t = (y0 + y2) * 0.5f - y1;
        const float v = (y1 + ym1) * 0.5f - y0;
        // Blends two parabolas, one through the last three samples weighted by r and one through
        // the first three weighted by 1 - r. At r = 0 this comes to y0, and toward r = 1 it
        // approaches y1, so successive segments join.
        return ((y1 - y0 - t + t * r) * r + y0) * r + (1.0f - r) * ((y0 - ym1 - v + u * v) * u + ym1);
    };
    left = interpolate(history.left);
    right = interpolate(history.right);
}

} // namespace Morvane::Kelto
