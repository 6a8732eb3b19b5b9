#pragma once

// The ids a graphic editor's binding gives, checked against the roles it reads by position.

#include "ui/skin/ParametersAttributes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

// Throws CException name + " needs " + roles + " parameters" when count < roles.
void RequireRoles(std::size_t count, const std::string& name, std::size_t roles);

// The binding's ids in order (a single "param" gives its one id); fewer than `roles` throws
// CException name + " needs " + roles + " parameters".
std::vector<ParamId> RequireParameterIds(const DeclarativeUI::ParametersAttributes& binding, const std::string& name,
                                     std::size_t roles);

} // namespace Morvane::JuceMorvaneLib
