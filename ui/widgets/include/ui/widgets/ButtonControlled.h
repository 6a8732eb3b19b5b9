#pragma once

// An image button bound to one plug-in parameter: a click writes 0 or 1 (mirrored with
// "invert"), and a change of the parameter from elsewhere switches the button without writing
// back. The mouse handlers stay virtual for the buttons built on it. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/widgets/Button.h"

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

class ButtonControlled : public Button, public DeclarativeUI::IViewControlled
{
public:
    ButtonControlled(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn, const ImageSlot& off,
                     const ImageSlot& hoverOff, bool isToggle, DeclarativeUI::IParameterControllerGenerator* generator,
                     ParamId parameterId);
    ~ButtonControlled() override;

    // The factory of the "buttoncontrolled" node.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);

    // The button's state, then the parameter.
    void SetButtonState(std::uint8_t state) override;
    // Shows the first parameter: on for a value above 0 (a discrete one: an item above the
    // first), mirrored with "invert"; emits the value signal when the shown state changes.
    void UpdateFromParameter(ParamId parameterId) override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;

    bool IsInverted() const { return m_invert; }
    void SetInverted(bool invert) { m_invert = invert; }

protected:
    // 1 when on, else 0 (mirrored with "invert"); written inside an edit only when the
    // parameter holds another value.
    void WriteToParameter();

private:
    void ShowParameter(bool withInversion);

    bool m_invert = false;
};

} // namespace Morvane::JuceMorvaneLib
