#pragma once

// Three effect kinds: the Reverb2 (the reverb of the effect slots: a bandwidth filter, a
// pre-delay and four echo combs in front of four input diffusers and a figure-eight tank of
// all-passes and delays, lines from the kernel's memory pool, processed four samples at a
// time), the Reverb (eight all-pass lines on the kernel's delay-line server with a one-pole
// tone filter in front; it can also run in a module graph) and the Bypass renderer.

#include "dsp/EffectSupport.h"

#include "engine/plumbing/DelayLineServer.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

// --- Bypass (22) ----------------------------------------------------------------------------

struct BypassModule
{
    // Output 0 = left x gain 0, output 1 = right x gain 1 (gains 1 and 1 without values).
    // A missing output is a fatal error (48, 14).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                              std::uint32_t word);
    // ProcessEffect with the effect slot's mix step fused in (see RegisterMixedEffect).
    static void ProcessEffectMixed(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                                   float dry, float wet);
    // Two Bypasses' mixed forms in series in one pass (see RegisterMixedEffectChain).
    static void ProcessEffectChain(ModuleInstance* first, ModuleInstance* second, const EffectInputPair& inputs,
                                   const float* gains, const float (&mixes)[4]);
};

// --- Reverb2 (10) ---------------------------------------------------------------------------

struct Reverb2Record
{
    ModuleParamHeader header;
    float level;            // word 6, parameter 5
    float damping;          // word 7, parameter 6: the tank's damping coefficient u
    float bandwidth;        // word 8, parameter 7: the input filter's coefficient c
    float decay;            // word 9, parameter 8: 0.65 v
    float setting10;        // word 10, parameter 4 (not used by the renderer)
    float preDelayFeedback; // word 11, parameter 11: (0.9 v)^2
    float preDelayMix;      // word 12, parameter 10: v^2
    float preDelayFraction; // word 13, parameter 9: v^2 of the longest pre-delay
};

static_assert(offsetof(Reverb2Record, preDelayFraction) == 4 * 13);

inline constexpr int kReverb2Stages = 12;
inline constexpr int kReverb2Combs = 4;
inline constexpr int kReverb2PreDelaySamples = 131072;
// The stage lengths (multiples of 4) and gains: four input diffusers, then the tank's left
// all-pass, delay, all-pass, delay and the right side's.
inline constexpr std::int32_t kReverb2StageLengths[kReverb2Stages] = {208,  156,  560,  408,  996,  6596,
                                                                      2664, 5512, 1344, 6248, 3936, 4684};
inline constexpr float kReverb2StageGains[kReverb2Stages] = {0.75f, 0.75f, 0.625f, 0.625f, -0.7f, 0.0f,
                                                             0.7f,  0.0f,  -0.5f,  0.0f,   0.5f,  0.0f};
inline constexpr std::int32_t kReverb2CombLengths[kReverb2Combs] = {4412, 440, 2200, 8888};
inline constexpr float kReverb2CombGains[kReverb2Combs] = {0.175f, 0.125f, 0.175f, 0.05f};

constexpr std::int64_t Reverb2MemoryWords()
{
    std::int64_t words = kReverb2PreDelaySamples;
    for (const std::int32_t length : kReverb2StageLengths)
        words += length;
    for (const std::int32_t length : kReverb2CombLengths)
        words += length;
    return words;
}
// All lines of one Reverb2 lie in one run of the memory pool.
inline constexpr std::int64_t kReverb2MemoryWords = Reverb2MemoryWords();

// A line of `length` samples (a multiple of 4) read and written at the same position: it
// delays by its whole length.
struct DiffuserStage
{
    float* samples;
    std::int32_t length;
    std::int32_t position;
    float gain;
};

// An echo comb has the same line; it stores (d + y) x gain and adds that to the echo sum.
using EchoComb = DiffuserStage;

// The pre-delay: a ring of the current length (at least one group of 4) inside a line of
// 131072 samples taken whole at Init, so a longer length never reaches past it.
struct PreDelayStage
{
    float* samples;
    std::int32_t length;
    std::int32_t position;
    float feedback;
    float mix;

    // The ring length for a fraction of the longest pre-delay: a multiple of 4, 4 .. 131072.
    static std::int32_t RingFor(float fraction);
    // A new length: newly covered samples are cleared first.
    void SetLength(std::int32_t ring);
    // One group: d read, x - a d stored, d + b (x - a d) out.
    void Process(const float* x, float* y);
};

struct Reverb2Instance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float level;
    DiffuserStage stages[kReverb2Stages];
    PreDelayStage preDelay;
    EchoComb combs[kReverb2Combs];
    float bandwidthState;
    float dampLeft;
    float dampRight;
    float damping;
    float bandwidth;
    float decay;
    float* memory; // every line, one run from the memory pool; null when refused
};

struct Reverb2Module
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- Reverb (29) ----------------------------------------------------------------------------

struct ReverbRecord
{
    ModuleParamHeader header;
    float size;          // word 6, parameter 9 (the setter scales by 0.95, the loader does not)
    float setting7;      // word 7, parameter 10
    float toneHz;        // word 8, parameter 11: the tone low-pass frequency
    float setting9;      // word 9, parameter 12
    float setting10;     // word 10, parameter 13
    float setting11;     // word 11, parameter 14
    float setting12;     // word 12, parameter 7
    float setting13;     // word 13, rewritten by the loader
    std::int32_t word14; // word 14, parameter 15 (the loader stores 1)
};

static_assert(offsetof(ReverbRecord, word14) == 4 * 14);

inline constexpr int kReverbLines = 8;
inline constexpr int kReverbLineRequest = 10000;
// Blocks of silence after Init while the lines are overwritten with zeros (16384 samples).
inline constexpr int kReverbFlushBlocks = DelayLineServer::kMediumLength / kEffectBlock;

struct ReverbInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float fade;
    std::int32_t flushing;
    std::int32_t counter;
    DelayLineHandle lines[kReverbLines];
    std::int32_t holdsLines; // 1 when all eight lines are open
    float toneLeft;
    float toneRight;
};

struct ReverbModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // A missing output is a fatal error (27, 14).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
