#pragma once

// The plate reverb of the effect slots (kind 30): a pre-delay of up to one second, a
// modulated all-pass diffuser, a tone stage of a low-pass and a high-pass, five pairs of
// damped comb lines whose lengths drift slowly at random, and two chains of six all-passes,
// one per side, mixed by the width. All line lengths are set in milliseconds, so the sound
// is the same at every rate. Its lines live in its own state, which is why it comes from
// a pool class of its own; it takes nothing at Init that would need a Release.

#include "dsp/EffectSupport.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

struct PlateReverbRecord
{
    ModuleParamHeader header;
    float decay;    // word 6, parameter 7
    float preDelay; // word 7, parameter 8: b, b^2 seconds
    float damping;  // word 8, parameter 9
    float highPass; // word 9, parameter 10
    float lowPass;  // word 10, parameter 11
    float width;    // word 11, parameter 12
    float dry;      // word 12, parameter 14
    float wet;      // word 13, parameter 13
};

static_assert(offsetof(PlateReverbRecord, wet) == 4 * 13);

inline constexpr int kPlateBands = 11;
inline constexpr int kPlatePairs = 5;
inline constexpr int kPlateLines = 2 * kPlatePairs;
inline constexpr int kPlateAllPasses = 6;
// Room for the longest of each at 192 kHz: one second of pre-delay; a comb line of
// 54.8 ms x 1.005; 15 ms of diffuser and the all-passes (at most 80 ms x 0.22).
inline constexpr int kPlatePreDelayCapacity = 192000;
inline constexpr int kPlateLineCapacity = 10752;
inline constexpr int kPlateAllPassCapacity = 4096;

// The pre-delay: a ring of fs samples (one second).
struct PlatePreDelay
{
    std::int32_t length;
    std::int32_t write;
    float samples[kPlatePreDelayCapacity];

    // The delay for b at rate fs: (fs - 2) b^2 + 1 samples, kept inside the ring (1 .. fs - 1).
    static float DelayFor(float b, float fs);
    // The sample `delay` steps back, then x is stored and the ring advances.
    float Step(float x, float delay);
};

// The slow random wander of one comb line's length: a new target (0..1) whenever the
// sample counter passes a multiple of its period (22188 .. 44956 samples), followed by a
// one-pole of 1/5001.
struct PlateRandomDrift
{
    std::uint32_t counter;
    std::uint32_t untilNext; // samples to the next multiple of the period
    std::uint32_t period;
    float target;
    float value;
};

// A comb line read at an all-pass-interpolated fractional delay and fed back through a
// damping one-pole.
struct PlateLine
{
    float gain;
    std::int32_t length;
    std::int32_t write;
    float interpolation;
    float damped;
    PlateRandomDrift drift;
    float samples[kPlateLineCapacity];
};

struct PlateAllPass
{
    std::int32_t length;
    std::int32_t index;
    float samples[kPlateAllPassCapacity];
};

struct PlateToneFilter
{
    float lastParameter; // -1 forces the first computation
    float rateScale;     // min(1, 44100 / fs)
    float k;
    float d;
    float previousInput;
    float first;
    float second;

    // Two first-order stages with B = (p x scale)^2, k = 3.6 B - 1.6 B^2 - 1, d = (k + 1) / 2 on
    // the input clamped to [-1, 1]; the low-pass, or the input less it. p is kept in [0, 1].
    float Run(float parameter, float input, bool highPass);
};

struct PlateReverbInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float sampleRate;
    std::uint32_t random;
    float smoothing; // fs / 147
    float smoothedDecay;
    float smoothedWet;
    PlateToneFilter lowPass;
    PlateToneFilter highPass;
    std::int32_t diffuserLength;
    std::int32_t diffuserWrite;
    float diffuserInterpolation;
    float diffuser[kPlateAllPassCapacity];
    PlateAllPass chainA[kPlateAllPasses];
    PlateAllPass chainB[kPlateAllPasses];
    PlateLine lines[kPlateLines]; // the pairs' first lines, then their second lines
    PlatePreDelay preDelay;
};

struct PlateReverbModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    // A missing output is a fatal error (27, 14).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // Restarts the instance's random generator (0..32767 a step) from `seed` and draws the
    // drift periods again, as Init does from the performance counter: two instances given
    // the same seed render alike.
    static void Seed(ModuleInstance* instance, std::uint32_t seed);
};

} // namespace Morvane::Kelto
