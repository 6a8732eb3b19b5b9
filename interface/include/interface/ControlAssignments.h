#pragma once

// The destinations of an instrument's assignable controls (its six macro knobs) as its
// ZRKProgSpec record stores them: the words of one destination entry, what it targets, and
// where the knobs' entries sit in the record. The parameter translation reads them; the
// instrument editors' assignment windows edit them.

#include <cstdint>

namespace Morvane::Kelto {

// Words of a destination entry of an assignable control.
namespace ControlEntryWords {
constexpr int kTargetKind = 0;      // 0 empty, 1 module parameter, 2 connection amount
constexpr int kInstrument = 1;
constexpr int kProgramKind = 2;     // 2-4: the target (kind 2: the connection's source)
constexpr int kKind = 3;
constexpr int kInstance = 4;
constexpr int kWord = 5;            // kind 1: the parameter's word; -1 for kind 2
constexpr int kRangeStart = 7;
constexpr int kRangeEnd = 8;
constexpr int kDestinationProgramKind = 9; // 9-11, kind 2: the connection's destination
constexpr int kDestinationKind = 10;
constexpr int kDestinationInstance = 11;
constexpr int kSourceOutput = 12;
constexpr int kDestinationInput = 13;
constexpr int kRelative = 14;
constexpr int kWords = 15;
} // namespace ControlEntryWords

enum ControlTargetKind : int
{
    kControlEmpty = 0,
    kControlModuleParameter = 1,
    kControlConnectionAmount = 2,
};

// One destination of a macro knob as stored in the ZRKProgSpec record (15 words).
struct KnobAssignment
{
    static constexpr int kWords = 15;
    static constexpr int kBytes = 2 * kWords;
    std::int16_t words[kWords] = {};
};

// Macro knobs: six per instrument, four destinations each, in the ZRKProgSpec record.
constexpr int kMacroKnobs = 6;
constexpr int kKnobDestinations = 4;
constexpr int kKnobAssignmentFirstByte = 8;
constexpr int kKnobAssignmentKnobBytes = 120;

} // namespace Morvane::Kelto
