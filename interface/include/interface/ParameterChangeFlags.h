#pragma once

// The audience of a parameter change under the name most callers still use for it.

#include "interface/ParameterChange.h"

namespace Morvane {

using ParameterChangeFlags = ParameterAudience;

} // namespace Morvane
