#pragma once

// Widget trees made from skin nodes the way the skin builder makes them, for tests of widgets
// before (and beside) the builder: a widget made a JUCE child of its parent, the bound macros
// reset, its common attributes read, then recorded by the parent.

#include "ui/skin/BuildContext.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::Testing {

using JuceMorvaneLib::DeclarativeUI::SmartComponent;
using JuceMorvaneLib::DeclarativeUI::UIBuildContext;
using JuceMorvaneLib::DeclarativeUI::XmlNode;

// Configures the widget from the node as a child of the parent and hands it to the parent.
// Returns the widget; the errors of the attribute reader pass through (the widget is then
// deleted), and a name the parent already holds throws std::logic_error.
SmartComponent* AddConfiguredChild(SmartComponent& parent, std::unique_ptr<SmartComponent> widget,
                                   const XmlNode* node, UIBuildContext& context);

// A plain widget for every element child of the node (but "graphics"), named by its "title",
// configured and added in document order, its own children after it.
void BuildChildren(SmartComponent& parent, const XmlNode* node, UIBuildContext& context);

// The root widget of a "components" node: named by its "title" (else "RootWindow"),
// configured without a parent and made visible, then its children built.
std::unique_ptr<SmartComponent> BuildTree(const XmlNode* components, UIBuildContext& context);

} // namespace Morvane::Testing
