#pragma once

// The saturation curve the filters, the plucked string, the distortion and the delays
// share: tanh read from a 50-entry table of tanh(i / 10) with linear interpolation. It
// flattens out at tanh(4.9); a value that is not a number reads as the top entry, so a
// damaged sample can never index outside the table.

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include "engine/filters/VectorMath.h"

#include <emmintrin.h>
#endif

namespace Morvane::Kelto {

inline constexpr int kTanhTableSize = 50;
// Index of the last interpolation point: 10 |x| is limited to this.
inline constexpr float kTanhTableTop = 48.99999f;

// tanh(i / 10), i = 0..49.
inline constexpr std::array<float, kTanhTableSize> kTanhTable = {
    0.0f,         0.0996679946f, 0.19737532f,  0.291312612f, 0.379948962f, 0.462117157f, 0.537049567f,
    0.604367777f, 0.66403677f,   0.71629787f,  0.761594156f, 0.800499022f, 0.833654607f, 0.861723159f,
    0.885351648f, 0.905148254f,  0.921668554f, 0.935409071f, 0.946806013f, 0.956237458f, 0.96402758f,
    0.970451937f, 0.97574313f,   0.980096396f, 0.983674858f, 0.986614298f, 0.989027402f, 0.991007454f,
    0.99263152f,  0.993963167f,  0.995054754f, 0.995949359f, 0.996682398f, 0.99728296f,  0.997774928f,
    0.998177898f, 0.998507942f,  0.998778241f, 0.998999598f, 0.999180866f, 0.9993293f,   0.999450844f,
    0.999550366f, 0.999631856f,  0.999698579f, 0.999753211f, 0.999797942f, 0.999834566f, 0.999864552f,
    0.999889103f,
};

// sign(x) x tanh(|x|) from the table.
inline float FastTanh(float x)
{
    float u = std::fabs(x) * 10.0f;
    if (!(u < kTanhTableTop))
        u = kTanhTableTop;
    const int i = static_cast<int>(u);
    const float f = u - static_cast<float>(i);
    const float t = kTanhTable[static_cast<std::size_t>(i)] +
                    f * (kTanhTable[static_cast<std::size_t>(i) + 1] - kTanhTable[static_cast<std::size_t>(i)]);
    return x < 0.0f ? -t : t;
}

#if defined(__SSE2__)

// Entry i of the table and its step to entry i + 1 side by side (the step is the same float
// subtraction FastTanh makes), so that one 64-bit read fetches both.
alignas(16) inline constexpr std::array<float, 2 * kTanhTableSize> kTanhTablePairs = [] {
    std::array<float, 2 * kTanhTableSize> pairs{};
    for (int i = 0; i < kTanhTableSize; ++i)
    {
        pairs[static_cast<std::size_t>(2 * i)] = kTanhTable[static_cast<std::size_t>(i)];
        pairs[static_cast<std::size_t>(2 * i + 1)] =
            i + 1 < kTanhTableSize ? kTanhTable[static_cast<std::size_t>(i + 1)] - kTanhTable[static_cast<std::size_t>(i)]
                                   : 0.0f;
    }
    return pairs;
}();

// FastTanh on four lanes: the same operations lane for lane, so the same values to the bit.
inline __m128 FastTanh4(__m128 x)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 top = _mm_set1_ps(kTanhTableTop);
    // The minimum takes its second operand where the first is not a number: the top, as in
    // the single-lane form.
    const __m128 u = _mm_min_ps(_mm_mul_ps(_mm_andnot_ps(signMask, x), _mm_set1_ps(10.0f)), top);
    const __m128i index = _mm_cvttps_epi32(u);
    const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(index));
    alignas(16) std::int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    // Each lane's entry and step in one 64-bit read, then four entries and four steps.
    const float* pairs = kTanhTablePairs.data();
    const auto pair = [pairs](std::int32_t k) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 2 * k)));
    };
    const __m128 pairs01 = _mm_unpacklo_ps(pair(i[0]), pair(i[1])); // e0 e1 s0 s1
    const __m128 pairs23 = _mm_unpacklo_ps(pair(i[2]), pair(i[3])); // e2 e3 s2 s3
    const __m128 entries = _mm_movelh_ps(pairs01, pairs23);
    const __m128 steps = _mm_movehl_ps(pairs23, pairs01);
    const __m128 t = _mm_add_ps(entries, _mm_mul_ps(f, steps));
    const __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
    return _mm_xor_ps(t, _mm_and_ps(negative, signMask));
}

#if defined(KELTO_EIGHT_LANES)

// The table's entries and their steps, eight to a row, for lookups by register permutes.
inline constexpr int kTanhRows = (kTanhTableSize + 7) / 8;

struct TanhRows
{
    alignas(32) float entries[8 * kTanhRows];
    alignas(32) float steps[8 * kTanhRows];
};

inline constexpr TanhRows kTanhRowTable = [] {
    TanhRows rows{};
    for (int i = 0; i < kTanhTableSize; ++i)
    {
        rows.entries[i] = kTanhTablePairs[static_cast<std::size_t>(2 * i)];
        rows.steps[i] = kTanhTablePairs[static_cast<std::size_t>(2 * i + 1)];
    }
    return rows;
}();

// The index held to the table's top (u below 49) is at most 48, the last row's first entry:
// the lookups from every row read that row as this one value.
inline constexpr int kTanhTopIndex = kTanhTableSize - 2;
static_assert(kTanhTopIndex == 8 * (kTanhRows - 1) && static_cast<int>(kTanhTableTop) == kTanhTopIndex);

// One table value per lane from the first row, or the first two: a permute of each row by the
// index's low three bits, then a choice between them by its bit 3. Shorter than a gather's
// wait, which sits on the filters' per-sample feedback path.
template <int Rows>
KELTO_EIGHT_LANE_TARGET inline __m256 TanhRowLookup(const float* rows, __m256i index)
{
    static_assert(Rows == 1 || Rows == 2);
    const __m256 r0 = _mm256_permutevar8x32_ps(_mm256_load_ps(rows), index);
    if constexpr (Rows == 1)
        return r0;
    else
    {
        // Bit 3 of the index moved to the sign bit, where the blend reads it.
        const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
        return _mm256_blendv_ps(r0, _mm256_permutevar8x32_ps(_mm256_load_ps(rows + 8), index), bit3);
    }
}

// Each lane's entry and step where the lanes may be in any row (index at most the top): one
// read per lane of its pair and the next (which the table holds up to the top), lanes k and
// k + 4 put side by side by an insert that takes its read, then four shuffles. Seven rows'
// permutes and blends would take some fifty operations, nearly all on the shuffle port.
KELTO_EIGHT_LANE_TARGET inline void TanhPairLookup8(__m256i index, __m256& entries, __m256& steps)
{
    static_assert(2 * kTanhTopIndex + 4 <= 2 * kTanhTableSize);
    alignas(32) std::int32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    const float* pairs = kTanhTablePairs.data();
    __m256 p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pairs + 2 * i[k])),
                                    _mm_loadu_ps(pairs + 2 * i[k + 4]), 1);
    const __m256 p01 = _mm256_unpacklo_ps(p[0], p[1]); // e0 e1 s0 s1 | e4 e5 s4 s5
    const __m256 p23 = _mm256_unpacklo_ps(p[2], p[3]); // e2 e3 s2 s3 | e6 e7 s6 s7
    entries = _mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(1, 0, 1, 0));
    steps = _mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 2, 3, 2));
}

// The end of FastTanh8 once each lane's entry and step are read: u is 10 |x|, held below 49.
KELTO_EIGHT_LANE_TARGET inline __m256 FastTanhFromLookup8(__m256 x, __m256 u, __m256 entries, __m256 steps)
{
    // u less its whole part, which rounding towards zero gives beside the conversion (as the
    // float of the index, u being below 49).
    const __m256 f = _mm256_sub_ps(u, _mm256_round_ps(u, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    const __m256 t = _mm256_add_ps(entries, _mm256_mul_ps(f, steps));
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 negative = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ);
    return _mm256_xor_ps(t, _mm256_and_ps(negative, signMask));
}

// One value per lane from all the rows, sixteen entries to a permute: rows 0-1, 2-3 and 4-5
// by the index's low four bits, then a choice by its bits 4 and 5 among them and the top
// entry. Three permutes and three one-step blends: fewer operations than each lane's read.
KELTO_TWO_TABLE_PERMUTE_TARGET inline __m256 TanhTwoRowLookup(const float* rows, __m256i index, __mmask8 bit4,
                                                              __mmask8 bit5)
{
    const __m256 r01 = _mm256_permutex2var_ps(_mm256_load_ps(rows), index, _mm256_load_ps(rows + 8));
    const __m256 r23 = _mm256_permutex2var_ps(_mm256_load_ps(rows + 16), index, _mm256_load_ps(rows + 24));
    const __m256 r45 = _mm256_permutex2var_ps(_mm256_load_ps(rows + 32), index, _mm256_load_ps(rows + 40));
    const __m256 top = _mm256_broadcast_ss(rows + kTanhTopIndex);
    return _mm256_mask_blend_ps(bit5, _mm256_mask_blend_ps(bit4, r01, r23), _mm256_mask_blend_ps(bit4, r45, top));
}

// One register's FastTanh from any row, by two-register permutes: the same operations on u
// and the same entries and steps, so the same values to the bit.
KELTO_TWO_TABLE_PERMUTE_TARGET inline __m256 FastTanhFromAllRows8(__m256 x)
{
    // The minimum takes its second operand where the first is not a number: the top, as in
    // the single-lane form.
    const __m256 u = _mm256_min_ps(_mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), _mm256_set1_ps(10.0f)),
                                   _mm256_set1_ps(kTanhTableTop));
    const __m256i index = _mm256_cvttps_epi32(u);
    const __mmask8 bit4 = _mm256_movepi32_mask(_mm256_slli_epi32(index, 27));
    const __mmask8 bit5 = _mm256_movepi32_mask(_mm256_slli_epi32(index, 26));
    return FastTanhFromLookup8(x, u, TanhTwoRowLookup(kTanhRowTable.entries, index, bit4, bit5),
                               TanhTwoRowLookup(kTanhRowTable.steps, index, bit4, bit5));
}

// FastTanhTogether8's lanes that reach past the second row. Apart (and not inlined into the
// AVX2 callers) because it needs AVX-512.
template <int N>
KELTO_TWO_TABLE_PERMUTE_TARGET void FastTanhAllRowsByTwoTables8(__m256 (&x)[N])
{
    for (int n = 0; n < N; ++n)
        x[n] = FastTanhFromAllRows8(x[n]);
}

// FastTanh on eight lanes where two-register permutes are chosen: the same values to the bit,
// with less to wait for on a filter's per-sample feedback. Below 1.6 (the first two rows) one
// permute of the two rows reads each lane's entry and step, with no choice between the rows to
// guess; the fraction comes from one reduction (u less its whole part, exactly) beside the
// conversion, where a rounding and a subtraction took twice as long. Past the second row, as
// FastTanhAllRowsByTwoTables8 (inline: a call would put the caller's live registers out to the
// stack).
KELTO_TWO_TABLE_PERMUTE_TARGET inline __m256 FastTanhByReduction8(__m256 x)
{
    const __m256 u = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), _mm256_set1_ps(10.0f));
    const __m256i index = _mm256_cvttps_epi32(u);
    // A lane that is not a number or is past the integers converts to the integer indefinite,
    // which has bits above the fourth.
    if (!_mm256_testz_si256(index, _mm256_set1_epi32(~15)))
        return FastTanhFromAllRows8(x);
    const __m256 f = _mm256_reduce_ps(u, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 entries = _mm256_permutex2var_ps(_mm256_load_ps(kTanhRowTable.entries), index,
                                                  _mm256_load_ps(kTanhRowTable.entries + 8));
    const __m256 steps =
        _mm256_permutex2var_ps(_mm256_load_ps(kTanhRowTable.steps), index, _mm256_load_ps(kTanhRowTable.steps + 8));
    const __m256 t = _mm256_add_ps(entries, _mm256_mul_ps(f, steps));
    const __m256 negative = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ);
    return _mm256_xor_ps(t, _mm256_and_ps(negative, _mm256_set1_ps(-0.0f)));
}

// The end of FastTanh8 from the first row or two: u is 10 |x| and index its whole part.
template <int Rows>
KELTO_EIGHT_LANE_TARGET inline __m256 FastTanhFromRows8(__m256 x, __m256 u, __m256i index)
{
    return FastTanhFromLookup8(x, u, TanhRowLookup<Rows>(kTanhRowTable.entries, index),
                               TanhRowLookup<Rows>(kTanhRowTable.steps, index));
}

// FastTanh on eight lanes of N registers in place: the same operations lane for lane, so the
// same values to the bit. Where all N stay in the first row (below 0.8, a filter's saturator's
// usual case) or the first two, the entries and steps are read by permutes of those rows;
// past them by two-register permutes where the processor has them, else by each lane's read.
template <int N>
KELTO_EIGHT_LANE_TARGET inline void FastTanhTogether8(__m256 (&x)[N])
{
    __m256 u[N];
    __m256i index[N];
    __m256i reach = _mm256_setzero_si256();
    for (int n = 0; n < N; ++n)
    {
        u[n] = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x[n]), _mm256_set1_ps(10.0f));
        index[n] = _mm256_cvttps_epi32(u[n]);
        reach = _mm256_or_si256(reach, index[n]);
    }
    // A lane below 8 (or 16) converts to an index with no bit above the third (or fourth);
    // one that is not a number or is past the integers converts to the integer indefinite,
    // which has them. Only past the second row does the table's top have to hold u.
    if (_mm256_testz_si256(reach, _mm256_set1_epi32(~7)))
    {
        for (int n = 0; n < N; ++n)
            x[n] = FastTanhFromRows8<1>(x[n], u[n], index[n]);
    }
    else if (_mm256_testz_si256(reach, _mm256_set1_epi32(~15)))
    {
        for (int n = 0; n < N; ++n)
            x[n] = FastTanhFromRows8<2>(x[n], u[n], index[n]);
    }
    else if (TwoTablePermutes())
        FastTanhAllRowsByTwoTables8(x);
    else
    {
        for (int n = 0; n < N; ++n)
        {
            // The minimum takes its second operand where the first is not a number: the top,
            // as in the single-lane form.
            u[n] = _mm256_min_ps(u[n], _mm256_set1_ps(kTanhTableTop));
            __m256 entries;
            __m256 steps;
            TanhPairLookup8(_mm256_cvttps_epi32(u[n]), entries, steps);
            x[n] = FastTanhFromLookup8(x[n], u[n], entries, steps);
        }
    }
}

KELTO_EIGHT_LANE_TARGET inline __m256 FastTanh8(__m256 x)
{
    __m256 lanes[1] = {x};
    FastTanhTogether8(lanes);
    return lanes[0];
}

#endif

#endif

} // namespace Morvane::Kelto
