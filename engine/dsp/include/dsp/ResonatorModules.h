#pragma once

// Two physical-model resonators of the modelled instruments, both driven by an excitation
// block on input 0: the KarplusStrong (two per voice), a plucked string with a fractional
// delay line in the kernel's work buffer, a damping low-pass, a saturating feedback path and
// envelope-driven noise; and the SpringMass (one per voice), five masses on a line between
// two walls joined by six springs, integrated in double precision.

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- KarplusStrong (82) ------------------------------------------------------------------

struct KarplusStrongRecord
{
    ModuleParamHeader header;
    float noiseAmount;    // word 6, parameter 8
    float feedback;       // word 7, parameter 7: 0..0.99
    float frequencyHz;    // word 8, parameter 9: 11.76..20000
    std::int32_t tapMode; // word 9, parameter 10: 0 direct, 1 and 2 through one or two low-passes
};

static_assert(sizeof(KarplusStrongRecord) == 40);

// Inputs: 0 excitation (required), 1 pitch (1.0 = +192 semitones), 2 feedback offset.
inline constexpr int kKarplusStrongInputCount = 3;

// The lines: region (slot - 42) + 2 x voice of 8192 samples in the kernel's work buffer
// (the two KarplusStrong slots of 16 voices fill its 32 regions).
inline constexpr int kKarplusStrongFirstSlot = 42;
inline constexpr int kKarplusStrongLineSamples = 8192;
// The longest delay the line holds with room for the interpolation's neighbours.
inline constexpr float kKarplusStrongMaxDelay = 8188.0f;

struct KarplusStrongInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    float feedbackNow;
    float feedbackTarget;
    float delayNow;
    float delayTarget;
    float delaySmooth;
    float envelope;
    std::uint32_t noiseSeed;
    float lowPass1;
    float lowPass2;
    std::int32_t writeIndex;
    std::int32_t mask;
    float* line; // null when the voice's region lies outside the work buffer: silence
};

struct KarplusStrongModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    static void ClearDelayLine(ModuleInstance* instance);
    // The line of module slot `slot` for voice `voice`, or null when it lies outside the
    // globals' work buffer.
    static float* FindDelayLine(KernelGlobals* owner, int slot, int voice);
};

// --- SpringMass (83) ---------------------------------------------------------------------

inline constexpr int kSpringMassMasses = 5;
inline constexpr int kSpringMassSprings = 6;

struct SpringMassRecord
{
    ModuleParamHeader header;
    std::int32_t excitedMass;                     // word 6, 0..4
    std::int32_t listenedMass;                    // word 7, 0..4
    float excitationGain;                         // word 8
    float outputGain;                             // word 9
    float dampingTime;                            // word 10, seconds
    float stiffnessScale;                         // word 11
    float massScale;                              // word 12
    float setting14;                              // word 13
    std::int32_t springKind[kSpringMassSprings];  // words 14-19, 0..2
    float mass[kSpringMassMasses];                // words 20-24
    float springStiffness[kSpringMassSprings];    // words 25-30
    std::uint32_t word31;
};

static_assert(sizeof(SpringMassRecord) == 128);

// Inputs: 0 excitation (required), 1 output gain, 2 mass, 3 stiffness, 4 damping offsets
// (each scales its quantity by 1 + input).
inline constexpr int kSpringMassInputCount = 5;

struct SpringMassInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    double position[kSpringMassMasses];
    double velocity[kSpringMassMasses];
    float massNow[kSpringMassMasses];
    float outputGainNow;
};

struct SpringMassModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The stiffest spring between two masses (kg): the smaller mass x 0.98696053 x rate^2,
    // which keeps the explicit integration stable.
    static float MaxStiffness(float smallerMass, float sampleRate);
};

} // namespace Morvane::Kelto
