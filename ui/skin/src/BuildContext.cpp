/*
 * Helpers for reading skin XML: they fetch attributes and nodes with errors that name what is
 * missing, turn attribute text into numbers and booleans, and evaluate expressions.
 * EvaluateExpression puts the context's macro values in place of their names, and TruncateToPixels
 * can cut such a result to whole pixels. The numeric readers fall back to 0, whereas
 * GetBoolAttribute throws.
 */
#include "ui/skin/BuildContext.h"

#include "ui/skin/ArithmeticExpression.h"

#include "base/core/Exception.h"
#include "base/files/NumberText.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kContextSource = "jucemorvanelib/src/declarativeui/uibuilderutils";

} // namespace

void ResetMacros(UIBuildContext& context)
{
    // Other macros in the context keep their values.
    for (const char* name : kPredefinedMacros)
        context.macros[name] = -1.0;
}

const XmlAttribute* RequireAttribute(const XmlNode* node, const char* name)
{
    const XmlAttribute* attribute = node->first_attribute(name);
    ThrowAttributeRequired(attribute, kContextSource, __LINE__, name);
    return attribute;
}

void RequireNode(const XmlNode* node, const std::string& sourceFile, int line, const std::string& name)
{
    if (node == nullptr)
        throw CException("Node (" + name + ") required not defined ", sourceFile, line);
}

std::string AttributeValue(const XmlAttribute* attribute)
{
    // RapidXML can leave a value without a terminating zero, so the size goes with the pointer.
    return attribute == nullptr ? std::string() : std::string(attribute->value(), attribute->value_size());
}

int AttributeAsInt(const XmlAttribute* attribute)
{
    int value = 0;
    // Unreadable text gives 0, which the caller cannot tell from a written 0.
    return ReadLeadingInt(AttributeValue(attribute), value) ? value : 0;
}

float AttributeAsFloat(const XmlAttribute* attribute)
{
    float value = 0.0f;
    return ReadLeadingFloat(AttributeValue(attribute), value) ? value : 0.0f;
}

bool GetBoolAttribute(const XmlAttribute* attribute, const std::string& nodeTitle)
{
    if (attribute == nullptr)
        throw CException("Attribute empty for node " + nodeTitle, kContextSource, __LINE__);
    const std::string_view value(attribute->value(), attribute->value_size());
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    throw CException("Invalid argument for attribute " + std::string(attribute->name(), attribute->name_size()) +
                         " in node " + nodeTitle + ": required 0 or 1",
                     kContextSource, __LINE__);
}

double EvaluateExpression(const std::string& expression, const UIBuildContext& context)
{
    // Values go in with six decimals, so a macro of 1.0/3 takes part as 0.333333.
    return ArithmeticExpression(ReplaceExpressionNames(expression, context.macros, FormatDoubleFixed)).expression();
}

int TruncateToPixels(double value)
{
    // clamp would let NaN through, and converting NaN to int is undefined. Clamping before the
    // cast brings infinities into range too, and trunc cuts towards zero, so -3.7 gives -3.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -double(kMaxSkinPixels), double(kMaxSkinPixels))));
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
