#pragma once

// Three kinds share one stereo filter parameter block (ValueCurves' StereoFilterParams)
// and the engine's stereo filter cores: the StereoFilter (a voice's or the master's
// stereo ladder), the DualStereoFilter (two stereo ladders in one record, run by the
// master section for the bus filters; no Process, no output table) and the
// MultiModeFilter (the master chain's final multimode filter). The per-sample filtering
// is the engine's; these kinds fill the records and hand the cores their values.

#include "dsp/ModuleContract.h"
#include "dsp/ValueCurves.h"

#include "engine/filters/LadderFilter.h"
#include "engine/filters/MultiModeFilter.h"

#include <cstdint>

namespace Morvane::Kelto {

// --- StereoFilter (74) ------------------------------------------------------------------

struct StereoFilterRecord
{
    ModuleParamHeader header;
    StereoFilterParams filter; // words 6-10: cutoff, resonance, type (0, 2, 4), bypass, level
    std::uint32_t word11;
};

static_assert(sizeof(StereoFilterRecord) == 48);

// Inputs: 0 left, 1 right, 2 cutoff modulation, 3 resonance modulation, 4 level (1 when
// unconnected). Outputs: 0 left, 1 right.
inline constexpr int kStereoFilterInputCount = 5;

struct StereoFilterInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    StereoLadderState ladder;
};

struct StereoFilterModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
    // The master section's final filter: one block at level 1.0 without modulation.
    static void RenderMaster(ModuleInstance* instance, const float* left, const float* right, float* outLeft,
                             float* outRight);
};

// --- DualStereoFilter (5) ---------------------------------------------------------------

struct DualStereoFilterRecord
{
    ModuleParamHeader header;
    std::uint32_t words6to11[6];
    StereoFilterParams a;         // words 12-16
    std::uint32_t words17to23[7];
    StereoFilterParams b;         // words 24-28
    std::uint32_t word29;
};

static_assert(sizeof(DualStereoFilterRecord) == 120);

// The instance has no output table: its four outputs are the ladder's four blocks (filter
// A left and right, filter B left and right).
struct DualStereoFilterInstance
{
    ModuleInstance common;
    DualLadderState ladder;
    std::int32_t counter;
};

struct DualStereoFilterModule
{
    // The record words where filter A's and filter B's blocks start.
    static constexpr int kBlockAWord = 12;
    static constexpr int kBlockBWord = 24;

    // Display cutoffs (Hz) and display resonances of both blocks of a dual record.
    static void GetCutoffsHz(const void* record, float hz[2]);
    static void GetResonanceDisplays(const void* record, float resonance[2]);

    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // One block of the master section's bus filters: 32 frames of four lanes (A left,
    // A right, B left, B right) through both filters as the record sets them.
    static void Render(ModuleInstance* instance, const float (*frames)[kDualLadderLanes]);
    // Several instances' blocks in one pass (at most kMaxTogether), each on its own frames:
    // the same as Render on each in turn.
    static constexpr int kMaxTogether = 8;
    static void RenderTogether(ModuleInstance* const* instances, const float (*const* frames)[kDualLadderLanes],
                               int count);
    // The left and right output blocks of filter 0 (A) or 1 (B).
    static DualLadderOutputs Outputs(ModuleInstance* instance, int filter);
    static void OutputBlocks(ModuleInstance* instance, int filter, float** left, float** right);
};

// --- MultiModeFilter (51) ---------------------------------------------------------------

struct MultiModeFilterRecord
{
    ModuleParamHeader header;
    float cutoffHz;             // word 6, parameter 5
    float resonance;            // word 7: 0.9 x parameter 6
    float morph;                // word 8, parameter 4: 0 low-pass .. 1 high-pass
    std::int32_t bandPassSelect; // word 9, parameter 3: 0 selects band-pass
    std::int32_t bypass;        // word 10, parameter 7
    std::uint32_t word11;
};

static_assert(sizeof(MultiModeFilterRecord) == 48);

// Inputs: 0 left, 1 right, 2 cutoff modulation, 3 resonance modulation, 4 morph
// modulation. Outputs: 0 left, 1 right, reached through the table pointer that follows the
// common part.
inline constexpr int kMultiModeFilterInputCount = 5;

struct MultiModeFilterInstance
{
    ModuleInstance common;
    SignalBuffer** outputTable; // points at outputs (set by Init)
    SignalBuffer* outputs[2];
    MultiModeFilterState filter;
};

struct MultiModeFilterModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
    // The master section's alternative final filter: one block without modulation.
    static void RenderMaster(ModuleInstance* instance, const float* left, const float* right, float* outLeft,
                             float* outRight);
};

} // namespace Morvane::Kelto
