#pragma once

// Four-lane exp and tanh on SSE2 registers for the filter kernels that run their lanes side
// by side; each stays close enough to the C library's single-lane form that the vector and
// scalar kernels agree within 1e-6.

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
