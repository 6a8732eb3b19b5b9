#pragma once

// The controller connection pop-up, over the whole editor: "Connecting..." with a turning
// spinner (a tick every 40 ms) until the controller answers or 10 s pass, then the outcome for
// one second, then hidden. A failure the controller reported (not a time-out) asks the owner
// for the MIDI-connections warning once the pop-up hides. Message thread only.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Kelto {

class HWConnectPopUp : public juce::Component, public juce::Timer
{
public:
    enum State
    {
        kSucceeded,
        kFailed,
        kDisconnecting,
        kConnecting,
    };

    // Milliseconds of a monotonic clock.
    using Clock = juce::uint32 (*)();

    static constexpr int kSpinTickMilliseconds = 40;
    static constexpr int kOutcomeMilliseconds = 1000;
    static constexpr juce::uint32 kConnectTimeoutMilliseconds = 10000;

    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual void ShowMidiConnectionsWarning() = 0;
    };

    explicit HWConnectPopUp(Owner& owner, Clock clock = &juce::Time::getMillisecondCounter);
    ~HWConnectPopUp() override;

    // Shows "Connecting...": the spinner from its first step, the clock started.
    void ShowConnecting();
    // Shows an outcome (or "Disconnecting...") for one second; with the flag, the warning
    // follows the hiding.
    void ShowFor(State state, bool warnAfter = false);

    State GetState() const { return m_state; }
    static const char* GetStateText(State state);
    int GetStep() const { return m_step; }
    bool WillWarnAfterHiding() const { return m_warnAfter; }

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    Owner& m_owner;
    Clock m_clock;
    State m_state = kSucceeded;
    int m_step = 0;
    bool m_warnAfter = false;
    juce::uint32 m_start = 0;
};

} // namespace Morvane::Kelto
