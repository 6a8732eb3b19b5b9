// The attributes every widget reads from its skin node, in the order the skins rely on:
// later attributes see the effect of earlier ones (the image size as the default size, the
// offsets as the default position).

#include "ui/skin/SmartComponent.h"

#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"

#include "base/core/Exception.h"

#include <cmath>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kAttributesSource = "jucemorvanelib/src/declarativeui/smartcomponent";
constexpr const char* kFunction = "Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent::GetSmartComponentAttribute";

// Reads without inserting; operator[] would add a missing macro with the value 0 and hide that it
// was absent.
double MacroOr(const UIBuildContext& context, const char* name, double fallback)
{
    const auto found = context.macros.find(name);
    return found == context.macros.end() ? fallback : found->second;
}

} // namespace

// Configures the widget from its node and the optional style. Errors are thrown as exceptions, and
// what was set before the throw stays set. The widget should already have its JUCE parent but not
// yet be recorded by AddChildComponent, or it would find itself as the previous sibling.
void SmartComponent::GetSmartComponentAttribute(const XmlNode* node, SmartComponent* widget,
                                                const UIBuildContext& sharedContext)
{
    RequireNode(node, kAttributesSource, __LINE__, "component");
    if (widget == nullptr)
        throw CException("Component null when reading its attributes", kAttributesSource, __LINE__);
    const std::string name = widget->GetNameUtf8();
    const std::string element(node->name(), node->name_size());
    const XmlNode* style = GetPredefinedStyle(node->first_attribute("predefined-style"), sharedContext.predefinedStyles);
    const auto attribute = [&](const char* attributeName) { return GetAttribute(attributeName, node, style); };
    const auto flag = [&](const XmlAttribute* value) { return GetBoolAttribute(value, element); };

    // The bound macros of this node stay in this copy.
    UIBuildContext context = sharedContext;
    juce::Component* parent = widget->getParentComponent();
    if (parent != nullptr)
    {
        // Expressions can refer to the parent's size and to the edges of the child added last. A
        // previous widget at x 10 with a width of 90 gives PXB 10 and PXE 100.
        context.macros["PW"] = parent->getWidth();
        context.macros["PH"] = parent->getHeight();
        auto* smartParent = dynamic_cast<SmartComponent*>(parent);
        if (smartParent != nullptr && !smartParent->m_children.empty())
        {
            const SmartComponent* previous = smartParent->GetChild(smartParent->m_lastChildName, false, 0);
            if (previous == nullptr)
                throw CException("Error when getting previous component of component " + name, kAttributesSource, __LINE__);
            context.macros["PXB"] = previous->getX();
            context.macros["PXE"] = previous->getRight();
            context.macros["PYB"] = previous->getY();
            context.macros["PYE"] = previous->getBottom();
        }
    }
    const auto evaluate = [&](const XmlAttribute* value) { return EvaluateExpression(AttributeValue(value), context); };

    double width = widget->getWidth();
    double height = widget->getHeight();

    if (const XmlAttribute* image = attribute("bg-image"))
    {
        const std::string path =
            SubstituteSkinConstants(AttributeValue(image), context.stringConstants, "Attribute (bg-image) of component " + name);
        // ReloadSkin loads from the stored path, so each path is set before its reload. The hover
        // image starts out as the background, so that hovering changes nothing until
        // bg-image-hover names another.
        widget->m_background.path = path;
        widget->ReloadSkin(context.currentSkin);
        widget->m_hover.path = path;
        widget->ReloadSkin(context.currentSkin);
        if (IsSvgPath(path))
        {
            // A drawable that does not load leaves the widget's size as the default.
            if (const juce::Drawable* drawable = MorvaneImageManager::GetInstance()->GetDrawable(path))
            {
                width = drawable->getDrawableBounds().getWidth();
                height = drawable->getDrawableBounds().getHeight();
            }
        }
        else
        {
            // A null image has size 0, so when the image did not load, the checks below throw
            // unless offsets, w or h supply a size.
            width = widget->m_background.image.getWidth();
            height = widget->m_background.image.getHeight();
        }
    }

    double x = 0;
    double y = 0;
    const XmlAttribute* offsetX = attribute("offset-x");
    const XmlAttribute* offsetY = attribute("offset-y");
    const bool placedAfterPrevious = offsetX != nullptr || offsetY != nullptr;
    if (placedAfterPrevious)
    {
        // With no previous widget the offsets count from 0, and the default size becomes 0 too, so
        // w and h are then needed.
        if (MacroOr(context, "PXB", -1) == -1)
            for (const char* macro : { "PXB", "PYB", "PXE", "PYE" })
                context.macros[macro] = 0;
        const double pxb = context.macros["PXB"];
        const double pxe = context.macros["PXE"];
        const double pyb = context.macros["PYB"];
        const double pye = context.macros["PYE"];
        // An axis without an offset aligns with the previous widget, and its size becomes the
        // default, even over an image's. With a previous widget from 10 to 100 across and 5 to 25
        // down, an offset-x of 8 alone gives x 108, y 5, width 90 and height 20.
        x = offsetX != nullptr ? evaluate(offsetX) + pxe : pxb;
        y = offsetY != nullptr ? evaluate(offsetY) + pye : pyb;
        width = pxe - pxb;
        height = pye - pyb;
    }

    // An explicit x wins over the offset; it is required only when neither offset is given. The
    // same goes for y.
    const XmlAttribute* xValue = attribute("x");
    if (!placedAfterPrevious)
        ThrowAttributeRequired(xValue, kAttributesSource, __LINE__, "x");
    if (xValue != nullptr)
        x = evaluate(xValue);
    const XmlAttribute* yValue = attribute("y");
    if (!placedAfterPrevious)
        ThrowAttributeRequired(yValue, kAttributesSource, __LINE__, "y");
    if (yValue != nullptr)
        y = evaluate(yValue);

    // FILL is the room left from x to the parent's right edge: 400 - 108 = 292. It is set again
    // before h is read, so it means the remaining height there. Without a PW macro it comes from
    // -1.
    context.macros["FILL"] = MacroOr(context, "PW", -1) - x;
    if (const XmlAttribute* w = attribute("w"))
        width = evaluate(w);
    // Written as a negation so that a NaN from an expression is refused as well.
    if (!(width > 0))
        throw CException("Width is negative or null for component " + name, kAttributesSource, __LINE__);
    context.macros["FILL"] = MacroOr(context, "PH", -1) - y;
    if (const XmlAttribute* h = attribute("h"))
        height = evaluate(h);
    if (!(height > 0))
        throw CException("Height is negative or null for component " + name, kAttributesSource, __LINE__);

    // Read before the test below, so the node can turn its own bounds check on or off.
    if (const XmlAttribute* checkBounds = attribute("check-bounds"))
        widget->m_checkBounds = flag(checkBounds);
    if (const XmlAttribute* resizing = attribute("is-resizing"))
        widget->SetResizing(flag(resizing));

    if (widget->m_checkBounds && parent != nullptr)
    {
        if (!(x >= 0))
            throw CException("Position X is negative for component " + name, kAttributesSource, __LINE__);
        if (!(y >= 0))
            throw CException("Position Y is negative for component " + name, kAttributesSource, __LINE__);
        const std::string parentName = parent->getName().toStdString();
        // Compared before truncation: x 10.6 with width 90 fails in a parent 100 wide, although
        // the truncated bounds would end exactly at 100.
        if (x + width > parent->getWidth())
            throw CException("Horizontal Bounds Failure: " + name + " (x:" + FormatDoubleFixed(x) + ",w:" +
                                 FormatDoubleFixed(width) + ") Parent : " + parentName + " (w:" +
                                 std::to_string(parent->getWidth()) + ")\n",
                             kAttributesSource, __LINE__);
        if (y + height > parent->getHeight())
            throw CException("Vertical Bounds Failure: " + name + " (y:" + FormatDoubleFixed(y) + ",h:" +
                                 FormatDoubleFixed(height) + ") Parent : " + parentName + " (h:" +
                                 std::to_string(parent->getHeight()) + ")\n",
                             kAttributesSource, __LINE__);
    }
    // JUCE calls resized() from here when the size changes, so children, shadow and listeners
    // follow at once. The steps below rely on the final size.
    widget->setBounds(TruncateToPixels(x), TruncateToPixels(y), TruncateToPixels(width), TruncateToPixels(height));

    if (const XmlAttribute* alphaHitTest = attribute("alpha-hit-test"))
        widget->m_alphaHitTestOff = !flag(alphaHitTest);
    // The widget stops taking clicks itself. Its children still take them only if
    // allow-click-on-children is true, an attribute read in this case alone.
    if (const XmlAttribute* intercept = attribute("intercept-mouse"); intercept != nullptr && !flag(intercept))
    {
        const XmlAttribute* children = attribute("allow-click-on-children");
        widget->setInterceptsMouseClicks(false, children != nullptr && flag(children));
    }
    if (const XmlAttribute* hoverImage = attribute("bg-image-hover"))
    {
        // The new hover image is scaled to the size of the one it replaces: after a 100 x 30
        // background, a 200 x 60 hover image becomes 100 x 30. With no earlier image it keeps its
        // natural size.
        widget->m_hover.path = SubstituteSkinConstants(AttributeValue(hoverImage), context.stringConstants,
                                                       "Attribute (bg-image-hover) of component " + name);
        widget->ReloadSkin(context.currentSkin);
    }
    if (const XmlAttribute* colour = attribute("fg-color"))
        widget->m_foregroundColour = AColour::ParseColour(colour);
    if (const XmlAttribute* colour = attribute("hover-color"))
        widget->m_hoverColour = AColour::ParseColour(colour);
    if (const XmlAttribute* colour = attribute("disable-color"))
        widget->m_disabledColour = AColour::ParseColour(colour);
    if (const XmlAttribute* disable = attribute("disable"))
        widget->setEnabled(!flag(disable));
    if (const XmlAttribute* url = attribute("url"))
    {
        // Stored as written; OpenUrl checks it when the widget is pressed.
        widget->m_url = AttributeValue(url);
        widget->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    if (const XmlAttribute* tooltip = attribute("tooltip"))
        widget->SetTooltipText(AttributeValue(tooltip));
    // Goes through CloseComponent, so an override runs and listeners may refuse the hiding.
    if (const XmlAttribute* hide = attribute("hide"); hide != nullptr && flag(hide))
        widget->CloseComponent(std::string());
    // Comes after setBounds because UpdateShadow decides by the widget's size.
    if (const XmlAttribute* shadow = attribute("dropshadow"); shadow != nullptr && flag(shadow))
        widget->SetDropShadow(true);

    // Read back from the widget, so the drawables work with whole pixels, not with the evaluated
    // values.
    const int actualWidth = widget->getWidth();
    const int actualHeight = widget->getHeight();
    widget->SetParentBounds(actualWidth, actualHeight);
    widget->GetDrawableAttribute(node, context);
    // Set after the drawable attributes, which come from the same node, so that the widget's own
    // drawable covers its full area from 0,0.
    widget->SetRelBounds(0, 0, actualWidth, actualHeight);

    const XmlNode* graphics = node->first_node("graphics");
    if (graphics == nullptr)
        return;
    for (const XmlNode* child = graphics->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        // Read from the drawable's own node; the widget's predefined style does not supply it.
        const XmlAttribute* titleValue = child->first_attribute("title");
        ThrowAttributeRequired(titleValue, kAttributesSource, __LINE__, "title");
        const std::string title =
            SubstituteSkinConstants(AttributeValue(titleValue), context.stringConstants, "Attribute (title) of a drawable");
        const std::string kind(child->name(), child->name_size());
        std::unique_ptr<IDrawable> drawable;
        if (kind == "drawable")
        {
            auto part = std::make_unique<ADrawable>(title);
            part->SetParentBounds(actualWidth, actualHeight);
            part->GetDrawableAttribute(child, context);
            drawable = std::move(part);
        }
        else if (kind == "line")
        {
            auto line = std::make_unique<DrawableLine>(title);
            line->SetParentBounds(actualWidth, actualHeight);
            line->GetDrawableLineAttribute(child, context);
            drawable = std::move(line);
        }
        else
            throw CException("Unknown drawable type : " + kind + " for drawable " + title, kFunction, __LINE__);
        // The widget takes ownership, and PaintComponent paints the parts in this order, so a
        // later node covers an earlier one.
        widget->m_extraDrawables.push_back(std::move(drawable));
    }
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
