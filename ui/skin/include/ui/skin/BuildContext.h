#pragma once

// The record every node reader and widget factory receives while a skin is built, and the
// readers of required nodes and 0/1 attributes they all use.

#include "ui/skin/ParameterId.h"

#include <rapidxml/rapidxml.hpp>

#include <functional>
#include <map>
#include <string>

namespace Morvane::JuceMorvaneLib {
class ParamTooltipManager;
} // namespace Morvane::JuceMorvaneLib

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class SmartComponent;
class ISmartComponentListener;
class IParameterControllerGenerator;

using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

// Turns (node title, parameter name, out "internal" flag) into a parameter id; ParamId() when
// it knows none.
using ParameterIdFromName = std::function<ParamId(const std::string&, const std::string&, bool&)>;

// One per view build, on the message thread. Owns only its maps, texts and function; the
// pointers belong to the builder.
struct UIBuildContext
{
    // The seven predefined macros, the skin's "double" constants and the numeric aliases of
    // component arrays: what bound expressions read.
    std::map<std::string, double> macros;
    // The skin's "string" constants.
    std::map<std::string, std::string> stringConstants;
    // Set by the "__SKIN__" constant.
    std::string currentSkin;
    SmartComponent* root = nullptr;
    ParamTooltipManager* paramTooltipManager = nullptr;
    // Copy of the builder's styles: style name -> node of the parsed skin.
    std::map<std::string, XmlNode*> predefinedStyles;
    // Actions built so far by title; an entry may be null (a "connect" or an unknown kind).
    std::map<std::string, ISmartComponentListener*> actions;
    IParameterControllerGenerator* controllerGenerator = nullptr;
    // Empty: every name is unknown (ParamId()), so only decimal ids resolve.
    ParameterIdFromName parameterIdFromName;
    // A parameter name the function does not know is a skin error instead of a decimal id.
    bool strictParameterNames = false;
};

// The macros every skin may use in bound expressions.
inline constexpr const char* kPredefinedMacros[] = { "PW", "PH", "PXB", "PXE", "PYB", "PYE", "FILL" };

// Sets the seven predefined macros to -1 (inserting those missing); other macros keep their
// values.
void ResetMacros(UIBuildContext& context);

// Throws CException "Node (" + name + ") required not defined " (with the trailing blank) from
// the caller's file and line when the node is null.
void RequireNode(const XmlNode* node, const std::string& sourceFile, int line, const std::string& name);

// The node's attribute of the name; CException "Attribute (" + name + ") required not
// defined" when it has none.
const XmlAttribute* RequireAttribute(const XmlNode* node, const char* name);

// The attribute's text; empty for a null attribute.
std::string AttributeValue(const XmlAttribute* attribute);

// C's atoi and atof on a skin value (null: 0), without the locale and without undefined
// results: leading blanks, a sign, then the number up to the first other character; no number
// gives 0, an integer beyond int saturates, a float beyond float gives 0 ("inf" and "nan" are
// read as such: callers that need a finite value check).
int AttributeAsInt(const XmlAttribute* attribute);
float AttributeAsFloat(const XmlAttribute* attribute);

// A 0/1 skin attribute: "1" true, "0" false. A null attribute throws CException "Attribute
// empty for node " + title; any other value "Invalid argument for attribute " + name + " in
// node " + title + ": required 0 or 1".
bool GetBoolAttribute(const XmlAttribute* attribute, const std::string& nodeTitle);

// A bound expression of a skin attribute: the context's macros replaced by their values
// (ReplaceExpressionNames, in name order, "%f"), then evaluated (ArithmeticExpression); the
// errors of both pass through.
double EvaluateExpression(const std::string& expression, const UIBuildContext& context);

// Widget and drawable coordinates are held within this many pixels either way: no skin has a
// widget that large, and JUCE's renderer keeps coordinates in 24.8 fixed point, which a few
// times this would overflow.
constexpr int kMaxSkinPixels = 1 << 20;

// A skin value in pixels truncated toward zero as the readers store it: NaN gives 0, values
// beyond kMaxSkinPixels either way are held there.
int TruncateToPixels(double value);

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
