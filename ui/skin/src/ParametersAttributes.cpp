/*
 * Reads from a skin's XML node which parameters a view is bound to, and hands that binding to the
 * view. The single reader turns one attribute into a name and an id through the context's lookup
 * function. The multi reader calls it for each index of a multi-param range or for each
 * multiple_params child, and gathers the ids and texts in that order. The last function passes the
 * gathered ids, an extra parameter and a display name on to the view.
 */
#include "ui/skin/ParametersAttributes.h"

#include "ui/skin/IViewControlled.h"
#include "ui/skin/NodeExpansion.h"

#include "base/core/Exception.h"
#include "base/files/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kParametersSource = "jucemorvanelib/src/declarativeui/parametersattributes";

// C's atoi on a skin value: leading digits, anything else 0.
int LeadingInt(const XmlAttribute* attribute)
{
    int value = 0;
    return ReadLeadingInt(AttributeValue(attribute), value) ? value : 0;
}

// A macro as the index bound it is: truncated, held within int (not a number gives 0).
std::int64_t IndexBound(double value)
{
    if (std::isnan(value))
        return 0;
    // Clamping before the cast keeps the conversion defined for infinite or huge macros: 1e12
    // becomes 2147483647. It also keeps the later count of a range, at most 4294967296, well
    // inside 64 bits.
    const double limited = std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
                                      double(std::numeric_limits<int>::max()));
    return static_cast<std::int64_t>(limited);
}

// The name as a decimal id, as std::stoi reads it; ParamId() when it reads none.
ParamId DecimalId(const std::string& name)
{
    // std::stoi stops at the first character that is not a digit, so "12abc" gives 12. "abc" and
    // "99999999999" throw and end as ParamId().
    try
    {
        return ParamId{std::stoi(name)};
    }
    catch (const std::invalid_argument&)
    {
    }
    catch (const std::out_of_range&)
    {
    }
    return ParamId();
}

void CheckCount(std::size_t count, const std::string& title)
{
    // Callers ask before they read the entries, so an oversized range in a skin is refused before
    // its loop starts.
    if (count > kMaxMultiParameters)
        throw CException("Node " + title + " binds more than " + std::to_string(kMaxMultiParameters) + " parameters",
                         kParametersSource, __LINE__);
}

bool IsElementNamed(const XmlNode& node, const char* name)
{
    // The lengths are compared first because a rapidxml name need not be zero-terminated; memcmp
    // then stays inside both texts.
    return node.type() == rapidxml::node_element && node.name_size() == std::strlen(name) &&
           std::memcmp(node.name(), name, node.name_size()) == 0;
}

} // namespace

// The caller picks the attribute that holds the name, while internal and param-tooltip come from
// the node itself. A null attribute is an error here, so optional ones must be tested before the
// call.
ParametersAttributes ReadParametersAttributes(const XmlNode* node, const std::string& title,
                                              const XmlAttribute* attribute, const UIBuildContext& context)
{
    RequireNode(node, kParametersSource, __LINE__, title);
    const XmlNode* style = GetPredefinedStyle(node->first_attribute("predefined-style"), context.predefinedStyles);
    ParametersAttributes result;
    if (attribute == nullptr)
        throw CException("No parameter attribute for node " + title, kParametersSource, __LINE__);
    result.name = SubstituteSkinConstants(AttributeValue(attribute), context.stringConstants,
                                          "Parameter attribute of node " + title);
    // This has to be settled before the lookup below, which takes the flag as an argument.
    if (const XmlAttribute* internal = node->first_attribute("internal"))
        result.internal = LeadingInt(internal) > 0;
    result.id = context.parameterIdFromName ? context.parameterIdFromName(title, result.name, result.internal)
                                            : ParamId();
    // ParamId() stands for a name that was not found, which is also the outcome when the context
    // has no lookup function. Strict contexts refuse it; others try the name as a number, so "42"
    // binds id 42, and a name that is no number leaves ParamId() without an error.
    if (result.id == ParamId())
    {
        if (context.strictParameterNames)
            throw CException("Param id not found " + result.name, kParametersSource, __LINE__);
        result.id = DecimalId(result.name);
    }
    if (const XmlAttribute* tooltip = GetAttribute("param-tooltip", node, style))
        result.paramTooltip = LeadingInt(tooltip) > 0;
    return result;
}

ParametersAttributes ReadMultiParametersAttributes(XmlNode* node, const std::string& title,
                                                   const UIBuildContext& sharedContext)
{
    RequireNode(node, kParametersSource, __LINE__, title);
    // PARAM_MIN, PARAM_MAX and PARAM_IDX change in this copy only.
    UIBuildContext context = sharedContext;
    ParametersAttributes result;
    std::vector<ParamId> ids;
    std::vector<std::string> texts;

    if (const XmlAttribute* pattern = node->first_attribute("multi-param"))
    {
        // Limits written on the node replace those inherited from the context. The lookups that
        // follow therefore fail only if neither place defines them.
        if (const XmlAttribute* minimum = node->first_attribute("param-idx-min"))
            context.macros["PARAM_MIN"] = LeadingInt(minimum);
        if (const XmlAttribute* maximum = node->first_attribute("param-idx-max"))
            context.macros["PARAM_MAX"] = LeadingInt(maximum);
        const auto minimum = context.macros.find("PARAM_MIN");
        if (minimum == context.macros.end())
            throw CException(std::string("PARAM_MIN") + " need to be defined as double when using multi-param", kParametersSource,
                             __LINE__);
        const auto maximum = context.macros.find("PARAM_MAX");
        if (maximum == context.macros.end())
            throw CException(std::string("PARAM_MAX") + " need to be defined when using multi-param", kParametersSource,
                             __LINE__);
        if (!context.stringConstants.contains("PARAM_IDX"))
            throw CException(std::string("PARAM_IDX") + " need to be defined as string when using multi-param", kParametersSource,
                             __LINE__);
        const std::int64_t first = IndexBound(minimum->second);
        const std::int64_t last = IndexBound(maximum->second);
        // The range includes both ends: 1 to 4 gives 4 parameters. A reversed range such as 5 to 2
        // must skip the check, since its count of -2 would become a huge size_t and throw; it
        // simply yields no ids.
        if (last >= first)
            CheckCount(static_cast<std::size_t>(last - first + 1), title);
        for (std::int64_t i = first; i <= last; ++i)
        {
            // The pattern attribute is the same on each turn; the new PARAM_IDX is what makes the
            // substituted name, and so the id, differ.
            ReplaceConstants(AliasMap { { "PARAM_IDX", std::to_string(i) } }, context.stringConstants);
            result = ReadParametersAttributes(node, title, pattern, context);
            ids.push_back(result.id);
            texts.push_back(result.name);
        }
    }
    else
    {
        // The node is expanded into copies, each with its own aliases. These must be among the
        // string constants before the copy's children are read, because their param texts are
        // substituted from there.
        for (const AliasedNode& copy : ReplaceNodeGetListOfAliasMap(node, context.macros))
        {
            ReplaceConstants(copy.aliases, context.stringConstants);
            for (const XmlNode* child = copy.node->first_node(); child != nullptr; child = child->next_sibling())
            {
                if (!IsElementNamed(*child, "multiple_params"))
                    continue;
                const XmlAttribute* param = child->first_attribute("param");
                ThrowAttributeRequired(param, kParametersSource, __LINE__, "param");
                // The entry about to be read is counted already, so the limit is enforced before
                // it is added.
                CheckCount(ids.size() + 1, title);
                result = ReadParametersAttributes(child, title, param, context);
                ids.push_back(result.id);
                // A child without a title adds no text, so texts can be shorter than ids. In the
                // multi-param branch above the two always match one to one.
                if (const XmlAttribute* text = child->first_attribute("title"))
                    texts.push_back(AttributeValue(text));
            }
        }
    }

    // A param attribute on the node decides the single binding and is resolved with the caller's
    // context, without the range constants. Otherwise the id is that of the first entry, while
    // name, internal and paramTooltip stay those of the last entry read.
    if (const XmlAttribute* param = node->first_attribute("param"))
        result = ReadParametersAttributes(node, title, param, sharedContext);
    else if (!ids.empty())
        result.id = ids.front();
    // The lists are stored last because the reads above assign the whole result and would wipe
    // them.
    result.ids = std::move(ids);
    result.texts = std::move(texts);
    return result;
}

void ReadViewControlledAttributes(const XmlNode* node, const std::string& title, const UIBuildContext& context,
                                  const ParametersAttributes& binding, IViewControlled& view)
{
    // Bindings made through param alone have no ids here, and the view's list is then left as it
    // is.
    if (!binding.ids.empty())
        view.SetParameterIds(binding.ids);
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    // Looked up on the node without a style, and its raw text goes to the lookup: neither
    // constants nor the decimal form of an id apply here. The display name below may come from the
    // style.
    if (const XmlAttribute* macro = GetAttribute("macro-param-id", node, nullptr))
    {
        // Without a name-to-id function every name is unknown, as for the bindings.
        bool internal = false;
        view.SetExtraParameter(context.parameterIdFromName
                                   ? context.parameterIdFromName(title, AttributeValue(macro), internal)
                                   : ParamId());
    }
    if (const XmlAttribute* tooltipName = GetAttribute("param-tooltip-name", node, style))
        view.SetDisplayName(AttributeValue(tooltipName));
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
