#pragma once

// The MIDI manager's menus are data; the editor shows them through the modal runner, so a
// test scripts the choice.

#include "base/midi/MorvaneMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane {

// The choices as a pop-up menu (id, text, tick).
juce::PopupMenu BuildChoiceMenu(const MenuChoices& choices);
// Shows the choices by the target through ModalRunner::Get(); 0 when dismissed.
ShowMenuFunction MenuOnRunner(juce::Component* target);

} // namespace Morvane
