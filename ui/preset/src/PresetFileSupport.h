#pragma once

// What the preset file store and the bundles share inside the library.

#include "ui/preset/PresetData.h"

#include <juce_core/juce_core.h>

#include <string>

namespace Morvane::JuceMorvaneLib {

// Both the name and the bank become path components unchanged, so they follow the library's
// path rule (no separators, "." or "..", control characters or 0 bytes).
bool CanNameFile(const PresetDataId& id);

// The path between double quotes, with "&" before each double quote and ampersand inside:
// how log lines show a path that may hold either.
std::string QuotePath(const std::string& path);

// The path made absolute (against the current folder) as a juce::File; false when it is not
// UTF-8, which is the only form juce::File takes.
bool ToLocalFile(const std::string& path, juce::File& file);

} // namespace Morvane::JuceMorvaneLib
