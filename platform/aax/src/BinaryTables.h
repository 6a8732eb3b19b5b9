#pragma once

// The calls tables behind the binary faces of the kit's plug-in objects.

#include "platform/aax/AAX_BinaryInterface.h"

namespace Morvane::Aax::Detail {

extern const AAX_BinaryEffectParametersCalls kEffectParametersCalls;
extern const AAX_BinaryEffectGUICalls kEffectGUICalls;

} // namespace Morvane::Aax::Detail
