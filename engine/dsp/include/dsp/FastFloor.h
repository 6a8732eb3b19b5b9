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

} // namespace Morvane::Kelto
