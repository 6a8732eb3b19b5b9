#pragma once

// Four effects for the effect slots: the MDASubBass (an octave divider, an inverter or a
// keyed oscillator under the bass, added to the signal), the MDARoundPanner (the mono sum
// turned around the stereo field), the MDADetune (two windowed pitch shifters, a little
// down on the left and up on the right) and the MDALeslie (a rotary speaker: a crossover
// into a bass rotor and a treble horn, each with its own speed, momentum, amplitude and
// stereo modulation, the horn also with a swept delay).

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- MDASubBass (91) -----------------------------------------------------------------------

inline constexpr int kSubBassValues = 4;

struct SubBassRecord
{
    ModuleParamHeader header;
    // Words 6 to 9, parameters 7 to 10: type, tune, threshold, release.
    float values[kSubBassValues];
};

enum SubBassType : std::int32_t
{
    kSubBassDistort = 0,
    kSubBassDivide = 1,
    kSubBassInvert = 2,
    kSubBassKeyOscillator = 3,
};

struct SubBassInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float lastUsed[kSubBassValues];
    float wet;
    float dry;
    float f[4];
    float filterIn;  // fi
    float filterOut; // fo
    float thresholdLevel;
    float releaseFactor;
    float dividerSign;
    float dividerPhase;
    float envelope;
    float oscillatorPhase;
    float oscillatorStep;
    std::int32_t type;
};

struct SubBassModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    // Its loader is the MDAFlanger's.
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
};

// --- MDARoundPanner (90) -------------------------------------------------------------------

struct RoundPannerRecord
{
    ModuleParamHeader header;
    float pan;  // word 6, parameter 7
    float spin; // word 7, parameter 8: the rotation speed ("auto")
};

struct RoundPannerInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float phase;
    float step;
    float lastPan;
    float lastSpin;
};

struct RoundPannerModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- MDADetune (96) ------------------------------------------------------------------------

struct DetuneRecord
{
    ModuleParamHeader header;
    float up;     // word 6, parameter 3: the pitch ratio of the right voice (the left's is its inverse)
    float mix;    // word 7, parameter 4
    float level;  // word 8, parameter 5 (linear)
    float window; // word 9, parameter 6
};

inline constexpr int kDetuneMaxWindow = 4096;
inline constexpr int kDetuneMinWindow = 256;

// The tightest effect: every byte of its pool element but four is in use.
struct DetuneInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float buffer[kDetuneMaxWindow];
    float window[kDetuneMaxWindow];
    std::int32_t windowLength; // 0 until the first block
    float windowMs;
    std::int32_t writePosition; // p0
    float leftRead;             // p1
    float rightRead;            // p2
};

struct DetuneModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    // The same block one sample at a time: the reference the eight-lane form is held to.
    static void ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The window length a window value selects: 2^(8 + floor(4.9 v)), within 256..4096.
    static std::int32_t WindowLength(float value);
};

// --- MDALeslie (97) ------------------------------------------------------------------------

struct LeslieRecord
{
    ModuleParamHeader header;
    float crossover;       // word 6, parameter 10: the low-pass coefficient of the split
    float lowSpeedTarget;  // word 7: the mode's low set speed x word 18
    float highSpeedTarget; // word 8
    float lowMomentum;     // word 9: per-block factor toward the target speed
    float highMomentum;    // word 10
    float gain;            // word 11, parameter 11
    float lowWidth;        // word 12, parameter 5
    float highWidth;       // word 13, parameter 7
    float lowThrobGain;    // word 14: word 20 x gain
    float highThrobGain;   // word 15: word 21 x gain
    float highDepth;       // word 16, parameter 8: samples, at most 100
    std::uint32_t word17;
    float speedFactor;     // word 18, parameter 4: 4 pi v / fs
    std::int32_t mode;     // word 19, parameter 3: 0 fast, 1 slow, 2 stop
    float lowThrob;        // word 20, parameter 6
    float highThrob;       // word 21, parameter 9
};

// The horn's delay line: positions 0..200 are used.
inline constexpr int kLeslieDelayUsed = 201;
inline constexpr int kLeslieDelayLength = 256;
// The largest horn depth: the read point, up to twice the depth ahead of the write point,
// then stays within the used positions at every rate.
inline constexpr float kLeslieMaxDepth = 100.0f;

struct LeslieInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float crossoverLow;  // fb1
    float crossoverLow2; // fb2
    float highSpeed;
    float highPhase;
    float lowSpeed;
    float lowPhase;
    float delay[kLeslieDelayLength];
    std::int32_t delayPosition;
    float highCosCubed;
    float lowCos;
    float highSin;
    float lowSin;
    float highCosCubedStep;
    float lowCosStep;
    float highSinStep;
    float lowSinStep;
};

struct LeslieModule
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
