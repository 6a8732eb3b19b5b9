/*
 * Ties two preferences of a skin, animations and parameter tooltips, to parameters and applies
 * their values to the interface. Create maps each kind of preference to a parameter id, and the
 * constructor registers those ids with the view base. When a parameter is reported,
 * UpdateFromParameter finds its kind and switches the context's animations or its tooltip manager.
 * The manager keeps the address of the context, which must outlive it. Two free functions convert
 * between normalized values and MIDI numbers.
 */
#include "ui/skin/PreferencesManager.h"

#include "ui/skin/Animation.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

std::unique_ptr<PreferencesManager> PreferencesManager::Create(XmlNode* node, const std::string& title,
                                                               UIBuildContext& context)
{
    std::map<int, ParamId> ids;
    for (XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const std::string name = child->name();
        int kind = 0;
        if (name == "show-animation")
            kind = kPreferenceShowAnimation;
        else if (name == "show-tooltip")
            kind = kPreferenceShowTooltip;
        else
            throw CException("preferences - Node not existing " + name, __FILE__, __LINE__);
        const ParametersAttributes parameters = ReadMultiParametersAttributes(child, title, context);
        // A negative id counts as no parameter, so a preference that could not be bound stops the
        // reading instead of being ignored.
        if (parameters.id < 0)
            throw CException("No parameter attribute for node " + title, __FILE__, __LINE__);
        // A repeated element of the same kind replaces the earlier id.
        ids[kind] = parameters.id;
    }
    return std::make_unique<PreferencesManager>(ids, &context);
}

// Called while the base class is being built, when m_preferenceIds does not exist yet; that is why
// it works on the constructor's argument.
std::vector<ParamId> PreferencesManager::IdsInKindOrder(const std::map<int, ParamId>& preferenceIds)
{
    std::vector<ParamId> ids;
    for (const auto& [kind, id] : preferenceIds)
        ids.push_back(id);
    return ids;
}

PreferencesManager::PreferencesManager(const std::map<int, ParamId>& preferenceIds, UIBuildContext* context)
    : IViewControlled(context->controllerGenerator, IdsInKindOrder(preferenceIds), nullptr, EmptyListAccepted {}),
      m_preferenceIds(preferenceIds), m_context(context)
{
}

void PreferencesManager::UpdateFromParameter(ParamId parameterId)
{
    // The map is keyed by kind, so an id has to be searched for among the values. An id that
    // belongs to no preference is ignored.
    const auto found = std::find_if(m_preferenceIds.begin(), m_preferenceIds.end(),
                                    [&](const auto& entry) { return entry.second == parameterId; });
    if (found == m_preferenceIds.end())
        return;
    const float value = GetParameterController(parameterId)->GetValue();
    if (found->first == kPreferenceShowAnimation)
    {
        MORVANE_LOG("description", kLogError, "Update preferences show-animation ", value);
        // Actions that are not animations, null ones included, give a null cast and are skipped.
        // Any value above 0 switches on.
        for (const auto& [title, action] : m_context->actions)
            if (auto* animation = dynamic_cast<Animation*>(action))
                animation->SetEnabled(value > 0);
    }
    else
    {
        MORVANE_LOG("description", kLogError, "Update preferences show-tooltip ", value);
        if (m_context->paramTooltipManager != nullptr)
            m_context->paramTooltipManager->m_showTooltip = value > 0;
    }
}

int NormalizedToMidiValue(float value)
{
    const float scaled = value * 127.0f;
    // The cast below truncates, so adding half first rounds halves away from zero: 0.5 gives 63.5
    // and then 64, and -0.5 gives -64.
    const double rounded = scaled >= 0 ? double(scaled) + 0.5 : double(scaled) - 0.5;
    // Values far outside 0..1 are held where an int reaches.
    if (std::isnan(rounded))
        return 0;
    // Clamping is done in double because a float cannot hold 2147483647 exactly. NaN had to be
    // handled before, as std::clamp would pass it on to the cast.
    return static_cast<int>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

float MidiValueToNormalized(int value)
{
    // Just the low eight bits count, so 300 is read as 44. The factor is 1/127: 127 gives about 1,
    // and 255 gives about 2.008, so the result may exceed 1.
    return float(value & 0xFF) * 0.007874016f;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
