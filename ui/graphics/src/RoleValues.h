#pragma once

// What the editors whose parameters are roles by position share: reading and writing a role
// (a role bound to no parameter, ParamId(), reads 0 and takes no write) and pixel coordinates from
// values that parameters may make anything.

#include "ui/skin/BuildContext.h"
#include "ui/skin/IViewControlled.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Morvane::JuceMorvaneLib::RoleValues {

inline float Read(DeclarativeUI::IViewControlled& view, const std::vector<ParamId>& ids, int role)
{
    const ParamId id = ids[static_cast<std::size_t>(role)];
    return id == ParamId() ? 0.0f : view.GetParameterController(id)->GetValue();
}

// Notify off: the views re-read what they write.
inline void Write(DeclarativeUI::IViewControlled& view, const std::vector<ParamId>& ids, int role, float value)
{
    const ParamId id = ids[static_cast<std::size_t>(role)];
    if (id != ParamId())
        view.SetParameterValue(id, value, false);
}

// BeginEdit (or EndEdit) on the controllers of the roles that are bound.
inline void Edit(DeclarativeUI::IViewControlled& view, const std::vector<ParamId>& ids,
                 std::initializer_list<int> roles, bool begin)
{
    for (const int role : roles)
    {
        if (role == -1 || ids[static_cast<std::size_t>(role)] == ParamId())
            continue;
        IParameterController* controller = view.GetParameterController(ids[static_cast<std::size_t>(role)]);
        if (begin)
            controller->BeginEdit();
        else
            controller->EndEdit();
    }
}

// NaN gives 0; the rest is held within the skin's pixel range.
inline int ToPixel(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -static_cast<double>(DeclarativeUI::kMaxSkinPixels),
                                       static_cast<double>(DeclarativeUI::kMaxSkinPixels)));
}

} // namespace Morvane::JuceMorvaneLib::RoleValues
