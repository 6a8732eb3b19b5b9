/*
 * A toggle or push button built from a skin node and bound to one parameter, which a Ctrl-press
 * turns into a request for that parameter's context menu. The factory reads the node's attributes,
 * makes the button and then applies the options the constructor does not take. A press and its
 * release are handled as a pair: a flag set by the Ctrl-press withholds both from the base button,
 * so the parameter is not clicked.
 */
#include "editor/shell/widgets/ButtonMIDIAssignable.h"

#include "ui/skin/NodeExpansion.h"

#include "base/messages/TQGuiInterface.h"

namespace Morvane::Kelto {

using namespace JuceMorvaneLib;
using namespace JuceMorvaneLib::DeclarativeUI;

ButtonMIDIAssignable::ButtonMIDIAssignable(const std::string& name, const ToggleAttributes& attributes,
                                           IParameterControllerGenerator* generator, ParamId parameterId,
                                           TQGuiInterface* gui)
    : ButtonControlled(name, attributes.images[kOn], attributes.images[kHoverOn], attributes.images[kOff],
                       attributes.images[kHoverOff], attributes.isToggle, generator, parameterId),
      m_gui(gui)
{
    // The options a "buttoncontrolled" node gives its button.
    SetClickOnMouseDown(attributes.triggerOnMouseDown);
    SetUseTextColours(true);
    SetActiveTextColour(attributes.activeTextColour);
}

std::unique_ptr<SmartComponent> ButtonMIDIAssignable::Create(XmlNode* node, const std::string& title,
                                                             const UIBuildContext& context,
                                                             IParameterControllerGenerator* generator,
                                                             const ParametersAttributes& binding, TQGuiInterface* gui)
{
    const ToggleAttributes attributes = GetToggleAttribute(node, context);
    auto button = std::make_unique<ButtonMIDIAssignable>(title, attributes, generator, binding.id, gui);
    ReadViewControlledAttributes(node, title, context, binding, *button);
    // The style's own name is looked up on the node alone, since no style is known yet; the style
    // then serves the lookup of "invert".
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    if (const XmlAttribute* invert = GetAttribute("invert", node, style))
    {
        button->SetInverted(GetBoolAttribute(invert, title));
        // The inversion comes after the button is bound, so its state is taken from the parameter
        // again.
        button->UpdateFromParameter(button->GetParamIdAtIndex(0));
    }
    return button;
}

void ButtonMIDIAssignable::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isCtrlDown())
    {
        // Set even without an interface, so a Ctrl-press never becomes a click.
        m_contextClick = true;
        if (m_gui != nullptr)
            RunGuarded("mouseDown", [this] { m_gui->OpenParameterContextMenu(ParamId{GetParamIdAtIndex(0)}, this); });
        return;
    }
    ButtonControlled::mouseDown(event);
}

void ButtonMIDIAssignable::mouseUp(const juce::MouseEvent& event)
{
    // Tests the flag and not the key: Ctrl may be let go before the mouse button.
    if (m_contextClick)
    {
        m_contextClick = false;
        return;
    }
    ButtonControlled::mouseUp(event);
}

} // namespace Morvane::Kelto
