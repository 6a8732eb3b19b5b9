#pragma once

// What a link between parameters (ViewLinked) asks of the preset manager before each
// propagation; the preset manager implements it. Message thread only.

#include "ui/skin/ParameterId.h"

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class ILinkSuspension
{
public:
    virtual ~ILinkSuspension() = default;
    // True while changes of the parameter must not reach the views linked to it.
    virtual bool IsParameterLinkSuspended(ParamId parameterId) = 0;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
