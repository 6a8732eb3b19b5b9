#pragma once

// The knob assignment target's input and the program it is read over. Input:
//   byte      knob (mod 6), byte destination (mod 4), byte a module slot for the parameter
//             list (mod 56: 47-55 stand for the sample groups 1145-1153, 1153 being none)
//   int32     a parameter item id for a target choice (bit 31 set: a cable)
//   byte      connection count (mod 81), then that many 8-byte records (word, amount, amount2)
//   4 x int32 target parameters 5308 + 4 x (knob) ... of the knob's four destinations, as floats
//   the rest  the slot-56 record from its first byte, as many bytes as the record holds
// The program is instrument 0's: the default one with a few modules placed.

#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <cstdint>

namespace Morvane::Kelto::Fuzzing {

constexpr int kFuzzInstrument = 0;

inline void PlaceFixtureModules(ZRKProgramPreset& program)
{
    int placement = 0;
    // Keyboard, Oscillator 1, Filter 1, Envelope 1, Output 1, Lfo 1, StereoFilter, Sampler,
    // Rex Player and the sample oscillator.
    for (const int slot : { 0, 1, 10, 14, 20, 22, 40, 41, 45, 46 })
        program.AddModule(slot, placement++, 10, 10);
}

} // namespace Morvane::Kelto::Fuzzing
