#pragma once

// The Filter (four per voice) is the voice's analogue-modelled multimode filter. The type
// picks a circuit character (tuning curve, resonance law, saturation, drift), the mode the
// response. Type 0 runs a four-stage filter behind an input saturator; types 1, 2, 3 and 7
// a twice-oversampled saturating ladder; mode 7 two cascaded second-order sections. Every
// filter drifts a little by voice and instance, so stacked voices never sound identical.

#include "dsp/ModuleContract.h"
#include "dsp/ValueCurves.h"

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kFilterModeCount = 8;
inline constexpr int kFilterDualBandMode = 7;

struct FilterRecord
{
    ModuleParamHeader header;
    std::int32_t type;       // word 6: 0, 1, 2, 3 or 7 (others behave as 0)
    float cutoff;            // word 7, normalised
    float resonance;         // word 8
    float trim;              // word 9: cutoff trim of type 1, 0.9..1.1
    float offset;            // word 10: the first section's offset in mode 7
    std::int32_t mode;       // word 11, 0..7
    std::int32_t variant;    // word 12: type 2 in modes other than 0 (0 two-pole, else four-pole high-pass)
    float outputGain;        // word 13
    float word14;            // words 14-17: stored as read, no effect on the sound
    std::int32_t word15;
    float word16;
    std::int32_t word17;     // the renderer writes 1 here for types other than 0
    float character;         // word 18
    std::uint32_t word19;
    std::uint32_t words20to21[2]; // not used: the renderer derives the mode's taps itself
};

static_assert(sizeof(FilterRecord) == 88);

// Inputs: 0 audio, 1 cutoff modulation (1.0 = +192 semitones), 2 resonance modulation,
// 3 output level (1 when unconnected).
inline constexpr int kFilterInputCount = 4;

struct FilterInstance
{
    ModuleInstance common;
    SignalBuffer* output;
    float stage[4];          // type 0 stages, or the ladder stages
    float stageInput[4];     // type 0: each stage's input at the previous sample
    float fourthStage[2];    // ladder: the fourth stage after the previous sample's two half-steps
    float section[2][4];     // mode 7: x1, x2, y1, y2 of each section
    float coefficient;       // last block's stage coefficient
    float limit;             // last block's resonance limit
    float resonance;         // smoothed resonance
    float ladderResonance;   // last block's ladder resonance
    float cutoff;            // smoothed cutoff, Hz
    float fastCutoff;
    float modulation;
    float driftPhase;
    std::uint32_t random;
    float level;             // type 0 output-level ramp
    std::int32_t firstBlock;
    SemitoneRatioMemo cutoffRatio; // the cutoff modulation's ratio while its semitones repeat
};

// One block of the ladder circuits (types 1, 2, 3, 7 outside mode 7): two half-steps per
// sample, each through the table saturator and four one-pole stages, with the coefficient,
// resonance limit and resonance ramped across the block.
struct FilterLadderBlock
{
    const float* input;  // 32 samples
    float* output;       // 32 samples
    const float* taps;   // weights of the saturated input and stages 1-4
    float gain;          // the type's input gain
    float drive;         // character drive on the input
    float excitation;    // added to the driven input
    float feedbackDrive; // character drive on the feedback
    float level;         // output level
    float coefficient, coefficientStep;
    float limit, limitStep;
    float resonance, resonanceStep;
};

struct FilterLadderState
{
    float stage[4];
    float fourth[2]; // the fourth stage after each half-step of the previous sample
};

// The form the module runs: each half-step's stages all wait on the saturator only once (a
// stage's new value is its share of the old stages plus the saturator's output times a
// power of the coefficient), which shortens the path from one sample to the next.
void RunFilterLadder(FilterLadderState& state, const FilterLadderBlock& block);
// The stages one after another, as the circuit reads: the reference the form above is held
// to (within a millionth).
void RunFilterLadderReference(FilterLadderState& state, const FilterLadderBlock& block);

// A filter's block stopped where its ladder runs: the ladder's block and state, and the
// instance its state returns to.
struct FilterLadderJob
{
    FilterLadderBlock block;
    FilterLadderState state;
    FilterInstance* filter;
};

struct FilterModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    // Process in two halves: Prepare does the block's work up to the ladder (all of it for the
    // other circuits and after an error, then false), Finish stores the ladder's state after
    // it ran on the job.
    static bool Prepare(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts, FilterLadderJob& job);
    static void Finish(const FilterLadderJob& job);
    // Several voices' filters (independent of each other), their ladders eight or four at a
    // time side by side in SIMD lanes: the same as Process on each in turn, to the bit. Each call's error is the moduleError its filter left.
    static void ProcessTogether(ModuleCall* calls, int count);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The cutoff in Hz the record's type, mode and normalised cutoff give (before trim).
    static float GetCutoffCurve(const FilterRecord& record);
    // Output gain and character value of the record's type and mode into words 13 and 18;
    // typeChanged: the type was just set (or loaded), which moves type 1's character.
    static void UpdateType(FilterRecord& record, bool typeChanged);
};

} // namespace Morvane::Kelto
