#pragma once

// The parameter ids views, bindings and MIDI learn name parameters by: the product's own
// (interface/ParameterIds.h). ParamId() is no parameter.

#include "interface/ParameterIds.h"

namespace Morvane::JuceMorvaneLib {

using Kelto::ParamId;

} // namespace Morvane::JuceMorvaneLib
