#pragma once

// Float blocks for the curve views' tests and benchmarks: a curve and 32 rows of trails that
// walk back along it.

#include <vector>

namespace Morvane::Testing {

// A smooth bipolar curve of n points.
inline std::vector<float> WaveCurve(int points)
{
    std::vector<float> values(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i)
        values[static_cast<std::size_t>(i)] = 0.8f * static_cast<float>((i * 7) % 64 - 32) / 32.0f;
    return values;
}

// 32 rows of `columns` positions: row r starts at its own place and steps back `step` points
// per column, staying on the curve.
inline std::vector<float> WalkingTrails(int points, int columns, int step)
{
    std::vector<float> rows;
    rows.reserve(static_cast<std::size_t>(32 * columns));
    for (int r = 0; r < 32; ++r)
    {
        const int head = points - 1 - (r * points) / 64;
        for (int k = 0; k < columns; ++k)
            rows.push_back(static_cast<float>(head - k * step > 0 ? head - k * step : 0));
    }
    return rows;
}

} // namespace Morvane::Testing
