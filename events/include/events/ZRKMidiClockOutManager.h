#pragma once

// Sends MIDI clock to the selected output port. The kernel's transport decides on the
// audio thread when a Timing Clock, Start, Stop or Continue is due; the manager queues the
// byte there and a thread of its own, "MidiClock Output", sends it to the port.

#include "engine/product/ZRKMidiClockOutInterface.h"
#include "events/CALockFreeQueueExt.h"
#include "events/ZRKMidiOutputSelectorListener.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <semaphore>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class KernelGlobals;

class ZRKMidiClockOutThread : public juce::Thread
{
public:
    explicit ZRKMidiClockOutThread(CALockFreeQueueExt& queue);
    ~ZRKMidiClockOutThread() override;

    // Hands the thread a new output and returns once the thread has taken it, so the
    // previous port is no longer used by then (gives up after a second).
    void Select(Platform::MidiOutputPort* output);

    // Ends the thread's wait at once. Safe on the audio thread: no lock, no allocation
    // (a semaphore post, at most one outstanding).
    void Wake();

    void run() override;

private:
    CALockFreeQueueExt& m_queue;
    std::counting_semaphore<> m_wake { 0 };
    std::atomic<bool> m_wakePosted { false };
    PendingOutputSelection m_pending;
    Platform::MidiOutputPort* m_current = nullptr; // the thread's own
    std::atomic<std::uint32_t> m_requested { 0 };
    std::atomic<std::uint32_t> m_adopted { 0 };
    juce::WaitableEvent m_adoptedEvent;
};

class ZRKMidiClockOutManager : public ZRKMidiClockOutInterface, public ZRKMidiOutputSelectorListener
{
public:
    static constexpr int kQueueSlots = 64;

    // Starts the thread.
    ZRKMidiClockOutManager();
    // Stops the thread and waits for it: it wakes at once, and one killed in the middle of a
    // send would leave the output port's state undefined.
    ~ZRKMidiClockOutManager() override;

    ZRKMidiClockOutManager(const ZRKMidiClockOutManager&) = delete;
    ZRKMidiClockOutManager& operator=(const ZRKMidiClockOutManager&) = delete;

    void Attach(AudioProcessorInterface* processor, KernelGlobals* kernelContext);
    AudioProcessorInterface* GetProcessor() const { return m_processor; }
    KernelGlobals* GetKernelContext() const { return m_kernelContext; }

    // Message thread. The port may be closed once this returns with another selection.
    void SetMidiOutput(Platform::MidiOutputPort* output) override;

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

private:
    bool CanSend();
    bool Send(std::int32_t status);

    AudioProcessorInterface* m_processor = nullptr;
    KernelGlobals* m_kernelContext = nullptr;
    std::atomic<bool> m_clockOutputOn { true };
    PendingOutputSelection m_pending;
    Platform::MidiOutputPort* m_current = nullptr; // audio thread
    bool m_queuedSinceWake = false;                 // audio thread
    CALockFreeQueueExt m_queue;
    ZRKMidiClockOutThread m_thread;
};

} // namespace Morvane::Kelto
