#pragma once

// A momentary image button bound to a parameter with value texts: each click moves the
// parameter "step" entries on its list, wrapping around; the button shows on only while held
// and does not follow the parameter. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/widgets/Button.h"

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

class CircularButton : public Button, public DeclarativeUI::IViewControlled
{
public:
    CircularButton(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn, const ImageSlot& off,
                   const ImageSlot& hoverOff, DeclarativeUI::IParameterControllerGenerator* generator,
                   ParamId parameterId, int step);
    ~CircularButton() override;

    // The factory of the "circularbutton" node; "step" is read on the node only, and text that
    // is no integer fails the build.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);

    // A change from elsewhere changes nothing on the button.
    void UpdateFromParameter(ParamId) override {}
    // Moves the parameter "step" entries on (the step taken modulo the entry count first);
    // without value texts logs "Parameter is not discrete for circular button" on "param".
    void StepValue();

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void PaintComponent(juce::Graphics& g) override;

    int GetStep() const { return m_step; }

private:
    IParameterController* Controller() { return GetParameterController(GetParamIdAtIndex(0)); }

    int m_step;
};

} // namespace Morvane::JuceMorvaneLib
