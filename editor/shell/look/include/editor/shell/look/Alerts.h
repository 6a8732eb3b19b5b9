#pragma once

// The editor's two modal alerts, in the product's look, run through the modal runner (so a
// test answers them from its script). Callers pass whether dialogs are allowed (parameter
// ParamId::AlertsEnabled not 0) as the show flag. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Kelto {

// An alert with one "Ok" button; nothing when the show flag is false.
void ShowAlertMessage(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      bool show);

// "Ok" then "Cancel": true for Ok; false for Cancel, a closed window, or at once (nothing
// shown) when the show flag is false.
bool ShowAlertOkCancel(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                       bool show);

} // namespace Morvane::Kelto
