#pragma once

// The editor's side of the controller connection (ParamId::ControllerModel: 0 none, 1 full
// controller, 2 full controller in MIDI-controller mode, 3 KeltoLE controller, 4 KeltoLE in
// MIDI-controller mode): the connect/disconnect toggle with its pop-up, the prompts that follow
// a change of state (MIDI-controller mode, out-of-date firmware) and the gating of the
// MIDI-connections warning. The alerts go through the modal runner and show only while
// dialogs are allowed (ParamId::AlertsEnabled). Message thread only.

#include "editor/shell/popups/HWConnectPopUp.h"
#include "events/TQParameterMessenger.h"

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ControllerConnection : public TQParameterListener, private HWConnectPopUp::Owner
{
public:
    // What the editor does for it: the UI event manager's connect/disconnect request, the
    // processor's firmware update and the warning window (with its "Don't show this message
    // again" toggle; true when it was on at close).
    class Actions
    {
    public:
        virtual ~Actions() = default;
        virtual void RequestControllerConnection() = 0;
        virtual void StartControllerFirmwareUpdate() = 0;
        virtual bool RunMidiConnectionsWarning(const juce::String& message) = 0;
    };

    static constexpr const char* kMidiWarningText =
        "In order for the Kelto controller to work correctly with Kelto used in plug-in mode, it is necessary to "
        "turn off some MIDI connections in your DAW MIDI settings. Please refer to the User's Manual for more "
        "information.";

    // Listens to ParamId::ControllerModel from construction to destruction; the pop-up is the
    // caller's child to place.
    ControllerConnection(TQGuiInterface& gui, Actions& actions, HWConnectPopUp::Clock clock =
                                                                    &juce::Time::getMillisecondCounter);
    ~ControllerConnection() override;

    HWConnectPopUp& GetPopUp() { return m_popUp; }

    // Connected: "Disconnecting..." for a second; else "Connecting..." until an answer or 10 s.
    void ToggleControllerConnection();
    // Only for a connected full controller: a firmware below 1.1.2 is reported, and in the
    // standalone application the update is offered.
    void CheckControllerFirmware(int state);
    // Outside the standalone application and until the user turned it off
    // (ParamId::MidiWarningOff).
    void ShowMidiConnectionsWarning() override;

    void ParameterChanged(ParamId id, float value) override;

private:
    bool DialogsAllowed();

    TQGuiInterface& m_gui;
    Actions& m_actions;
    HWConnectPopUp m_popUp;
};

} // namespace Morvane::Kelto
