#pragma once

// The pattern block of PatternLayout (KernelSeams.h) as records: the project's store holds
// its 4 banks of 16 patterns as PatternRecord, packed one after another, so the engine reads
// them in place, and a step's stored form equals its memory form, so the project stream
// copies whole patterns. Every member is a byte array: the floats and the 64-bit lane mask
// sit at unaligned places and are reached through memcpy only (the accessors below).

#include "engine/product/KernelSeams.h"
#include "interface/ParameterIds.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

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
constexpr int kLaneFirstParameter[12] = {
    ParamId::InstrumentCutoff1,   ParamId::InstrumentResonance1,        ParamId::MixerInstTrack1Volume1,
    ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1,
    ParamId::Instrument1Param1,   ParamId::Instrument1Param2,           ParamId::Instrument1Param3,
    ParamId::Instrument1Param4,   ParamId::Instrument1Param5,           ParamId::Instrument1Param6,
};
constexpr int kFirstEffectLaneParameter = ParamId::Instrument1Effect1Param1;
constexpr int kSecondEffectLaneParameter = ParamId::Instrument1Effect2Param1;

// The parameter lane (0-35) of track t (0-15) automates.
constexpr int GetLaneParameterId(int lane, int track)
{
    if (lane < 12)
        return kLaneFirstParameter[lane] + track;
    if (lane < 24)
        return kFirstEffectLaneParameter + 12 * track + lane - 12;
    return kSecondEffectLaneParameter + 12 * track + lane - 24;
}

// Steps per quarter note of a resolution: 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 32 for
// 0-10; a resolution beyond 10 counts as 10.
double GetStepsPerQuarter(int resolution);

// The empty step: trig, accent and repeat 0, position 128, mask 0, every value -2.0.
void ResetPatternStep(PatternStep& step);
const PatternStep& GetEmptyPatternStep();

// A new pattern: resolution 5, length 16, 4/4, modified, every step empty.
void FillDefaultPattern(PatternRecord& pattern);

// One new pattern shared by the process (made on the first call, which must not be on the
// audio thread): what a store answers for a pattern it never wrote.
const PatternRecord& GetDefaultPattern();

// Fills a block of pattern records with new patterns, as many as fit; bytes after the last
// whole record are zeroed. The form the pattern snapshot takes as its default fill.
void FillDefaultPatternBanks(std::uint8_t* banks, std::size_t bytes);

} // namespace Morvane::Kelto
