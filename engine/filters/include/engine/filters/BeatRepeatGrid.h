#pragma once

// The beat repeater's pattern grid: tracks of repeat events over four bars, the table of
// thirty preset repeat events, recording at the current or a later grid position, bar
// crossing detection, and the interpolated read of the recorded stereo history.
// All fixed arrays; nothing here allocates.

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kRepeaterMaxCells = 64;
inline constexpr int kRepeaterMaxResolution = kRepeaterMaxCells / 4; // four bars must fit
inline constexpr int kRepeaterTrackCount = 10;
inline constexpr int kRepeaterPresetRows = 5;
inline constexpr int kRepeaterPresetPads = 6;
inline constexpr std::int32_t kRepeaterEmptyCode = -1;

// Settings word bits copied onto every recorded event.
enum RepeaterSetting : std::uint32_t
{
    kRepeaterSettingFlag2 = 1u << 0,
    kRepeaterSettingFlag1 = 1u << 1,
    kRepeaterSettingToggleFlag3 = 1u << 2, // flag3 alternates from event to event
    kRepeaterSettingAlternateAux3 = 1u << 3, // aux3 alternates 1, 0, 1 ...
    kRepeaterSettingFlag4 = 1u << 4,
};

struct RepeatEvent
{
    std::int32_t code; // position code (4 bar + beat) x 4 + sixteenth; -1 = empty
    std::int32_t aux1;
    std::int32_t len;  // length in sixteenths when recorded ahead
    std::uint8_t flag1;
    std::uint8_t flag2;
    std::uint8_t flag3;
    std::int32_t aux3;
    float aux4;
    std::uint8_t flag4;
    std::int32_t aux5;
};

static_assert(sizeof(RepeatEvent) == 32);

struct RepeaterTrack
{
    std::int32_t resolution; // cells per bar; 0 (or less) counts as 0.5
    RepeatEvent cells[kRepeaterMaxCells];
    std::int32_t cellCount;  // 4 x resolution
};

struct RepeaterPatternState
{
    RepeaterTrack tracks[kRepeaterTrackCount];
    std::int32_t trackCount;
    RepeatEvent presets[kRepeaterPresetRows][kRepeaterPresetPads];

    // Where the repeater stands, kept up to date by the effect; recording reads them.
    std::int32_t currentTrack;
    std::int32_t bar;       // 0-3
    std::int32_t beat;      // 0-3, -1 counts as 0
    std::int32_t sixteenth; // 0-3, -1 counts as 0
    std::uint32_t settings; // RepeaterSetting bits
    std::uint8_t flag3Toggle;
    std::int32_t aux3Alternate;
};

// Zeroes the tracks, makes track 0 a resolution-16 track of 64 empty cells (one track in
// use) and fills the preset table.
void InitRepeaterPatterns(RepeaterPatternState& state);

// Copies source into destination so that events keep their places in time: a finer
// destination (at least resolution m) spreads the source cells apart.
void CopyTrack(RepeaterTrack& destination, const RepeaterTrack& source, int minimumResolution);

// Raises track index (when in use) to at least resolution m, keeping its events in place.
void GrowTrack(RepeaterPatternState& state, int index, int minimumResolution);

// GrowTrack, then every cell of the track empty.
void ClearRepeaterTrack(RepeaterPatternState& state, int index, int minimumResolution);

// The non-empty cell at (bar, beat, sixteenth), or null.
const RepeatEvent* GetCell(const RepeaterTrack& track, int bar, int beat, int sixteenth);

// Stores event with its position code at (bar, beat, sixteenth); false when that lies
// outside the track's cells.
bool SetCell(RepeaterTrack& track, const RepeatEvent& event, int bar, int beat, int sixteenth);

// Preset pad (0-5) of the effect mode's row into out; any other pad gives an empty event.
void GetPresetEvent(const RepeaterPatternState& state, RepeatEvent& out, int pad, int effectMode);

// Records event at the current position: its flags are set from the settings word first
// (event shows what was stored). False when nothing could be stored.
bool RecordEventNow(RepeaterPatternState& state, RepeatEvent& event);

// Records event its len sixteenths after the current position; with carry, a wrap past
// bar 3 lands on the next track.
bool RecordEventAhead(RepeaterPatternState& state, RepeatEvent& event, bool carry);

// Which bar start lies between position y (earlier) and x (now), both in bars 0-4:
// 1, 2, 3 or 0 (the wrap to bar 0), or -1 for none.
int BarCrossed(double x, double y);

inline constexpr int kRepeaterHistoryChannelLength = 576000;

// The recorded stereo history: left and right arrays, each a run of channels of
// kRepeaterHistoryChannelLength samples; the valid ring is wrapLength samples from a start.
struct RepeaterHistory
{
    const float* left;
    const float* right;
    std::int32_t wrapLength;
};

// The history of channel at position (samples), four-point interpolated, into left and
// right. A whole position reads the plain sample unless exact is set.
void ReadHistory(const RepeaterHistory& history, int start, int channel, double position, float& left,
                 float& right, bool exact);

} // namespace Morvane::Kelto
