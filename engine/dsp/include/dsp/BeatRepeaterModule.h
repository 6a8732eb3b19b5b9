#pragma once

// The BeatRepeater: a tempo-locked stutter on the master bus. It keeps recording the
// current bar into one half of a double buffer while the other half holds the bar to
// repeat; with hold off released it replaces the output by repeats of slices of that bar.
// The master section calls its ProcessEffect directly once per block; the song position
// and the tempo come from the kernel globals.
//
// Scheduling goes through the engine's repeat grid: the repeat pattern (0-5) picks the
// preset pad and the option flags pick the preset row (the effect mode); the event is
// recorded at the current beat whenever the repeats start or the pattern or flags change,
// and read back at every beat change. An event's position gives the slice start, its
// length (64ths of a bar) the slice length, four times longer when its aux1 is set; its
// flags give the treatment: flag2 stop, flag1 reverse, flag3 half speed, flag4 soft,
// aux3 the lo-fi variant (-1 none), aux5 a bit depth (0 none).

#include "dsp/ModuleContract.h"

#include "engine/filters/BeatRepeatGrid.h"

#include <cstdint>

namespace Morvane::Kelto {

struct BeatRepeaterRecord
{
    ModuleParamHeader header;
    float amount;           // word 6, parameter 7 (stored, not used by the processing)
    std::int32_t pattern;   // word 7, parameter 8: 0-5
    std::int32_t flags;     // word 8, parameter 9: option bits
    std::int32_t setting10; // word 9, parameter 10 (stored)
    std::int32_t holdOff;   // word 10, parameter 11: non-zero passes the input through
    std::uint32_t word11;
};

static_assert(sizeof(BeatRepeaterRecord) == 48);

// Option flags (parameter 9), copied onto every recorded repeat.
enum BeatRepeaterOption : std::int32_t
{
    kRepeatStop = 1,      // tape-stop slow-down
    kRepeatReverse = 2,
    kRepeatHalfSpeed = 4, // on for every other repeat
    kRepeatLofi = 8,      // alternating between two variants
    kRepeatSoft = 16,     // soft treatment and the long fade
};

inline constexpr std::int32_t kRepeaterPatterns = 6;
inline constexpr std::int32_t kRepeaterOptionMask = 63;
// Bit 0 of ProcessEffect's word: the engine bypasses the effect (input through, nothing
// recorded).
inline constexpr std::uint32_t kBeatRepeaterBypassed = 1u;
// The capture buffers: two halves of each channel.
inline constexpr std::int32_t kRepeaterCapacity = kRepeaterHistoryChannelLength;
inline constexpr float kRepeaterMinTempo = 40.0f;

// The slice being repeated.
struct RepeatSlice
{
    float start;         // samples into the bar
    float length;        // samples
    std::int32_t length64; // 64ths of a bar
    std::int32_t bitDepth; // 0: none
    std::int32_t lofi;     // -1: none, 0 or 1: the variant
    std::uint8_t reverse;
    std::uint8_t stop;
    std::uint8_t halfSpeed;
    std::uint8_t soft;
};

struct BeatRepeaterInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    std::int32_t capacity;   // min(6 fs, 576,000)
    std::int32_t writeIndex;
    std::int32_t half;       // the half being written
    float peak[2];           // per half
    double previousSample;   // song position (beats) at the previous sample; NaN: none yet
    double previousBlock;    // at the previous block's start
    std::int32_t beat;       // beat of the bar 0-3; -1: look at the grid at the next sample
    std::int32_t lastPattern; // latched pattern and flags; -1: none yet
    std::int32_t lastFlags;
    RepeatEvent activeEvent;  // code -1: none
    RepeatSlice slice;
    double playPosition;
    float speed;
    float fadeCounter;
    std::int32_t fadeLength;
    std::uint8_t passThrough;
    std::uint8_t mirror;      // the input also goes into the other half until the next bar start
    std::uint8_t following;   // the previous block moved the song position on
    std::uint8_t gridClear;   // track 0 holds no event: re-arming need not clear it again
    // Samples of each capture half from the start that may hold a recording (the others are
    // zero): Init clears only these, so a fresh instance's megabytes stay untouched pages.
    std::int32_t captured;
    RepeaterPatternState patterns;
    // [channel][half][sample]: the left array, then the right one, each two halves.
    float capture[2][2][kRepeaterCapacity];
};

struct BeatRepeaterModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // Samples in a bar at the tempo (at least 40 bpm) and rate.
    static std::int32_t BarLength(float tempo, float rate);
};

} // namespace Morvane::Kelto
