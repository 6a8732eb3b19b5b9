#pragma once

// The SampleOscillator (kind 75): a pitched source of the modelled instruments that plays
// the layered samples of the kernel's sample store. The store chooses the layers at each
// note, keeps the play position and hands the module a window of source frames per block;
// the module only resamples that window to its 32 output samples at its pitch. Audio thread
// only; nothing here allocates, locks or waits.

#include "dsp/ModuleContract.h"
#include "engine/plumbing/SampleOscillatorService.h"

#include <cstdint>

namespace Morvane::Kelto {

struct SampleOscillatorRecord
{
    ModuleParamHeader header;
    std::int32_t word6;
    float transpose;            // word 7, semitones -24..24
    std::int32_t word8;
    std::int32_t word9;
    std::int32_t selectionMode; // word 10: how the store picks the layers of a note
    std::int32_t setting11;     // words 11, 12: handed over at start, not used
    std::int32_t setting12;
    std::int32_t cellRow;       // words 13, 14: the cell of the store's 6 x 6 grid
    std::int32_t cellColumn;
    std::int32_t word15;
};

static_assert(sizeof(SampleOscillatorRecord) == 64);

// Inputs: 0 gate, 1 pitch (1.0 = +24 semitones), 2 not used, 3 velocity; 1-3 are read only
// when input 1 has a connection. Outputs: 0 left, 1 right.
inline constexpr int kSampleOscillatorInputCount = 4;

struct SampleOscillatorInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    float ratio;          // source frames per output sample of this block
    float previousRatio;
    std::int32_t interpolation; // 1 polynomial, 0 linear
    SampleOscillatorLink link;
    std::int32_t slot;    // place in the store, -1 none
    std::uint8_t pendingTrigger;
};

struct SampleOscillatorModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
