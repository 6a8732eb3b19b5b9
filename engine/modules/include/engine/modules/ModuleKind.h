#pragma once

// What the kernel knows of each module kind (interface/ModuleKind.h names them): outputs, pool
// class, record size.

#include "engine/plumbing/EngineRecords.h" // kModuleKindCount
#include "interface/ModuleKind.h"

#include <cstdint>

namespace Morvane::Kelto {

static_assert(static_cast<int>(ModuleKind::RexPlayer) + 1 == kModuleKindCount);

constexpr bool IsValidModuleKind(int kind)
{
    return kind >= 0 && kind < kModuleKindCount;
}

// Pool class of a kind that is never instantiated.
constexpr std::uint8_t kNoPoolClass = 255;

// Output type codes (3 bits per output). Types 1 and 5 carry a 32-sample block; the
// others carry control values read as four lanes.
enum ModuleOutputType : std::uint8_t
{
    kOutputEnvelopeLevel = 0,
    kOutputAudio = 1,
    kOutputControl = 3,
    kOutputGate = 4,
    kOutputAudioSecond = 5,
};

constexpr bool IsAudioOutputType(int type)
{
    return type == kOutputAudio || type == kOutputAudioSecond;
}

constexpr int kMaxModuleOutputs = 10;

// Number of outputs of the kind (0-10); 0 for kinds outside 0..107.
int GetModuleOutputCount(int kind);

// Type code of output index of the kind; 0 for an output the kind does not have.
int GetModuleOutputType(int kind, int output);

// Pool class 0-6 of the kind, or kNoPoolClass.
std::uint8_t GetModulePoolClass(int kind);

// Bytes of the kind's stored record (header included); 0 for kinds without one.
int GetModuleRecordSize(int kind);

// Signal kind a program preset gives a connection from output index of the kind.
int GetConnectionSignalKind(int kind, int output);

} // namespace Morvane::Kelto
