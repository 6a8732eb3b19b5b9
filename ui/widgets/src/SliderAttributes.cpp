// The "knob" and "fader" nodes: the slider attributes and the factory.

#include "ui/widgets/Slider.h"

#include "ui/widgets/FileBaseName.h"

#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kSliderAttributesSource = "jucemorvanelib/src/slider";

// Pairs the text of the "style" attribute with its enum value. GetSliderAttribute compares the
// whole text, case included, so a new style needs a row in kStyles or its name only logs a warning
// and keeps the default.
struct StyleName
{
    const char* name;
    Slider::Style style;
};

constexpr StyleName kStyles[] = {
    { "kRotaryKnob", Slider::kRotaryKnob },         { "kVerticalFader", Slider::kVerticalFader },
    { "kHorizontalFader", Slider::kHorizontalFader }, { "kHorizontalBar", Slider::kHorizontalBar },
    { "kDraggableText", Slider::kDraggableText },
};

// A bound expression truncated to an int (not a number gives 0, beyond int it is held there).
int ExpressionInt(const XmlAttribute* attribute, const UIBuildContext& context)
{
    const double value = EvaluateExpression(AttributeValue(attribute), context);
    // Tested before the clamp, since std::clamp returns a NaN unchanged and casting that to int is
    // undefined. For ordinary values, 12.9 gives 12, -12.9 gives -12 and 3e10 gives 2147483647.
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(value, low, high));
}

} // namespace

// Reads the digits after the last underscore of the base name: "knob_64" gives 64, and so does
// "knob_64px", as what follows the digits is ignored. Without an underscore the whole name is
// parsed, so "128" gives 128 and "knob" fails. On failure, a number beyond int included,
// frameCount is left untouched.
bool Slider::FrameCountOfPath(const std::string& path, int& frameCount)
{
    const std::string base = ExtractFileBaseName(path);
    const std::size_t underscore = base.rfind('_');
    std::string_view text(base);
    if (underscore != std::string::npos)
        text.remove_prefix(underscore + 1);
    // std::from_chars takes neither leading spaces nor a plus sign, so both are stepped over
    // first. The cast is needed because std::isspace is undefined for negative char values.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc())
        return false;
    frameCount = count;
    return true;
}

// With none of the three attributes present the result is false and mapping is untouched, but any
// one of them makes both limits required. Only the curve has a fallback, "linear".
bool Slider::ReadMappingAttributes(const XmlNode* node, const XmlNode* style, MappingTools::Mapping& mapping)
{
    const XmlAttribute* curve = GetAttribute("mapping", node, style);
    const XmlAttribute* minimum = GetAttribute("mapping-min", node, style);
    const XmlAttribute* maximum = GetAttribute("mapping-max", node, style);
    if (curve == nullptr && minimum == nullptr && maximum == nullptr)
        return false;
    ThrowAttributeRequired(minimum, kSliderAttributesSource, __LINE__, "mapping-min");
    ThrowAttributeRequired(maximum, kSliderAttributesSource, __LINE__, "mapping-max");
    mapping = MappingTools::Mapping(AttributeAsFloat(minimum), AttributeAsFloat(maximum),
                                    curve != nullptr ? AttributeValue(curve) : std::string("linear"));
    return true;
}

// The order of the steps matters: the style decides whether a frame count is required and which
// side of the image sizes the cursor, and the image must be loaded before that size is worked out.
// An absent style, precision, offset or origin leaves the member's default in place.
SliderAttributes Slider::GetSliderAttribute(const XmlNode* node, const UIBuildContext& context)
{
    SliderAttributes result;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    const auto attribute = [&](const char* name) { return GetAttribute(name, node, style); };
    const std::string title = AttributeValue(GetAttribute("title", node, nullptr));

    if (const XmlAttribute* styleName = attribute("style"))
    {
        const std::string text = AttributeValue(styleName);
        const auto known = std::find_if(std::begin(kStyles), std::end(kStyles),
                                        [&](const StyleName& entry) { return text == entry.name; });
        if (known != std::end(kStyles))
            result.style = known->style;
        else
            MORVANE_LOG("description", kLogWarning, "unknown style :", text, ", set it to default value kRotaryKnob");
    }
    if (const XmlAttribute* reverse = attribute("style-reverse"))
        result.styleReverse = GetBoolAttribute(reverse, title);
    if (const XmlAttribute* image = attribute("image"))
    {
        const std::string path = SubstituteSkinConstants(AttributeValue(image), context.stringConstants,
                                                         "Attribute (image) of component " + title);
        result.image = MorvaneImageManager::GetInstance()->GetImageByPath(path, {});
        // A count in the file name wins, and "image-nb" is looked at only when the name gives
        // none. A knob cannot do without a count, so there the attribute is required; other styles
        // keep the default frame count.
        if (!FrameCountOfPath(path, result.frameCount))
        {
            const XmlAttribute* count = attribute("image-nb");
            if (result.style == kRotaryKnob)
                ThrowAttributeRequired(count, kSliderAttributesSource, __LINE__, "image-nb");
            if (count != nullptr)
                result.frameCount = AttributeAsInt(count);
        }
    }
    result.hasMapping = ReadMappingAttributes(node, style, result.mapping);
    if (const XmlAttribute* precision = attribute("mapping-precision"))
        result.mappingPrecision = AttributeAsInt(precision);
    if (const XmlAttribute* precision = attribute("mapping-precision-finetune"))
        result.mappingPrecisionFine = AttributeAsInt(precision);
    // This value and the cursor size, offset and origin may be expressions that use the build
    // context, while the precisions above are read as plain integers.
    if (const XmlAttribute* reset = attribute("automatic-reset-ms"))
        result.automaticResetMs = ExpressionInt(reset, context);
    if (const XmlAttribute* cursor = attribute("fader-cursor-size"))
        result.faderCursorSize = ExpressionInt(cursor, context);
    else
    {
        // Without the attribute the size starts from the image's extent along the cursor's travel:
        // its height for a vertical fader, its width for the other styles.
        int size = result.style == kVerticalFader ? result.image.getHeight() : result.image.getWidth();
        if (result.frameCount != 0)
            size = size / result.frameCount / result.frameCount;
        result.faderCursorSize = size;
    }
    if (const XmlAttribute* offset = attribute("discrete-value-offset"))
        result.discreteValueOffset = ExpressionInt(offset, context);
    if (const XmlAttribute* origin = attribute("origin"))
        result.origin = ExpressionInt(origin, context);
    return result;
}

std::unique_ptr<SmartComponent> Slider::Create(XmlNode* node, const std::string& name, IMidiAssignmentManager* manager,
                                               UIBuilder& builder)
{
    // The maker supplies construction alone, so another slider type can reuse the reading and
    // binding in CreateWith by passing its own.
    const Maker make = [](const std::string& title, const SliderAttributes& attributes,
                          IParameterControllerGenerator* generator, ParamId parameterId) {
        return std::make_unique<Slider>(title, attributes, generator, parameterId);
    };
    return CreateWith(make, node, name, manager, builder);
}

// The binding comes first because the constructor needs its parameter id, and both sets of
// attributes are read before the slider exists. The builder itself serves as the generator of
// parameter controllers. The remaining attributes and the MIDI set-up need the finished object.
std::unique_ptr<SmartComponent> Slider::CreateWith(Maker make, XmlNode* node, const std::string& name,
                                                   IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const SliderAttributes attributes = GetSliderAttribute(node, context);
    std::unique_ptr<Slider> slider = make(name, attributes, &builder, binding.id);
    ReadViewControlledAttributes(node, name, context, binding, *slider);
    slider->InitMidiAssignables(manager, slider.get());
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(slider.get(), slider.get());
    return slider;
}

} // namespace Morvane::JuceMorvaneLib
