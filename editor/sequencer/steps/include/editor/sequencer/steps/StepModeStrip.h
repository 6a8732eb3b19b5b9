#pragma once

// The KeltoLE main panel's strip of four step-mode buttons ("Bank", "Patt.", "Seq.", "Tune"):
// a click writes the step mode (ParamId::StepMode), and the buttons light from its echo, all four
// in Song mode, which only the controller sets. Message thread only.

#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <array>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::JuceMorvaneLib {
class Button;
}

namespace Morvane::Kelto {

class ZRKKeltoLESequencerStepButtons : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                                       public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                                       public TQParameterListener
{
public:
    static constexpr const char* kStepOff = "Resources/GUI/Images/main/StepOff.png";
    static constexpr const char* kStepOn = "Resources/GUI/Images/main/StepOn.png";

    // The buttons in the order they are made.
    enum Mode : int
    {
        kTune,
        kSeq,
        kBank,
        kPatt,
        kModeCount,
    };

    explicit ZRKKeltoLESequencerStepButtons(TQGuiInterface& gui);
    ~ZRKKeltoLESequencerStepButtons() override;

    JuceMorvaneLib::Button& GetButton(Mode mode) const { return *m_buttons[static_cast<std::size_t>(mode)]; }

    void ResizeChildren() override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;

private:
    TQGuiInterface& m_gui;
    std::array<JuceMorvaneLib::Button*, kModeCount> m_buttons {};
};

} // namespace Morvane::Kelto
