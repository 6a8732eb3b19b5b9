#pragma once

// A typed value with which the event manager (and the parameter translation) hands a field
// value to the model: a bool, a 64-bit integer, a float, a double, or no value; the 8 value
// bytes and a text.

#include "interface/ModuleParamValue.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Morvane::Kelto {

struct ModuleFieldValue
{
    enum Kind : std::int32_t
    {
        kBool = 0,
        kInt = 1,
        kFloat = 2,
        kDouble = 3,
        kNoValue = 4,
    };

    std::int32_t kind = kNoValue;
    std::uint8_t value[8] = {};
    juce::String text;

    static ModuleFieldValue FromBool(bool b);
    static ModuleFieldValue FromInt(std::int64_t i);
    static ModuleFieldValue FromFloat(float f);
    static ModuleFieldValue FromDouble(double d);

    // 0, or -1 (out unchanged) for a kind other than 0-3. A bool gives 1 or 0; floating
    // values become integers toward zero (NaN gives 0, values beyond the integer's range its
    // nearest end).
    int GetAsInt(std::int64_t& out) const;
    int GetAsFloat(float& out) const;
    int GetAsDouble(double& out) const;

    // The typed parameter value of a parameter of value kind 0-9: 0 and 1 the integer form
    // as one byte (code 0); 2 and 3 as 16 bits (codes 2, 3); 4 and 6 as 64 bits (code 6), 5
    // and 7 likewise (code 7); 8 the float form; 9 the double form. Another value kind leaves
    // out untouched. 0, or -1 (out untouched) when this holds no value.
    int ToParamValue(int valueKind, ModuleParamValue& out) const;
};

} // namespace Morvane::Kelto
