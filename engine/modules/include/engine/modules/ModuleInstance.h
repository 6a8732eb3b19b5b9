#pragma once

// The common header every module instance starts with, the header of a module's stored
// parameter record, the output table defaults, and the two routines every renderer uses
// to read its inputs: the sum of the connections feeding each input and the any/all edge
// detection of trigger inputs. Audio thread only.

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;

// State word bits.
namespace ModuleStateBits {
constexpr std::uint32_t kControlByteMask = 0xFFu;       // per-block control byte (gate code)
constexpr int kOwnerVoiceShift = 10;                    // bits 10-15
constexpr std::uint32_t kOwnerVoiceMask = 0x3Fu << 10;
constexpr int kKindShift = 16;                          // bits 16-22
constexpr std::uint32_t kKindMask = 0x7Fu << 16;
constexpr std::uint32_t kInitialised = 1u << 23;
constexpr std::uint32_t kAnyTriggerHigh = 1u << 24;
constexpr std::uint32_t kAllTriggersHigh = 1u << 25;

constexpr int Kind(std::uint32_t state) { return static_cast<int>((state & kKindMask) >> kKindShift); }
constexpr int OwnerVoice(std::uint32_t state) { return static_cast<int>((state & kOwnerVoiceMask) >> kOwnerVoiceShift); }
} // namespace ModuleStateBits

// Second state word: bit 0 warm (initialise again keeping the running state); the engine
// clears it before a fresh initialisation. Bits 8-31 may be used by the kinds.
constexpr std::uint32_t kModuleWarmFlag = 1u;
// Bit 1: the voice renderer finishes this block's deferrable work of several instances of
// the kind in one pass (the kind's registered batch); set and cleared by the renderer.
constexpr std::uint32_t kModuleBatchedFlag = 2u;

// The common part of every instance. The kind's own state follows; for most kinds it
// begins with the output table (see GetModuleOutputArray).
struct ModuleInstance
{
    KernelGlobals* owner;     // not owned
    std::uint8_t* parameters; // the slot's record in the program state block, not owned
    std::uint32_t state;      // ModuleStateBits
    std::uint32_t flags;      // kModuleWarmFlag and the kind's bits

    int Kind() const { return ModuleStateBits::Kind(state); }
};

static_assert(sizeof(ModuleInstance) == 24);

// Header of a module's parameter record as the kernel keeps it (24 bytes). The kind's
// parameters follow it.
struct ModuleParamHeader
{
    KernelGlobals* owner;
    std::uint8_t inCount;       // connections into the slot
    std::uint8_t outCount;      // connections out of the slot; a voice module runs only when non-zero
    std::uint8_t kind;          // ModuleKind of the slot
    std::uint8_t layoutVersion;
    std::uint16_t instance;     // instance number; a Vca's output bus index is byte 12
    std::uint16_t reserved14;
    std::uint8_t group;         // processing group of a program module
    std::uint8_t section;       // 0 voice, 1 program, 2 master, 3 inner record of an Effect
    std::uint8_t part;          // 1-16, 0 for the master section
    std::uint8_t reserved19;
    std::uint16_t slot;
    std::uint16_t reserved22;
};

static_assert(sizeof(ModuleParamHeader) == 24);

constexpr int kModuleParamHeaderBytes = 24;

// The one all-zero scalar record that unconnected control outputs point at. Writing to it
// is harmless: nothing reads it. Inline: renderers compare against it once per output.
namespace SharedDefaultOutputDetail {
extern SignalBuffer g_record;
}
inline SignalBuffer* GetSharedDefaultOutput()
{
    return &SharedDefaultOutputDetail::g_record;
}

// The common first step of every kind's initialiser: owner, record, owner voice and kind
// into the state word; for a warm instance every bound output gets the offset 0.5; then
// the initialised bit.
void InitModuleInstance(ModuleInstance* module, void* parameterRecord, int ownerVoice, int kind, KernelGlobals* owner);

// Prepares an instance whose outputs are not bound yet: both state words cleared to the
// kind alone, audio outputs null, control outputs at the shared default record. Its
// signature is that of the module pools' instance initialiser.
void InitModuleOutputs(void* module, int kind);

// Stores the record as output index of the module. Returns 0.
int SetModuleOutputPointer(ModuleInstance* module, int index, SignalBuffer* output);

// The value of an output as a consumer sees it: a vector gives its four lanes, a block the
// means of its four 8-sample quarters, a scalar its value in all four lanes.
void ReadModuleOutputLanes(const SignalBuffer& output, float lanes[kSignalVectorLanes]);

// Sums the connections feeding each input into four lanes per input (result holds
// 4 x inputCount floats). records and sourceOutputs are the module's input connections in
// table order and the buffers that carry them; connectionsPerInput says how many feed
// input 0, 1, ... Returns the number of connections read (0 when connectionsPerInput is
// null; the lanes are cleared either way).
int AccumulateConnectionInputs(ModuleInstance* module, const ConnectionRecord* records,
                               SignalBuffer* const* sourceOutputs, const std::int32_t* connectionsPerInput,
                               int inputCount, float* result);

// Lane 0 alone of each input's sum, to the bit what AccumulateConnectionInputs leaves there
// (a not-a-number may carry another sign; result holds inputCount floats). For the many kinds
// that read a control input once a block.
int AccumulateConnectionLaneZero(ModuleInstance* module, const ConnectionRecord* records,
                                 SignalBuffer* const* sourceOutputs, const std::int32_t* connectionsPerInput,
                                 int inputCount, float* result);

// The lane-by-lane form both of the above are held to by the tests.
int AccumulateConnectionInputsReference(ModuleInstance* module, const ConnectionRecord* records,
                                        SignalBuffer* const* sourceOutputs, const std::int32_t* connectionsPerInput,
                                        int inputCount, float* result);

// Edge detection over trigger inputs (high = lane 0 above 0.0): 1 when any or all became
// true, else 2 when any or all became false, else 0. Keeps any and all in state bits 24
// and 25. A null input is a fatal engine error (22, 14) and gives 0.
int UpdateTriggerGates(ModuleInstance* module, SignalBuffer* const* triggerInputs, int count);

} // namespace Morvane::Kelto
