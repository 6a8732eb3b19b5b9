#pragma once

// What the controller display's state machine asks of its processor besides parameter
// values: the texts it shows (on the controller and, posted, on the editor's display), the
// controller elements it lights, and the resting text the display returns to. The processor
// implements it; every call comes from the audio thread and must not allocate or wait.

namespace Morvane::Kelto {

class ControllerDisplayServices
{
public:
    virtual ~ControllerDisplayServices() = default;
    // Shows `length` bytes of text (line 1 before the first line break, line 2 after). With
    // post the editor's display gets it too; with touch it counts as the newest message
    // (the processor then calls DisplayStateMachine::Touch).
    virtual void SendDisplayText(const char* text, int length, bool post, bool touch) = 0;
    // Lights (value 1) or darkens a controller element; with post the editor hears of it.
    virtual void SendControllerValue(int element, int value, bool post) = 0;
    // Writes the resting text into buffer (at most `length` bytes, no terminating zero
    // needed) and lowers length to the text's length; 0 when there is none.
    virtual void GetPresetDisplayText(char* buffer, int& length) = 0;
};

} // namespace Morvane::Kelto
