#pragma once

// The Keyboard (one per voice, rendered first) turns the voice's note, velocity, gate and
// the part's pitch bend into control signals: a gate, four pitch signals shaped by four key
// zones, a velocity signal and four zone gates. KeyTrigg (one per instrument program) is a
// one-output trigger record that the engine drives.

#include "dsp/ModuleContract.h"

#include <cstdint>

namespace Morvane::Kelto {

struct ProgramHeaderRecord;

// --- Keyboard ------------------------------------------------------------------------------

// Packed zone word bits.
namespace KeyZoneBits {
constexpr int kLowShift = 0;
constexpr int kHighShift = 8;
constexpr int kBaseShift = 16;
constexpr std::uint32_t kBendOn = 1u << 24;
constexpr std::uint32_t kCurveMode = 1u << 25;

constexpr int Low(std::uint32_t w) { return static_cast<int>(w & 0xFF); }
constexpr int High(std::uint32_t w) { return static_cast<int>((w >> kHighShift) & 0xFF); }
constexpr int Base(std::uint32_t w) { return static_cast<int>((w >> kBaseShift) & 0xFF); }
} // namespace KeyZoneBits

struct KeyZone
{
    std::uint32_t packed; // low, high and base note bytes; bend and curve-mode bits
    float tracking;       // linear mode: amount; curve mode: slope above the high note
    float slopeBelow;     // curve mode: slope below the low note
};

inline constexpr int kKeyZoneCount = 4;

struct KeyboardRecord
{
    ModuleParamHeader header;
    float glideRate;        // word 6, Hz
    float glideCoefficient; // word 7: 1 - e^(-1/f) as a three-term series
    std::uint32_t word8;
    KeyZone zones[kKeyZoneCount]; // words 9-20
    std::uint32_t word21;
};

static_assert(sizeof(KeyboardRecord) == 88);

// Outputs: 0 gate; 1-4 pitch of zones 0-3; 5 velocity; 6-9 gates of zones 0-3.
inline constexpr int kKeyboardOutputCount = 10;
inline constexpr int kKeyboardGateOutput = 0;
inline constexpr int kKeyboardPitchOutput = 1;
inline constexpr int kKeyboardVelocityOutput = 5;
inline constexpr int kKeyboardZoneGateOutput = 6;

struct KeyboardInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[kKeyboardOutputCount];
    float targetNote;
    float currentNote;
    float glideElapsed;
    float glideRamp;
    std::int32_t velocity;
    // The part's ProgramHeader record as last looked up, and the state block it was found in.
    const void* playBlock;
    const ProgramHeaderRecord* play;
};

struct KeyboardModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // Engine operations on the voice's keyboard.
    static void SetNote(ModuleInstance* instance, int note);
    static void SetNoteAndVelocity(ModuleInstance* instance, int note, int velocity);
    // Lane 0 of the gate output and of the gate of every zone whose range holds the note.
    static void SetGate(ModuleInstance* instance, int note, float value);
};

// --- KeyTrigg ------------------------------------------------------------------------------

struct KeyTriggRecord
{
    ModuleParamHeader header;
    std::int32_t trigger; // word 6
    std::uint32_t word7;
};

static_assert(sizeof(KeyTriggRecord) == 32);

struct KeyTriggInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    std::int32_t trigger; // copy of the record's trigger setting
};

struct KeyTriggModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Release(ModuleInstance* instance);
};

} // namespace Morvane::Kelto
