#pragma once

// Where the control-event handling reaches parties outside the processor: the hardware
// controller's lamps and display text, and an NKS host's key states. The controller's
// message manager, the UI event manager and the NKS notifier implement it; with none
// attached these reports are left out. Every call comes from the audio thread: no
// allocation, no lock, no wait.

namespace Morvane::Kelto {

class ControlEventOutlets
{
public:
    virtual ~ControlEventOutlets() = default;
    // Lights (1) or darkens (0) a controller element and wakes the controller thread.
    virtual void PostControllerValue(int element, int value) = 0;
    // A text on the controller display (line break between its two lines).
    virtual void ShowControllerText(const char* text) = 0;
    // A pad's key pressed or released, for an NKS host.
    virtual void SetKeyState(int key, bool pressed) = 0;
};

} // namespace Morvane::Kelto
