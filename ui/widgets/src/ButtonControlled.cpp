/*
 * Keeps a two-state button and one parameter in step, in both directions. Clicks and
 * SetButtonState lead to WriteToParameter, which turns the state into 0 or 1 and edits the
 * parameter if it differs. Parameter changes lead to ShowParameter, which sets the state through
 * the base class so that nothing is written back. Both directions share m_state and m_invert.
 */
#include "ui/widgets/ButtonControlled.h"

#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

ButtonControlled::ButtonControlled(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn,
                                   const ImageSlot& off, const ImageSlot& hoverOff, bool isToggle,
                                   IParameterControllerGenerator* generator, ParamId parameterId)
    : Button(name, on, hoverOn, off, hoverOff, isToggle), IViewControlled(generator, parameterId, this)
{
    // m_invert is not read from the skin until Create has built the button, so the first display
    // ignores it.
    ShowParameter(false);
}

ButtonControlled::~ButtonControlled() = default;

std::unique_ptr<SmartComponent> ButtonControlled::Create(XmlNode* node, const std::string& name,
                                                         IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const ToggleAttributes attributes = GetToggleAttribute(node, context);
    const auto& images = attributes.images;
    auto button = std::make_unique<ButtonControlled>(name, images[kOn], images[kHoverOn], images[kOff],
                                                     images[kHoverOff], attributes.isToggle, &builder, binding.id);
    button->SetClickOnMouseDown(attributes.triggerOnMouseDown);
    button->SetUseTextColours(true);
    button->SetActiveTextColour(attributes.activeTextColour);
    ReadViewControlledAttributes(node, name, context, binding, *button);
    button->InitMidiAssignables(manager, button.get());
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    if (const XmlAttribute* invert = GetAttribute("invert", node, style))
    {
        button->m_invert = GetBoolAttribute(invert, name);
        // Repeats the constructor's display with the flag known: under inversion, a parameter at 1
        // turns the button from on to off.
        button->ShowParameter(true);
    }
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(button.get(), button.get());
    return button;
}

// The write makes a state set from code reach the parameter too; ClickAndDragSelector relies on
// this when a drag crosses a button.
void ButtonControlled::SetButtonState(std::uint8_t state)
{
    Button::SetButtonState(state);
    WriteToParameter();
}

void ButtonControlled::WriteToParameter()
{
    float value = m_state != 0 ? 1.0f : 0.0f;
    if (m_invert)
        value = 1.0f - value;
    IParameterController* controller = GetParameterController(GetParamIdAtIndex(0));
    const float current = std::clamp(controller->GetValue(), 0.0f, 1.0f);
    // An equal value opens no edit. The comparison is exact, so without inversion a continuous
    // parameter at 0.4, which shows as on, is raised to 1 by a write from the on state.
    if (value != current)
    {
        controller->BeginEdit();
        SetValue(value, true);
        controller->EndEdit();
    }
    repaint();
}

void ButtonControlled::UpdateFromParameter(ParamId)
{
    ShowParameter(true);
}

void ButtonControlled::ShowParameter(bool withInversion)
{
    IParameterController* controller = GetParameterController(GetParamIdAtIndex(0));
    const float value = std::clamp(controller->GetValue(), 0.0f, 1.0f);
    bool on = value > 0.0f;
    if (controller->IsDiscrete())
    {
        // An entry other than the first counts as on: with 3 texts, 0.3 gives entry 0 and off, 0.4
        // gives entry 1 and on. Value 1 would give entry 3, hence the limit to count - 1.
        const int count = controller->GetNbTexts();
        on = count > 0 && std::min(static_cast<int>(static_cast<float>(count) * value), count - 1) > 0;
    }
    const std::uint8_t shown = (withInversion && m_invert) ? !on : on;
    // Sent before the state is stored, and with the parameter's own value, not the inverted one.
    if (shown != m_state)
        m_valueSignal(value);
    Button::SetButtonState(shown);
    repaint();
}

void ButtonControlled::mouseEnter(const juce::MouseEvent& event)
{
    SmartComponent::mouseEnter(event);
}

void ButtonControlled::mouseExit(const juce::MouseEvent& event)
{
    SmartComponent::mouseExit(event);
}

void ButtonControlled::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    // Turns null if a call below deletes this button, so it is tested before members are used
    // again.
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseDown", [&] {
        (void)GetParameterController(GetParamIdAtIndex(0))->OnMouseDown(event.mods.isRightButtonDown());
        if (alive == nullptr)
            return;
        Button::mouseDown(event);
        if (alive != nullptr && IsClickOnMouseDown())
            WriteToParameter();
    });
}

void ButtonControlled::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<juce::Component> alive(this);
    RunGuarded("mouseUp", [&] {
        Button::mouseUp(event);
        // A toggle that acts on the press has already written there; the other kinds write on
        // release, including a momentary button that also wrote on the press.
        if (alive != nullptr && !(IsToggle() && IsClickOnMouseDown()))
            WriteToParameter();
    });
}

void ButtonControlled::PaintComponent(juce::Graphics& g)
{
    Button::PaintComponent(g);
    const MidiAssignable* learn = GetMidiAssignable(GetParamIdAtIndex(0));
    if (learn != nullptr && learn->PaintLearnOverlay(g))
        FillImageShape(g, GetCurrentImage());
}

} // namespace Morvane::JuceMorvaneLib
