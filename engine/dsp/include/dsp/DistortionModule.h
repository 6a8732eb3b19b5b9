#pragma once

// The Distortion: a stereo waveshaper with six types. Type 0 is a soft saturator, type 1 a
// hard clipper made smooth by its anti-derivative (no aliasing from the corners), type 2 an
// asymmetric stage run at twice the rate between two fixed filters, types 3 to 5 the same
// stage at the plain rate behind a 19 kHz low-pass. It plays in an effect slot and in a
// module graph (inputs 0 left, 1 right).

#include "dsp/ModuleContract.h"
#include "dsp/Oversampling.h"

#include <cstdint>

namespace Morvane::Kelto {

struct DistortionRecord
{
    ModuleParamHeader header;
    float setting9;      // word 6, parameter 9 (stored and reported)
    float drive;         // word 7, parameter 10
    std::uint32_t word8;
    std::int32_t type;   // word 9, parameter 11: 0..5
    float setting12;     // word 10
    float setting13;     // word 11
    std::int32_t setting14; // word 12
    std::int32_t setting15; // word 13
    float setting7;      // word 14
    float setting16;     // word 15
    float setting17;     // word 16: follows the type
    float level;         // word 17, parameter 8: linear gain
};

static_assert(sizeof(DistortionRecord) == 72);

inline constexpr int kDistortionTypes = 6;
inline constexpr int kDistortionInputCount = 2;

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct DistortionBiquad
{
    float b0, b1, b2, a1, a2;
};

struct DistortionBiquadState
{
    float x1, x2, y1, y2;
};

struct DistortionInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float levelNow;
    float lowPassPole;  // types 0 and 1: 900^(-14400 / fs)
    float smoothing;    // types 3 and up: tan(pi 19000 / fs)
    // Types 0 and 1, per channel.
    float lowPass[2];
    float previousClipInput[2];
    // Type 2: the rate's two biquads (high-pass, low-pass) and the states of both channels.
    DistortionBiquad biquads[2];
    DistortionBiquadState biquadStates[2][2];
    OversamplingFilterState up[2];
    OversamplingFilterState down[2];
    // Types 3 and up, per channel.
    float previousShaped[2];
    float shapedLowPass[2];
};

struct DistortionModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // Both output blocks are required (fatal 49/14 otherwise).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    // Several Distortions, each on its own inputs: the soft saturators run side by side in SIMD
    // lanes, a lane for each channel, or one for both where an instance's two channels hold the
    // same bits (inputs and state), low-pass and saturation in one pass, each instance's block
    // ProcessEffect's to the bit.
    static void ProcessEffects(ModuleInstance* const* instances, const EffectInputPair* inputs, int count);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The two biquads of a rate index; any index outside 0..4 gets row 0.
    static const DistortionBiquad* BiquadsForRate(int rateCode);
};

} // namespace Morvane::Kelto
