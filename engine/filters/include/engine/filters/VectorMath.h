#pragma once

// Four-lane exp, log and tanh on SSE2 registers for the kernels that run their lanes or
// samples side by side; each stays close enough to the C library's single-lane form that the
// vector and scalar kernels agree within 1e-6.

#include <emmintrin.h>
#include <xmmintrin.h>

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

// tanh for four lanes: an odd polynomial below 0.625, 1 - 2 / (e^2|x| + 1) above, the sign
// put back; within 1e-7 of std::tanh.
inline __m128 Tanh4(__m128 x)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 sign = _mm_and_ps(x, signMask);
    const __m128 a = _mm_andnot_ps(signMask, x);
    const __m128 z = _mm_mul_ps(x, x);
    __m128 p = _mm_set1_ps(-5.70498872745e-3f);
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(2.06390887954e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(-5.37397155531e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.33314422036e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(-3.33332819422e-1f));
    const __m128 small = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), x), x);
    const __m128 useSmall = _mm_cmplt_ps(a, _mm_set1_ps(0.625f));
    // Quiet lanes all round (a filter's usual case) need no exponential.
    if (_mm_movemask_ps(useSmall) == 0xF)
        return small;
    const __m128 e = Exp4(_mm_add_ps(a, a));
    const __m128 large =
        _mm_or_ps(sign, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(_mm_set1_ps(2.0f), _mm_add_ps(e, _mm_set1_ps(1.0f)))));
    return _mm_or_ps(_mm_and_ps(useSmall, small), _mm_andnot_ps(useSmall, large));
}

} // namespace Morvane::Kelto
