#pragma once

// The Lfo (two per voice) is a block-rate control oscillator: ramp, square, sine,
// triangle with width, sample and hold; free or tempo-synced rate; a delay and a fade-in;
// restarted by its gate. One value per block; its output's bias is half the amplitude, so
// a reader sees the wave centred on half the amplitude. While the record asks for it, the
// value is also reported to the editor every few blocks.

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

enum LfoWaveform : std::int32_t
{
    kLfoRamp = 0,
    kLfoSquare = 1,
    kLfoSine = 2,
    kLfoTriangle = 3,
    kLfoSampleHold = 4, // 5 is the same
};

// The speed class that multiplies the rates by 1.824 and raises the ceiling to 800 Hz.
inline constexpr std::int32_t kLfoFastClass = 2;

struct LfoRecord
{
    ModuleParamHeader header;
    std::int32_t speedClass;  // word 6
    float rateHz;             // word 7
    float division;           // word 8: cycles per beat when synced
    std::int32_t waveform;    // word 9, 0..5
    float width;              // word 10
    std::int32_t sync;        // word 11
    float value12;            // word 12: stored only
    float delayMs;            // word 13
    float fadeMs;             // word 14
    std::uint32_t word15;
    std::int32_t periodSamples; // word 16: sample rate / rate
    std::uint32_t reporting;  // word 17: low half reporting on, high half its interval in blocks
};

static_assert(sizeof(LfoRecord) == 72);

// Inputs: 0 gate (trigger sources), 1 amplitude, 2 rate modulation, 3 width modulation.
inline constexpr int kLfoInputCount = 4;

struct LfoInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    std::uint8_t fadeRunning;
    std::uint8_t restart;
    std::uint8_t high;
    std::uint8_t gate;
    float value;        // raw wave value, -0.5..0.5
    float sinePhase;    // radians
    float cyclePhase;   // 0..1
    float delayElapsed; // ms
    std::int32_t holdCounter; // samples since the last sample-and-hold value
    std::uint32_t holdSeed;
    float fadeStep;
    float fadeLevel;
    float outputValue;
};

// The display event: 10 bytes B6 02 06 80, the identity word, the value x 16256 as int16.
inline constexpr int kLfoDisplayEventBytes = 10;

struct LfoModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // Cycles per beat of a synced Lfo for the normalised rate x.
    static float DivisionFromValue(float x);
};

} // namespace Morvane::Kelto
