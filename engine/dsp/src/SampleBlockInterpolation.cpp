#include "dsp/SamplePlayers.h"

#include "SampleInterpolation.h"

#include "engine/filters/VectorMath.h"

#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kBlock = kSignalBlockSamples;

// Whether x is a whole multiple of 2^-16: sums of such values below 256 are exact in a float.
bool OnSixteenthBitGrid(float x)
{
    const float scaled = x * 65536.0f;
    return scaled == static_cast<float>(static_cast<std::int32_t>(scaled));
}

// The read positions of a block, as the one-by-one form steps them: one addition after
// another, each rounded. Where the start and the step lie on a grid that makes every sum
// exact (a step of 1 from a whole frame, say), start + i x step is the same number, and the
// positions need not wait on one another. Returns the position after the block.
float StepPositions(float position, float step, float (&positions)[kBlock])
{
    // Positions stay within 0..133 (a start of at most 1, steps of at most 4).
    if (position >= 0.0f && position <= 1.0f && step >= 0.0f && step <= 4.0f && OnSixteenthBitGrid(position) &&
        OnSixteenthBitGrid(step))
    {
        positions[0] = position; // as it is, a negative zero too
        for (int i = 1; i < kBlock; ++i)
            positions[i] = position + static_cast<float>(i) * step;
        return position + static_cast<float>(kBlock) * step;
    }
    for (int i = 0; i < kBlock; ++i)
    {
        positions[i] = position;
        position += step;
    }
    return position;
}

// At a step of 1 from a whole frame every fraction is 0 and the interpolation gives
// y1 + 0 x (its polynomial): y1 itself, as long as the polynomial is finite (every frame the
// block reads within 2^100, none not a number) and no y1 is a negative zero (which adding a
// positive zero would turn positive). Then the block is a copy of frames 1..32 times the gain.
// The block reads frames 0..34: whole registers from frame 0, the last one ending at frame 34.
constexpr int kUnityReach = kBlock + 3;

// The lanes of y that pass: within 2^100 (not a number fails) and not a negative zero.
inline __m128 PlainFrames4(__m128 y)
{
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), y), _mm_set1_ps(0x1p100f));
    const __m128 signedZero = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_castps_si128(y), _mm_set1_epi32(static_cast<std::int32_t>(0x80000000u))));
    return _mm_andnot_ps(signedZero, small);
}

bool CopiesAtUnityStep(const float* frames)
{
    __m128 plain = PlainFrames4(_mm_loadu_ps(frames + kUnityReach - 4));
    for (int i = 0; i + 4 <= kUnityReach; i += 4)
        plain = _mm_and_ps(plain, PlainFrames4(_mm_loadu_ps(frames + i)));
    return _mm_movemask_ps(plain) == 0xF;
}

void AddFramesTimesGain(const float* left, const float* right, float gain, float* outLeft, float* outRight)
{
    const __m128 g = _mm_set1_ps(gain);
    for (int i = 0; i < kBlock; i += 4)
    {
        const __m128 l = _mm_mul_ps(_mm_loadu_ps(left + 1 + i), g);
        const __m128 r = right != nullptr ? _mm_mul_ps(_mm_loadu_ps(right + 1 + i), g) : l;
        _mm_storeu_ps(outLeft + i, _mm_add_ps(_mm_loadu_ps(outLeft + i), l));
        _mm_storeu_ps(outRight + i, _mm_add_ps(_mm_loadu_ps(outRight + i), r));
    }
}

bool CopyAtUnityStepFourLanes(const float* left, const float* right, float gain, float* outLeft, float* outRight)
{
    if (!CopiesAtUnityStep(left) || (right != nullptr && !CopiesAtUnityStep(right)))
        return false;
    AddFramesTimesGain(left, right, gain, outLeft, outRight);
    return true;
}

#if defined(KELTO_EIGHT_LANES)

// The same checks and products eight lanes at a time.
KELTO_EIGHT_LANE_TARGET inline __m256 PlainFrames8(__m256 y)
{
    const __m256 small =
        _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), y), _mm256_set1_ps(0x1p100f), _CMP_LT_OQ);
    const __m256 signedZero = _mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_castps_si256(y), _mm256_set1_epi32(static_cast<std::int32_t>(0x80000000u))));
    return _mm256_andnot_ps(signedZero, small);
}

KELTO_EIGHT_LANE_TARGET bool CopiesAtUnityStep8(const float* frames)
{
    __m256 plain = PlainFrames8(_mm256_loadu_ps(frames + kUnityReach - 8));
    for (int i = 0; i + 8 <= kUnityReach; i += 8)
        plain = _mm256_and_ps(plain, PlainFrames8(_mm256_loadu_ps(frames + i)));
    return _mm256_movemask_ps(plain) == 0xFF;
}

KELTO_EIGHT_LANE_TARGET bool CopyAtUnityStepEightLanes(const float* left, const float* right, float gain,
                                                       float* outLeft, float* outRight)
{
    if (!CopiesAtUnityStep8(left) || (right != nullptr && !CopiesAtUnityStep8(right)))
        return false;
    const __m256 g = _mm256_set1_ps(gain);
    for (int i = 0; i < kBlock; i += 8)
    {
        const __m256 l = _mm256_mul_ps(_mm256_loadu_ps(left + 1 + i), g);
        const __m256 r = right != nullptr ? _mm256_mul_ps(_mm256_loadu_ps(right + 1 + i), g) : l;
        _mm256_storeu_ps(outLeft + i, _mm256_add_ps(_mm256_loadu_ps(outLeft + i), l));
        _mm256_storeu_ps(outRight + i, _mm256_add_ps(_mm256_loadu_ps(outRight + i), r));
    }
    return true;
}

#endif

// FourPoint on four lanes, operation for operation (no fused multiply-add), so each lane is
// the one-by-one result to the bit.
inline __m128 FourPoint4(__m128 y0, __m128 y1, __m128 y2, __m128 y3, __m128 t)
{
    const __m128 a = _mm_sub_ps(y0, y3);
    const __m128 b = _mm_sub_ps(y2, y1);
    const __m128 c5 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.0f), a), _mm_mul_ps(_mm_set1_ps(6.0f), b));
    const __m128 negated =
        _mm_xor_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(5.0f), a), _mm_mul_ps(_mm_set1_ps(15.0f), b)), _mm_set1_ps(-0.0f));
    const __m128 c4 = _mm_add_ps(negated, _mm_mul_ps(t, c5));
    const __m128 c3 =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), a), _mm_mul_ps(_mm_set1_ps(9.0f), b)), _mm_mul_ps(t, c4));
    const __m128 c2 = _mm_add_ps(_mm_add_ps(_mm_sub_ps(y0, _mm_mul_ps(_mm_set1_ps(2.0f), y1)), y2), _mm_mul_ps(t, c3));
    const __m128 c1 = _mm_add_ps(_mm_sub_ps(y2, y0), _mm_mul_ps(t, c2));
    return _mm_add_ps(y1, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), c1));
}

// Four lanes' interpolation, lane j reading frames[at[j]..at[j] + 3].
inline __m128 Interpolate4(const float* frames, const std::int32_t* at, __m128 t)
{
    __m128 r0 = _mm_loadu_ps(frames + at[0]);
    __m128 r1 = _mm_loadu_ps(frames + at[1]);
    __m128 r2 = _mm_loadu_ps(frames + at[2]);
    __m128 r3 = _mm_loadu_ps(frames + at[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return FourPoint4(r0, r1, r2, r3, t);
}

void AddBlockFourLanes(const float* left, const float* right, const float (&positions)[kBlock], float gain,
                       float* outLeft, float* outRight)
{
    const __m128 g = _mm_set1_ps(gain);
    for (int i = 0; i < kBlock; i += 4)
    {
        const __m128 p = _mm_loadu_ps(positions + i);
        const __m128i k = _mm_cvttps_epi32(p);
        const __m128 t = _mm_sub_ps(p, _mm_cvtepi32_ps(k));
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), k);
        const __m128 l = _mm_mul_ps(Interpolate4(left, at, t), g);
        const __m128 r = right != nullptr ? _mm_mul_ps(Interpolate4(right, at, t), g) : l;
        _mm_storeu_ps(outLeft + i, _mm_add_ps(_mm_loadu_ps(outLeft + i), l));
        _mm_storeu_ps(outRight + i, _mm_add_ps(_mm_loadu_ps(outRight + i), r));
    }
}

#if defined(KELTO_EIGHT_LANES)

KELTO_EIGHT_LANE_TARGET inline __m256 FourPoint8(__m256 y0, __m256 y1, __m256 y2, __m256 y3, __m256 t)
{
    const __m256 a = _mm256_sub_ps(y0, y3);
    const __m256 b = _mm256_sub_ps(y2, y1);
    const __m256 c5 =
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), a), _mm256_mul_ps(_mm256_set1_ps(6.0f), b));
    const __m256 negated = _mm256_xor_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), a), _mm256_mul_ps(_mm256_set1_ps(15.0f), b)),
        _mm256_set1_ps(-0.0f));
    const __m256 c4 = _mm256_add_ps(negated, _mm256_mul_ps(t, c5));
    const __m256 c3 = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), a), _mm256_mul_ps(_mm256_set1_ps(9.0f), b)),
        _mm256_mul_ps(t, c4));
    const __m256 c2 = _mm256_add_ps(
        _mm256_add_ps(_mm256_sub_ps(y0, _mm256_mul_ps(_mm256_set1_ps(2.0f), y1)), y2), _mm256_mul_ps(t, c3));
    const __m256 c1 = _mm256_add_ps(_mm256_sub_ps(y2, y0), _mm256_mul_ps(t, c2));
    return _mm256_add_ps(y1, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), t), c1));
}

// Eight lanes: lanes j and j + 4 share a register row, so the in-half transposition gives
// the four points of all eight.
KELTO_EIGHT_LANE_TARGET inline __m256 Interpolate8(const float* frames, const std::int32_t* at, __m256 t)
{
    __m256 r0 = _mm256_set_m128(_mm_loadu_ps(frames + at[4]), _mm_loadu_ps(frames + at[0]));
    __m256 r1 = _mm256_set_m128(_mm_loadu_ps(frames + at[5]), _mm_loadu_ps(frames + at[1]));
    __m256 r2 = _mm256_set_m128(_mm_loadu_ps(frames + at[6]), _mm_loadu_ps(frames + at[2]));
    __m256 r3 = _mm256_set_m128(_mm_loadu_ps(frames + at[7]), _mm_loadu_ps(frames + at[3]));
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    return FourPoint8(r0, r1, r2, r3, t);
}

KELTO_EIGHT_LANE_TARGET void AddBlockEightLanes(const float* left, const float* right,
                                                const float (&positions)[kBlock], float gain, float* outLeft,
                                                float* outRight)
{
    const __m256 g = _mm256_set1_ps(gain);
    for (int i = 0; i < kBlock; i += 8)
    {
        const __m256 p = _mm256_loadu_ps(positions + i);
        const __m256i k = _mm256_cvttps_epi32(p);
        const __m256 t = _mm256_sub_ps(p, _mm256_cvtepi32_ps(k));
        alignas(32) std::int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), k);
        const __m256 l = _mm256_mul_ps(Interpolate8(left, at, t), g);
        const __m256 r = right != nullptr ? _mm256_mul_ps(Interpolate8(right, at, t), g) : l;
        _mm256_storeu_ps(outLeft + i, _mm256_add_ps(_mm256_loadu_ps(outLeft + i), l));
        _mm256_storeu_ps(outRight + i, _mm256_add_ps(_mm256_loadu_ps(outRight + i), r));
    }
}

#endif

} // namespace

float AddInterpolatedBlockOneByOne(const float* left, const float* right, float position, float step, float gain,
                                   float* outLeft, float* outRight)
{
    for (int i = 0; i < kBlock; ++i)
    {
        const auto k = static_cast<int>(position);
        const float t = position - static_cast<float>(k);
        const float l = SampleInterpolation::FourPoint(left + k, t) * gain;
        outLeft[i] += l;
        outRight[i] += right == nullptr ? l : SampleInterpolation::FourPoint(right + k, t) * gain;
        position += step;
    }
    return position;
}

float AddInterpolatedBlock(const float* left, const float* right, float position, float step, float gain,
                           float* outLeft, float* outRight)
{
#if defined(KELTO_EIGHT_LANES)
    const bool eight = EightLaneVectors();
    if (step == 1.0f && position == 0.0f &&
        (eight ? CopyAtUnityStepEightLanes(left, right, gain, outLeft, outRight)
               : CopyAtUnityStepFourLanes(left, right, gain, outLeft, outRight)))
        return static_cast<float>(kBlock);
#else
    if (step == 1.0f && position == 0.0f && CopyAtUnityStepFourLanes(left, right, gain, outLeft, outRight))
        return static_cast<float>(kBlock);
#endif
    float positions[kBlock];
    const float end = StepPositions(position, step, positions);
#if defined(KELTO_EIGHT_LANES)
    if (eight)
    {
        AddBlockEightLanes(left, right, positions, gain, outLeft, outRight);
        return end;
    }
#endif
    AddBlockFourLanes(left, right, positions, gain, outLeft, outRight);
    return end;
}

} // namespace Morvane::Kelto
