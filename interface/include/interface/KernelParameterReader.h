#pragma once

// How the product kernel reads the current value of a plug-in parameter (transport, pattern,
// note-repeat, quantise, loop, swing and lane-mode parameters) while it renders. It is called
// on the audio thread: an implementation takes no lock, never allocates and never waits.

#include "interface/ParameterIds.h"

namespace Morvane::Kelto {

class KernelParameterReader
{
public:
    virtual ~KernelParameterReader() = default;

    // The current value of the id; any id, also one without a value, gives a number.
    virtual float GetParameter(ParamId id) = 0;
};

} // namespace Morvane::Kelto
