#pragma once

// The parameters a skin node names: one ("param"), a run generated from a name pattern
// ("multi-param" with "param-idx-min" and "param-idx-max", the string constant PARAM_IDX
// standing for the index) or a list of "multiple_params" children. Names become ids through
// the build context's name-to-id function; a name it does not know may be a decimal id.

#include "ui/skin/BuildContext.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

struct ParametersAttributes
{
    // As written, string constants substituted; empty when none.
    std::string name;
    ParamId id;
    // Of a multi-parameter binding, in reading order.
    std::vector<ParamId> ids;
    // "multi-param": each generated name; "multiple_params": each child's "title" where given.
    std::vector<std::string> texts;
    bool internal = false;
    // Whether the widget shows a parameter tooltip.
    bool paramTooltip = true;
};

// A "multi-param" run holds at most this many parameters (beyond, a CException): no skin
// binds more, and each one is a controller and a value the view holds.
constexpr std::size_t kMaxMultiParameters = 10000;

// One parameter attribute of the node (null: CException "No parameter attribute for node " +
// title): its name, id ("Param id not found " + name with strict names when the function does
// not know it), "internal" and "param-tooltip" (also from the node's predefined style).
ParametersAttributes ReadParametersAttributes(const XmlNode* node, const std::string& title,
                                              const XmlAttribute* attribute, const UIBuildContext& context);

// The whole binding of the node, read on a private copy of the context (the builder's
// constants and macros stay as they are). A node with neither "param", "multi-param" nor
// "multiple_params" children gives id ParamId().
ParametersAttributes ReadMultiParametersAttributes(XmlNode* node, const std::string& title,
                                                   const UIBuildContext& context);

class IViewControlled;

// The last step of every parameter view's build: a multi-parameter binding rebinds the view to
// its ids; "macro-param-id" (on the node only) gives the view a controller of that parameter;
// "param-tooltip-name" (node, then style) is the name its tooltip shows.
void ReadViewControlledAttributes(const XmlNode* node, const std::string& title, const UIBuildContext& context,
                                  const ParametersAttributes& binding, IViewControlled& view);

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
