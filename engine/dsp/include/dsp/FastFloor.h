#pragma once

// std::floor without the library call it costs where SSE2 has no rounding instruction: the
// same value for every float (one of magnitude 2^23 or more is already whole, and a value
// that is not a number passes through), except that -0 gives +0.

#include <cmath>
#include <cstdint>

namespace Morvane::Kelto {

inline float FastFloor(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return x;
    const float t = static_cast<float>(static_cast<std::int32_t>(x));
    return t > x ? t - 1.0f : t;
}

// x - floor(x) for 0 <= x < 2 (a phase in [0, 1] plus a step of at most 1): 1 taken off
// where x reached it, the same value as the subtraction of the floor.
inline float FracBelowTwo(float x)
{
    return x - (x >= 1.0f ? 1.0f : 0.0f);
}

} // namespace Morvane::Kelto
