#pragma once

// Two modulation processors of the modelled instruments (two of each per voice): the
// RingMod multiplies its signal by an internal sine carrier (slightly jittered) or by a
// second signal, at twice the sample rate; the BodShift is a frequency shifter, two
// all-pass chains 90 degrees apart multiplied by a quadrature oscillator, with the sum,
// the difference and a mix of both as its three outputs.

#include "dsp/ModuleContract.h"
#include "dsp/Oversampling.h"

#include <cstdint>

namespace Morvane::Kelto {

struct ModuleCall;

// --- RingMod (13) ------------------------------------------------------------------------

struct RingModRecord
{
    ModuleParamHeader header;
    std::uint32_t word6;
    float mix;       // word 7, parameter 7
    float carrierHz; // word 8, parameter 13
    std::uint32_t word9;
};

static_assert(sizeof(RingModRecord) == 40);

// Inputs: 1 signal (required), 2 second signal; input 0 is not read. Output 0.
inline constexpr int kRingModInputCount = 3;

struct RingModInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    float carrierPhase; // radians
    float carrierNow;   // Hz at the oversampled rate
    float mixNow;
    std::uint32_t noiseSeed;
    OversamplingFilterState up;
    OversamplingFilterState upSecond;
    OversamplingFilterState down;
};

struct RingModModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- BodShift (14) -----------------------------------------------------------------------

struct BodShiftRecord
{
    ModuleParamHeader header;
    float range;       // word 6: an integer; 0 exponential, 1-4 linear in steps of ten
    float shift;       // word 7
    float baseShiftHz; // word 8
    float mix;         // word 9
};

static_assert(sizeof(BodShiftRecord) == 40);

// Inputs: 0 signal, 1 shift modulation, 2 its scale (the amount of input 2's first
// connection). Outputs: 0 sum, 1 difference, 2 mix.
inline constexpr int kBodShiftInputCount = 3;
inline constexpr int kAllPassSections = 5;

struct BodShiftInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[3];
    float sine;
    float cosine;
    float chainA[kAllPassSections][2]; // previous input and output of each section
    float chainB[kAllPassSections][2];
    // The oscillator's step 2 sin(pi f / rate) for the shift and rate it was last worked out
    // for (a shift of not a number after Init, so the first block works it out).
    float stepShiftHz;
    float stepRate;
    float step;
};

struct BodShiftModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // Several instances (of different voices: none reads what another writes), the same as
    // each call's Process in turn, their chains side by side in vector lanes; each call's
    // error as its instance left it.
    static void ProcessTogether(ModuleCall* calls, int count);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
