#include "model/mapping/Mapping.h"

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

} // namespace Morvane::MappingTools
