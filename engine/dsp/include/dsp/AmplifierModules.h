#pragma once

// Small kinds that move levels around inside an instrument and the master section: the Vca
// (the voice's sound through a DC blocker, the envelope-driven gain and the pan into the
// part's bus pair), the MiniMixer (five audio inputs), the Mixer20 (the record of the
// master mixer's 20 channels, mixed by the engine), the CVModulator (scales and offsets a
// control signal) and ProgInputs (four program-wide controller values).

#include "dsp/ModuleContract.h"

#include "engine/filters/Mixer20.h"
#include "engine/modules/ModuleDispatch.h"

#include <cstdint>

namespace Morvane::Kelto {

// The level line shown for MiniMixer levels and the CVModulator depth (x to dB).
float MixerLevelToDb(float x);

// --- Vca (7) -----------------------------------------------------------------------------

struct VcaRecord
{
    ModuleParamHeader header; // bytes 12-13: the part bus pair the Vca adds into
    float gain;               // word 6: 10^((96x - 48) / 20)
    float level;              // word 7
    float pan;                // word 8: -0.5 left .. 0.5 right
    std::uint32_t words9to12[4];
    std::int32_t enable;      // word 13: renders nothing while 0
};

static_assert(sizeof(VcaRecord) == 56);

// Inputs: 0 audio, 1 gain, 2 gain modulation, 3 pan modulation.
inline constexpr int kVcaInputCount = 4;
// Byte 0 of the state word: the engine is cutting the voice, fade this block out.
inline constexpr std::uint32_t kVcaFadeOut = 2;

struct VcaInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float* destination[2];    // the part's bus pair (frames of four floats), set by the engine
    float lowPass;
    float u;                  // 4^(-64 / rate): a DC blocker of about 14 Hz
    float oneMinusU;
    std::uint32_t seed;
    float previousPan[2];     // left, right
    std::int32_t firstBlock;
    float smoothedGain;
    float smoothedLevel;
    float currentGain;
    // A batched block left to FinishTogether: its input (read there, times the amount: nothing
    // writes a source between its Vcas' Process calls and the finish of their batch), target,
    // pan ramp and gain.
    const float* pendingSource;
    float pendingAmount;
    float pendingTarget;
    float pendingPan[2];
    float pendingPanStep[2];
    float pendingOutGain;
    std::int32_t pendingFading;
};

// Flags bit 8: a batched Vca left its block's samples to FinishTogether.
constexpr std::uint32_t kVcaBlockPending = 1u << 8;

struct VcaModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
    // The blocks batched instances left, up to eight side by side (a voice's two Vcas on one sound
    // taking one place), added into their buses in the order given (the order their Process calls
    // came in). Their inputs are read here: the caller writes no Vca's source in between.
    static void FinishTogether(ModuleInstance* const* amplifiers, int count);

    // The part's bus pair the next Process adds into (frames of four floats).
    static void SetDestination(ModuleInstance* instance, float* left, float* right);
};

// --- MiniMixer (9) -----------------------------------------------------------------------

inline constexpr int kMiniMixerChannels = 5;

struct MiniMixerRecord
{
    ModuleParamHeader header;
    std::int32_t placement;            // word 6, parameter 3 (not used by the mixing)
    float levels[kMiniMixerChannels];  // words 7-11
};

static_assert(sizeof(MiniMixerRecord) == 48);

// Inputs: 0-4 audio, 5 gain modulation.
inline constexpr int kMiniMixerInputCount = 6;

struct MiniMixerInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    float previousGain[kMiniMixerChannels];
    std::int32_t firstBlock;
};

struct MiniMixerModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- Mixer20 (33) ------------------------------------------------------------------------

struct Mixer20Record
{
    ModuleParamHeader header; // bytes 12-13: instance 0 (the main mixer) or 1, 2
    std::uint32_t word6;
    Mixer20Params mixer;      // words 7-87: per channel gain, solo, mute, routing; metering
};

static_assert(sizeof(Mixer20Record) == 352);

struct Mixer20Instance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    Mixer20State mixer; // run by the engine's master section
};

struct Mixer20Module
{
    // The master section mixes from the record; in a graph the module renders nothing,
    // so the kind has no Process of its own.
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
    // The master section's mix of one block, every channel at external level 1.0.
    static bool RenderMaster(ModuleInstance* instance, const float* const* left, const float* const* right,
                             float masterLevel, float* mainLeft, float* mainRight);
    static const float* TakeMeters(ModuleInstance* instance);
    static float* BusBlock(ModuleInstance* instance, int n);
};

// --- CVModulator (73) --------------------------------------------------------------------

struct CVModulatorRecord
{
    ModuleParamHeader header;
    float depth;              // word 6
    float offset;             // word 7
    float modulationOffset;   // word 8
    std::uint32_t word9;
};

static_assert(sizeof(CVModulatorRecord) == 40);

// Inputs: 0 signal, 1 depth modulation.
inline constexpr int kCVModulatorInputCount = 2;

struct CVModulatorInstance
{
    ModuleInstance common;
    SignalBuffer* output;
};

struct CVModulatorModule
{
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- ProgInputs (47) ---------------------------------------------------------------------

inline constexpr int kProgInputCount = 4;

// The engine's layout: targets written by the program's controller inputs (0 and 1 as
// floats, 2 and 3 as 14-bit controller values v / 16384 - 0.5), values gliding to them.
using ProgInputsInstance = ProgInputsModuleInstance;

struct ProgInputsModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    // Once per block after the program's modules: the values glide 0.02 of the way to their
    // targets, and the per-voice values toward the second per-voice table.
    static void Update(ModuleInstance* instance);
};

} // namespace Morvane::Kelto
