#pragma once

// Two dynamics effects for the effect slots. The Compressor detects the sum of both
// channels' magnitudes with attack and release and applies one gain to both, above its
// threshold by its ratio. The MDALimiter rides one gain on the sum of both channels, with a
// soft knee (a target gain that falls with the level) or a hard one (pulled down by what
// exceeds the threshold).

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- Compressor (63) -----------------------------------------------------------------------

struct CompressorRecord
{
    ModuleParamHeader header;
    float thresholdDb;  // word 6, parameter 9
    float attackSec;    // word 7, parameter 12
    float releaseSec;   // word 8, parameter 13
    float ratio;        // word 9, parameter 10
    float inputGain;    // word 10, parameter 8 (linear)
    float outputGain;   // word 11, parameter 11 (linear)
};

struct CompressorInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float envelope;
    float levelDb; // the last reading of CompressorLevelDb
    float inputGainNow;
    float outputGainNow;
    float ratioNow;
    float thresholdNow;
    // The per-block exponentials for the inputs they were last taken of (records and
    // thresholds rarely move, so most blocks reuse them).
    float attackTime;  // seconds x rate
    float attack;
    float releaseTime; // seconds x rate
    float release;
    float quietThreshold;
    float quiet;
};

// The detector's reading of silence (an envelope at or below 1e-7).
inline constexpr float kCompressorFloorDb = -140.0f;

// The detector's level in dB now (kCompressorFloorDb for silence), kept in levelDb: read on
// demand, since no block needs it.
float CompressorLevelDb(CompressorInstance& c);

struct CompressorModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    // The form ProcessEffect is held to, bit for bit, by the tests: the gains stepped toward
    // their targets at every sample, whether they are at rest or not.
    static void ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs);
    // Several compressors, each on its own inputs: their sample chains and their levels' gains
    // run side by side in SIMD lanes, each compressor's block ProcessEffect's to the bit. An
    // output may lie over its own input; one compressor's output is never another's input.
    static void ProcessEffects(ModuleInstance* const* instances, const EffectInputPair* inputs, int count);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- MDALimiter (92) -----------------------------------------------------------------------

inline constexpr int kLimiterValues = 5;

struct LimiterRecord
{
    ModuleParamHeader header;
    // Words 6 to 10, parameters 7 to 11: threshold, trim, attack, release, knee (above 0.5
    // soft).
    float values[kLimiterValues];
};

struct LimiterInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float lastUsed[kLimiterValues];
    float threshold;
    float gain;
    float attack;
    float release;
    float trim;
};

struct LimiterModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    // The form ProcessEffect is held to, bit for bit, by the tests.
    static void ProcessEffectReference(ModuleInstance* instance, const EffectInputPair& inputs);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
