#pragma once

// Two equalisers for the effect slots built from one biquad band with smoothed settings:
// the ParamEQ (a low shelf, two peaks and a high shelf, each switchable) and the ParamEq10
// (ten bands at fixed octave frequencies). The band follows the well-known cookbook
// formulas for low-pass, high-pass, band-pass, peaking and shelving filters; the gain A
// goes into them as a linear amplitude, so a peak or shelf boosts by A^2: twice the dB the
// knob shows, the way stored presets sound. The design and the knob conversions are pure
// functions of their own (dsp/eq/EqDesign.h), which the UI's EQ view draws with.

#include "dsp/EffectSupport.h"
#include "dsp/eq/EqDesign.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

inline constexpr float kEqLowestGain = 0.00031622767f; // -70 dB

struct EqHistory
{
    float x1;
    float x2;
    float y1;
    float y2;
};

struct EqBand
{
    std::int32_t type;
    float targetGain;
    float targetBandwidth; // octaves
    float targetFrequency; // Hz
    float samplePeriod;
    float gain;
    float bandwidth;
    float frequency;
    EqHistory left;
    EqHistory right;
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
    std::uint32_t random;
    float w0;
    float sinW0;
    float cosW0;
    float alpha;

    // A peak at 1 kHz, half an octave wide, gain 0.1, histories cleared, coefficients made.
    void Init(float period);
    void SetType(std::int32_t newType) { type = newType; }
    // Target frequency clamped to 10 .. 20000 Hz (and below half the rate).
    void SetFrequency(float hz);
    // Target gain not below -70 dB.
    void SetGain(float a);
    // Target bandwidth clamped to 0.1 .. 15 octaves.
    void SetBandwidth(float octaves);
    void UpdateCoefficients(bool frequencyChanged, bool bandwidthChanged);
    // Current values move 0.1 of the way to their targets (once per call), coefficients are
    // made again while any is still away from its target; then both channels in place.
    void Process(float* leftSamples, float* rightSamples, int count);
};

// --- ParamEQ (34) ---------------------------------------------------------------------------

inline constexpr int kParamEqBands = 4; // low shelf, peak 1, peak 2, high shelf

struct ParamEQRecord
{
    ModuleParamHeader header;
    float lowShelfHz;        // word 6, parameter 9
    float lowShelfGain;      // word 7, parameter 10
    float peak1Hz;           // word 8, parameter 11
    float peak1Gain;         // word 9, parameter 12
    float peak1Bandwidth;    // word 10, parameter 13
    float peak2Hz;           // word 11, parameter 14
    float peak2Gain;         // word 12, parameter 15
    float peak2Bandwidth;    // word 13, parameter 16
    float highShelfHz;       // word 14, parameter 17
    float highShelfGain;     // word 15, parameter 18
    std::uint32_t words16to17[2];
    std::int32_t on[kParamEqBands]; // words 18-21, parameters 19-22
};

static_assert(offsetof(ParamEQRecord, on) == 4 * 18);

struct ParamEQInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    EqBand bands[kParamEqBands];
};

struct ParamEQModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- ParamEq10 (99) -------------------------------------------------------------------------

inline constexpr int kParamEq10Bands = 10;
inline constexpr float kParamEq10Frequencies[kParamEq10Bands] = {31.5f,  63.0f,   125.0f,  250.0f,  500.0f,
                                                                 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f};

struct ParamEq10Record
{
    ModuleParamHeader header;
    float gains[kParamEq10Bands]; // words 6-15: g = 2x; band 0 parameter 5, 1-8 parameters 7-14, 9 parameter 6
    float setting16;              // word 16, parameter 3
    float setting17;              // word 17, parameter 4
};

static_assert(offsetof(ParamEq10Record, setting17) == 4 * 17);

struct ParamEq10Instance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    EqBand bands[kParamEq10Bands];
    float bandwidths[kParamEq10Bands]; // the one-octave value of each band, made at Init
};

struct ParamEq10Module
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
