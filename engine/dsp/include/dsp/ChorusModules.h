#pragma once

// Two choruses for the effect slots that can also run in a module graph: the Chorus (four
// modulated voices, two per channel, on short lines of the kernel's delay-line server, swept
// by sines or by filtered noise, with tempo sync and feedback) and the MMChorus (one to
// three voices reading two one-second mirrored lines from the kernel's memory pool at
// exponentially modulated delays, with a slow stereo spread).

#include "dsp/EffectModulation.h"
#include "dsp/EffectSupport.h"

#include "engine/plumbing/DelayLineServer.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

// --- Chorus (24) ----------------------------------------------------------------------------

struct ChorusRecord
{
    ModuleParamHeader header;
    std::uint32_t words6to7[2];
    float rateHz;              // word 8, parameter 9
    std::int32_t syncCode;     // word 9, parameter 9 (TempoSyncCode)
    float depth;               // word 10, parameter 10: 0.75 v
    std::int32_t modulation;   // word 11, parameter 11: 0 sine, otherwise filtered noise
    float feedback;            // word 12, parameter 14
    std::uint32_t word13;
    float spread;              // word 14, parameter 12
    std::uint32_t words15to18[4];
    float shape;               // word 19, parameter 7: the output is scaled by 1 + 2R - 2R^2
    std::uint32_t word20;
    float baseDelay;           // word 21, parameter 13: samples
    std::int32_t sync;         // word 22, parameter 15
};

static_assert(offsetof(ChorusRecord, sync) == 4 * 22);

inline constexpr int kChorusVoices = 4;
inline constexpr int kChorusLineRequest = 3172;
inline constexpr std::uint32_t kChorusNoiseSeeds[kChorusVoices] = {1000000, 2000000, 3000000, 4000000};
// The feedback is kept below 1 in magnitude: at 1 and above a line would never die away.
inline constexpr float kChorusMaxFeedback = 0.99f;

struct ChorusInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    DelayLineHandle lines[kChorusVoices];
    std::int32_t holdsLines;
    FilteredNoise noise[kChorusVoices];
    float theta; // the slow sine's phase (every voice at its own offset)
    float psi;   // the fast sine's phase
    float previousDelay[kChorusVoices];
    std::int32_t position; // h, 0..8191
    float base;            // smoothed base delay
    float fade;            // input fade gain: 0 when taken from the pool
};

struct ChorusModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // gains: the left and right channel gains (1 and 1 without values). A missing output is
    // a fatal error (25, 14).
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                              std::uint32_t word);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // Catmull-Rom through x0 (newest) .. x3 at fraction tau: x1 at 0, x2 at 1.
    static float CatmullRom(float x0, float x1, float x2, float x3, float tau);
};

// --- MMChorus (94) --------------------------------------------------------------------------

struct MMChorusRecord
{
    ModuleParamHeader header;
    std::int32_t voices;   // word 6, parameter 3: 0 one voice, 1 two, other three
    float rate;            // word 7, parameter 4: modulation rate in Hz
    float depth;           // word 8, parameter 5: 0.4 v
    float spreadRate;      // word 9, parameter 6: 1.5 v Hz
    float spread;          // word 10, parameter 7
    float delayScale;      // word 11, parameter 8: 0.025 v seconds
    float level;           // word 12, parameter 9
};

static_assert(offsetof(MMChorusRecord, level) == 4 * 12);

inline constexpr std::int32_t kMirroredLineHalf = 192000;
inline constexpr int kMMChorusTableSize = 8192;

// A line of 2 H samples written at H .. 2H - 1 and mirrored at 0 .. H - 1, so a read up to
// H - 2 samples back never wraps.
struct MirroredLine
{
    float* buffer;
    std::int32_t write;
    std::int32_t mirror;
    std::int32_t last;

    void Push(float x);
    // The negated quadratic B-spline of the three samples around `samples` back (kept
    // within 0 .. H - 3).
    float Read(float samples) const;
};

struct MMChorusInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float smoothing; // 1 - e^(-1 / (fs x 0.001))
    float level;
    float depth;
    float spread;
    float delayScale;
    MirroredLine left;
    MirroredLine right;
    float phases[4]; // voices 1 to 3, then the spread oscillator
};

struct MMChorusModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void ProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                              std::uint32_t word);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // E[i] = 4^(i / 4095.5 - 1), 0.25 .. 4.0, built when the program starts.
    static const float* ExponentialTable();
};

} // namespace Morvane::Kelto
