#pragma once

namespace Morvane::Kelto {

// Receives the ticks of the product timer for the ids it registered under; the value is
// the timer's blink phase.
class ZRKTimerListener
{
public:
    virtual ~ZRKTimerListener() = default;
    virtual void OnTimer(int id, int value) = 0;
};

} // namespace Morvane::Kelto
