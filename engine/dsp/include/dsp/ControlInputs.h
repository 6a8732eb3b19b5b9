#pragma once

// Reading control inputs the way most kinds do: lane 0 of the sum of each input's
// connections (AccumulateConnectionLaneZero), for a run of consecutive inputs.

#include "dsp/ModuleContract.h"

#include <algorithm>
#include <cstdint>

namespace Morvane::Kelto {

// The most inputs one call gathers.
inline constexpr int kMaxGatheredInputs = 8;

// Lane 0 of each of `inputs` consecutive inputs starting at `input` (0 when unconnected,
// all 0 without a count array).
inline void GatherLaneZero(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                           const std::int32_t* inputCounts, int input, int inputs, float* out)
{
    inputs = std::min(inputs, kMaxGatheredInputs);
    if (inputCounts == nullptr)
    {
        std::fill(out, out + inputs, 0.0f);
        return;
    }
    const InputSpan span = SpanOfInput(inputCounts, input);
    AccumulateConnectionLaneZero(instance, connections + span.first, buffers + span.first, inputCounts + input, inputs,
                                 out);
}

inline bool IsInputConnected(const std::int32_t* inputCounts, int input)
{
    return inputCounts != nullptr && inputCounts[input] > 0;
}

} // namespace Morvane::Kelto
