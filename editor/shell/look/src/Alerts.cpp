/*
 * Shows a modal message box in the editor's look and returns which button ended it. Both public
 * functions pass their texts and buttons to RunAlert, and show nothing when show is false.
 */
#include "editor/shell/look/Alerts.h"

#include "editor/shell/look/ZRKLookAndFeel.h"

#include "ui/skin/ModalRunner.h"

namespace Morvane::Kelto {

namespace {

// kCancel must stay 0, because that value is all that tells Cancel or a closed window from Ok.
constexpr int kOk = 1;
constexpr int kCancel = 0;

int RunAlert(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
             std::vector<JuceMorvaneLib::AlertChoice::Button> buttons)
{
    JuceMorvaneLib::AlertChoice alert;
    alert.icon = icon;
    alert.title = title;
    alert.message = message;
    alert.buttons = std::move(buttons);
    alert.lookAndFeel = GetZRKLookAndFeel();
    return JuceMorvaneLib::ModalRunner::Get().RunAlert(alert);
}

} // namespace

void ShowAlertMessage(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      bool show)
{
    if (show)
        RunAlert(icon, title, message, { { "Ok", kOk } });
}

bool ShowAlertOkCancel(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                       bool show)
{
    // Without a box the answer is the same as for Cancel, so the caller doesn't go ahead unasked.
    if (!show)
        return false;
    // A closed window answers 0, as Cancel does.
    return RunAlert(icon, title, message, { { "Ok", kOk }, { "Cancel", kCancel } }) != kCancel;
}

} // namespace Morvane::Kelto
