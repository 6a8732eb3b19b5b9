#pragma once

// The blink timer the views share: every tick flips a phase and calls the listeners of ids
// 0-68 in id order (listeners of one id in the order they registered). Listeners register
// and leave themselves; the timer owns none of them. Message thread only.

#include "events/ZRKTimerListener.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>

namespace Morvane::Kelto {

class ZRKTimer : private juce::Timer
{
public:
    static constexpr int kFirstId = 0;
    static constexpr int kLastId = 68;
    // Id of the views that follow the current step.
    static constexpr int kCurrentStepId = 50;
    static constexpr int kBlinkMilliseconds = 500;

    // Starts ticking.
    ZRKTimer();
    ~ZRKTimer() override;

    ZRKTimer(const ZRKTimer&) = delete;
    ZRKTimer& operator=(const ZRKTimer&) = delete;

    void AddListener(int id, ZRKTimerListener* listener);
    // Every registration of the listener under the id.
    void RemoveListener(int id, ZRKTimerListener* listener);

    // One tick, as the timer makes it.
    void Tick();
    std::uint8_t GetPhase() const { return m_phase; }

private:
    void timerCallback() override { Tick(); }

    std::multimap<int, ZRKTimerListener*> m_listeners;
    std::uint8_t m_phase = 0;
};

} // namespace Morvane::Kelto
