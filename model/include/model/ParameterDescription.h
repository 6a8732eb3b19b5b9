#pragma once

// The definition of one plug-in parameter that the editor shows as a control: its name,
// whether it is a list of choices and which, its default and reset values, its value range
// and knob curve, or a block of raw data.

#include "model/mapping/Mapping.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Morvane {

struct ParameterDescription
{
    enum Kind : std::uint8_t
    {
        kValueParameter = 0,
        kDataParameter = 1,
    };

    std::uint8_t kind = kValueParameter;
    std::int32_t id = 0;
    std::int32_t singleId = -1;
    juce::String name;
    bool list = false;          // it has items
    bool resetable = true;
    float resetValue = 0.5f;    // normalised
    float defaultValue = 0.5f;  // normalised
    juce::StringArray itemValues;
    juce::StringArray itemTexts;   // same order as the values
    MappingTools::Mapping mapping; // range 0 to 1, "linear"
    juce::MemoryBlock data;        // a data parameter's contents
};

} // namespace Morvane
