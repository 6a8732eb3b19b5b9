#pragma once

// How parsed skin XML is read by the builder and the widget factories: attributes with a
// style as fallback, the style a node names, the expansion of array elements into copies with
// their own alias values, and the aliases turned into string constants.

#include "ui/skin/BuildContext.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// Alias name -> text, in ascending name order.
using AliasMap = std::map<std::string, std::string>;

// One copy of an array: its aliases and the node to build (the array element or one of its
// "group" children, never the "replace" element).
struct AliasedNode
{
    AliasMap aliases;
    XmlNode* node = nullptr;
};
using ExpansionList = std::vector<AliasedNode>;

// Bounds of one expansion (beyond, a CException naming the array and the attribute): copies,
// aliases over all copies, and bytes of alias names and texts over all copies.
constexpr std::size_t kMaxArrayCopies = 10000;
constexpr std::size_t kMaxArrayAliases = 200000;
constexpr std::size_t kMaxArrayAliasBytes = 32u << 20;

// The node's first attribute of the name (bytewise), else the style's, else null. A null node
// throws CException "Node null when accessing to attribute " + name.
XmlAttribute* GetAttribute(const std::string& name, const XmlNode* node, const XmlNode* style);

// The style the attribute (a node's "predefined-style") names; null for a null attribute. An
// unknown name throws CException "Style " + name + " not existing".
XmlNode* GetPredefinedStyle(const XmlAttribute* attribute, const std::map<std::string, XmlNode*>& styles);

// Expands an array element: the element itself, then its "group" children, each copied once
// per step of each of its "replace" children (or once without aliases when it has none).
// A "replace" reads "src" i from "from" to "to", "src2" j from "from2" (j does not advance
// after the step where i is 0) and its "item" children, each alias[src] =
// SubstituteConstants(dest, aliases so far). "from", "to" and "from2" are expressions over
// the macros, truncated to integers.
ExpansionList ReplaceNodeGetListOfAliasMap(XmlNode* element, const std::map<std::string, double>& macros);

// The text with the skin's string constants (or aliases) replaced (SubstituteConstants), as
// every reader of a text attribute does; a text growing beyond kMaxSubstitutedBytes throws
// CException "<what> grows beyond ... bytes when its constants are replaced".
std::string SubstituteSkinConstants(const std::string& text, const std::map<std::string, std::string>& constants,
                                    const std::string& what);

// Each alias (in name order) becomes the string constant of its name, its text substituted
// with the constants (those replaced before it included). Every alias must already be a
// constant ("Constants " + name + " has not be defined in constants"); nothing changes when
// any is not, or when a text would grow beyond kMaxSubstitutedBytes.
void ReplaceConstants(const AliasMap& aliases, std::map<std::string, std::string>& constants);

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
