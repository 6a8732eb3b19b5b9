#pragma once

// Numbers in texts that come from files, presets and tags, read without the locale (a host
// may have set one that writes the decimal point as a comma). Floats are read as the standard
// string-to-float conversion reads them ("inf" and "nan" included; callers that need a finite
// value check for it); integers in decimal, with an optional sign.

#include <string>
#include <string_view>

namespace Morvane {

// The number at the start of the text, after leading white space; anything after it is
// ignored. False when no number is there or a float does not fit; an integer that does not
// fit saturates.
bool ReadLeadingFloat(std::string_view text, float& value);
bool ReadLeadingInt(std::string_view text, int& value);

// The whole text, white space around it allowed, as one number; false for anything else
// (also an integer that does not fit).
bool ParseFloat(std::string_view text, float& value);
bool ParseInt(std::string_view text, int& value);

// The shortest text that reads back as the same float ("0.5", "120", "1e-07").
std::string FloatText(float value);

} // namespace Morvane
