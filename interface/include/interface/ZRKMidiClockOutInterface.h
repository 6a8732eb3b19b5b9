#pragma once

// What the kernel's transport calls to send MIDI clock. The implementation lives above the
// engine (it owns the output port and the thread that sends); the kernel only holds this
// interface. Every call comes from the audio thread: it queues one message and returns
// whether it was queued, without allocating, locking or waiting.

namespace Morvane::Kelto {

class ZRKMidiClockOutInterface
{
public:
    virtual bool SendClock() = 0;    // 0xF8
    virtual bool SendStart() = 0;    // 0xFA
    virtual bool SendStop() = 0;     // 0xFC
    virtual bool SendContinue() = 0; // 0xFB
    virtual ~ZRKMidiClockOutInterface() = default;
};

} // namespace Morvane::Kelto
