#pragma once

// A value range with a knob curve: converts a parameter value to a control position in
// [0, 1] and back. A small value that copies without allocating; every copy refers to the
// same shared curve.

#include "model/mapping/PotardMapping.h"

#include <cstdint>
#include <string>

namespace Morvane::MappingTools {

class Mapping
{
public:
    // Range 0 to 1 with the curve "linear".
    Mapping();
    // Throws what GetPotardMapping throws for the tag.
    Mapping(float min, float max, const std::string& tag);
    virtual ~Mapping() = default;

    Mapping(const Mapping&) = default;
    Mapping& operator=(const Mapping&) = default;

    // Value clamped to the range (not a number counts as min), then the curve's position,
    // clamped to [0, 1] (not a number gives 0). With min equal to max every value is at 0.
    virtual float ValueToPosition(float value) const;
    // Position clamped to [0, 1] (not a number counts as 0), then the curve's value in the range.
    virtual float PositionToValue(float position) const;

    float GetMin() const { return m_min; }
    float GetMax() const { return m_max; }
    const IPotardMapping& GetCurve() const { return *m_curve; }

    // Decimals with which controls write the value as text and adjust it finely; -1 lets
    // the control choose. Carried along with every copy; nothing here reads them.
    std::int32_t precision = -1;
    std::int32_t fineTunePrecision = -1;

private:
    float m_min;
    float m_max;
    const IPotardMapping* m_curve;   // from the cache, never null, not owned
};

} // namespace Morvane::MappingTools
