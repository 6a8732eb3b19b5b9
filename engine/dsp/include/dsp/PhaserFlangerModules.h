#pragma once

// Two sweeping effects for the effect slots. The AnalogDualPhaser runs two five-stage
// all-pass phasers with saturated feedback, each swept by a sine or by filtered noise, in
// parallel (left into A, right into B) or in series (both into A, A into B); it also plays
// in a module graph. The MDAFlanger is a through-zero flanger, fully wet (the slot mixes
// the dry signal).

#include "dsp/EffectModulation.h"
#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- AnalogDualPhaser (40) -----------------------------------------------------------------

struct PhaserRecord
{
    ModuleParamHeader header;
    std::uint32_t word6;
    float feedbackA;           // word 7, parameter 10
    std::uint32_t word8;
    float depthA;              // word 9, parameter 12
    std::int32_t modulationA;  // word 10, parameter 13: 0 sine, otherwise noise
    float rateA;               // word 11, parameter 14: Hz
    std::int32_t syncCodeA;    // word 12, parameter 14 (TempoSyncCode)
    float feedbackB;           // word 13, parameter 15
    std::uint32_t word14;
    float depthB;              // word 15, parameter 17
    std::int32_t modulationB;  // word 16, parameter 18
    float rateB;               // word 17, parameter 19
    std::int32_t syncCodeB;    // word 18, parameter 19
    std::uint32_t words19to20[2];
    std::int32_t sync;         // word 21, parameter 22
    std::int32_t routing;      // word 22, parameter 23: 0 parallel, otherwise serial
    float setting25;           // word 23 (stored)
    float setting26;           // word 24 (stored)
    float shape;               // word 25, parameter 7: the output is scaled by 1 + 2m - 2m^2
    float offsetB;             // word 26, parameter 27: lambda, B's share of its own sweep
    std::int32_t setting28;    // word 27 (stored)
};

static_assert(sizeof(PhaserRecord) == 112);

inline constexpr int kPhaserStages = 5;
inline constexpr int kPhaserInputCount = 2;
inline constexpr std::uint32_t kPhaserNoiseSeeds[2] = {1000000, 2000000};

// One chain's running values.
struct PhaserChain
{
    float last;                  // its last output (times the fade-in): the feedback memory
    float phase;                 // the sine sweep's phase
    float stages[kPhaserStages]; // the all-pass states
    FilteredNoise noise;
    float coefficient;           // c of this block's all-pass stages
};

struct PhaserInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    PhaserChain chains[2]; // A, B
    float fade;            // P: the feedback's fade-in, 1 - 0.92^n after n samples
};

struct AnalogDualPhaserModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    // Inputs 0 left and 1 right, each scaled by its first connection's amount. Both output
    // blocks are required (fatal 31/14 otherwise).
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // values: the gains g0 and g1 of the left and right input (1 and 1 when null). Inputs
    // and both output blocks are required (fatal 31/15 otherwise).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The all-pass coefficient of a sweep at hz: e^(-2 pi hz / fs) by its cubic, for a sweep
    // held within 10 .. 16000 Hz.
    static float SweepCoefficient(float hz, float fs);
};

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
    // The form ProcessEffect is held to, bit for bit, by the tests.
    static void ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    // Also the loader of the MDASubBass: v of parameters 7 to 10 into words 6 to 9.
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
