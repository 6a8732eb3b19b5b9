#pragma once

// The parameter list of a node's binding as the multi-parameter views read it: the listed ids,
// or the single "param" id. Views that read a fixed number of roles refuse a shorter list at
// build time instead of reading past it later.

#include "ui/skin/ParametersAttributes.h"

#include "base/core/Exception.h"

#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

inline std::vector<int> BoundParameterIds(const DeclarativeUI::ParametersAttributes& binding)
{
    if (!binding.ids.empty())
        return binding.ids;
    if (binding.id >= 0)
        return { binding.id };
    return {};
}

// CException name + " needs " + count + " parameters" for a list shorter than count.
inline void RequireParameterCount(const std::vector<int>& ids, std::size_t count, const std::string& name)
{
    if (ids.size() < count)
        throw CException(name + " needs " + std::to_string(count) + " parameters", __FILE__, __LINE__);
}

} // namespace Morvane::JuceMorvaneLib
