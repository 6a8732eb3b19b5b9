#pragma once

// Sends MIDI clock to the selected output port. The kernel's transport decides on the
// audio thread when a Timing Clock, Start, Stop or Continue is due; the manager queues the
// byte there and a thread of its own, "MidiClock Output", sends it to the port.
//
// The thread shares a small state with the manager (the queue, its wake, the selection) and
// holds the port it sends on itself, so a port the selector lets go is closed by whoever
// holds it last, never under a send. Its stop is bounded: a thread not ended
// kStopWaitMilliseconds after it was woken to stop (a send the port holds) is left to end by
// itself, logged, with what it uses; the port's provider must then outlive it (the system's
// lives for the process).

#include "interface/ZRKMidiClockOutInterface.h"
#include "events/ZRKMidiOutputSelectorListener.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class KernelGlobals;
class ClockOutThread;

class ZRKMidiClockOutManager : public ZRKMidiClockOutInterface, public ZRKMidiOutputSelectorListener
{
public:
    static constexpr int kQueueSlots = 64;
    // How long a stop waits for the thread: it wakes at once, so only a send the port holds
    // (or a machine that does not schedule it) takes longer.
    static constexpr int kStopWaitMilliseconds = 1000;

    // Starts the thread.
    ZRKMidiClockOutManager();
    // Stops the thread (see StopThread).
    ~ZRKMidiClockOutManager() override;

    ZRKMidiClockOutManager(const ZRKMidiClockOutManager&) = delete;
    ZRKMidiClockOutManager& operator=(const ZRKMidiClockOutManager&) = delete;

    void Attach(AudioProcessorInterface* processor, KernelGlobals* kernelContext);
    AudioProcessorInterface* GetProcessor() const { return m_processor; }
    KernelGlobals* GetKernelContext() const { return m_kernelContext; }

    // Message thread. The thread takes the selection over at its next wake (this one); it
    // holds the port it sends on, so the caller may let the previous one go at once.
    void SetMidiOutput(std::shared_ptr<Platform::MidiOutputPort> output) override;

    // Audio thread: queue one message; false when there is no output, the clock output
    // is off, or the queue is full.
    bool SendClock() override;
    bool SendStart() override;
    bool SendStop() override;
    bool SendContinue() override;

    // Audio thread, after each block: the thread sends what was queued. Signals the thread only
    // when a message was queued since the last signal (true then): a post per block would cost a
    // system call and a thread switch every block for nothing.
    bool Wake();

    // The clock-output switch: on from construction, and set on again when a newly
    // selected output is taken over.
    void SetClockOutputOn(bool on) { m_clockOutputOn.store(on, std::memory_order_relaxed); }
    bool IsClockOutputOn() const { return m_clockOutputOn.load(std::memory_order_relaxed); }

    // Wakes the thread to stop and waits up to kStopWaitMilliseconds for it to end: true when
    // it has; false when it is left to end by itself (logged once), and then it sends nothing
    // more once the send that holds it returns. The same answer when asked again.
    bool StopThread();
    // Threads left to end by themselves that have not ended yet (those that have are freed).
    static int CountThreadsLeftRunning();

private:
    // What the thread shares with the manager.
    struct Shared;
    friend class ClockOutThread;

    bool CanSend();
    bool Send(std::int32_t status);

    AudioProcessorInterface* m_processor = nullptr;
    KernelGlobals* m_kernelContext = nullptr;
    std::atomic<bool> m_clockOutputOn { true };
    // The audio thread's view of the selection: only whether there is a port, never used to
    // reach it.
    PendingOutputSelection m_pending;
    Platform::MidiOutputPort* m_current = nullptr; // audio thread
    bool m_queuedSinceWake = false;                 // audio thread
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<ClockOutThread> m_thread;
    // StopThread's answer once it was asked.
    std::optional<bool> m_stopped;
};

} // namespace Morvane::Kelto
