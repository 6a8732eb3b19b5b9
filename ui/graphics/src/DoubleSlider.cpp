#include "ui/graphics/DoubleSlider.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

std::unique_ptr<SmartComponent> DoubleSlider::Create(XmlNode* node, const std::string& name,
                                                     IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const Maker make = [](const std::string& title, const SliderAttributes& attributes,
                          IParameterControllerGenerator* generator, ParamId parameterId) -> std::unique_ptr<Slider> {
        return std::make_unique<DoubleSlider>(title, attributes, generator, parameterId);
    };
    return CreateWith(make, node, name, manager, builder);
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
    WithEntryOfButton(event, [&] {
        m_gestureEntry = std::max(0, GetCurrentIndex());
        Slider::mouseDown(event);
    });
}

void DoubleSlider::mouseDrag(const juce::MouseEvent& event)
{
    WithEntryOfButton(event, [&] { Slider::mouseDrag(event); });
}

void DoubleSlider::EndGesture()
{
    // The release no longer names the button: the press's entry ends what it began.
    const juce::Component::SafePointer<juce::Component> alive(this);
    SetCurrentIndex(m_gestureEntry);
    Slider::EndGesture();
    if (alive != nullptr)
        SetCurrentIndex(0);
}

} // namespace Morvane::JuceMorvaneLib
