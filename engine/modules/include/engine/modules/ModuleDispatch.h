#pragma once

// Module-kind dispatch. The engine has no module classes: an instance is a plain record
// whose state word names its kind, and every operation on it goes through tables indexed
// by ModuleKind. The kinds register their bodies once at start-up, before any kernel
// renders; a role a kind does not have stays an empty operation.

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/SignalBuffer.h"
#include "interface/ModuleRoles.h" // ModuleRole

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;

// The left and right input blocks (32 samples each) of an effect.
struct EffectInputPair
{
    const float* left;
    const float* right;
};

// Init (instance, stored record of the slot, voice index or 0, kind, globals).
using ModuleInitFn = void (*)(ModuleInstance* instance, void* record, int voiceIndex, int kind, KernelGlobals* globals);
// Process one 32-sample block (instance, first input connection, the buffers carrying the
// connections from that one on, per-input connection counts). The connection and count
// pointers are null when the module has no input connections.
using ModuleProcessFn = void (*)(ModuleInstance* instance, const ConnectionRecord* connections,
                                 SignalBuffer* const* buffers, const std::int32_t* inputCounts);
// ProcessEffect (instance, input pair, four floats or null, word): writes the wet result
// into the instance's two outputs.
using ModuleProcessEffectFn = void (*)(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                                       std::uint32_t word);
using ModuleReleaseFn = void (*)(ModuleInstance* instance);
// SetParameter (stored value, parameter number, display value out, unit out, up to four
// changed word indices out, their new contents out, parameter record, globals).
using ModuleSetParameterFn = void (*)(std::int32_t storedValue, int parameter, float* displayValue,
                                      std::int32_t* unit, std::int32_t* changedIndices, std::uint32_t* changedWords,
                                      void* record, KernelGlobals* globals);
// LoadParameters (stored record words, where parameter n is word n; their count;
// parameter record; globals).
using ModuleLoadParametersFn = void (*)(const std::int16_t* storedWords, int storedWordCount, void* record,
                                        KernelGlobals* globals);

struct ModuleKindOps
{
    ModuleInitFn init = nullptr;
    ModuleProcessFn process = nullptr;
    ModuleProcessEffectFn processEffect = nullptr;
    ModuleReleaseFn release = nullptr;
    ModuleSetParameterFn setParameter = nullptr;
    ModuleLoadParametersFn loadParameters = nullptr;
};

// The roles of the kind (ModuleRole bits); 0 for kinds outside 0..107.
std::uint8_t GetModuleRoles(int kind);

// Stores the kind's bodies (null = none). Refused (false, nothing stored) when a body is
// given for a role the kind does not have, or the kind is outside 0..107. Registering
// an empty set clears the kind again.
bool RegisterModuleKindOps(int kind, const ModuleKindOps& ops);

// The bodies registered for the kind (all null for unknown kinds).
ModuleKindOps GetModuleKindOps(int kind);

// Where the output table of a kind lives in its instance: at offsetBytes from the start
// of the instance, or (indirect) through a pointer stored there. The defaults: right after
// the common part; RexPlayer one pointer later; MultiModeFilter through a pointer right
// after the common part; DualStereoFilter and FakeDestination have none. A kind whose
// layout differs registers its own. A negative offset means no output table.
bool RegisterModuleOutputLayout(int kind, int offsetBytes, bool indirect);

// Address of the instance's output table, or null (kinds without one, or null instance).
SignalBuffer** GetModuleOutputArray(ModuleInstance* instance);

// Bytes from an instance's start to its output table where the table lies in the instance
// itself, so that it stays put for as long as the instance keeps its kind; -1 for kinds whose
// table is reached through a pointer, kinds without one and unknown kinds.
int GetModuleOutputPlace(int kind);

// Output index of the instance. Lfo and CVModulator always give output 0; kinds without
// an output table give null; so does an index beyond the kind's outputs.
SignalBuffer* GetModuleOutput(ModuleInstance* instance, int index);

// The kind's Init, or the common initialisation for kinds that have only that, or nothing.
void InitModule(ModuleInstance* instance, int kind, void* record, int voiceIndex, KernelGlobals* globals);

// The kind's Process for one block; for an Effect the Process of its inner effect, by
// the inner instance's kind; nothing for kinds without Process.
void ProcessModule(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                   const std::int32_t* inputCounts);

// One module's block with its inputs, for kinds that render several instances in one pass;
// error: the moduleError the module left (0 none).
struct ModuleCall
{
    ModuleInstance* instance;
    const ConnectionRecord* connections;
    SignalBuffer* const* buffers;
    const std::int32_t* inputCounts;
    std::int32_t error;
};

// Runs `step` (one call's part of a batched render) with the owner's moduleError as the
// call's own: what the step leaves goes to call.error and the owner's value is kept.
template <class Step>
auto RunWithOwnError(ModuleCall& call, Step&& step)
{
    KernelGlobals* owner = call.instance->owner;
    const std::int32_t before = owner->moduleError;
    owner->moduleError = 0;
    auto result = step();
    call.error = owner->moduleError;
    owner->moduleError = before;
    return result;
}

// The kind's ProcessEffect (nothing for kinds without one). Bypass, Chorus and
// AnalogDualPhaser also get the four floats, BeatRepeater the floats and the word.
void ProcessModuleEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                         std::uint32_t word);

// The kind's Release, then the common release: pool-owned output buffers go back to the
// globals' signal pools, audio outputs become null and control outputs the shared default
// record; the state word keeps only the kind and the second word is cleared.
void ReleaseModule(ModuleInstance* instance);

// True for the kinds an Effect can hold: those that render in an effect slot and have a
// pool to take their instances from (the BeatRepeater is run by the master section itself
// and is not one of them).
bool IsEffectInnerKind(int kind);

// The instance layout of an Effect that the engine relies on.
struct EffectModuleInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    std::int32_t innerKind;  // -1 when none
    float mix;               // follows the record's mix target once per block
    ModuleInstance* inner;   // the hosted effect, or null
};

// Bytes of an Effect's stored record the effect slot reads.
constexpr int kEffectRecordBypassByte = 25;
constexpr int kEffectRecordMixTargetByte = 28;

// Whether the slot renders its inner effect: false where it passes its input on unchanged
// (bypassed, every effect switched off in its globals, or no inner effect).
bool EffectSlotRenders(const EffectModuleInstance* effect);

// Runs an Effect instance in an effect slot: the inner effect's wet result mixed with the
// dry input by the smoothed mix (wet 2m - m^2, dry 1 - m^2), or the input copied when the
// Effect does not render (EffectSlotRenders).
void ProcessEffectSlot(EffectModuleInstance* effect, const EffectInputPair& inputs, const float* values,
                       std::uint32_t word);

// A kind's effect render for several instances at once, each on its own inputs into its own
// outputs, with the same results as its ProcessEffect on each in turn (for kinds that take no
// values or word). Registered by the kind; refused for a kind without an effect role.
using ModuleProcessEffectsFn = void (*)(ModuleInstance* const* instances, const EffectInputPair* inputs, int count);
bool RegisterEffectBatch(int kind, ModuleProcessEffectsFn batch);

// The slot's mix step on one block: out = in x dry + out x wet, sample by sample, with the
// values of the whole of in as they were before out is written (out may lie on in).
void MixEffectSlotBlock(const float* in, float dry, float wet, float* out);

// A wet signal of in x gain and the slot's mix step in one pass: out = in x dry + (in x gain)
// x wet, sample by sample, the samples MixEffectSlotBlock gives after out = in x gain; out
// lies apart from in.
void MixScaledEffectSlotBlock(const float* in, float gain, float dry, float wet, float* out);

// A kind's effect render and the slot's mix step in one pass, writing into the instance's
// own outputs the samples its ProcessEffect and then MixEffectSlotBlock give there (values as
// ProcessModuleEffect hands them). The slot takes it while `alone` is the kind's registered
// ProcessEffect, and only where the instance's outputs are the slot's own, two apart from
// each other and from both inputs; everywhere else it renders and mixes in two steps.
// Refused for a kind without an effect role or with fewer than two outputs.
using ModuleMixedEffectFn = void (*)(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                                     float dry, float wet);
bool RegisterMixedEffect(int kind, ModuleProcessEffectFn alone, ModuleMixedEffectFn mixed);

// Two instances of a kind with a mixed form, in two slots run in series, in one pass: first's
// mixed render on inputs into its outputs, then second's on first's outputs into its own, the
// samples the two mixed renders give one after the other (mixes: first's dry and wet, then
// second's). The slots take it where each would take `mixed` and second's outputs also lie
// apart from first's inputs. Refused unless `mixed` is the kind's registered mixed form;
// registering another mixed form drops it.
using ModuleMixedChainFn = void (*)(ModuleInstance* first, ModuleInstance* second, const EffectInputPair& inputs,
                                    const float* values, const float (&mixes)[4]);
bool RegisterMixedEffectChain(int kind, ModuleMixedEffectFn mixed, ModuleMixedChainFn chain);

struct EffectSlotCall
{
    EffectModuleInstance* effect;
    EffectInputPair inputs;
};

// ProcessEffectSlot on each call, for slots independent of one another (no slot reads what
// another writes); the inner effects of a kind with a batch render are handed to it together.
void ProcessEffectSlots(const EffectSlotCall* calls, int count, const float* values, std::uint32_t word);

// Two slots in series: second's inputs are first's outputs.
struct EffectChainCall
{
    EffectSlotCall first;
    EffectSlotCall second;
};

// The samples of ProcessEffectSlots on every chain's first slot and then on every chain's
// second, for chains independent of one another.
void ProcessEffectChains(const EffectChainCall* chains, int count, const float* values, std::uint32_t word);

// The instance layout of ProgInputs that the program's controller inputs write into.
struct ProgInputsModuleInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[4];
    float targets[4]; // pitch bend, channel pressure, modulation wheel, foot controller
    float smoothed[4];
};

enum ProgInputTarget : int
{
    kProgInputPitchBend = 0,
    kProgInputPressure = 1,
    kProgInputModWheel = 2,
    kProgInputFootController = 3,
};

// The once-per-block update of ProgInputs, registered by that kind; the program runs it
// after its modules.
using ModuleBlockUpdateFn = void (*)(ModuleInstance* instance);
void RegisterProgInputsUpdate(ModuleBlockUpdateFn update);
void UpdateProgInputs(ModuleInstance* instance);

// The parameter setter and loader of the kind; an empty function for kinds without one.
ModuleSetParameterFn GetModuleSetter(int kind);
ModuleLoadParametersFn GetModuleLoader(int kind);

// The keyboard's note and velocity setter, registered by the Keyboard kind; the graph
// edits call it for a keyboard that starts in a sounding voice.
using KeyboardNoteSetter = void (*)(ModuleInstance* keyboard, int note, int velocity);
void RegisterKeyboardNoteSetter(KeyboardNoteSetter setter);
void SetKeyboardNoteAndVelocity(ModuleInstance* keyboard, int note, int velocity);

// The renders of the kinds the master section runs outside any graph, on blocks it hands
// them itself; the kinds register them (every entry null until then, and the section then
// leaves that stage silent).
struct MasterSectionOps
{
    // DualStereoFilter: 32 interleaved frames of four lanes (A left, A right, B left, B
    // right) through both filters; then filter 0 (A) or 1 (B)'s output blocks.
    void (*renderDualFilter)(ModuleInstance* instance, const float (*frames)[4]) = nullptr;
    // The same for up to eight instances in one pass, each on its own frames.
    void (*renderDualFilters)(ModuleInstance* const* instances, const float (*const* frames)[4], int count) = nullptr;
    void (*dualFilterOutputs)(ModuleInstance* instance, int filter, float** left, float** right) = nullptr;
    // StereoFilter with a level of 1.0 and no modulation.
    void (*renderStereoFilter)(ModuleInstance* instance, const float* left, const float* right, float* outLeft,
                               float* outRight) = nullptr;
    // MultiModeFilter without modulation; the inputs are not changed.
    void (*renderMultiModeFilter)(ModuleInstance* instance, const float* left, const float* right, float* outLeft,
                                  float* outRight) = nullptr;
    // Mixer20: twenty stereo inputs of 32 samples into the main bus; the own buses and
    // meters stay in the instance. False where no channel played into the main bus (zeros).
    bool (*renderMixer)(ModuleInstance* instance, const float* const* left, const float* const* right,
                        float masterLevel, float* mainLeft, float* mainRight) = nullptr;
    // The mixer's 42 meter values, marked read.
    const float* (*takeMixerMeters)(ModuleInstance* instance) = nullptr;
    // Own-bus block n (0-39) of the mixer, or null.
    float* (*mixerBusBlock)(ModuleInstance* instance, int n) = nullptr;
};

void RegisterMasterSectionOps(const MasterSectionOps& ops);
const MasterSectionOps& GetMasterSectionOps();

} // namespace Morvane::Kelto
