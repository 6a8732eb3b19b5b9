#pragma once

// Four-lane exp, log and tanh on SSE2 registers for the kernels that run their lanes or
// samples side by side; each stays close enough to the C library's single-lane form that the
// vector and scalar kernels agree within 1e-6.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <atomic>

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#include <immintrin.h>
// Eight-lane forms are built for AVX2 function by function and chosen at run time, so the
// library still runs on a processor that has only SSE2. No FMA: each lane's arithmetic stays
// the four-lane form's, rounding for rounding.
#define KELTO_EIGHT_LANES 1
#define KELTO_EIGHT_LANE_TARGET __attribute__((target("avx2")))
// Eight-lane forms that look up sixteen entries with one permute (AVX-512 VL on 256-bit
// registers, DQ for moving lanes' signs to a mask), chosen at run time beside the AVX2 ones.
// AVX-512 brings fused multiply-add along, and GCC fuses a product into the sum it feeds there:
// arithmetic inlined into these keeps its products apart by hand (FastTanhFromLookup8).
#define KELTO_TWO_TABLE_PERMUTE_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512dq")))
#endif

namespace Morvane::Kelto {

// e^x for four lanes (range reduction by ln 2, a degree-5 polynomial, the exponent put in
// by integer arithmetic): within two units in the last place of std::exp for |x| < 88.
inline __m128 Exp4(__m128 x)
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-87.3f)), _mm_set1_ps(88.3f));
    // n = round(x / ln 2)
    const __m128 t = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
    __m128i n = _mm_cvttps_epi32(t);
    __m128 fn = _mm_cvtepi32_ps(n);
    // Truncation rounds towards zero: one less where that went up.
    const __m128 above = _mm_and_ps(_mm_cmpgt_ps(fn, t), _mm_set1_ps(1.0f));
    fn = _mm_sub_ps(fn, above);
    n = _mm_cvttps_epi32(fn);
    x = _mm_sub_ps(x, _mm_mul_ps(fn, _mm_set1_ps(0.693359375f)));
    x = _mm_sub_ps(x, _mm_mul_ps(fn, _mm_set1_ps(-2.12194440e-4f)));
    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, z), x), _mm_set1_ps(1.0f));
    const __m128i bits = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(y, _mm_castsi128_ps(bits));
}

// Natural logarithm for four lanes of positive normal numbers (mantissa in [sqrt(1/2),
// sqrt(2)), a degree-9 polynomial, the exponent added back in two parts of ln 2): within two
// units in the last place of std::log. Zero, negative, subnormal or non-finite lanes give
// meaningless values; callers mask them.
inline __m128 Log4(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    // Exponent of a mantissa in [0.5, 1).
    const __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F000000)));
    __m128 fe = _mm_cvtepi32_ps(e);
    // Below sqrt(1/2) the mantissa doubles and the exponent drops by one.
    const __m128 low = _mm_cmplt_ps(m, _mm_set1_ps(0.707106781186547524f));
    fe = _mm_sub_ps(fe, _mm_and_ps(low, _mm_set1_ps(1.0f)));
    m = _mm_sub_ps(_mm_add_ps(m, _mm_and_ps(low, m)), _mm_set1_ps(1.0f));
    const __m128 z = _mm_mul_ps(m, m);
    __m128 y = _mm_set1_ps(7.0376836292e-2f);
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.1514610310e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(1.1676998740e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.2420140846e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(1.4249322787e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-1.6668057665e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(2.0000714765e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(-2.4999993993e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, m), _mm_set1_ps(3.3333331174e-1f));
    y = _mm_mul_ps(_mm_mul_ps(y, m), z);
    y = _mm_add_ps(y, _mm_mul_ps(fe, _mm_set1_ps(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    return _mm_add_ps(_mm_add_ps(m, y), _mm_mul_ps(fe, _mm_set1_ps(0.693359375f)));
}

// tanh for four lanes. Where every lane is below 0.625 (a quiet filter's usual case) an odd
// polynomial, within 1e-7 of std::tanh. Otherwise x P(x^2) / Q(x^2), two quartics fitted here
// to tanh on [0, 9] (linear least squares reweighted towards the largest error), the input held
// to +-9 where tanh is 1 to within a float's rounding: no exponential, within 4e-7 of std::tanh
// (the fit itself is within 2e-8; the rest is the float evaluation's rounding). A lane that is
// not a number reads as -9 there, so a filter state fed one stays finite.
// The two forms and the choice are apart below for the kernels that choose once for several
// registers; z is x x.
inline __m128 TanhQuiet4(__m128 x, __m128 z)
{
    __m128 p = _mm_set1_ps(-5.70498872745e-3f);
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(2.06390887954e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(-5.37397155531e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.33314422036e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(-3.33332819422e-1f));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), x), x);
}

inline __m128 TanhLoud4(__m128 x, __m128 z)
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-9.0f)), _mm_set1_ps(9.0f));
    // The held input's square without waiting on the hold: the square held to 81 (also where
    // it is not a number, as the minimum then takes its second operand).
    const __m128 w = _mm_min_ps(z, _mm_set1_ps(81.0f));
    __m128 p = _mm_set1_ps(1.318410003e-08f);
    p = _mm_add_ps(_mm_mul_ps(p, w), _mm_set1_ps(2.047173984e-05f));
    p = _mm_add_ps(_mm_mul_ps(p, w), _mm_set1_ps(3.486576490e-03f));
    p = _mm_add_ps(_mm_mul_ps(p, w), _mm_set1_ps(1.337319314e-01f));
    p = _mm_add_ps(_mm_mul_ps(p, w), _mm_set1_ps(9.999998808e-01f));
    __m128 q = _mm_set1_ps(7.702612379e-07f);
    q = _mm_add_ps(_mm_mul_ps(q, w), _mm_set1_ps(3.271376481e-04f));
    q = _mm_add_ps(_mm_mul_ps(q, w), _mm_set1_ps(2.584195882e-02f));
    q = _mm_add_ps(_mm_mul_ps(q, w), _mm_set1_ps(4.670648873e-01f));
    q = _mm_add_ps(_mm_mul_ps(q, w), _mm_set1_ps(1.0f));
    return _mm_div_ps(_mm_mul_ps(x, p), q);
}

// All ones in every lane when all four are quiet (below 0.625 in magnitude), else zero.
inline __m128 TanhQuietLanes4(__m128 x)
{
    __m128 m = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(0.625f));
    m = _mm_and_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_and_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

inline __m128 Tanh4(__m128 x)
{
    const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 z = _mm_mul_ps(x, x);
    if (_mm_movemask_ps(_mm_cmplt_ps(a, _mm_set1_ps(0.625f))) == 0xF)
        return TanhQuiet4(x, z);
    return TanhLoud4(x, z);
}

// Sets every NaN or infinite sample of a block (a multiple of four) to zero and leaves the
// others as they are, to the bit; true where one was set. For blocks that enter a state that
// lives on (a recursive filter, a delay line with feedback): one such sample would keep it
// NaN for good.
inline bool ZeroNonFinite(float* block, int count)
{
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    __m128i any = _mm_setzero_si128();
    for (int s = 0; s < count; s += 4)
    {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + s));
        any = _mm_or_si128(any, _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
    }
    if (_mm_movemask_epi8(any) == 0)
        return false;
    for (int s = 0; s < count; s += 4)
    {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + s));
        const __m128i bad = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + s), _mm_andnot_si128(bad, bits));
    }
    return true;
}

// Whether the batched kernels may run eight lanes to a register: the processor's answer (AVX2),
// asked once, unless narrowed to four; always false in a build without the eight-lane forms.
// Both widths give the same samples; tests narrow the width to hold the four-lane forms as well.
bool EightLaneVectors();
void LimitVectorsToFourLanes(bool limit);

// Whether the eight-lane forms may permute from two registers' sixteen entries at once
// (KELTO_TWO_TABLE_PERMUTE_TARGET): the processor's answer, asked once, unless limited to one
// register's eight; asked only where EightLaneVectors(). Both give the same samples; tests
// limit it to hold the AVX2 forms as well. Read inline: the eight-lane kernels ask inside their
// loops, where a call would put every live wide register out to the stack and back.
extern std::atomic<bool> twoTablePermutesChosen;
inline bool TwoTablePermutes()
{
    return twoTablePermutesChosen.load(std::memory_order_relaxed);
}
void LimitPermutesToOneTable(bool limit);

// Four lanes only while it lives (when asked to), the widest again after.
class FourLaneScope
{
public:
    explicit FourLaneScope(bool narrow) { LimitVectorsToFourLanes(narrow); }
    ~FourLaneScope() { LimitVectorsToFourLanes(false); }
    FourLaneScope(const FourLaneScope&) = delete;
    FourLaneScope& operator=(const FourLaneScope&) = delete;
};

#if defined(KELTO_EIGHT_LANES)

// Exp4 on eight lanes: the same operations lane by lane, so Exp4's results to the bit.
KELTO_EIGHT_LANE_TARGET inline __m256 Exp8(__m256 x)
{
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.3f)), _mm256_set1_ps(88.3f));
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)), _mm256_set1_ps(0.5f));
    __m256i n = _mm256_cvttps_epi32(t);
    __m256 fn = _mm256_cvtepi32_ps(n);
    const __m256 above = _mm256_and_ps(_mm256_cmp_ps(fn, t, _CMP_GT_OS), _mm256_set1_ps(1.0f));
    fn = _mm256_sub_ps(fn, above);
    n = _mm256_cvttps_epi32(fn);
    x = _mm256_sub_ps(x, _mm256_mul_ps(fn, _mm256_set1_ps(0.693359375f)));
    x = _mm256_sub_ps(x, _mm256_mul_ps(fn, _mm256_set1_ps(-2.12194440e-4f)));
    const __m256 z = _mm256_mul_ps(x, x);
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(5.0000001201e-1f));
    y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y, z), x), _mm256_set1_ps(1.0f));
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(bits));
}

// Log4 on eight lanes: the same operations lane by lane, so Log4's results to the bit.
KELTO_EIGHT_LANE_TARGET inline __m256 Log8(__m256 x)
{
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(126));
    __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F000000)));
    __m256 fe = _mm256_cvtepi32_ps(e);
    const __m256 low = _mm256_cmp_ps(m, _mm256_set1_ps(0.707106781186547524f), _CMP_LT_OS);
    fe = _mm256_sub_ps(fe, _mm256_and_ps(low, _mm256_set1_ps(1.0f)));
    m = _mm256_sub_ps(_mm256_add_ps(m, _mm256_and_ps(low, m)), _mm256_set1_ps(1.0f));
    const __m256 z = _mm256_mul_ps(m, m);
    __m256 y = _mm256_set1_ps(7.0376836292e-2f);
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(-1.1514610310e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(1.1676998740e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(-1.2420140846e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(1.4249322787e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(-1.6668057665e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(2.0000714765e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(-2.4999993993e-1f));
    y = _mm256_add_ps(_mm256_mul_ps(y, m), _mm256_set1_ps(3.3333331174e-1f));
    y = _mm256_mul_ps(_mm256_mul_ps(y, m), z);
    y = _mm256_add_ps(y, _mm256_mul_ps(fe, _mm256_set1_ps(-2.12194440e-4f)));
    y = _mm256_sub_ps(y, _mm256_mul_ps(z, _mm256_set1_ps(0.5f)));
    return _mm256_add_ps(_mm256_add_ps(m, y), _mm256_mul_ps(fe, _mm256_set1_ps(0.693359375f)));
}

// Tanh4's two forms and its choice on eight lanes, each half choosing as Tanh4 would for
// those four lanes alone; z is x x.
KELTO_EIGHT_LANE_TARGET inline __m256 TanhQuiet8(__m256 x, __m256 z)
{
    __m256 p = _mm256_set1_ps(-5.70498872745e-3f);
    p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(2.06390887954e-2f));
    p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(-5.37397155531e-2f));
    p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(1.33314422036e-1f));
    p = _mm256_add_ps(_mm256_mul_ps(p, z), _mm256_set1_ps(-3.33332819422e-1f));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(p, z), x), x);
}

KELTO_EIGHT_LANE_TARGET inline __m256 TanhLoud8(__m256 x, __m256 z)
{
    const __m256 c = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-9.0f)), _mm256_set1_ps(9.0f));
    const __m256 w = _mm256_min_ps(z, _mm256_set1_ps(81.0f)); // c c, as in TanhLoud4
    __m256 p = _mm256_set1_ps(1.318410003e-08f);
    p = _mm256_add_ps(_mm256_mul_ps(p, w), _mm256_set1_ps(2.047173984e-05f));
    p = _mm256_add_ps(_mm256_mul_ps(p, w), _mm256_set1_ps(3.486576490e-03f));
    p = _mm256_add_ps(_mm256_mul_ps(p, w), _mm256_set1_ps(1.337319314e-01f));
    p = _mm256_add_ps(_mm256_mul_ps(p, w), _mm256_set1_ps(9.999998808e-01f));
    __m256 q = _mm256_set1_ps(7.702612379e-07f);
    q = _mm256_add_ps(_mm256_mul_ps(q, w), _mm256_set1_ps(3.271376481e-04f));
    q = _mm256_add_ps(_mm256_mul_ps(q, w), _mm256_set1_ps(2.584195882e-02f));
    q = _mm256_add_ps(_mm256_mul_ps(q, w), _mm256_set1_ps(4.670648873e-01f));
    q = _mm256_add_ps(_mm256_mul_ps(q, w), _mm256_set1_ps(1.0f));
    return _mm256_div_ps(_mm256_mul_ps(c, p), q);
}

// All ones in every lane of a half whose four lanes are all quiet, else zero.
KELTO_EIGHT_LANE_TARGET inline __m256 TanhQuietHalves8(__m256 x)
{
    __m256 m = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), _mm256_set1_ps(0.625f), _CMP_LT_OQ);
    m = _mm256_and_ps(m, _mm256_permute_ps(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_and_ps(m, _mm256_permute_ps(m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Tanh4 on two groups of four lanes at once: the results are Tanh4's to the bit.
KELTO_EIGHT_LANE_TARGET inline __m256 Tanh8(__m256 x)
{
    const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    const __m256 z = _mm256_mul_ps(x, x);
    const int quiet = _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(0.625f), _CMP_LT_OQ));
    const bool lowQuiet = (quiet & 0x0F) == 0x0F;
    const bool highQuiet = (quiet & 0xF0) == 0xF0;
    if (lowQuiet && highQuiet)
        return TanhQuiet8(x, z);
    const __m256 large = TanhLoud8(x, z);
    if (!lowQuiet && !highQuiet)
        return large;
    const __m256 small = TanhQuiet8(x, z);
    return lowQuiet ? _mm256_blend_ps(large, small, 0x0F) : _mm256_blend_ps(large, small, 0xF0);
}

// Eight rows of eight floats turned over: r[j] holds element j of each row (row k in lane k).
// Each load brings half a row into the half of the register it ends in, so the turn itself
// needs only the shuffles within halves.
KELTO_EIGHT_LANE_TARGET inline void LoadTransposed8(const float* const (&rows)[8], int at, __m256 (&r)[8])
{
    for (int h = 0; h < 2; ++h)
    {
        __m256 q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[k] + at + 4 * h)),
                                        _mm_loadu_ps(rows[k + 4] + at + 4 * h), 1);
        const __m256 t0 = _mm256_unpacklo_ps(q[0], q[1]);
        const __m256 t1 = _mm256_unpackhi_ps(q[0], q[1]);
        const __m256 t2 = _mm256_unpacklo_ps(q[2], q[3]);
        const __m256 t3 = _mm256_unpackhi_ps(q[2], q[3]);
        r[4 * h] = _mm256_shuffle_ps(t0, t2, 0x44);
        r[4 * h + 1] = _mm256_shuffle_ps(t0, t2, 0xEE);
        r[4 * h + 2] = _mm256_shuffle_ps(t1, t3, 0x44);
        r[4 * h + 3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
}

// The way back: lane k of r[j] to element j of row k, each half register stored where it
// belongs; a null row is left out.
KELTO_EIGHT_LANE_TARGET inline void StoreTransposed8(const __m256 (&r)[8], float* const (&rows)[8], int at)
{
    for (int h = 0; h < 2; ++h)
    {
        const __m256 t0 = _mm256_unpacklo_ps(r[4 * h], r[4 * h + 1]);
        const __m256 t1 = _mm256_unpackhi_ps(r[4 * h], r[4 * h + 1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[4 * h + 2], r[4 * h + 3]);
        const __m256 t3 = _mm256_unpackhi_ps(r[4 * h + 2], r[4 * h + 3]);
        const __m256 q[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                             _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
        for (int k = 0; k < 4; ++k)
        {
            if (rows[k] != nullptr)
                _mm_storeu_ps(rows[k] + at + 4 * h, _mm256_castps256_ps128(q[k]));
            if (rows[k + 4] != nullptr)
                _mm_storeu_ps(rows[k + 4] + at + 4 * h, _mm256_extractf128_ps(q[k], 1));
        }
    }
}

#endif

} // namespace Morvane::Kelto
