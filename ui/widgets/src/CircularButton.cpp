/*
 * Advances a discrete parameter by a fixed number of entries per click, wrapping round at both
 * ends. A press or a release, as IsClickOnMouseDown decides, calls StepValue, which works out the
 * current entry from the parameter, adds m_step and writes the new value as one edit. No position
 * is stored here, so changes made elsewhere are taken up at the next click. The button state shows
 * that the button is held down, not what the parameter holds.
 */
#include "ui/widgets/CircularButton.h"

#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <charconv>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kCircularSource = "jucemorvanelib/src/circularbutton";

// Without the attribute the step is 1. A leading plus is skipped because std::from_chars does not
// accept one, so "+3" gives 3 and "-2" gives -2. Empty text, text without a number in front, or a
// number too large for int throws.
int ReadStep(const XmlNode* node, const std::string& name)
{
    const XmlAttribute* attribute = GetAttribute("step", node, nullptr);
    if (attribute == nullptr)
        return 1;
    const std::string text = AttributeValue(attribute);
    int step = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, step);
    if (error != std::errc() || stop == begin)
        throw CException("Attribute (step) of component " + name + " is no integer: " + text, kCircularSource, __LINE__);
    return step;
}

} // namespace

CircularButton::CircularButton(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn,
                               const ImageSlot& off, const ImageSlot& hoverOff, IParameterControllerGenerator* generator,
                               ParamId parameterId, int step)
    : Button(name, on, hoverOn, off, hoverOff, false), IViewControlled(generator, parameterId, this), m_step(step)
{
}

CircularButton::~CircularButton() = default;

std::unique_ptr<SmartComponent> CircularButton::Create(XmlNode* node, const std::string& name,
                                                       IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const ToggleAttributes attributes = GetToggleAttribute(node, context);
    const int step = ReadStep(node, name);
    const auto& images = attributes.images;
    auto button = std::make_unique<CircularButton>(name, images[kOn], images[kHoverOn], images[kOff], images[kHoverOff],
                                                   &builder, binding.id, step);
    button->SetClickOnMouseDown(attributes.triggerOnMouseDown);
    button->SetUseTextColours(true);
    button->SetActiveTextColour(attributes.activeTextColour);
    ReadViewControlledAttributes(node, name, context, binding, *button);
    button->InitMidiAssignables(manager, button.get());
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(button.get(), button.get());
    return button;
}

void CircularButton::StepValue()
{
    IParameterController* controller = Controller();
    const int count = controller->GetNbTexts();
    if (count <= 0)
    {
        MORVANE_LOG("param", kLogError, "Parameter is not discrete for circular button");
        return;
    }
    const float current = std::clamp(controller->GetValue(), 0.0f, 1.0f);
    // With 4 texts and the value 0.34 this is entry 1; step 1 leads to entry 2, written as 2/3.
    // Value 1 would give entry 4, so it is held at 3, from which the next step wraps to 0.
    const int entry = std::min(static_cast<int>(static_cast<float>(count) * current), count - 1);
    // Reduced first, so that no step overflows the sum.
    int next = (entry + m_step % count) % count;
    // The remainder keeps the sign of the sum in C++: entry 0 with step -1 and 4 texts gives -1,
    // which becomes 3.
    if (next < 0)
        next += count;
    // Entries are spread over 0 to 1 with the last at exactly 1, and reading such a value back
    // gives the same entry. A single entry is written as 0, which avoids a division by zero.
    const float value = count > 1 ? static_cast<float>(next) / static_cast<float>(count - 1) : 0.0f;
    controller->BeginEdit();
    SetValue(value, true);
    controller->EndEdit();
}

void CircularButton::mouseEnter(const juce::MouseEvent& event)
{
    SmartComponent::mouseEnter(event);
}

void CircularButton::mouseExit(const juce::MouseEvent& event)
{
    SmartComponent::mouseExit(event);
}

void CircularButton::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseDown", [&] {
        (void)Controller()->OnMouseDown(event.mods.isRightButtonDown());
        if (alive == nullptr)
            return;
        Button::SetButtonState(1);
        if (alive != nullptr && IsClickOnMouseDown())
            StepValue();
        // Passed on after the step, and only if the button outlived it.
        if (alive != nullptr)
            SmartComponent::mouseDown(event);
    });
}

void CircularButton::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseUp", [&] {
        // The held look ends here in both click modes, whichever end of the click does the step.
        Button::SetButtonState(0);
        if (alive != nullptr && !IsClickOnMouseDown())
            StepValue();
        if (alive != nullptr)
            SmartComponent::mouseUp(event);
    });
}

void CircularButton::PaintComponent(juce::Graphics& g)
{
    Button::PaintComponent(g);
    const MidiAssignable* learn = GetMidiAssignable(GetParamIdAtIndex(0));
    if (learn != nullptr && learn->PaintLearnOverlay(g))
        FillImageShape(g, GetCurrentImage());
}

} // namespace Morvane::JuceMorvaneLib
