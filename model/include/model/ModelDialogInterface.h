#pragma once

// What the model asks of the editor: alerts (and, later, questions) shown to the user. The
// editor implements it; the model reaches it only through this interface. With none
// attached (no editor, tests, a host without a window) an alert goes to the log.

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

enum class AlertIcon
{
    None,
    Info,
    Warning,
    Question,
};

class ModelDialogInterface
{
public:
    virtual ~ModelDialogInterface() = default;
    // A modal alert with the title, the message and one "Ok" button.
    virtual void ShowAlertMessage(AlertIcon icon, const juce::String& title, const juce::String& message) = 0;
};

// Shows the alert through dialogs, or logs it (category "preset", level error) when dialogs
// is null.
void ShowModelAlert(ModelDialogInterface* dialogs, AlertIcon icon, const juce::String& title,
                    const juce::String& message);

} // namespace Morvane::Kelto
