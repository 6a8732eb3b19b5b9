#pragma once

// A spring-back touch strip ("ribbon") over one parameter: the pressed point is the centre
// (0.5), dragging right or left of it moves the value up or down (2 x travel pixels for the
// whole range, travel = view width - cursor image width) and the release springs it back to
// 0.5; the gesture is one edit. The cursor image is drawn at the value while the parameter
// changes and hides a second after its last change. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class Ribbon : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled, private juce::Timer
{
public:
    static constexpr int kShowMs = 1000;

    Ribbon(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId,
           const juce::Image& cursorImage);
    ~Ribbon() override;

    // The factory of the "ribbon" node: the binding and the node's own "image" (required:
    // CException "Attribute (image) required not defined").
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // The cursor's travel: view width - image width.
    int GetTravel() const;
    // The value of a drag to x, or -1 when the ribbon has no travel.
    float ValueAt(int x) const;
    // The cursor's left edge for a value.
    int CursorX(float value) const;

    // Shows the cursor and starts the countdown again.
    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    // The countdown's end: the cursor hides and the touch point is forgotten.
    void timerCallback() override;

    bool IsCursorShown() const { return m_shown; }
    int GetTouchX() const { return m_touchX; }
    bool IsCountingDown() const { return isTimerRunning(); }

private:
    int Centre() const;

    juce::Image m_cursor;
    bool m_shown = false;
    int m_touchX = -1;
    bool m_editing = false;
};

} // namespace Morvane::JuceMorvaneLib
