#pragma once

// The item names the display gives a parameter whose values are a fixed list (the master
// filter's types), for views whose parameter file lists no items for it. Kept apart from
// DisplayValueText.h so that the editor reads the names without the translation's headers.

#include "interface/ParameterIds.h"

#include <string>
#include <vector>

namespace Morvane::Kelto {

// The names in value order; empty for an id without a fixed list.
std::vector<std::string> DisplayItemTexts(ParamId id);

} // namespace Morvane::Kelto
