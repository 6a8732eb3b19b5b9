#pragma once

// The input of the display translation fuzzer, shared with its seed program: three stored
// records of the current instrument's program (the macro-knob assignments, the first sample
// zone and the REX information), each led by a 16-bit byte count, then (16-bit id, 32-bit
// float) pairs. A pair whose id has its top bit set sets parameter (id & 0x7FFF) to the
// value instead of translating a change.

#include <cstdint>

namespace Morvane::Kelto::DisplayFuzz {

constexpr int kRecordSlots[3] = {56, 1081, 1154};
constexpr std::uint16_t kSetParameterBit = 0x8000;

} // namespace Morvane::Kelto::DisplayFuzz
