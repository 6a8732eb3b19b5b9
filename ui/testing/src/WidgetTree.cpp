/*
 * Turns an XML node and its descendants into nested SmartComponents without a skin builder.
 * BuildTree makes the root and BuildChildren recurses depth first, adding each widget through
 * AddConfiguredChild.
 */
#include "ui/testing/WidgetTree.h"

#include <cstring>
#include <stdexcept>

namespace Morvane::Testing {

namespace {

// The fallback applies only when the attribute is missing; an empty title stays empty.
std::string TitleOf(const XmlNode* node, const char* fallback)
{
    const auto* title = node->first_attribute("title");
    return title == nullptr ? std::string(fallback) : std::string(title->value(), title->value_size());
}

} // namespace

// The widget joins its parent before its attributes are read, so they are applied with the parent
// already in place. Macros are reset for each node first.
SmartComponent* AddConfiguredChild(SmartComponent& parent, std::unique_ptr<SmartComponent> widget,
                                   const XmlNode* node, UIBuildContext& context)
{
    parent.addAndMakeVisible(widget.get());
    JuceMorvaneLib::DeclarativeUI::ResetMacros(context);
    SmartComponent::GetSmartComponentAttribute(node, widget.get(), context);
    // Kept because the move below empties widget. If the parent hands the child back, it is
    // destroyed as the exception leaves.
    SmartComponent* added = widget.get();
    if (const std::unique_ptr<SmartComponent> refused = parent.AddChildComponent(std::move(widget)))
        throw std::logic_error("child refused: " + refused->GetNameUtf8());
    return added;
}

void BuildChildren(SmartComponent& parent, const XmlNode* node, UIBuildContext& context)
{
    for (const XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
    {
        // Text, comments and graphics nodes are skipped along with anything beneath them.
        if (child->type() != rapidxml::node_element || std::strcmp(child->name(), "graphics") == 0)
            continue;
        SmartComponent* widget =
            AddConfiguredChild(parent, std::make_unique<SmartComponent>(TitleOf(child, "")), child, context);
        BuildChildren(*widget, child, context);
        // Runs once the whole subtree exists, so inner widgets are updated before the ones that
        // contain them. BuildTree does not make this call for the root.
        widget->UpdateAfterChildrenLoading();
    }
}

std::unique_ptr<SmartComponent> BuildTree(const XmlNode* components, UIBuildContext& context)
{
    auto root = std::make_unique<SmartComponent>(TitleOf(components, "RootWindow"));
    JuceMorvaneLib::DeclarativeUI::ResetMacros(context);
    SmartComponent::GetSmartComponentAttribute(components, root.get(), context);
    root->setVisible(true);
    BuildChildren(*root, components, context);
    return root;
}

} // namespace Morvane::Testing
