#pragma once

// Two lo-fi effects for the effect slots. The BitCrusher lowers the rate (linear ramps
// between held samples) and then blends the clean and the saturated signal on a grid of
// 2^B + 8 steps. The MDADegrade sums to mono, holds or accumulates samples, quantises them,
// bends them asymmetrically with a clip, and smooths the result with an eight-pole filter.

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- BitCrusher (23) -----------------------------------------------------------------------

struct BitCrusherRecord
{
    ModuleParamHeader header;
    std::int32_t bits;       // word 6, parameter 9: B, 1..16
    std::int32_t divider;    // word 7, parameter 10: D, 0 and above
    float setting7;          // word 8 (stored and reported)
    std::int32_t setting11;  // word 9
    std::uint32_t word10;
    float setting8;          // word 11
};

inline constexpr std::int32_t kBitCrusherMaxBits = 16;

struct BitCrusherInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float counter;
    float held[2];
    float current[2];
    float slope[2];
    float setting7AtInit;
};

struct BitCrusherModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- MDADegrade (88) -----------------------------------------------------------------------

inline constexpr int kDegradeValues = 6;

struct DegradeRecord
{
    ModuleParamHeader header;
    // Words 6 to 11, parameters 7 to 12: clip, bits, rate (0.5 v), post-filter,
    // non-linearity, level.
    float values[kDegradeValues];
};

// The highest rate value: the rate word stays in the lower half of the range (plus the
// editor's overshoot), so the hold length is never below 1.
inline constexpr float kDegradeRateTop = 0.504f;

struct DegradeInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float lastUsed[kDegradeValues];
    float inputGain;     // i2
    float pole;          // o2
    float clipLevel;
    float lin;
    float lin2;
    float quantiserGain; // g1
    float quantiserStep; // g2
    float outputGain;    // g3
    float accumulate;    // mode: 0 or 1
    float b[10];
    std::int32_t holdLength; // n
    std::int32_t savedHold;
    std::int32_t runningHold;
    std::int32_t blockSamples;
};

struct DegradeModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
