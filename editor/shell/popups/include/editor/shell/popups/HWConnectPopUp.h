#pragma once

// The controller connection pop-up, over the whole editor: "Connecting..." with a turning
// spinner (a tick every 40 ms) until the controller answers or 10 s pass, then the outcome for
// one second, then hidden. A failure the controller reported (not a time-out) asks the owner
// for the MIDI-connections warning once the pop-up hides. It is a notice, not a lock: every
// click goes through to the page under it. Its texts sit on a dark card the size of the
// controller picture, so they read over any page. Message thread only.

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
    // The embedded pictures: the controller (234 x 142) and the spinner (64 x 56).
    static constexpr int kPictureImage = 363;
    static constexpr int kSpinnerImage = 364;
    static constexpr int kPictureWidth = 234;
    static constexpr int kPictureHeight = 142;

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

    // Where the controller picture and the card under it sit: centred.
    juce::Rectangle<int> GetCardBounds() const;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    void LoadPictures();

    Owner& m_owner;
    Clock m_clock;
    State m_state = kSucceeded;
    int m_step = 0;
    bool m_warnAfter = false;
    juce::uint32 m_start = 0;
    juce::Image m_picture;
    juce::Image m_spinner;
};

} // namespace Morvane::Kelto
