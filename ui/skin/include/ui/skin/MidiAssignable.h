#pragma once

// The MIDI-learn record of one parameter binding of a view: whether the binding may be
// learnt, the manager and widget it is learnt through, and the label that shows the learnt
// controller. Message thread only.

#include <memory>

namespace juce {
class Graphics;
}

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;
class IParameterController;

namespace DeclarativeUI {
class SmartComponent;
}

class MidiAssignable
{
public:
    MidiAssignable();
    ~MidiAssignable();

    MidiAssignable(const MidiAssignable&) = delete;
    MidiAssignable& operator=(const MidiAssignable&) = delete;

    // Sets the record up for the binding's controller. A null widget throws CException "Cannot
    // have a parent null"; a null controller, or one whose IsMidiAssignable answers false,
    // leaves the record as it was. Otherwise the record becomes assignable, keeps the manager
    // and the widget and makes a new learn label, a plain widget "MidiCCLabel": a hidden strip
    // 15 pixels high along the widget's bottom, font height 10, black text, mouse-transparent.
    void Init(IMidiAssignmentManager* manager, DeclarativeUI::SmartComponent* widget,
              IParameterController* controller);

    // While the binding is learnable, the manager learning and the widget enabled (its parents
    // too): frames a selected widget in black, sets g's colour to the overlay's (red at half
    // alpha with a controller, else blue-violet) and answers true; the caller then fills its
    // shape with it. Otherwise g is untouched and the answer false. Allocates nothing.
    bool PaintLearnOverlay(juce::Graphics& g) const;

    // The learn target, and the controller (-1: none) and channel driving the parameter, as
    // the MIDI-learn source tells them.
    void SetSelected(bool selected) { m_selected = selected; }
    void SetController(int controller) { m_controller = controller; }
    void SetChannel(int channel) { m_channel = channel; }
    bool IsSelected() const { return m_selected; }
    int GetController() const { return m_controller; }
    int GetChannel() const { return m_channel; }

    bool IsAssignable() const { return m_assignable; }
    IMidiAssignmentManager* GetManager() const { return m_manager; }
    DeclarativeUI::SmartComponent* GetWidget() const { return m_widget; }
    DeclarativeUI::SmartComponent* GetLearnLabel() const { return m_label.get(); }

private:
    bool m_assignable = false;
    IMidiAssignmentManager* m_manager = nullptr;
    DeclarativeUI::SmartComponent* m_widget = nullptr;
    std::unique_ptr<DeclarativeUI::SmartComponent> m_label;
    bool m_selected = false;
    int m_controller = -1;
    int m_channel = -1;
};

} // namespace Morvane::JuceMorvaneLib
