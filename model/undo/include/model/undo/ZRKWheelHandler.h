#pragma once

// The UI event manager's listener of the MIDI manager's parameter notifications. It is in the
// parameter-listener set for as long as it lives, and acts on none of the notifications.

#include "base/midi/MorvaneMidiManager.h"

namespace Morvane::Kelto {

class ZRKWheelHandler : public MorvaneMidiManagerListener
{
public:
    // The MIDI manager (not owned) must outlive the handler.
    explicit ZRKWheelHandler(MorvaneMidiManagerInterface& midi);
    ~ZRKWheelHandler() override;

    ZRKWheelHandler(const ZRKWheelHandler&) = delete;
    ZRKWheelHandler& operator=(const ZRKWheelHandler&) = delete;

private:
    MorvaneMidiManagerInterface& m_midi;
};

} // namespace Morvane::Kelto
