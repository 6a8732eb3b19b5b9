#pragma once

// Parameter values are floats that may hold anything a host or a fuzzed event sends.

#include <algorithm>

namespace Morvane::Kelto {

// Float to integer, truncating; NaN gives 0 and values beyond int's range saturate.
inline int ToInt(float v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f));
}

} // namespace Morvane::Kelto
