#pragma once

// The engine's multimode filter on blocks of 32 stereo samples: a state-variable filter
// run twice per sample with a tanh stage, a continuous morph from low-pass to high-pass, a
// crossfade to band-pass, a little random jitter of cutoff and damping, then a final
// first-order term swept at 50 Hz and a bypass crossfade. It renders the MultiModeFilter
// module (the master chain's final filter).

#include "engine/modules/ModuleInstance.h"

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kMultiModeBlockSamples = 32;

// Pitch ratio of x semitones (2^(x/12)); the module kinds pass `SemitonesToRatio`.
using SemitoneRatioFunction = float (*)(float semitones);

// The engine's noise step (32-bit, wrapping).
inline std::uint32_t NextEngineNoise(std::uint32_t x) { return x * 196314165u + 907633515u; }

struct MultiModeFilterState
{
    std::uint32_t noise;
    float cutoff;         // C: smoothed cutoff in Hz
    float coefficient;    // Gs: smoothed tuning coefficient
    float damping;        // Ds
    float morph;          // Ms: 0 low-pass .. 1 high-pass
    float bandAmount;     // Us: 0 .. 1 band-pass
    float band[2];        // s1 per channel
    float low[2];         // s2 per channel
    float previousInput[2];
    float previousOutput[2]; // filter-stage output of the previous sample, per channel
    float phase;             // final-stage 50 Hz phase, radians
    std::uint8_t firstBlock;
    float onAmount;
};

// Per block: what the module reads from its parameter record and the kernel globals.
struct MultiModeFilterSettings
{
    float cutoffHz;
    float resonance;              // 0 .. 1
    float morph;                  // 0 low-pass .. 1 high-pass
    std::uint32_t bandPassSelect; // 0 selects band-pass
    std::int32_t bypass;          // non-zero bypasses
    float samplePeriod;           // 1 / sample rate
    SemitoneRatioFunction ratio;
};

struct MultiModeFilterInputs
{
    float* left;  // 32 samples, halved in place by the render
    float* right; // likewise (the same block as left is halved once)
    float cutoffModulation;
    float resonanceModulation;
    float morphModulation;
};

// The smoothed cutoff at the record's cutoff, fully on, first block pending; unless warm,
// also cleared filter states, damping 2.0 and the noise seeded with `seed` (the module
// passes the performance counter).
void InitMultiModeFilterState(MultiModeFilterState& state, float cutoffHz, bool warm, std::uint32_t seed);

// One block into the output blocks (a null output is skipped). The input blocks hold half
// their values afterwards. Both channels run side by side in SIMD registers where the
// target has them (SSE2 on x86-64); results stay within 1e-6 of the scalar form.
void RenderMultiModeFilter(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                           const MultiModeFilterInputs& inputs, float* outLeft, float* outRight);
// The same one channel at a time: the reference the SIMD form is checked against.
void RenderMultiModeFilterScalar(MultiModeFilterState& state, const MultiModeFilterSettings& settings,
                                 const MultiModeFilterInputs& inputs, float* outLeft, float* outRight);

// Output record i (0 left, 1 right) of a MultiModeFilter module instance: entry i of its
// output table; null for another index or an instance of another kind.
SignalBuffer* GetMultiModeFilterOutput(ModuleInstance* module, int i);

} // namespace Morvane::Kelto
