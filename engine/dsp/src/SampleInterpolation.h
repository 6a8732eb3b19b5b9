#pragma once

// The sample voices' 4-point, 5th-order interpolation, shared by the streamed players and
// the sample oscillator.

namespace Morvane::Kelto::SampleInterpolation {

// Between y[1] and y[2] at t (0..1), from y[0..3].
inline float FourPoint(const float* y, float t)
{
    const float y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
    const float a = y0 - y3;
    const float b = y2 - y1;
    return y1 + 0.5f * t *
                    ((y2 - y0) +
                     t * ((y0 - 2.0f * y1 + y2) + t * ((3.0f * a + 9.0f * b) + t * (-(5.0f * a + 15.0f * b) + t * (2.0f * a + 6.0f * b)))));
}

} // namespace Morvane::Kelto::SampleInterpolation
