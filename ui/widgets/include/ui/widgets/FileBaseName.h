#pragma once

// File names as the widgets read them from skin paths.

#include <string>

namespace Morvane::JuceMorvaneLib {

// The path without its extension: the text before its last dot, folders included; the whole
// path when it has no dot or when a folder separator ('/' or '\') follows its last dot.
std::string ExtractFileBaseName(const std::string& path);

} // namespace Morvane::JuceMorvaneLib
