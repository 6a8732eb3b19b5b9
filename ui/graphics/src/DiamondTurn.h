#pragma once

// The turn between a unit square of two values and the diamond the joystick and the envelope
// mixer draw it as: about the square's centre by the skins' angle (a little short of pi/4),
// scaled by 1/sqrt 2 onto the diamond and by sqrt 2 back. In 32-bit floats, as the frame
// tables and corner positions were laid out.

#include <cmath>

namespace Morvane::JuceMorvaneLib::Diamond {

constexpr float kAngle = 0.785379f;
constexpr float kCentre = 0.5f;
constexpr float kToDiamondScale = 0.70710677f;
constexpr float kToSquareScale = 1.4142135f;

inline void Turn(float& x, float& y, float angle, float scale)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx = x - kCentre;
    const float dy = y - kCentre;
    x = kCentre + scale * (c * dx - s * dy);
    y = kCentre + scale * (s * dx + c * dy);
}

// Values to the diamond, and back.
inline void ToDiamond(float& x, float& y)
{
    Turn(x, y, -kAngle, kToDiamondScale);
}

inline void ToSquare(float& x, float& y)
{
    Turn(x, y, kAngle, kToSquareScale);
}

} // namespace Morvane::JuceMorvaneLib::Diamond
