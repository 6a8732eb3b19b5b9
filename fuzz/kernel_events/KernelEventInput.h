#pragma once

// The input of the kernel_events target: a flag byte (bit 0: an editor is open), the values
// of the current bank, pattern and instrument parameters (three little-endian floats), then
// events, each a 16-bit length n (taken modulo 269) and the first n bytes of a kernel event
// slot (its byte-count word first, then the event's bytes).

#include <cstddef>

namespace Morvane::Kelto::KernelEventFuzz {

constexpr std::size_t kSlotBytes = 268;
constexpr int kMaxEvents = 16;

} // namespace Morvane::Kelto::KernelEventFuzz
