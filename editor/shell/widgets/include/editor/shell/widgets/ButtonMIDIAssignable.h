#pragma once

// "keltobutton": the UI library's parameter toggle button whose Ctrl-press opens the parameter's
// MIDI-learn pop-up instead of clicking. Message thread only.

#include "ui/skin/ParametersAttributes.h"
#include "ui/widgets/ButtonControlled.h"

#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ButtonMIDIAssignable : public JuceMorvaneLib::ButtonControlled
{
public:
    ButtonMIDIAssignable(const std::string& name, const JuceMorvaneLib::Button::ToggleAttributes& attributes,
                         JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId,
                         TQGuiInterface* gui);

    // The factory of "keltobutton" nodes: the button's images and options as a "buttoncontrolled"
    // node reads them, bound to the binding's ids, with "macro-param-id" (a parameter name) and
    // "param-tooltip-name" (node, then style).
    static std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent>
    Create(JuceMorvaneLib::DeclarativeUI::XmlNode* node, const std::string& title,
           const JuceMorvaneLib::DeclarativeUI::UIBuildContext& context,
           JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator,
           const JuceMorvaneLib::DeclarativeUI::ParametersAttributes& binding, TQGuiInterface* gui);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    bool IsContextClick() const { return m_contextClick; }

private:
    TQGuiInterface* m_gui;
    bool m_contextClick = false;
};

} // namespace Morvane::Kelto
