#pragma once

#include <string_view>

namespace Morvane {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short at the end. A 0 byte is a well-formed character here;
// readers that end texts at 0 bytes check for it themselves.
bool IsValidUtf8(std::string_view bytes);

} // namespace Morvane
