/*
 * Checks that a view has at least as many parameter ids as it has roles, and throws an exception
 * naming the view if not. Surplus ids are accepted.
 */
#include "ui/graphics/ViewBinding.h"

#include "base/core/Exception.h"

namespace Morvane::JuceMorvaneLib {

void RequireRoles(std::size_t count, const std::string& name, std::size_t roles)
{
    if (count < roles)
        throw CException(name + " needs " + std::to_string(roles) + " parameters", "ui/graphics/ViewBinding", __LINE__);
}

std::vector<ParamId> RequireParameterIds(const DeclarativeUI::ParametersAttributes& binding, const std::string& name,
                                     std::size_t roles)
{
    std::vector<ParamId> ids = binding.ids;
    // A binding with a single id may leave the list empty; that id then becomes role 0. A negative
    // id counts as none.
    if (ids.empty() && binding.id >= 0)
        ids.push_back(binding.id);
    RequireRoles(ids.size(), name, roles);
    return ids;
}

} // namespace Morvane::JuceMorvaneLib
