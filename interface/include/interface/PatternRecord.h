#pragma once

// The stored pattern block and its records: the project's store holds its 4 banks of 16
// patterns as PatternRecord, packed one after another, so the engine reads them in place, and
// a step's stored form equals its memory form, so the project stream copies whole patterns.
// Every member is a byte array: the floats and the 64-bit lane mask sit at unaligned places
// and are reached through memcpy only (the accessors below). The engine, the model and the
// editor's pattern edits share them.

#include "interface/ParameterIds.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

// The project's pattern block: 4 banks of 16 patterns, each 5 header bytes (resolution,
// length, time signature, modified) and 16 tracks of 64 steps. A step is 4 step bytes, a
// 64-bit lane mask (bit k: lane k holds data) and 36 lanes of four floats, one per quarter of
// the step, -2.0 empty. Readers of it bound every index they take from outside.
struct PatternLayout
{
    static constexpr int kBanks = 4;
    static constexpr int kPatterns = 16;
    static constexpr int kTracks = 16;
    static constexpr int kSteps = 64;
    static constexpr int kLanes = 36;
    static constexpr int kQuarters = 4;
    static constexpr int kResolutions = 11;
    static constexpr std::size_t kHeaderBytes = 5;
    static constexpr std::size_t kStepBytes = 588;
    static constexpr std::size_t kTrackBytes = kStepBytes * kSteps;
    static constexpr std::size_t kPatternBytes = kHeaderBytes + kTrackBytes * kTracks;
    static constexpr std::size_t kBankBytes = kPatternBytes * kPatterns;
    static constexpr std::size_t kBlockBytes = kBankBytes * kBanks;
    // Header bytes.
    static constexpr int kResolutionByte = 0;
    static constexpr int kLengthByte = 1;
    // Step bytes.
    static constexpr int kTrigByte = 0;
    static constexpr int kAccentByte = 1;
    static constexpr int kPositionByte = 2;
    static constexpr int kRepeatByte = 3;
    static constexpr int kMaskByte = 4;
    static constexpr int kFirstLaneByte = 12;
    static constexpr float kEmptyValue = -2.0f;

    static constexpr std::size_t PatternOffset(int bank, int pattern)
    {
        return static_cast<std::size_t>(bank) * kBankBytes + static_cast<std::size_t>(pattern) * kPatternBytes;
    }
    static constexpr std::size_t StepOffset(int bank, int pattern, int track, int step)
    {
        return PatternOffset(bank, pattern) + kHeaderBytes + static_cast<std::size_t>(track) * kTrackBytes +
               static_cast<std::size_t>(step) * kStepBytes;
    }
    static constexpr std::size_t LaneValueOffset(int lane, int quarter)
    {
        return static_cast<std::size_t>(kFirstLaneByte + 16 * lane + 4 * quarter);
    }
};

static_assert(PatternLayout::kPatternBytes == 602117 && PatternLayout::kBankBytes == 9633872);

constexpr int kPatternBanks = PatternLayout::kBanks;
constexpr int kPatternsPerBank = PatternLayout::kPatterns;
constexpr int kPatternCount = kPatternBanks * kPatternsPerBank;
constexpr int kPatternTracks = PatternLayout::kTracks;
constexpr int kPatternSteps = PatternLayout::kSteps;
constexpr int kStepLanes = PatternLayout::kLanes;
constexpr int kLaneValues = PatternLayout::kQuarters;
constexpr int kPatternResolutions = PatternLayout::kResolutions;

// A lane value that holds nothing.
constexpr float kEmptyLaneValue = PatternLayout::kEmptyValue;
// The position byte of a step played on the grid; v is (v - 128) / 255 of a step away.
constexpr std::uint8_t kStepOnGrid = 128;

// Header of a new pattern: sixteenth notes, 16 steps, 4/4.
constexpr std::uint8_t kDefaultResolution = 5;
constexpr std::uint8_t kDefaultPatternLength = 16;
constexpr std::uint8_t kDefaultNumerator = 4;
constexpr std::uint8_t kDefaultDenominator = 4;

// One sequencer step: trig (0 none, 1-127 velocity), accent, position, repeat count, the
// lane presence mask (bit n: lane n holds a value) and 36 lanes of 4 float values (the
// automation at the start of the step and after each quarter of it).
struct PatternStep
{
    std::uint8_t trig;
    std::uint8_t accent;
    std::uint8_t position;
    std::uint8_t repeat;
    std::uint8_t mask[8];
    std::uint8_t values[kStepLanes * kLaneValues * sizeof(float)];
};

// One track: 64 steps in step order.
using PatternTrack = PatternStep[kPatternSteps];

// One pattern: resolution (0-10, see GetStepsPerQuarter), length in steps (1-64), time
// signature, the modified flag (memory only, never stored) and 16 tracks of 64 steps.
struct PatternRecord
{
    std::uint8_t resolution;
    std::uint8_t length;
    std::uint8_t numerator;
    std::uint8_t denominator;
    std::uint8_t modified;
    PatternTrack tracks[kPatternTracks];
};

constexpr std::size_t kPatternStepBytes = sizeof(PatternStep);
constexpr std::size_t kPatternTracksOffset = offsetof(PatternRecord, tracks);
constexpr std::size_t kPatternTrackBytes = PatternLayout::kTrackBytes;
constexpr std::size_t kPatternStepsBytes = kPatternTrackBytes * kPatternTracks;
constexpr std::size_t kPatternRecordBytes = sizeof(PatternRecord);
constexpr std::size_t kPatternBankBytes = PatternLayout::kBankBytes;
constexpr std::size_t kPatternStoreBytes = PatternLayout::kBlockBytes;
static_assert(kPatternStepBytes == PatternLayout::kStepBytes);
static_assert(kPatternTracksOffset == PatternLayout::kHeaderBytes);
static_assert(kPatternRecordBytes == PatternLayout::kPatternBytes);
static_assert(offsetof(PatternStep, mask) == PatternLayout::kMaskByte);
static_assert(offsetof(PatternStep, values) == PatternLayout::kFirstLaneByte);

inline std::uint64_t GetLaneMask(const PatternStep& step)
{
    std::uint64_t mask;
    std::memcpy(&mask, step.mask, sizeof(mask));
    return mask;
}

inline void SetLaneMask(PatternStep& step, std::uint64_t mask)
{
    std::memcpy(step.mask, &mask, sizeof(mask));
}

// Value k (0-3) of lane (0-35); the caller keeps both in range.
inline float GetStepValue(const PatternStep& step, int lane, int k)
{
    float value;
    std::memcpy(&value, step.values + (lane * kLaneValues + k) * sizeof(float), sizeof(value));
    return value;
}

inline void SetStepValue(PatternStep& step, int lane, int k, float value)
{
    std::memcpy(step.values + (lane * kLaneValues + k) * sizeof(float), &value, sizeof(value));
}

// The plug-in parameters the lanes of track t automate: lanes 0-11 from their first id (track
// 0) on, lanes 12-23 and 24-35 the twelve ids of the track's first and second effect.
constexpr ParamId kLaneFirstParameter[12] = {
    ParamId::InstrumentCutoff1,   ParamId::InstrumentResonance1,        ParamId::MixerInstTrack1Volume1,
    ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1,
    ParamId::Instrument1Param1,   ParamId::Instrument1Param2,           ParamId::Instrument1Param3,
    ParamId::Instrument1Param4,   ParamId::Instrument1Param5,           ParamId::Instrument1Param6,
};
constexpr ParamId kFirstEffectLaneParameter = ParamId::Instrument1Effect1Param1;
constexpr ParamId kSecondEffectLaneParameter = ParamId::Instrument1Effect2Param1;

// The parameter lane (0-35) of track t (0-15) automates.
constexpr ParamId GetLaneParameterId(int lane, int track)
{
    if (lane < 12)
        return kLaneFirstParameter[lane] + track;
    if (lane < 24)
        return kFirstEffectLaneParameter + (12 * track + lane - 12);
    return kSecondEffectLaneParameter + (12 * track + lane - 24);
}

} // namespace Morvane::Kelto
