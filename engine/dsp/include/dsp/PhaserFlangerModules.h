#pragma once

// Two sweeping effects for the effect slots. The AnalogDualPhaser runs two five-stage
// all-pass phasers with saturated feedback, each swept by a sine or by filtered noise, in
// parallel (left into A, right into B) or in series (both into A, A into B); it also plays
// in a module graph. The MDAFlanger is a through-zero flanger, fully wet (the slot mixes
// the dry signal).

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- MDAFlanger (89) -----------------------------------------------------------------------

struct FlangerRecord
{
    ModuleParamHeader header;
    float rate;            // word 6, parameter 7
    float depth;           // word 7, parameter 8
    float feedback;        // word 8, parameter 9
    float depthModulation; // word 9, parameter 10
};

inline constexpr int kFlangerLineLength = 2048;

struct FlangerInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float rateStep;
    float depth;
    float wet;
    float dry;
    float feedback;
    float depthOffset;
    float phase; // -1 .. 1
    float lastLeft;
    float lastRight;
    std::int32_t position; // 0 .. 2047
    float lines[2][kFlangerLineLength];
};

struct FlangerModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    // Also the loader of the MDASubBass: v of parameters 7 to 10 into words 6 to 9.
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
