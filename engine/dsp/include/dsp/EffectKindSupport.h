#pragma once

// Beside EffectSupport.h, what the lo-fi, sweep, dynamics, sub-bass, panning, detune,
// rotary-speaker, distortion and beat-repeat kinds share: the sample rate a setter shows its
// values at, the stored word taken within the range the editor writes, and the two blocks
// an effect renders into before they reach its outputs.

#include "dsp/EffectSupport.h"
#include "dsp/ModuleContract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

// The highest stored word the editor writes (slightly above 1.0).
inline constexpr std::int32_t kStoredWordTop = 16383;

// The sample rate of the owner; a setter of the model's copy may have none and then
// shows the 44.1 kHz values.
inline float SampleRateOf(const KernelGlobals* owner)
{
    return owner != nullptr && owner->sampleRate > 0 ? static_cast<float>(owner->sampleRate) : 44100.0f;
}

// A continuous word limited to 0..16383 first: negative and oversized words would turn
// gains, feedbacks and poles past the point where the effect stays finite.
inline float StoredToUnitValue(std::int32_t word)
{
    return StoredToValue(std::clamp(word, 0, kStoredWordTop));
}

// A record value limited to what such a word gives; not-a-number counts as 0.
inline float UnitValue(float value)
{
    return SafeClamp(value, 0.0f, kTopStoredValue);
}

// The two blocks an effect renders into before they go to its outputs: renderers work on
// these, so an output block that is also an input block (in place) or an absent output
// never changes what they compute.
struct EffectBlocks
{
    float left[kEffectBlock];
    float right[kEffectBlock];

    // Copies into whichever of the instance's two outputs are present.
    void WriteTo(SignalBuffer* const* outputs) const
    {
        if (outputs[0] != nullptr)
            std::memcpy(outputs[0]->data, left, sizeof(left));
        if (outputs[1] != nullptr)
            std::memcpy(outputs[1]->data, right, sizeof(right));
    }
};

} // namespace Morvane::Kelto
