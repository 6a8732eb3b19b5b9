#pragma once

// The firmware update of the full controller: a thread that switches the controller into its
// firmware loader (command 0), has the manager release the ports and find the loader again,
// then sends the image in frames of 28 bytes (command 3), each once the loader acknowledged
// the one before (command 4, status 0; -1 or -2 ask for the last frame again), between a
// restart (command 1) and an end (command 2). While it runs the message thread shows a modal
// progress window, or, headless, keeps running the message loop.
//
// A transfer that stalls ends: no acknowledgement within 5 s, or no loader within 15 s of
// the restart, fails the update. Replies with another sequence byte, or whose payload does
// not unpack, are ignored.
//
// Threads: BeginUpdate on the message thread; HandleReply on the MIDI input thread (it only
// records the status and wakes the update thread); ResetLink on the message thread; all
// sending on the update thread.

#include "events/ControllerSysEx.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Morvane::Kelto {

class ZRKConnector;

// The update thread and the transfer state the loader's replies move.
class ZRKUpdater : public juce::Thread
{
public:
    static constexpr int kWaitMilliseconds = 200;
    static constexpr int kStopTimeoutMilliseconds = 10000;

    explicit ZRKUpdater(ZRKConnector& listener);
    ~ZRKUpdater() override;

    // Starts the thread and returns once it ended: with the window ("Kelto Controller
    // Update", a progress bar, no cancel button) in a modal loop, else while the listener's
    // scheduler runs the message loop. Message thread.
    void RunToEnd(bool showWindow);

    double GetProgress() const { return m_progress.load(std::memory_order_relaxed); }
    // The thread waits for a reply, none came yet, and it saw the clock's time (a test's
    // clock may move on). A thread that did not see it yet is woken to look.
    bool IsWaiting();

protected:
    void SetProgress(double progress) { m_progress.store(progress, std::memory_order_relaxed); }

    ZRKConnector& m_listener;
    // The loader was found; the transfer may (re)start.
    std::atomic<bool> m_linked { false };
    std::atomic<bool> m_replyReceived { false };
    std::atomic<bool> m_waiting { false };
    // The clock's time when the thread last looked at its deadline.
    std::atomic<std::int64_t> m_lookedAt { -1 };
    // Of the last reply; signed.
    std::atomic<int> m_status { 0 };
    // -1 while no reply is expected (a restart is due).
    std::atomic<int> m_expectedSequence { -1 };
    std::atomic<std::int64_t> m_blocksRemaining { 0 };
    std::atomic<std::int64_t> m_blocksTotal { 0 };
    std::atomic<double> m_progress { 0.0 };
};

class ZRKHWUpdater : public ZRKUpdater
{
public:
    static constexpr int kBlockBytes = 28;
    static constexpr std::int64_t kAnswerTimeoutMs = 5000;
    static constexpr std::int64_t kLoaderTimeoutMs = 15000;
    static constexpr int kRestartMilliseconds = 3000;

    enum class Result
    {
        Running,
        Success,
        // No acknowledgement in time, or no loader after the restart.
        NoAnswer,
        // The thread was told to stop.
        Stopped,
    };

    explicit ZRKHWUpdater(ZRKConnector& listener);
    ~ZRKHWUpdater() override;

    // The loader was found (again): the transfer restarts from its first frame.
    virtual void ResetLink();
    // Runs the whole transfer of the image (at least one byte) and returns once it ended;
    // false at once when already linked. The outcome is GetResult's.
    virtual bool BeginUpdate(std::vector<std::uint8_t> image, bool loaderMode, bool showWindow);
    // A controller frame of command 4.
    virtual void HandleReply(const std::uint8_t* message, int size);
    virtual void SendNextStep();

    Result GetResult() const { return m_result.load(std::memory_order_acquire); }

    void run() override;

private:
    void Send(const ControllerFrameBuffer& frame);
    void SendRaw(std::uint8_t command);

    std::vector<std::uint8_t> m_image;
    std::size_t m_position = 0;
    // The last block frame, sent again when the loader asks (update thread only).
    ControllerFrameBuffer m_lastBlock;
    std::atomic<Result> m_result { Result::Running };
};

} // namespace Morvane::Kelto
