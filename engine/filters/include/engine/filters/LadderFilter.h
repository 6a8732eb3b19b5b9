#pragma once

// The engine's four-stage ladder filters on blocks of 32 samples: the stereo ladder of the
// StereoFilter module (a voice's filter and the master filter) and the dual ladder of the
// DualStereoFilter module (two stereo filters in one instance, the master bus filters).
//
// The kernels are plain functions over plain state records. The module kinds own the
// records that hold the cutoff and resonance; they hand the kernels the values already
// converted (cutoff in Hz, display resonance) together with the sample period.

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kLadderBlockSamples = 32;
inline constexpr int kLadderTypeCount = 8;

// Pitch ratio of x semitones (2^(x/12)). The module kinds pass the engine's shared
// semitone table lookup (`SemitonesToRatio`), which clamps x to -120 .. 192 itself.
using SemitoneRatioFunction = float (*)(float semitones);

// Output mix per filter type 0-7: weights of the saturated input and stages 1-4.
extern const float kLadderTypeMix[kLadderTypeCount][5];

// One channel (or lane) of the four-stage structure.
struct LadderChannelState
{
    float previous[4]; // saturated input and stages 1-3 of the previous sample
    float stage[4];    // stage outputs y1..y4
    float feedback;    // 0.9 x y4 of the previous sample
};

struct StereoLadderState
{
    LadderChannelState channel[2]; // left, right
    float previousCoefficient;     // g at the end of the previous block
    float cutoff;                  // A: smoothed cutoff in Hz
    float slowCutoff;              // B: A smoothed again
    float driftPhase;              // radians, 0 .. 2 pi
    float modulation;              // M: smoothed cutoff modulation
    float resonance;               // r: smoothed resonance
    float onAmount;                // o: 1 filtered, 0 bypassed
    float resetPending;            // non-zero: the next block snaps B and M to their targets
};

// Per block: what the module reads from its parameter record and the kernel globals.
struct StereoLadderSettings
{
    float cutoffHz;
    float resonance;     // display resonance
    std::int32_t type;   // 0-7 (outside counts as the nearest)
    std::int32_t bypass; // non-zero fades the filtered path out
    float samplePeriod;  // 1 / sample rate
    SemitoneRatioFunction ratio;
};

struct StereoLadderInputs
{
    const float* left;  // 32 samples; may be null only when the left output is null
    const float* right; // likewise for the right
    float cutoffModulation;
    float resonanceModulation;
    float level;
};

// A fresh filter: cleared unless warm (a warm start keeps the running state), then the
// smoothed cutoff and resonance at the record's values, fully on, and a pending reset so
// that the first block starts at its targets.
void InitStereoLadderState(StereoLadderState& state, float cutoffHz, float resonance, bool warm);

// One block into the output blocks; a null output is not computed (its channel state is
// left as it is). With both outputs null only the per-block smoothing runs.
// The stages wait on the saturator once per sample (each one's new value is its share of
// the old stages plus the saturated input times a power of the coefficient), and the
// saturator's table holds each entry's sign and step to the next beside it; with both outputs
// the two channels run in the lanes of one register, the rows read by permutes from registers
// where the processor has them (TwoTablePermutes).
void RenderStereoLadder(StereoLadderState& state, const StereoLadderSettings& settings,
                        const StereoLadderInputs& inputs, float* outLeft, float* outRight);
// The form above with the saturator's plain table (the step and the sign worked out per
// sample), channel by channel: the reference it is held to, bit for bit.
void RenderStereoLadderSharedStages(StereoLadderState& state, const StereoLadderSettings& settings,
                                    const StereoLadderInputs& inputs, float* outLeft, float* outRight);
// The stages one after another, as the circuit reads: the reference the form above is held
// to (within a millionth).
void RenderStereoLadderReference(StereoLadderState& state, const StereoLadderSettings& settings,
                                 const StereoLadderInputs& inputs, float* outLeft, float* outRight);

// Four lanes in the order filter A left, A right, B left, B right.
inline constexpr int kDualLadderLanes = 4;

struct DualLadderState
{
    LadderChannelState lane[kDualLadderLanes];
    float cutoff[2];              // smoothed cutoff in Hz per filter
    float resonance[2];           // smoothed resonance per filter
    float previousCoefficient[2]; // g at the end of the previous block per filter
    float outputs[kDualLadderLanes][kLadderBlockSamples];
};

struct DualLadderSettings
{
    float cutoffHz[2];
    float resonance[2];   // display resonances
    std::int32_t type[2]; // 0-7
    float samplePeriod;
};

struct DualLadderOutputs
{
    float* left;
    float* right;
};

// Cleared unless warm; the smoothed cutoffs and resonances start at the record's values.
void InitDualLadderState(DualLadderState& state, const float cutoffHz[2], const float resonance[2],
                         bool warm);

// One block from 32 interleaved frames of four lanes into the state's four output blocks.
// The four lanes run side by side in SIMD registers where the target has them (SSE2 on
// x86-64); results stay within 1e-6 of the scalar form.
void RenderDualLadder(DualLadderState& state, const DualLadderSettings& settings,
                      const float (*frames)[kDualLadderLanes]);
// The same one lane at a time: the reference the SIMD form is checked against.
void RenderDualLadderScalar(DualLadderState& state, const DualLadderSettings& settings,
                            const float (*frames)[kDualLadderLanes]);

// Several dual ladders at once (count of them, each with its settings and frames), their
// lanes interleaved so that one's feedback path runs while another's waits, two to a register
// where the processor has eight lanes (EightLaneVectors): the same results as RenderDualLadder
// on each in turn, in a fraction of the time. A ladder at rest (stages and feedback +0) fed
// only zeros takes no part in the pass: its outputs are +0 and it stays at rest. A mono ladder
// (each filter's right lane equal to its left one to the bit, in state and in every frame)
// has only its left lanes worked, twice the ladders to a register, and the results copied.
void RenderDualLadders(DualLadderState* const* states, const DualLadderSettings* settings,
                       const float (*const* frames)[kDualLadderLanes], int count);

// The left and right output blocks of filter 0 (A) or 1 (B); both null for another index.
DualLadderOutputs GetDualLadderOutputs(DualLadderState& state, int filter);

} // namespace Morvane::Kelto
