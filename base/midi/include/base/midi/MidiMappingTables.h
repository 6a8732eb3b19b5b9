#pragma once

#include "base/core/DoubleBuffered.h"

#include <cstdint>
#include <map>

namespace Morvane {

// One copy of the MIDI assignments.
struct MidiMappingCopy
{
    // Controller number 0-127 -> parameter id; at most one entry per controller number.
    std::multimap<int, int> controllerMap;
    // Note 0-127 -> parameter id; at most one entry per parameter id, several per note,
    // entries of one note in the order they were added.
    std::multimap<int, int> noteMap;
    // Parameter waiting for a controller number or a note; -1 = none.
    int controllerLearnTarget = -1;
    int noteLearnTarget = -1;
    // Count the learn targets set, so that a reader that answered one request tells the
    // next apart, even one for the same parameter.
    std::uint32_t controllerLearnRequest = 0;
    std::uint32_t noteLearnRequest = 0;
};

// A learn target and the request that set it, read together.
struct MidiLearnState
{
    int target = -1;
    std::uint32_t request = 0;
};

// The assignments, double-buffered so that readers (the audio thread, and lookups from
// any thread) never lock or wait while the one writer thread (the message thread) changes
// them: `ReadScope` for a reader, `Write` (or `BeginWrite`/`EndWrite`) for the writer.
class MidiMappingTables : public DoubleBuffered<MidiMappingCopy>
{
public:
    // Learn targets read under the reader protocol (for the audio thread).
    int GetControllerLearnTarget() const;
    int GetNoteLearnTarget() const;
    MidiLearnState GetControllerLearn() const;
    MidiLearnState GetNoteLearn() const;
};

} // namespace Morvane
