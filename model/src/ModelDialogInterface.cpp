/*
 * Shows a message through the given dialogs or, when that pointer is null, logs title and text as
 * an error and drops the icon.
 */
#include "model/ModelDialogInterface.h"

#include "base/core/Log.h"

namespace Morvane::Kelto {

void ShowModelAlert(ModelDialogInterface* dialogs, AlertIcon icon, const juce::String& title,
                    const juce::String& message)
{
    if (dialogs != nullptr)
    {
        dialogs->ShowAlertMessage(icon, title, message);
        return;
    }
    MORVANE_LOG("preset", kLogError, "alert without an editor: ", title.toStdString(), ": ", message.toStdString());
}

} // namespace Morvane::Kelto
