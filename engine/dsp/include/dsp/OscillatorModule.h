#pragma once

// The Oscillator (nine per voice) is the pitched source of the modelled instruments: one
// waveform per block (saw, pulse, sine, two triangles, white or pink noise), band-limited
// by a minimum-phase step at every discontinuity or by differentiated parabolas, with hard
// sync from another oscillator, a pulse-width LFO, and eight models that add pitch drift,
// a fixed tone filter and an output gain. Output 0 is the audio block; output 1 a block of
// sync pulses another oscillator takes on its sync input.

#include "dsp/ModuleContract.h"
#include "dsp/ValueCurves.h"

#include <cstdint>

namespace Morvane::Kelto {

// Waveform codes.
enum OscillatorWaveform : std::int32_t
{
    kWaveSaw = 0,
    kWavePulse = 1,
    kWaveSine = 2,
    kWaveTriangle = 3,
    kWaveWhite = 4,
    kWaveStoredPink = 5, // never kept: stored and set as 5, held as 10
    kWaveNoGenerator = 6,
    kWaveTriangle2 = 7,
    kWaveNarrowPulse = 8, // presets of model 3, else no generator
    kWaveNarrowerPulse = 9,
    kWavePink = 10,
    kWaveNone = 11, // extra generators only
};

inline constexpr int kOscillatorModelCount = 8;
// The pitch that selects the low range (-3 octaves): a further factor 0.06, and the
// triangles become a plain linear triangle.
inline constexpr float kOscillatorLowRangePitch = -36.0f;

struct OscillatorRecord
{
    ModuleParamHeader header;     // byte 11: the stored record's layout version
    std::int32_t model;           // word 6, 0..7
    float pitch;                  // word 7, semitones
    float pulseWidth;             // word 8
    float fineRatio;              // word 9
    float transposeRatio;         // word 10
    std::int32_t setting11;       // word 11
    std::int32_t waveform;        // word 12
    std::int32_t extraWaveform[3]; // words 13-15
    std::int32_t setting16;       // word 16
    float toneReference;          // word 17
    float initWords[4];           // words 18-21: not written (the rate-dependent values live in the instance)
    float frequencyRatio;         // word 22
    std::int32_t setting17;       // word 23
    std::int32_t lfoOn;           // word 24
    float lfoRateHz;              // word 25
    float lfoDepth;               // word 26
    std::uint32_t word27;
};

static_assert(sizeof(OscillatorRecord) == 112);

// Inputs: 0 pitch (per sample; 1.0 = +48 semitones), 1 amplitude, 2 pulse-width offset,
// 3 sync (a sync-pulse block). Outputs: 0 audio, 1 sync pulses.
inline constexpr int kOscillatorInputCount = 4;
inline constexpr int kOscillatorRingSize = 64;

// Flags bit 8: a batched saw left its phase chain (its half steps in scratch, its scales in
// the ring's next 32 entries) to FinishTogether.
constexpr std::uint32_t kOscillatorChainPending = 1u << 8;
// Bit 9, with bit 8: the block's pitch held, so its one half step and one scale wait in
// scratch[0] and scratch[1] instead, and the ring's next 32 entries are free.
constexpr std::uint32_t kOscillatorChainSteady = 1u << 9;

struct OscillatorInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];

    float ring[kOscillatorRingSize]; // band-limited output, read 32 samples behind the writer
    // The first saw of the last parabola-pulse block, read by the triangle shaper in the
    // same block; a batched saw's half steps. Per instance: two kernels may render on two
    // threads at once.
    float scratch[kSignalBlockSamples];
    std::int32_t readIndex;
    std::int32_t writeIndex;
    std::int32_t dcIndex;
    float sawPhase;
    float syncPhase;
    float lastStep;
    float targetFrequency;
    float previousFrequency;
    float pulseLevel;
    float pulseCounter;
    std::int32_t syncEdgePending; // audio-rate synced pulse: the next high part uses the short threshold
    float integrator;
    float integratorLowPass;
    float triangleDirection;
    float sinePhase;
    float sineState[3];
    std::uint32_t noiseSeed;
    std::uint32_t driftSeed;
    float driftValue;
    float pink[3];
    float dpwPhaseA;
    float dpwParabolaA;
    float dpwPhaseB;
    float dpwParabolaB;
    float amplitude;
    float toneLowA;
    float toneLowB;
    std::int32_t firstBlock;
    std::int32_t leakReset;
    std::int32_t newWaveform;
    float pulseWidthNow;
    float pulseWidthPrevious;
    float lfoPhase;
    std::int32_t lastWaveform;
    std::int32_t lastPitch;
    // Derived at Init from the rate and the model.
    float driftSmoothing;
    float toneCoefA;
    float toneCoefB;
    float triangleLeak;
    // The pitch ratio of the block's first sample, while its semitones repeat.
    SemitoneRatioMemo pitchRatio;
};

struct OscillatorModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
    // The saws' phase chains that batched instances left, up to eight instances side by side.
    static void FinishTogether(ModuleInstance* const* oscillators, int count);

    // The master tuning in Hz: word 8 of the GlobalKernelSettings record behind the
    // globals' master records (420..460), or 440 while there are none.
    static float MasterTuning(const KernelGlobals* owner);
};

} // namespace Morvane::Kelto
