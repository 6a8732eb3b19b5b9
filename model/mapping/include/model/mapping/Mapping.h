#pragma once

// A value range with a knob curve: converts a parameter value to a control position in
// [0, 1] and back. A small value that copies without allocating; every copy refers to the
// same shared curve.

#include "model/mapping/PotardMapping.h"

#include <cstddef>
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

    // The value as a control shows it: rounded to the fine or the coarse precision and
    // printed with that many decimals ("%.*f", whatever the locale). An automatic precision
    // follows the magnitude: 0 gives 2 decimals, below 1 gives 3, below 10 gives 2, below 100
    // gives 1, from 100 on 0. A rounded result within 2^-52 of zero is 0 (never "-0.00").
    std::string FormatValue(float value, bool fine) const;
    // The same into the buffer, without allocating; returns the length written (the text is
    // not terminated). kMaxFormattedBytes always suffices.
    static constexpr std::size_t kMaxFormattedBytes = 64;
    std::size_t FormatValue(float value, bool fine, char (&buffer)[kMaxFormattedBytes]) const;
    // The value as its shown text reads back: the fine or the coarse rounding, as a float.
    float RoundedValue(float value, bool fine) const;
    // What the fine text adds to the coarse one: RoundedValue(fine) - RoundedValue(coarse).
    float FineOffset(float value) const;

    // Decimals with which controls write the value as text and adjust it finely; -1 (or any
    // negative number) lets the control choose, and more than kMaxPrecision count as that
    // many. Carried along with every copy.
    static constexpr std::int32_t kMaxPrecision = 15;
    std::int32_t precision = -1;
    std::int32_t fineTunePrecision = -1;

private:
    float m_min;
    float m_max;
    const IPotardMapping* m_curve;   // from the cache, never null, not owned
};

} // namespace Morvane::MappingTools
