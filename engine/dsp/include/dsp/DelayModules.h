#pragma once

// Two delays for the effect slots: the Delay (a stereo delay on two long lines of the
// kernel's delay-line server, with tempo sync, link and ping-pong modes, a band-pass colour,
// saturation in the feedback path and a glide when the time changes; it can also run in a
// module graph) and the DubDelay (a delay of up to a second on a line from the kernel's
// memory pool, with a tone filter and a limiter in its feedback and a slow modulation of
// its time).

#include "dsp/EffectSupport.h"

#include "engine/plumbing/DelayLineServer.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

// --- Delay (28) -----------------------------------------------------------------------------

struct DelayRecord
{
    ModuleParamHeader header;
    float leftTime;       // word 6, parameter 9: samples
    float rightTime;      // word 7, parameter 10
    float leftDivision;   // word 8, parameter 9: notes per beat
    float rightDivision;  // word 9, parameter 10
    float leftFeedback;   // word 10, parameter 11
    float rightFeedback;  // word 11, parameter 12
    float setting12;      // word 12, parameter 13
    float setting13;      // word 13, parameter 14
    std::int32_t word14;  // word 14, parameter 15
    float colour;         // word 15, parameter 16: band-pass blend
    float setting16;      // word 16, parameter 17
    std::int32_t link;    // word 17, parameter 18
    float sync;           // word 18, parameter 19
    float pingPong;       // word 19, parameter 20
    float setting20;      // word 20, parameter 7
};

static_assert(offsetof(DelayRecord, setting20) == 4 * 20);

inline constexpr float kDelayShortest = 65.0f;
inline constexpr float kDelayLongest = 95968.0f;
// Blocks of silence after Init while the lines fill (a countdown of 96000 samples).
inline constexpr std::int32_t kDelayFreshSamples = 96000;

struct DelayInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    DelayLineHandle lines[2]; // A left, B right
    std::int32_t holdsLines;
    float lineInput[2];       // M and N of the last sample
    float band[2];
    float low[2];
    float delay[2];           // current delay in samples
    float readIndex[2];       // fractional part kept from block to block
    float feedback[2];        // the previous block's targets
    std::int32_t fresh;       // countdown, 96000 at Init
    float tempo[2];           // two smoothing stages, 120 at Init
    float epsilon;
};

struct DelayModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // A missing output is a fatal error (26, 14).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // Notes per beat of a division knob at v: 32 for v <= 0, then one row per 1/16 from 16
    // down to 0.25.
    static float Division(float v);
};

// --- DubDelay (95) --------------------------------------------------------------------------

struct DubDelayRecord
{
    ModuleParamHeader header;
    float level;          // word 6, parameter 3: c
    float time;           // word 7, parameter 4: seconds
    float feedback;       // word 8, parameter 5: |v|
    float filter;         // word 9, parameter 6: the tone filter's coefficient
    float depth;          // word 10, parameter 7
    float rate;           // word 11, parameter 8: Hz (the loader stores v)
    float mix;            // word 12, parameter 9: b
    float release;        // word 13, parameter 5: the limiter's release
    float unfiltered;     // word 14, parameter 6
    float lowPassWeight;  // word 15, parameter 6
};

static_assert(offsetof(DubDelayRecord, lowPassWeight) == 4 * 15);

inline constexpr std::int32_t kDubDelayLine = 768000;
inline constexpr std::int64_t kDubDelayWords = kDubDelayLine + 2;

struct DubDelayInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float* buffer; // S + 2 words from the memory pool, or null
    std::int32_t write;
    float filter;
    float envelope;
    float phase;
    // Samples, kept within 0 .. S - 2. Double: the glide's steps are far below a float's
    // resolution at these lengths and would stop it short of its target.
    double delay;
};

struct MDADubDelayModule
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

} // namespace Morvane::Kelto
