#pragma once

// The engine reloads that undo and redo ask for after they restored the model. The model is
// restored at once; the reload of a pad or of the whole kit is a job of the UI event manager,
// which refuses it while another job runs. A refused reload waits here and is asked again
// every 20 ms on the message thread, in the order asked, until the manager accepts it; after
// 10 s it is given up with a log line (the model stays restored without the engine reload).
//
// A kit reload covers every pad: it replaces the pad reloads still waiting, and a pad reload
// asked while a kit reload waits is not added; neither is a pad already waiting.
//
// Message thread only.

#include <juce_events/juce_events.h>

#include <cstdint>
#include <deque>

namespace Morvane::Kelto {

class UIEventManagerInterface;

class PendingReloadQueue : private juce::Timer
{
public:
    static constexpr int kRetryMilliseconds = 20;
    static constexpr std::uint32_t kGiveUpMilliseconds = 10000;
    static constexpr int kKit = -1;

    explicit PendingReloadQueue(UIEventManagerInterface& owner);
    ~PendingReloadQueue() override;

    PendingReloadQueue(const PendingReloadQueue&) = delete;
    PendingReloadQueue& operator=(const PendingReloadQueue&) = delete;

    // Pad 0-15 (others: nothing). Asked at once when nothing waits before it.
    void RequestPadReload(int pad);
    void RequestKitReload();

    // The pads waiting, kKit for the kit, in order.
    std::deque<int> GetWaiting() const;
    bool IsWaiting() const { return !m_requests.empty(); }
    // Forgets every waiting reload (the owner is going, or reloads everything itself).
    void Clear();

    // One retry round: what the timer does every 20 ms.
    void Retry();

protected:
    // Milliseconds of a steady clock; a seam for the give-up test.
    virtual std::uint32_t Now() const;

private:
    struct Request
    {
        int pad;
        std::uint32_t since;
    };

    void Add(int pad);
    bool Ask(int pad);
    void timerCallback() override { Retry(); }

    UIEventManagerInterface& m_owner;
    std::deque<Request> m_requests;
};

} // namespace Morvane::Kelto
