#pragma once

// The MIDI-learn record of one parameter binding of a view: whether the binding may be
// learnt, the manager and widget it is learnt through, and the label that shows the learnt
// controller. Message thread only.

#include <memory>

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
    // and the widget and makes a new learn label, a plain widget "MidiCCLabel".
    void Init(IMidiAssignmentManager* manager, DeclarativeUI::SmartComponent* widget,
              IParameterController* controller);

    bool IsAssignable() const { return m_assignable; }
    IMidiAssignmentManager* GetManager() const { return m_manager; }
    DeclarativeUI::SmartComponent* GetWidget() const { return m_widget; }
    DeclarativeUI::SmartComponent* GetLearnLabel() const { return m_label.get(); }

private:
    bool m_assignable = false;
    IMidiAssignmentManager* m_manager = nullptr;
    DeclarativeUI::SmartComponent* m_widget = nullptr;
    std::unique_ptr<DeclarativeUI::SmartComponent> m_label;
};

} // namespace Morvane::JuceMorvaneLib
