#include "ui/graphics/DoubleSlider.h"

#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

std::unique_ptr<SmartComponent> DoubleSlider::Create(XmlNode* node, const std::string& name,
                                                     IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const SliderAttributes attributes = GetSliderAttribute(node, context);
    auto slider = std::make_unique<DoubleSlider>(name, attributes, &builder, binding.id);
    ReadViewControlledAttributes(node, name, context, binding, *slider);
    slider->InitMidiAssignables(manager, slider.get());
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(slider.get(), slider.get());
    return slider;
}

// Only the Slider's own sensitivity turns its fine mode on, so it stays off here.
float DoubleSlider::GetSensitivity(const juce::MouseEvent&)
{
    return kSensitivity;
}

template <class Handler>
void DoubleSlider::WithEntryOfButton(const juce::MouseEvent& event, Handler handler)
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    // A single-id binding has no second entry: the right button moves the one there is.
    if (event.mods.isRightButtonDown())
        SetCurrentIndex(GetParameterCount() > 1 ? 1 : 0);
    else if (event.mods.isLeftButtonDown())
        SetCurrentIndex(0);
    handler();
    if (alive != nullptr)
        SetCurrentIndex(0);
}

void DoubleSlider::mouseDown(const juce::MouseEvent& event)
{
    WithEntryOfButton(event, [&] { Slider::mouseDown(event); });
}

void DoubleSlider::mouseDrag(const juce::MouseEvent& event)
{
    WithEntryOfButton(event, [&] { Slider::mouseDrag(event); });
}

} // namespace Morvane::JuceMorvaneLib
