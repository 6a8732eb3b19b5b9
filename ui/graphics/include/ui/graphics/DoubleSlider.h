#pragma once

// A knob or fader over two parameters ("double_knob", "double_fader"): a left-button drag
// moves the binding's first entry, a right-button drag the second (the only one, with a
// single-id binding), each 250 pixels for the whole range: there is no fine mode. Between
// mouse events the first entry is current and shown; the release ends the edit gesture on
// the entry the press began it on. Everything else is the Slider's. Message thread only.

#include "ui/widgets/Slider.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class DoubleSlider : public Slider
{
public:
    using Slider::Slider;

    // The factory of both nodes, as Slider::Create.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Always 250 (the fine mode is never entered).
    float GetSensitivity(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;

protected:
    void EndGesture() override;

private:
    // The entry of the event's button made current around the Slider's handling of it.
    template <class Handler>
    void WithEntryOfButton(const juce::MouseEvent& event, Handler handler);

    // The entry the last press began its gesture on.
    int m_gestureEntry = 0;
};

} // namespace Morvane::JuceMorvaneLib
