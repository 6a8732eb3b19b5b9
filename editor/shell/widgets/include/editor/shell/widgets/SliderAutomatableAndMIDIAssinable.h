#pragma once

// "keltoslider": the UI library's slider bound to two parameters, a main one and its motion
// partner (a pad's volume and the volume's automation lane). It shows, and its gestures edit,
// whichever of the two changed last. Ctrl-click opens the MIDI CC bubble of the main parameter
// and moves nothing. Message thread only.

#include "editor/shell/widgets/LearnPress.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/widgets/Slider.h"

#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

// The slider record of sliders a view builds in code: the style (0: rotary knob), the film strip
// by resource path (none when empty) and its frame count; linear mapping over 0..1, nothing else
// set.
struct SliderStyle
{
    int style = JuceMorvaneLib::Slider::kRotaryKnob;
    std::string imagePath;
    int frameCount = 0;

    JuceMorvaneLib::SliderAttributes ToAttributes() const;
};

class SliderAutomatableAndMIDIAssinable : public JuceMorvaneLib::Slider
{
public:
    // Bound to exactly the two ids, the main one current.
    SliderAutomatableAndMIDIAssinable(const std::string& name, const JuceMorvaneLib::SliderAttributes& attributes,
                                      JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator,
                                      ParamId mainParameterId, ParamId secondParameterId, TQGuiInterface* gui);
    SliderAutomatableAndMIDIAssinable(const std::string& name, const SliderStyle& style,
                                      JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator,
                                      ParamId mainParameterId, ParamId secondParameterId, TQGuiInterface* gui);

    // The factory of "keltoslider" nodes: the binding's first two ids. A binding of fewer than
    // two ids is a skin error (CException) and makes no widget.
    static std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent>
    Create(JuceMorvaneLib::DeclarativeUI::XmlNode* node, const std::string& title,
           const JuceMorvaneLib::DeclarativeUI::UIBuildContext& context,
           JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator,
           const JuceMorvaneLib::DeclarativeUI::ParametersAttributes& binding, TQGuiInterface* gui);

    // A change of the parameter not shown makes it the one shown and edited.
    void UpdateFromParameter(ParamId parameterId) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    bool IsContextClick() const { return m_learn.IsOn(); }

private:
    TQGuiInterface* m_gui;
    // Set while the binding switches (SetCurrentIndex calls back into UpdateFromParameter).
    bool m_switching = false;
    // From a Ctrl-press to its release the gesture belongs to the bubble.
    EditorWidgets::LearnPress m_learn;
};

} // namespace Morvane::Kelto
