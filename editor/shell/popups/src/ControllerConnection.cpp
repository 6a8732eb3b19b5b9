/*
 * Follows the controller's reported state and turns each change into a pop-up, an alert or a
 * request to the owner. Reports enter through ParameterChanged, which reads the pop-up's state to
 * tell a failed attempt from a lost connection. A failure comes back later: the pop-up calls
 * ShowMidiConnectionsWarning from its timer once it has hidden.
 */
#include "editor/shell/popups/ControllerConnection.h"

#include "editor/shell/look/Alerts.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

constexpr const char* kMidiModeTitle = "Switch to Kelto Mode";
constexpr const char* kMidiModeFull = "You are using Kelto in MIDI Controller mode.\nTo switch back to Kelto "
                                      "mode,\npress simultaneously:\n\nFilter + Slicer + Roller";
constexpr const char* kMidiModeLE = "You are using KeltoLE in MIDI Controller mode.\nTo switch back to Kelto "
                                    "mode,\npress simultaneously:\n\nFilter + Slicer + Roller";

// A parameter's value as the byte the controller reports (NaN and out-of-range values read 0).
int ByteOf(float value)
{
    // The range is checked before the cast, since converting a float that int cannot hold is
    // undefined. Fractions are cut: 2.9 reads 2.
    return std::isfinite(value) && value >= 0.0f && value < 256.0f ? static_cast<int>(value) : 0;
}

} // namespace

ControllerConnection::ControllerConnection(TQGuiInterface& gui, Actions& actions, HWConnectPopUp::Clock clock)
    : m_gui(gui), m_actions(actions), m_popUp(*this, clock)
{
    m_gui.AddParameterListener(ParamId::ControllerModel, this);
}

ControllerConnection::~ControllerConnection()
{
    m_gui.RemoveParameterListener(ParamId::ControllerModel, this);
}

bool ControllerConnection::DialogsAllowed()
{
    return m_gui.GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
}

void ControllerConnection::ToggleControllerConnection()
{
    if (m_gui.GetParameterValue(ParamId::ControllerModel) != 0.0f)
        m_popUp.ShowFor(HWConnectPopUp::kDisconnecting);
    else
        m_popUp.ShowConnecting();
    // The request goes out after the pop-up has changed, so an answer that arrives during this
    // call already finds it connecting.
    m_actions.RequestControllerConnection();
}

void ControllerConnection::ParameterChanged(ParamId id, float value)
{
    if (id != ParamId::ControllerModel)
        return;
    // A value that is not finite becomes -1, which matches no connected state and so takes the
    // same path as 0.
    const int state = std::isfinite(value) ? static_cast<int>(value) : -1;
    if (state == 1 || state == 3)
    {
        m_popUp.ShowFor(HWConnectPopUp::kSucceeded);
        CheckControllerFirmware(state);
        return;
    }
    if (state == 2 || state == 4)
    {
        // Only the message depends on DialogsAllowed; both requests go out either way. Each toggle
        // reads the model afresh to pick its pop-up.
        ToggleControllerConnection();
        ShowAlertMessage(juce::MessageBoxIconType::NoIcon, kMidiModeTitle, state == 2 ? kMidiModeFull : kMidiModeLE,
                         DialogsAllowed());
        ToggleControllerConnection();
        return;
    }
    // Visibility is tested too, because the state outlives the hiding: a 0 that arrives after the
    // success notice has gone shows nothing.
    if (m_popUp.GetState() == HWConnectPopUp::kConnecting && m_popUp.isVisible())
        m_popUp.ShowFor(HWConnectPopUp::kFailed, true);
    else if (m_popUp.GetState() == HWConnectPopUp::kSucceeded && m_popUp.isVisible())
        m_popUp.ShowFor(HWConnectPopUp::kDisconnecting);
}

void ControllerConnection::CheckControllerFirmware(int state)
{
    if (state != 1)
        return;
    const int major = ByteOf(m_gui.GetParameterValue(ParamId::ControllerVersion1));
    const int minor = ByteOf(m_gui.GetParameterValue(ParamId::ControllerVersion2));
    const int patch = ByteOf(m_gui.GetParameterValue(ParamId::ControllerVersion3));
    // Old means below 1.1.2: 1.0.9 and 1.1.1 are, 1.1.2 and 1.2.0 are not. An unusable major
    // number reads 0 and counts as old.
    const bool old = major == 0 || (major == 1 && minor == 0) || (major == 1 && minor == 1 && patch < 2);
    if (!old)
        return;
    if (m_gui.GetParameterValue(ParamId::HostKind) != 1.0f)
    {
        ShowAlertMessage(juce::MessageBoxIconType::NoIcon, "Warning",
                         "Your Kelto Controller is not up to date. Please update it with the standalone "
                         "application or with the controller configuration application.",
                         DialogsAllowed());
        return;
    }
    if (ShowAlertOkCancel(juce::MessageBoxIconType::NoIcon, "Warning",
                          "Your Kelto Controller is not up to date, do you want to update it now?", DialogsAllowed()))
        m_actions.StartControllerFirmwareUpdate();
}

void ControllerConnection::ShowMidiConnectionsWarning()
{
    if (m_gui.GetParameterValue(ParamId::HostKind) == 1.0f || m_gui.GetParameterValue(ParamId::MidiWarningOff) != 0.0f)
        return;
    if (!m_actions.RunMidiConnectionsWarning(kMidiWarningText))
        return;
    // Stored without an engine command; the views hear it from the posted echo.
    m_gui.SetParameterValue(ParamId::MidiWarningOff, 1.0f, 0);
    m_gui.PostParameterValue(ParamId::MidiWarningOff, 1.0f, false);
}

} // namespace Morvane::Kelto
