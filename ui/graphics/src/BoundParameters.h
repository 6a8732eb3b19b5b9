#pragma once

// The parameter list of a node's binding as the multi-parameter views read it: the listed ids,
// or the single "param" id. Views that read a fixed number of roles refuse a shorter list at
// build time instead of reading past it later. And the write of an X and Y pair.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/SmartComponent.h"

#include "base/core/Exception.h"

#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

inline std::vector<ParamId> BoundParameterIds(const DeclarativeUI::ParametersAttributes& binding)
{
    if (!binding.ids.empty())
        return binding.ids;
    if (binding.id >= 0)
        return { binding.id };
    return {};
}

// CException name + " needs " + count + " parameters" for a list shorter than count.
inline void RequireParameterCount(const std::vector<ParamId>& ids, std::size_t count, const std::string& name)
{
    if (ids.size() < count)
        throw CException(name + " needs " + std::to_string(count) + " parameters", __FILE__, __LINE__);
}

// Writes the first two ids' values in order; false when a write deleted the widget (the view
// is then gone too).
inline bool WriteParameterPair(DeclarativeUI::SmartComponent& widget, DeclarativeUI::IViewControlled& view,
                               const std::vector<ParamId>& ids, float first, float second, bool notify)
{
    const juce::Component::SafePointer<juce::Component> alive(&widget);
    view.SetParameterValue(ids[0], first, notify);
    if (alive == nullptr)
        return false;
    view.SetParameterValue(ids[1], second, notify);
    return alive != nullptr;
}

} // namespace Morvane::JuceMorvaneLib
