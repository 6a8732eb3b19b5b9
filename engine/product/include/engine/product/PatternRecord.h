#pragma once

// The pattern records (interface/PatternRecord.h) and what the engine makes of them: the
// empty step, a new pattern, the default fill of the pattern banks.

#include "interface/PatternRecord.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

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
