#pragma once

// Samples compared bit for bit (a not-a-number matches its like, -0 is not +0): where a
// stage's two channels or two chains hold the same bits, the same operations give the same
// bits, so one's work can stand for both.

#include "engine/plumbing/SignalBuffer.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Morvane::Kelto {

inline bool SameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Whether two blocks of kSignalBlockSamples hold the same bits in every sample.
inline bool SameSampleBits(const float* a, const float* b)
{
    if (a == b)
        return true;
#if defined(__SSE2__)
    __m128i differ = _mm_setzero_si128();
    for (int i = 0; i < kSignalBlockSamples; i += 4)
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(a, b, sizeof(float) * kSignalBlockSamples) == 0;
#endif
}

} // namespace Morvane::Kelto
