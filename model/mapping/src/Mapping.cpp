/*
 * Carries a value through its range and curve to a control position and back, and turns it into
 * the text a control shows. Both conversions clamp before calling the curve, which checks nothing
 * itself. The rounding functions read back the formatted text, so number and display cannot drift
 * apart.
 */
#include "model/mapping/Mapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Morvane::MappingTools {

Mapping::Mapping() : Mapping(0.0f, 1.0f, "linear")
{
}

Mapping::Mapping(float min, float max, const std::string& tag) : m_min(min), m_max(max), m_curve(&GetPotardMapping(tag))
{
}

float Mapping::ValueToPosition(float value) const
{
    // NaN fails both comparisons, so it needs its own test. In a linear range of -10 to 10, 5
    // becomes 15 / 20 = 0.75.
    if (std::isnan(value) || value < m_min)
        value = m_min;
    else if (value > m_max)
        value = m_max;
    const float normalised = m_max == m_min ? 0.0f : (value - m_min) / (m_max - m_min);
    const float position = m_curve->ToPosition(normalised);
    if (std::isnan(position) || position < 0.0f)
        return 0.0f;
    return position > 1.0f ? 1.0f : position;
}

float Mapping::PositionToValue(float position) const
{
    if (std::isnan(position) || position < 0.0f)
        position = 0.0f;
    else if (position > 1.0f)
        position = 1.0f;
    return m_curve->ToValue(position) * (m_max - m_min) + m_min;
}

namespace {

// Expects an absolute value, as a negative one would count as below 1.
int AutomaticPrecision(double magnitude)
{
    if (magnitude == 0.0)
        return 2;
    if (magnitude < 1.0)
        return 3;
    if (magnitude < 10.0)
        return 2;
    if (magnitude < 100.0)
        return 1;
    return 0;
}

} // namespace

std::size_t Mapping::FormatValue(float value, bool fine, char (&buffer)[kMaxFormattedBytes]) const
{
    const double x = value;
    int decimals = fine ? fineTunePrecision : precision;
    // The magnitude is taken before rounding: 9.999 gets two decimals and shows as "10.00".
    decimals = decimals < 0 ? AutomaticPrecision(std::fabs(x)) : std::min(decimals, kMaxPrecision);
    const double scale = std::pow(10.0, decimals);
    // Halves round away from zero, so 0.125 at two decimals gives 0.13.
    double rounded = std::round(x * scale) / scale;
    // A tiny negative value would otherwise print as "-0.00".
    if (std::fabs(rounded) < 0x1p-52)
        rounded = 0.0;
    // A float times at most 10^15 stays finite; its fixed text is at most 39 digits, a sign,
    // a point and 15 decimals.
    const auto [end, error] = std::to_chars(buffer, buffer + kMaxFormattedBytes, rounded, std::chars_format::fixed, decimals);
    return error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0;
}

std::string Mapping::FormatValue(float value, bool fine) const
{
    char buffer[kMaxFormattedBytes];
    return std::string(buffer, FormatValue(value, fine, buffer));
}

float Mapping::RoundedValue(float value, bool fine) const
{
    char buffer[kMaxFormattedBytes];
    const std::size_t length = FormatValue(value, fine, buffer);
    float read = 0.0f;
    // Empty text fails to parse too, and the value then comes back unrounded.
    const auto [end, error] = std::from_chars(buffer, buffer + length, read);
    // Beyond float's range the text still names the value.
    return error == std::errc() ? read : value;
}

float Mapping::FineOffset(float value) const
{
    // With precisions 1 and 2, 12.34 gives about 12.34 - 12.3 = 0.04.
    return RoundedValue(value, true) - RoundedValue(value, false);
}

} // namespace Morvane::MappingTools
