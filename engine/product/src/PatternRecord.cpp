/*
 * Builds the default pattern and fills raw bank memory with copies of it. One empty step is made
 * on first use and copied into the first track, which then serves as the source for the other
 * tracks. The shared default record and the bank fill both get their contents from
 * FillDefaultPattern, so a change there reaches both.
 */
#include "engine/product/PatternRecord.h"

#include <algorithm>
#include <memory>

namespace Morvane::Kelto {

namespace {

constexpr double kStepsPerQuarter[kPatternResolutions] = {0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 32.0};

PatternStep MakeEmptyStep()
{
    PatternStep step;
    step.trig = 0;
    step.accent = 0;
    step.position = kStepOnGrid;
    step.repeat = 0;
    SetLaneMask(step, 0);
    for (int lane = 0; lane < kStepLanes; ++lane)
        for (int k = 0; k < kLaneValues; ++k)
            SetStepValue(step, lane, k, kEmptyLaneValue);
    return step;
}

} // namespace

double GetStepsPerQuarter(int resolution)
{
    // An index outside the table takes the nearest end, so -1 gives 0.5.
    return kStepsPerQuarter[std::clamp(resolution, 0, kPatternResolutions - 1)];
}

const PatternStep& GetEmptyPatternStep()
{
    static const PatternStep empty = MakeEmptyStep();
    return empty;
}

void ResetPatternStep(PatternStep& step)
{
    std::memcpy(&step, &GetEmptyPatternStep(), sizeof(PatternStep));
}

void FillDefaultPattern(PatternRecord& pattern)
{
    pattern.resolution = kDefaultResolution;
    pattern.length = kDefaultPatternLength;
    pattern.numerator = kDefaultNumerator;
    pattern.denominator = kDefaultDenominator;
    pattern.modified = 1;
    // One track from the empty step, then the other tracks from that one.
    PatternStep* first = pattern.tracks[0];
    for (int s = 0; s < kPatternSteps; ++s)
        ResetPatternStep(first[s]);
    for (int t = 1; t < kPatternTracks; ++t)
        std::memcpy(pattern.tracks[t], first, kPatternTrackBytes);
}

const PatternRecord& GetDefaultPattern()
{
    static const std::unique_ptr<PatternRecord> pattern = [] {
        // The storage is not zeroed first; its values come from the fill on the next line.
        auto made = std::make_unique_for_overwrite<PatternRecord>();
        FillDefaultPattern(*made);
        return made;
    }();
    return *pattern;
}

void FillDefaultPatternBanks(std::uint8_t* banks, std::size_t bytes)
{
    if (banks == nullptr)
        return;
    // Only whole records become patterns: room for two and a half gives two, and the leftover half
    // is zeroed at the end.
    const std::size_t whole = bytes / kPatternRecordBytes;
    for (std::size_t i = 0; i < whole; ++i)
    {
        std::uint8_t* place = banks + i * kPatternRecordBytes;
        // The first record is built in place, so banks must be aligned for a PatternRecord; the
        // later ones are byte copies of it.
        if (i == 0)
            FillDefaultPattern(*reinterpret_cast<PatternRecord*>(place));
        else
            std::memcpy(place, banks, kPatternRecordBytes);
    }
    std::memset(banks + whole * kPatternRecordBytes, 0, bytes - whole * kPatternRecordBytes);
}

} // namespace Morvane::Kelto
