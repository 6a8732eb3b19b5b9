#pragma once

// What the SamplePlayer and the RexPlayer share besides the streaming of SamplePlayers.h.

#include "dsp/SamplePlayers.h"

namespace Morvane::Kelto::PlayerSupport {

// int(48 v + 0.5) - 24 semitones of a stored word, kept within -24..24.
float StoredToTranspose(std::int32_t stored);

// Reads the inputs every player has: updates the gate (input 0) and returns the pitch
// modulation (lane 0 of input 1, 0 when unconnected; input 2 is summed with it, unused).
float ReadInputs(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                 const std::int32_t* inputCounts);

// Points the window at the buffers of a voice's layer; false for a voice outside the table.
bool BindWindow(SampleStreamWindow& window, KernelGlobals& owner, int voice, int layer);

// Copies a rendered block into an output that has a record (absent outputs are skipped).
void WriteOutput(SignalBuffer* output, const float* samples);

// Whether the record's state word says the voice's records were just taken from the pool
// (control byte 1): they hold no stream yet.
inline bool IsFreshStart(const ModuleInstance* instance)
{
    return (instance->state & ModuleStateBits::kControlByteMask) == 1;
}

} // namespace Morvane::Kelto::PlayerSupport
