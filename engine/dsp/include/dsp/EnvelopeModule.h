#pragma once

// The Envelope (six per voice) turns a gate into a control curve: delay, attack, an
// optional break stage, decay, sustain and release, each an exponential segment of its own
// curvature that lands exactly on its target at the set time. The engine keeps a voice
// alive while any of its envelopes is not idle.

#include "dsp/ModuleContract.h"
#include "dsp/ValueCurves.h"

#include <cstdint>

namespace Morvane::Kelto {

// Type 0 is a unipolar envelope with a break stage, type 2 a bipolar one around 0.5; the
// type also selects the time ranges. Every type but 2 follows the rules of type 0.
inline constexpr int kEnvelopeTypeCount = 8;
inline constexpr int kEnvelopeBipolarType = 2;

struct EnvelopeRecord
{
    ModuleParamHeader header;
    std::int32_t type;       // word 6, 0..7
    float attackMs;          // word 7
    float decayMs;           // word 8
    float releaseMs;         // word 9
    float sustain;           // word 10
    float attackCurve;       // word 11, 0.1..10
    float breakLevel;        // word 12: type 2 the peak level (2x - 1)
    float breakTime;         // word 13, ms: type 2 the start and end level (2x - 1)
    std::int32_t invert;     // word 14
    float releaseCurve;      // word 15
    float delayMs;           // word 16
    std::int32_t oneShot;    // word 17
    float decayCurve;        // word 18: break and decay stages
    std::uint32_t word19;
};

static_assert(sizeof(EnvelopeRecord) == 80);

// Stages; the engine treats every stage but idle as a sounding envelope.
enum EnvelopeStage : std::int32_t
{
    kEnvelopeIdle = 1,
    kEnvelopeDelay = 2,
    kEnvelopeAttack = 4,
    kEnvelopeBreak = 8,
    kEnvelopeDecay = 16,
    kEnvelopeSustain = 32,
    kEnvelopeRelease = 64,
    kEnvelopeEnd = 128,
};

// Inputs: 0 gate (trigger sources), 1-3 attack, decay and release time modulation,
// 4 sustain modulation, 5 amount. Outputs: 0 the curve, 1 the end-of-envelope flag.
inline constexpr int kEnvelopeInputCount = 6;

struct EnvelopeInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float value;
    std::uint32_t cleared;   // cleared on entering sustain and at the end
    float smoothedSustain;
    ExpSegment segment;
    float delayElapsed;      // ms
    std::int32_t stage;      // EnvelopeStage
    // The curvature each kind of segment last used (attack; break and decay; release) and its
    // segment scale, so a block works out an exponential only when a curvature moved.
    float lastCurvature[3];
    float lastScale[3];
    // The step each timing (attack, break, decay, release) last used and the segment time and
    // block step times curvature it came from: a block divides only when one of those moved.
    float lastTimingMs[4];
    float lastStepTimesCurve[4];
    float lastStep[4];
};

// State word bits the envelope clears at Init (gate history and legato mark).
inline constexpr std::uint32_t kEnvelopeGateBits = 0x7u << 24;

struct EnvelopeModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // The form Process is held to, bit for bit, by the tests: every step taken through the
    // stage machine, the modulation inputs read four lanes wide.
    static void ProcessReference(ModuleInstance* instance, const ConnectionRecord* connections,
                                 SignalBuffer* const* buffers, const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The stage the engine reads to keep the voice alive (idle = finished).
    static int Stage(const ModuleInstance* instance);
};

} // namespace Morvane::Kelto
