#pragma once

// The errors a skin reader may end with: CException, and the standard errors of colour texts
// (std::invalid_argument, std::out_of_range), unknown skins and open parentheses
// (std::out_of_range). Anything else leaves, and the fuzzer reports it.

#include "base/core/Exception.h"

#include <stdexcept>

namespace Morvane::Fuzz {

template <class Read>
void ToleratingSkinErrors(Read&& read)
{
    try
    {
        read();
    }
    catch (const CException&)
    {
    }
    catch (const std::invalid_argument&)
    {
    }
    catch (const std::out_of_range&)
    {
    }
}

} // namespace Morvane::Fuzz
